#pragma once
// Call state 2: the dialling screen of an outgoing call before anything is sent to the network.
// The talk screens own the entry box; the routine mirrors its text, plays the dial tone and the
// message tones, runs the auto-dial, dial-now, auto-quit and hotline timers, handles the send,
// channel and programmable keys and the screen actions, and hands the number to the manager's
// call-out. The pre-dial, pre-transfer and pre-retrieve-park routines build on it. Main thread
// only.
#include <string>

#include "BaseRoutine.h"
#include "TalkData.h"
#include "VoiceChannelInterface.h"

class CDialRoutine : public CBaseRoutine {
public:
    CDialRoutine();
    // Stops the focus, auto-quit, auto-dial and hotline timers, the message tone and the dial-now
    // check.
    ~CDialRoutine() override;

    // The data is null or the NUL-terminated number that pre-fills the entry.
    void AfterRoutineCreate(void* number) override;
    // Also stops the dial tone.
    void BeforeRoutineDestroy(bool replaced) override;
    // An abandoned dialling screen leaves no call-history entry.
    void BeforeExit() override;
    void OnFocusEvent(bool focused) override;
    bool OnTimer(TIMER_ID id, bool& refresh) override;
    // The answer to a seize of this call's shared line.
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override;
    void RefreshRoutine() override;
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override;
    // A call placed from elsewhere may go ahead.
    bool ProcessBeforeCallOut(const std::string&, CAccount*) override { return true; }
    // The entry screen's record (DataDial).
    void* GetDataToUI() override;
    bool CanBeSetAsNoFocused() override { return false; }
    // Places the call through this screen, first on the account unless it is -1; false for an
    // empty number.
    bool DialByCurrentRoutine(const std::string& number, const std::string& name, int account) override;
    // Releases the shared line whoever else would, and deletes the record.
    void DestroyCallInfo() override;
    SESSION_STATE GetHostSessionState() override { return SESSION_DIALING; }
    bool ProcessNoBindDsskey(CDssKey* key, bool& refresh) override;
    bool ProcessFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    bool ProcessUnFocusSessionInDsskey(CDssKeyBindSession* key, bool& refresh) override;
    // The off-hook keys (and, in pre-dial, the hands-free key) dial a non-empty entry.
    bool ProcessChannelKey(int key, bool& refresh) override;
    bool ProcessFuncKey(int key, const std::string& text, bool& refresh, bool& passOn) override;

    // A key of the keypad: a send key dials the entry; true when it did.
    virtual bool OnKeyPress(int key);
    // The entry's text changed; false.
    virtual bool OnTextChange(const char* text);
    // A key is about to be pressed: the timers restart, the hotline stops; false.
    virtual bool PreOnPhoneKeyPress();
    virtual void SetAutoDialAndQuitTimer();

    // Hands the number to the call-out (a locked keypad drops it unless it is an emergency number);
    // false only for an empty number.
    bool CallOut(const std::string& number, std::string name, bool bSkipDialPlan);
    // Puts the number into the entry.
    void SetDialedNumber(const std::string& number);
    // Plays a message tone for 300 ms, then the dial tone again; TONE_ANY lets the routine choose
    // from the account's unread voice mail and text messages (nothing once digits are typed).
    void SetMSGTone(TONE_TYPE tone);
    // Whether the screen plays the key's tone.
    bool IsPlayKeyDTMF(int key);
    // Dials "RedialNumber", or first shows it when other digits are in the entry; false without it.
    bool Redial();
    // Moves the call to the account (0 to 5) and dials what has been typed.
    void ChangeAccount(int account);
    // A dial-now rule matches the entry: the call goes out after the dial-now delay.
    bool DialNow();
    // Seizes the call's shared line; false (and "Share line unavailable" shortly) when no
    // appearance is free, or without record.
    bool CheckBLA();
    void SetHotLine();
    void SetAutoDial(bool dialNow);
    void SetAutoQuit();
    // (Re)starts the 500 ms dial-now check.
    virtual void DialNowDelay();
    void CancelAutoDial();
    void CancelAutoQuit();
    void CancelHotLine();
    // Stops a message tone that plays, with every tone.
    void CancelMSGTone();
    // The dial tone when it is needed (tone 13 for an account that cannot call), else none.
    void PlayDialTone();
    void StopDialTone();
    bool IsNeedToPlayDialTone();
    // The send key of "KeyAsSendSwitch"; '#' alone in the entry is a digit with "EnableSendPoundKey".
    bool IsSendDigitKey(int key);
    // The "Send" softkey's tone once digits are typed, with "VolumeSendKeySoundOn".
    void PlaySoftkeyDTMF(int key, const std::string& text);
    // A screen opened by a Pick Up key, or for a pickup, dials a directed pickup.
    void SetPickupDialAfterCreate();

protected:
    void CancelAllTimers() override;

    DataDial m_dataDial;
    std::string m_strDialedNumber;
    bool m_bSeizeLineFirst = true;
    int m_iAutoQuitTimer = -1;
    int m_iAutoDialTimer = -1;
    int m_iHotlineTimer = -1;
    int m_iMsgToneTimer = -1;
    bool m_bDirectedPickup = false;
    int m_iDialNowTimer;
    int m_iFocusToneTimer;

private:
    // The account switch of ChangeAccount, without its dialling.
    void SwitchAccount(int account);
    // Leaves the screen: neither ending a call nor (with restoreIdle false) restoring the idle
    // channel.
    void Exit(bool restoreIdle);
    // The send action: the data's number and name, else the entry.
    void SendFromAction(const DataUI2Logic* action);
};
