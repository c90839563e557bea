#pragma once
// Call state 15: the entry of the extension of a call parked on the server. It is the dialling
// screen, but what it dials goes to call park, which asks the server for the parked call; the
// screen then closes. No dial-now rule applies, and the channel keys still place an ordinary call
// (the dialling screen's own). Main thread only.
#include <string>

#include "DialRoutine.h"

class CPreRetrieveParkRoutine : public CDialRoutine {
public:
    CPreRetrieveParkRoutine();
    ~CPreRetrieveParkRoutine() override;

    // The data is null or the NUL-terminated code that pre-fills the entry.
    void AfterRoutineCreate(void* code) override;
    // Gaining the focus plays the dial tone 100 ms later.
    void OnFocusEvent(bool focused) override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    // The entry screen's record (DataDial, type 7).
    void* GetDataToUI() override;
    // A call asked for elsewhere retrieves that number; false for an empty number.
    bool DialByCurrentRoutine(const std::string& number, const std::string& name, int account) override;
    SESSION_STATE GetHostSessionState() override { return SESSION_RETRIEVE_PARK; }
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // A send key retrieves the entry; true when it did.
    bool OnKeyPress(int key) override;
    // No dial-now rule applies to a park extension: the check is never started.
    void DialNowDelay() override {}

    // Asks call park to retrieve the call parked at the code for the record's account and closes
    // the screen; true. The name is not used.
    virtual bool CallOut(const std::string& code, std::string name);

protected:
    void CancelAllTimers() override;

    int m_iRetrieveFocusTimer;
};
