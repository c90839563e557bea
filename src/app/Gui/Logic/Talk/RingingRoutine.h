#pragma once
// Call state 6: an incoming call that rings. Its downloads (ring file, caller picture) come back
// to it as finished background jobs.
#include "RoutineSkeleton.h"
#include "TaskActionCallbackBase.h"

class CRingingRoutine : public CBaseRoutine, public NS_TA::CTaskActionCallbackBase {
public:
    CRingingRoutine() { m_eRoutineState = ROUTINE_RINGING; }
    SESSION_STATE GetHostSessionState() override { return SESSION_RINGING; }
    TALK_ROUTINE_SKELETON_OPERATIONS
    void OnTaskActionCallback(NS_TA::CTaskAction*) override {}

    // Answers (true) or refuses the call; whether it was done.
    bool AnswerIncomingCall(bool, int) { return false; }
    bool RefuseIncomingCall(bool) { return false; }
    // The user chose to ignore the ring.
    bool IsIgnored() const { return false; }
    // The call is being forwarded.
    bool IsInFWD() const { return false; }
    // The call-waiting tone's timer runs.
    bool BeTimerCallWaitingTone() const { return false; }
    // The call-centre details of the call (XML); whether the text was read.
    bool SetCallCenterInfo(std::string& xml);
    void SetShowCallInfo(bool show);
    // Shows the call-centre details.
    void EnterCallInfo();
};
