#pragma once
// The line key: one account of the phone. Its label names the account, its display status shows
// the account's registration state (with the forwarding and do-not-disturb marks), its light
// follows the calls bound to it, and a press opens, answers, holds, resumes or switches to a call on
// that line. On a shared-call-appearance account it also keeps the appearance status that the
// shared-line library gives it (or 21, the call-park notice), and a press seizes or bridges in.
#include "DssKeyBindSession.h"
#include "ua/core/sipua_msg_ids.h"

class CAccount;

class CDssKeyLine : public CDssKeyBindSession {
public:
    CDssKeyLine();
    // Handled presses give true (a line of another shared-line kind does nothing and gives true).
    bool OnKeyPress() override;
    // The record with the account's label (the value when that is empty), the key's own account
    // field, the display status and the line-key kind; relights the call-park notice.
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    // As the base, then the line-key kind and the account binding.
    void InitDssKeyImpl(DssKeyLogicData& data) override;
    // The account the key really serves (its own, or for an automatic key the first usable one).
    int GetRealAccount() const override;
    // The bridged line's number on a shared line of kind 2; otherwise empty.
    std::string GetCallOutNumber() const override;
    // The light code as the base, then the page button: on (red, fast) with the flag, else off.
    void LightCtrl(int code, bool pageFlash) override;
    // The base unbinding, the account's status again and the shared-line status reset; the
    // shared-line library relights the line when the key was alerting, idle or showed a park.
    void ProcessUnbindDsskey() override;

    int GetRealBindAccount() const { return m_iRealLineId; }
    // 0 ordinary, 1 floating, 2 locked.
    int GetLockType() const { return m_eLockType; }

    // "Line 1" without an account, "Line <id + 1>" for a disabled one, else the account's label.
    static std::string GetLabelFromAccount(const CAccount* account);
    std::string GetLabelOfRealAccount() const;
    // Binds the key to its account again and takes the account's label.
    void CorrectRealBindAccount();
    // The display status of a line state: -1 no account, 0 not registered, 1 registering,
    // 2 registered, 3 in use, 4 disabled, 5 registered with forwarding, 6 with do-not-disturb.
    int MapLineState(LINE_STATE state) const;
    // -1 without the account, 3 while a session is bound, else the account's state mapped.
    int GetStatus() const;

    // Shows a line state on the key (10, or any state while a session is bound: in use). Unless the
    // key is in use, its light and page button go off (an active call-park notice keeps the light).
    void UpdateLineStatus(LINE_STATE state);
    // UpdateLineStatus with the account's state (LS_INEXISTENCE without the account).
    void UpdateLineDsskeyStatus();
    // Binds the key again, then shows its account's state.
    void UpdateLineInfo();

    // Keeps a shared-line appearance status (or 21, the call-park notice) and its on flag.
    void SetLightStatus(BLF_STATUS_CODE status, int on);
    // The call-park notice lights the key red with a slow flash while it is on, and dark when off;
    // the other statuses leave the light alone.
    void ProcessSCALight();
    // Asks the shared-line library to relight a shared-call-appearance line.
    void UpdateScaLight();
    // A press on a shared-call-appearance line without a bound session: a new call while the
    // line is free, or a bridge onto the first appearance in the line's active or held status.
    int ProcessBSBlaKeyPress();

private:
    // Whether a session of the call logic is bound to the key.
    bool HasBoundSession() const;
    CAccount* RealAccount() const;

    int m_eLockType = 0;
    int m_iRealLineId = -1;
    int m_bSCALightOn = 0;
    BLF_STATUS_CODE m_eSCAStatus = CN_BLA_STATUS_UNKOWN;
};
