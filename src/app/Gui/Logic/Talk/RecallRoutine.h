#pragma once
// Call state 14: a call that comes back to this phone after a transfer or park. It rings as an
// incoming call does, with a smaller set of reactions; the call is established already, so the
// answer only resumes it.
#include "RingingRoutine.h"

class CRecallRoutine : public CRingingRoutine {
public:
    CRecallRoutine() { m_eRoutineState = ROUTINE_RECALL; }
    SESSION_STATE GetHostSessionState() override { return SESSION_RECALL; }

    // Chooses the ring file and the call-waiting tone; no auto answer, refusal, forward timer,
    // intercom tone or picture.
    void AfterRoutineCreate(void* data) override;
    // Only the end of the call is handled.
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    // Resumes the call in the talk state; true.
    bool AnswerIncomingCall(bool switchChannel, CALL_AV_TYPE type) override;
    // Ends the call.
    bool RefuseIncomingCall(bool keepHistory) override;
    // Hangs the call up whatever the answer state.
    void EndCall() override;
};
