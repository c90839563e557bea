#pragma once
// One SIP account (line) of the phone application: its number, line state, server and voice-mail
// counts, the per-account settings read from the configuration store at each use, and every
// request of the phone application to the account's worker "app_sipClient<N>" (or "app_PSTN").
//
// Value type: copies are snapshots. Main thread only; the one synchronous call is the
// ACCOUNT_STATUS_CHANGED notification, whose receivers run inside SetAccountState.
#include <string>

#include "AccountInterface.h"
#include "ua/core/sipua_msg_ids.h"

// How a call is offered or answered: -1 takes the account's call mode, 1 and 3 allow video,
// every other value is audio only. The values have no names.
using CALL_AV_TYPE = int;

class CAccount {
public:
    // The account id of the PSTN line.
    static constexpr int kPSTNAccountId = -2;

    CAccount() = default;

    bool operator<(const CAccount& other) const { return m_iAccountId < other.m_iAccountId; }
    bool operator>(const CAccount& other) const { return m_iAccountId > other.m_iAccountId; }
    bool operator==(const CAccount& other) const { return m_iAccountId == other.m_iAccountId; }
    bool operator!=(const CAccount& other) const { return m_iAccountId != other.m_iAccountId; }
    bool operator>=(const CAccount& other) const { return m_iAccountId >= other.m_iAccountId; }
    bool operator<=(const CAccount& other) const { return m_iAccountId <= other.m_iAccountId; }

    // ---- Identity and state ----
    int GetAccountId() const { return m_iAccountId; }
    LINE_STATE GetAccountState() const { return m_eLineState; }
    int GetRegisterFailId() const { return m_iRegisterFailId; }
    std::string GetRegisterFailInfo() const { return m_strRegisterFailInfo; }
    int GetServerType() const { return m_iServerType; }
    std::string GetServerName() const { return m_strServerName; }
    void SetServerName(const char* name);
    const std::string& GetLineThreadName() const { return m_strLineThreadName; }
    const std::string& GetConfigPath() const { return m_strConfigPath; }
    unsigned GetUnReadVoiceMailCount() const { return m_uNewVoiceMailCount; }
    void SetUnReadVoiceMailCount(unsigned count) { m_uNewVoiceMailCount = count; }
    unsigned GetReadedVoiceMailCount() const { return m_uOldVoiceMailCount; }
    void SetReadedVoiceMailCount(unsigned count) { m_uOldVoiceMailCount = count; }
    bool GetSyncSubscribeResult() const { return m_bSyncSubscribeResult; }
    void SetSyncSubscribeResult(bool result) { m_bSyncSubscribeResult = result; }
    // Registered, or the default account (which counts as registered).
    bool IsAccountUsable() const;
    bool IsPSTNAccount() const;
    // A direct-IP or the PSTN account: no ACCOUNT_STATUS_CHANGED, no line-state queries.
    bool IsSpecialAccount() const;

    // ---- Settings, read at each call (the PSTN line answers some itself) ----
    bool IsAccountEnable() const;
    bool IsDirectIPAccount() const;
    bool GetHotelingSwitch() const;
    bool GetACDSwitch() const;
    bool IsSaveMissCallLog() const;
    bool IsTLSEncrypt() const;
    int GetConfType() const;
    int GetBLAType() const;
    int GetDefaultCallMode() const;
    int GetDTMFType() const;
    bool IsOpenLocalVideo() const;
    bool IsAutoAnswerEnable() const;
    // Milliseconds: 0 while auto answer is off, else the time-out, at least 100.
    int GetAutoAnswerTime() const;
    std::string GetBLFListURL() const;
    std::string GetConfURI() const;
    // Type 0 group pickup, 1 directed pickup; other types give the empty text.
    std::string GetPickupCode(int type) const;
    std::string GetBLFListBargeInCode() const;
    std::string GetBLFListCode() const;
    std::string GetBLANumber() const;
    std::string GetRingFile() const;
    std::string GetVoiceMailNumber() const;
    std::string GetRegisterName() const;
    std::string GetUserName() const;
    std::string GetDisplayName() const;
    std::string GetLabel() const;

    // ---- Loading and line state ----
    // Loads from an account file; a negative id is read from the file name ("sipAccount%d.cfg"),
    // -2 loads the PSTN account. False for a null path or a name without a number.
    bool LoadAccountFromConfig(const char* path, int id);
    bool LoadAccountFromPSTN();
    void InitServerName();
    // A new state notifies ACCOUNT_STATUS_CHANGED (see NotifyAccountStatusChanged).
    void SetAccountState(LINE_STATE state);
    // Sends ACCOUNT_STATUS_CHANGED synchronously with lParam the previous state, unless special.
    void NotifyAccountStatusChanged(LINE_STATE previous);
    // A line-state report of the SIP program, with its failure text or null; whether it was
    // applied (a disabled account only sends the log-off URL for LS_DISABLE).
    bool LineStateChange(LINE_STATE state, const char* failureText);
    void SendActionURL(LINE_STATE state);
    // Asks the worker for the line state: true without asking for a special account, false for a
    // disabled one, else the result of the post.
    bool RefreshAccountState();
    void PrintAccoutInfo() const;

    // ---- Requests to the SIP program: true when posted ----
    bool PostSIPClientThreadMsg(int id, unsigned wParam, int lParam) const;
    bool PostSIPClientThreadMsgEx(int id, unsigned wParam, int lParam, int size, const void* data) const;

    bool CallInvite(int callId, CALL_AV_TYPE kind, int options, const char* target) const;
    bool AcceptCall(int callId, CALL_AV_TYPE kind) const;
    bool CallHangUp(int callId) const;
    bool RefuseCall(int callId) const;
    // lParam 1 or 0, plus 2 with `flag` (which the SIP program reads as a resume).
    bool SetHold(int callId, bool hold, bool flag) const;
    bool SendDTMF(int callId, int key) const;
    bool SendIFrameRequest(int callId) const;
    bool RequestForward(int callId, const char* target) const;
    bool RequestTransfer(int callId, int otherCallId, const char* target) const;
    bool SendTextMessage(const char* target, const char* text) const;
    bool ControlVideoType(int callId, int type) const;
    bool ControlAD(int callId, bool on) const;
    bool SendOEMFlash(int callId) const;
    bool SendInfoRequest(int callId, int size, const void* data) const;

private:
    std::string Key(const char* baseKey) const;
    int ReadInt(const char* baseKey) const;
    std::string ReadText(const char* baseKey) const;
    // A request with a target text (IPv6 host bracketed) and its NUL; false for a null target.
    bool PostTarget(int id, unsigned wParam, int lParam, const char* target) const;

    int m_iAccountId = -1;
    LINE_STATE m_eLineState = LS_DISABLE;
    std::string m_strServerName;
    int m_iRegisterFailId = 0;
    std::string m_strRegisterFailInfo;
    bool m_bPSTN = false;
    unsigned m_uOldVoiceMailCount = 0;
    unsigned m_uNewVoiceMailCount = 0;
    std::string m_strLineThreadName;
    std::string m_strConfigPath;
    bool m_bSyncSubscribeResult = false;
    int m_iServerType = 0;
};

// The account file of an account id: "/config/user/voip/sipAccount<id>.cfg".
std::string AccountFilePath(int id);

// The target with the host after its first '@' in square brackets when that host is an IPv6
// address ("1000@2001:db8::1" gives "1000@[2001:db8::1]"); any other target unchanged.
std::string BracketIPv6Host(const char* target);
