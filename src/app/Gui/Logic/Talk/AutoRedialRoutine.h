#pragma once
// Call state 13: a failed call that may be redialled. The first failure of a series asks the user
// for five seconds (busy tone); once accepted, each action 3 or 36 of the talk screen (at the end
// of its count-down) dials the number again and uses up one attempt. New calls started from here
// leave the redial session behind them. Main thread only.
#include "FinishedRoutine.h"

class CAutoRedialRoutine : public CFinishedRoutine {
public:
    CAutoRedialRoutine() { m_eRoutineState = ROUTINE_AUTO_REDIAL; }
    ~CAutoRedialRoutine() override;

    void AfterRoutineCreate(void* data) override;
    void OnFocusEvent(bool focused) override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    bool CanBeSetAsNoFocused() override { return true; }
    SESSION_STATE GetHostSessionState() override { return SESSION_AUTO_REDIAL; }
    // A line key opens the dialling screen on the call's account.
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // The hands-free key and the lifted handset start a new call.
    bool ProcessChannelKey(int key, bool& refresh) override;
    // A digit opens the pre-dial screen with it.
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;

    // Starts the prompt timer.
    void SetAutoRedialTimeOut(int ms);

protected:
    void CancelAllTimers() override;
    bool StaysBehindNewCall() const override { return true; }
    // Action 3 or 36: the series starts, or the number is dialled again.
    void ProcessRedial();

    int m_iRedialTimer = -1;
};
