#pragma once
// Call state 3: the entry of a transfer target, in a new session whose transfer sponsor is the call
// to transfer. The target is dialled (the transfer completes from the later states of that call),
// receives a blind transfer, is another existing call, or comes from a programmable key. Main
// thread only.
#include <list>
#include <string>

#include "DialRoutine.h"

class CPreTranRoutine : public CDialRoutine {
public:
    CPreTranRoutine() { m_eRoutineState = ROUTINE_PRETRAN; }
    ~CPreTranRoutine() override;

    // The data is null or the NUL-terminated number that pre-fills the entry.
    void AfterRoutineCreate(void* number) override;
    // Without its sponsor the session turns into a plain dialling screen keeping the digits.
    void RefreshRoutine() override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    // A call placed from elsewhere on the same account becomes the transfer target; false, so the
    // caller places no call of its own.
    bool ProcessBeforeCallOut(const std::string& number, CAccount* account) override;
    // The entry's record with the calls the sponsor may be transferred to.
    void* GetDataToUI() override;
    bool CanBeSetAsNoFocused() override { return false; }
    bool DialByCurrentRoutine(const std::string& number, const std::string& name, int account) override;
    SESSION_STATE GetHostSessionState() override { return SESSION_PRETRAN; }
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    // On-hook ends the screen, or blind-transfers to the typed number with "OnhookBlindTranSwitch".
    bool ProcessChannelKey(int key, bool& refresh) override;

    // Blind-transfers the sponsor to the number (the entry when empty) and closes the screen; false
    // without number, sponsor or a talking sponsor.
    bool BlindTransfer(const std::string& number);
    // By "TransferModeViaDsskey": calls the target (0, 1) or blind-transfers to it (2, after a
    // pause of 500 ms on a timer) from the entry, else the key's number; false only without key.
    bool TransferViaDSSkey(CDssKey* key);
    // Call id 0: a blind transfer to the number; else the transfer to that existing call.
    bool ProcessTranAction(int callId, const char* number);
    // The records of the sessions the sponsor may be transferred to.
    void AddTransferToTarget(std::list<CCallInfo*>& targets);

protected:
    void CancelAllTimers() override;

private:
    CSingleSession* Sponsor() const;
    void Exit();

    int m_iKeyTranDelayTimer = -1;  // a key's blind transfer starts when it ends
};
