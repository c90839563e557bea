#pragma once
// Call state 2: the dialling screen of an outgoing call before anything is sent to the network.
#include "RoutineSkeleton.h"
#include "VoiceChannelInterface.h"

class CDialRoutine : public CBaseRoutine {
public:
    CDialRoutine() { m_eRoutineState = ROUTINE_DIALING; }
    SESSION_STATE GetHostSessionState() override { return SESSION_DIALING; }
    TALK_ROUTINE_SKELETON_OPERATIONS

    // Puts the number into the entry.
    void SetDialedNumber(const std::string& number);
    // Plays the message tone (-1: the routine chooses).
    void SetMSGTone(TONE_TYPE tone);
};
