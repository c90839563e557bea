#pragma once
// Call state 8: the finished screen of an ended or failed call. It shows the call's duration or
// the failure text, plays the busy tone while it has the focus and leaves after "BusytoneDelay"
// seconds, unless the user leaves earlier, starts a new call from it or presses a calling key.
// Main thread only.
#include "BaseRoutine.h"
#include "TalkData.h"

class CFinishedRoutine : public CBaseRoutine {
public:
    CFinishedRoutine() { m_eRoutineState = ROUTINE_FINISHED; }
    ~CFinishedRoutine() override;

    // With the text to show: a duration "hh:mm:ss" or a failure text (null: none).
    void AfterRoutineCreate(void* data) override;
    // Stops the busy tone.
    void BeforeRoutineDestroy(bool replaced) override;
    void OnFocusEvent(bool focused) override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject&, bool&) override { return false; }
    // Action 6 leaves, action 7 starts a new call.
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    bool ProcessBeforeCallOut(const std::string&, CAccount*) override { return true; }
    void* GetDataToUI() override { return &m_dataFinished; }
    bool CanBeSetAsNoFocused() override { return false; }
    SESSION_STATE GetHostSessionState() override { return SESSION_FINISHED; }
    // A calling key's call (the screen leaves first), or a page.
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    // A calling key pressed while this screen is focused leaves it.
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // A calling key of this session focuses it.
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;

    // A new dialling session (the finished screen of "Network Unavailable" while the network is
    // down) that takes the focus; false after "Invalid account" or when no session may be added.
    virtual bool CreateNewDial();

protected:
    void CancelAllTimers() override;
    // The session stays behind the calls started from it (the auto-redial state).
    virtual bool StaysBehindNewCall() const { return false; }
    // Lifts the mute when no call talks.
    void UnmuteWhenNoTalk();
    // The session exits without ending the call.
    void Leave();

    int m_iToneDelayTimer = -1;
    DataCallFinished m_dataFinished;
};
