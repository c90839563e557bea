// One SIP account: loading, settings, line states, action URLs and requests to the SIP program.
#include "Account.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AccountLog.h"
#include "ActionURInterface.h"
#include "CallCenterInterface.h"
#include "boardctl.h"
#include "knobstore.h"
#include "modFWD_DND.h"
#include "orv_registry.h"
#include "orv_thread.h"
#include "orvmsghandler.h"

namespace {

// Answers questions about one line from its stored settings, tracks its registration state, and
// passes call requests on as messages to the line's worker queue. One of the two load methods has
// to run first, because they set the id from which Key builds setting names and the queue name
// that PostSIPClientThreadMsgEx opens. Settings are read anew at each call, while line state,
// server name and failure details are kept in members. Line reports enter through LineStateChange,
// which picks the action URL, resets the sync marks and then has SetAccountState notify the
// others. Requests end in PostSIPClientThreadMsgEx, whose result tells only whether the message
// was posted.
constexpr char kSipClientQueue[] = "app_sipClient";
constexpr char kPSTNQueue[] = "app_PSTN";
constexpr char kPSTNName[] = "PSTN";
constexpr MSGID kControlAdMsg = 0x40011;  // not handled by the SIP program
constexpr int kIFrameRequest = 20;          // SIP_MSG_CALL_SEND_DTMF lParam: a picture update
constexpr std::size_t kFailReasonMax = 255;

// The number of "sipAccount<number>..." read the way the target's sscanf("%d") does: blanks and
// a sign allowed, clamped to the 32-bit range. False when no number follows the prefix.
bool AccountIdFromFileName(const char* path, int& id) {
    // Only the part after the last slash is examined, so "/config/user/voip/sipAccount3.cfg" is
    // tested as "sipAccount3.cfg" and gives 3.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    static constexpr char kPrefix[] = "sipAccount";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* number = name + sizeof kPrefix - 1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(number, &end, 10);
    if (end == number) return false;
    // strtol already saturates at the limits of long. Where long is wider than int, the rest is
    // clamped here, so 99999999999 gives INT_MAX instead of a truncated number.
    id = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    return true;
}

// The reason with the five XML escapes that the SIP program writes into it decoded, in one pass.
std::string DecodeXmlEscapes(const std::string& text) {
    static constexpr struct {
        const char* escape;
        char character;
    } kEscapes[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string decoded;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& entry : kEscapes) {
            const std::size_t length = std::strlen(entry.escape);
            // compare shortens the length to what is left of the text, so an escape cut off at the
            // end, such as "&am", simply does not match and is copied as it stands.
            if (text.compare(i, length, entry.escape) == 0) {
                decoded += entry.character;
                // Skipping the whole escape keeps its result from being decoded again: "&amp;lt;"
                // becomes "&lt;" and not "<".
                i += length;
                replaced = true;
                break;
            }
        }
        if (!replaced) decoded += text[i++];
    }
    return decoded;
}

// '<info failid="%d" failreason="%[^"]"/>': the id when its number was read; the reason (what was
// read, decoded, at most 255 characters), empty when nothing was.
void ReadFailureText(const char* text, int& failId, std::string& reason) {
    int id = 0;
    int start = -1;
    // %n is not counted in the result of sscanf, so read is 1 once the number was converted. The
    // start value of -1 survives unless the text up to the opening quote of the reason matched
    // too.
    const int read = std::sscanf(text, "<info failid=\"%d\" failreason=\"%n", &id, &start);
    // Without a number the caller's failId keeps its former value, whereas the reason is cleared
    // in every case.
    if (read == 1) failId = id;
    reason.clear();
    if (read == 1 && start >= 0) {
        const char* begin = text + start;
        // The closing quote is searched in the text before decoding, so a "&quot;" inside the
        // reason does not end it. Without a closing quote the reason runs to the end of the text.
        const char* end = std::strchr(begin, '"');
        reason = DecodeXmlEscapes(std::string(begin, end != nullptr ? end : begin + std::strlen(begin)));
        if (reason.size() > kFailReasonMax) reason.resize(kFailReasonMax);
    }
}

// Maps a key character to its event code: '7' gives 7, '*' 10, '#' 11 and 'A' to 'D' 12 to 15.
// Other values come back unchanged, so a key already given as a code from 0 to 15 passes through.
int DTMFKeyCode(int key) {
    if (key >= '0' && key <= '9') return key - '0';
    if (key == '*') return 10;
    if (key == '#') return 11;
    if (key >= 'A' && key <= 'D') return 12 + (key - 'A');
    return key;
}

}  // namespace

std::string AccountFilePath(int id) { return "/config/user/voip/sipAccount" + std::to_string(id) + ".cfg"; }

std::string BracketIPv6Host(const char* target) {
    std::string text = target != nullptr ? target : "";
    const std::size_t at = text.find('@');
    if (at == std::string::npos) return text;
    const std::string host = text.substr(at + 1);
    // The host is tested as a whole, from behind the first '@' to the end of the text, so anything
    // appended to the address takes part in the test.
    if (!netIsValidIPV6(host.c_str())) return text;
    return text.substr(0, at) + "@[" + host + "]";
}

// ---- Identity and state ----

void CAccount::SetServerName(const char* name) {
    // Null keeps the current name, but an empty text replaces it.
    if (name != nullptr) m_strServerName = name;
}

bool CAccount::IsAccountUsable() const {
    return m_eLineState == LS_REGISTERED || m_eLineState == LS_SYSTEM_DEFAULT_ACCOUNT;
}

bool CAccount::IsPSTNAccount() const { return m_iAccountId == kPSTNAccountId || m_bPSTN; }

// The PSTN test comes first, so for that line the direct-IP setting is not read at all.
bool CAccount::IsSpecialAccount() const { return IsPSTNAccount() || IsDirectIPAccount(); }

// ---- Settings ----

std::string CAccount::Key(const char* baseKey) const {
    return configParser_GetAccountConfigName(baseKey, m_iAccountId);
}

int CAccount::ReadInt(const char* baseKey) const { return configParser_GetConfigInt(Key(baseKey)); }

std::string CAccount::ReadText(const char* baseKey) const { return configParser_GetConfigString(Key(baseKey)); }

// The PSTN line counts as enabled without a look into the store. For the others any nonzero value
// enables, while the hoteling and ACD switches below need exactly 1.
bool CAccount::IsAccountEnable() const { return IsPSTNAccount() || ReadInt("AccountEnable") != 0; }
bool CAccount::IsDirectIPAccount() const { return ReadInt("AccountDirectIP") != 0; }
bool CAccount::GetHotelingSwitch() const { return ReadInt("AccountEnableHoteling") == 1; }
bool CAccount::GetACDSwitch() const { return ReadInt("AccountEnableACD") == 1; }
bool CAccount::IsSaveMissCallLog() const { return IsPSTNAccount() || ReadInt("AccountMissCallLog") == 1; }
bool CAccount::IsTLSEncrypt() const { return !IsPSTNAccount() && ReadInt("AccountTransport") == 2; }
int CAccount::GetConfType() const { return IsPSTNAccount() ? 0 : ReadInt("AccountConfType"); }
int CAccount::GetBLAType() const { return IsPSTNAccount() ? 0 : ReadInt("AccountBLAType"); }

int CAccount::GetDefaultCallMode() const {
    if (IsPSTNAccount()) return 3;
    const int mode = ReadInt("AccountCallMode");
    // A stored -1 must not be handed on, because AcceptCall resolves its own -1 through this
    // method and would treat another -1 as audio only.
    return mode == -1 ? 1 : mode;
}

int CAccount::GetDTMFType() const { return IsPSTNAccount() ? 2 : ReadInt("AccountDTMFType"); }
bool CAccount::IsOpenLocalVideo() const { return !IsPSTNAccount() && ReadInt("AccountActiveCamera") != 0; }
bool CAccount::IsAutoAnswerEnable() const { return !IsPSTNAccount() && ReadInt("AccountAutoAnswerSwitch") != 0; }

int CAccount::GetAutoAnswerTime() const {
    if (!IsAutoAnswerEnable()) return 0;
    // The setting is in seconds and is widened before the multiplication, since 2147484 seconds
    // already exceed the int range in milliseconds; such a value ends as INT_MAX.
    const long long ms = static_cast<long long>(ReadInt("AccountAutoAnswerTimeout")) * 1000;
    // Zero or negative time-outs become 100 ms, which keeps them distinct from the 0 that stands
    // for auto answer being off.
    if (ms < 100) return 100;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::string CAccount::GetBLFListURL() const { return ReadText("AccountBLFListURL"); }
std::string CAccount::GetConfURI() const { return IsPSTNAccount() ? "" : ReadText("AccountConfURI"); }

std::string CAccount::GetPickupCode(int type) const {
    if (type == 0) return ReadText("AccountGPickupCode");
    if (type == 1) return ReadText("AccountDPickupCode");
    return "";
}

std::string CAccount::GetBLFListBargeInCode() const {
    return IsPSTNAccount() ? "" : ReadText("AccountBLFListBargeInCode");
}
std::string CAccount::GetBLFListCode() const { return IsPSTNAccount() ? "" : ReadText("AccountBLFListCode"); }
std::string CAccount::GetBLANumber() const { return IsPSTNAccount() ? "" : ReadText("AccountBLANumber"); }
std::string CAccount::GetRingFile() const { return IsPSTNAccount() ? "" : ReadText("AccountRingFile"); }
std::string CAccount::GetVoiceMailNumber() const {
    return IsPSTNAccount() ? "" : ReadText("AccountVoiceMailNumber");
}
std::string CAccount::GetRegisterName() const { return IsPSTNAccount() ? kPSTNName : ReadText("AccountRegisterName"); }
std::string CAccount::GetUserName() const { return IsPSTNAccount() ? kPSTNName : ReadText("AccountUserName"); }

std::string CAccount::GetDisplayName() const {
    if (IsPSTNAccount()) return kPSTNName;
    const std::string user = GetUserName();
    // Without a user name the result is empty even when a display name is configured.
    if (user.empty()) return user;
    const std::string display = ReadText("AccountDisplayName");
    return display.empty() ? user : display;
}

std::string CAccount::GetLabel() const {
    if (IsPSTNAccount()) return kPSTNName;
    // While hoteling is on with status 1 and belongs to this account, the hoteling display name
    // takes precedence over the label. An empty one falls through to the configured texts.
    if (CallCenter_IsHotelingOn() && Hoteling_GetAccountId() == m_iAccountId && CallCenter_GetHotelingStatus() == 1) {
        std::string name;
        Hoteling_GetDisplayName(name);
        if (!name.empty()) return name;
    }
    const std::string label = ReadText("AccountLabel");
    // The fallback runs from label to display name to user name, so an account with only the user
    // name "1000" is labelled "1000".
    return label.empty() ? GetDisplayName() : label;
}

// ---- Loading and line state ----

bool CAccount::LoadAccountFromConfig(const char* path, int id) {
    // This test has to precede the other two: -2 is negative as well and would otherwise be looked
    // up in the file name, and the PSTN line needs no path.
    if (id == kPSTNAccountId) return LoadAccountFromPSTN();
    if (path == nullptr) return false;
    // A negative id is replaced by the number from the file name. On failure the object is still
    // untouched, because its members are assigned only below.
    if (id < 0 && !AccountIdFromFileName(path, id)) return false;
    m_strConfigPath = path;
    // The id must be set before the first setting is read, because Key builds each setting name
    // from it.
    m_iAccountId = id;
    m_strLineThreadName = kSipClientQueue + std::to_string(id);
    // The state is assigned directly and not through SetAccountState, so loading an account sends
    // no status notification. A direct-IP account starts as registered, which makes it usable
    // without a line report.
    m_eLineState = IsDirectIPAccount() ? LS_REGISTERED : LS_BE_UNREGISTERED;
    InitServerName();
    m_iServerType = ReadInt("AccountSIPServerType");
    if (m_iServerType == 2 && configParser_GetConfigInt("BSFTActive") == 1 && (GetACDSwitch() || GetHotelingSwitch()))
        ACD_Sync_On();
    // This check comes after the initial state was chosen and overrides it, so a disabled
    // direct-IP account also ends in LS_DISABLE.
    if (!IsAccountEnable()) {
        m_eLineState = LS_DISABLE;
    } else if (configParser_GetConfigInt("CorrectAccount") != 0 && GetUserName().empty()) {
        // With "CorrectAccount" set, an enabled account without a user name is switched off in the
        // store too, so that later calls of IsAccountEnable agree with the line state. The change
        // is broadcast only when the store call returns nonzero.
        if (configParser_SetConfigInt(Key("AccountEnable"), 0) != 0)
            msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT, id);
        m_eLineState = LS_DISABLE;
    }
    return true;
}

bool CAccount::LoadAccountFromPSTN() {
    m_bPSTN = true;
    m_iAccountId = kPSTNAccountId;
    // The flag and the id are set before this call, so the account already counts as special and
    // the state change sends no notification.
    SetAccountState(LS_REGISTERED);
    m_strLineThreadName = kPSTNQueue;
    m_strServerName = kPSTNName;
    return true;
}

void CAccount::InitServerName() {
    if (IsPSTNAccount()) {
        m_strServerName = kPSTNName;
        return;
    }
    // "0.0.0.0" in the account file means that no server is set there.
    const std::string file = AccountFilePath(m_iAccountId);
    for (const char* section : {"sipserver1", "sipserver2"}) {
        const std::string server = ORV_SubClass::orvGetRegistryString(file.c_str(), section, "server", "");
        if (!server.empty() && server != "0.0.0.0") {
            m_strServerName = server;
            return;
        }
    }
    m_strServerName = ReadText("AccountSIPServerHost");
}

void CAccount::SetAccountState(LINE_STATE state) {
    if (m_eLineState == state) return;
    const LINE_STATE previous = m_eLineState;
    // The new state is stored before the notification, because the receivers run inside that call
    // and must find it in GetAccountState; the old one reaches them as the parameter.
    m_eLineState = state;
    NotifyAccountStatusChanged(previous);
}

void CAccount::NotifyAccountStatusChanged(LINE_STATE previous) {
    if (IsSpecialAccount()) return;
    ACC_LOG(LOGSINK_NORMAL, "Account[%d] state changed from %d to %d\n", m_iAccountId, previous, m_eLineState);
    OrvMsgHandler_NotifyApp(true, ACCOUNT_STATUS_CHANGED, m_iAccountId, previous);
}

bool CAccount::LineStateChange(LINE_STATE state, const char* failureText) {
    if (!IsAccountEnable()) {
        if (state == LS_DISABLE) SendActionURL(state);
        return false;
    }
    // The URL is decided while the account still holds its previous state.
    if (m_eLineState != state && state != LS_DISABLE) SendActionURL(state);
    // These three resets happen at each applied report, even when the state stays the same.
    m_bSyncSubscribeResult = false;
    dnd_ResetSyncStatus(m_iAccountId);
    fwd_ResetSyncStatus(m_iAccountId);
    SetAccountState(state);
    if (failureText != nullptr) {
        ReadFailureText(failureText, m_iRegisterFailId, m_strRegisterFailInfo);
        ACC_LOG(LOGSINK_NORMAL, "Account Id: %d, Fail Id: %d, Fail Info: %s\n", m_iAccountId, m_iRegisterFailId,
                m_strRegisterFailInfo.c_str());
    } else {
        // A report without failure text wipes the details of an earlier failure.
        m_iRegisterFailId = 0;
        m_strRegisterFailInfo.clear();
    }
    return true;
}

void CAccount::SendActionURL(LINE_STATE state) {
    ActionUrlData data;
    const std::string user = GetUserName();
    data.strActiveUrl = "sip:" + user + "@" + m_strServerName;
    data.strActiveUser = user;
    data.strActiveHost = m_strServerName;
    ACC_LOG(LOGSINK_NORMAL, "CAccount::SendActionURL[%d][%d][%d]\n", m_iAccountId, m_eLineState, state);
    // m_eLineState is still the previous state here. The default-account state already counts as
    // registered, so going from it to LS_REGISTERED is no new log-on and sends nothing.
    if (state == LS_REGISTERED && m_eLineState != LS_SYSTEM_DEFAULT_ACCOUNT)
        ActionUR_SendUrlAndData(AULogOn, data);
    else if (state == LS_DISABLE)
        ActionUR_SendUrlAndData(AULogOff, data);
    else if (state == LS_REGISTER_FAIL)
        ActionUR_SendUrlAndData(AURegisterFailed, data);
}

bool CAccount::RefreshAccountState() {
    if (IsSpecialAccount()) return true;
    if (m_eLineState == LS_DISABLE) return false;
    return PostSIPClientThreadMsg(SIP_MSG_QUERY_LINE_STATE, static_cast<unsigned>(m_iAccountId), 0);
}

void CAccount::PrintAccoutInfo() const {
    ACC_LOG(LOGSINK_NORMAL, "$$$$$$$$PrintAccoutInfo$$$$$$$$\n");
    ACC_LOG(LOGSINK_NORMAL, "Account ID[%d]\n", m_iAccountId);
    ACC_LOG(LOGSINK_NORMAL, "Account State[%d]\n", m_eLineState);
    ACC_LOG(LOGSINK_NORMAL, "DTMF Type[%d]\n", GetDTMFType());
    ACC_LOG(LOGSINK_NORMAL, "Account Name[%s]\n", GetUserName().c_str());
    ACC_LOG(LOGSINK_NORMAL, "Server Name[%s]\n", m_strServerName.c_str());
    ACC_LOG(LOGSINK_NORMAL, "Display Name[%s]\n", GetDisplayName().c_str());
    ACC_LOG(LOGSINK_NORMAL, "Fail Id[%d], Fail Info[%s]\n", m_iRegisterFailId, m_strRegisterFailInfo.c_str());
    ACC_LOG(LOGSINK_NORMAL, "Voice Mail Number[%s], OldCount[%d], NewCount[%d]\n", GetVoiceMailNumber().c_str(),
            static_cast<int>(m_uOldVoiceMailCount), static_cast<int>(m_uNewVoiceMailCount));
    ACC_LOG(LOGSINK_NORMAL, "Direct IP[%d]\n", IsDirectIPAccount() ? 1 : 0);
    ACC_LOG(LOGSINK_NORMAL, "Auto Answer[%d], Auto Answer Time[%d]\n", IsAutoAnswerEnable() ? 1 : 0,
            GetAutoAnswerTime());
    ACC_LOG(LOGSINK_NORMAL, "Open Local Video[%d]\n", IsOpenLocalVideo() ? 1 : 0);
    ACC_LOG(LOGSINK_NORMAL, "Account Ring File[%s]\n", GetRingFile().c_str());
    ACC_LOG(LOGSINK_NORMAL, "%s\n", std::string(31, '$').c_str());
}

// ---- Requests to the SIP program ----

bool CAccount::PostSIPClientThreadMsg(int id, unsigned wParam, int lParam) const {
    return PostSIPClientThreadMsgEx(id, wParam, lParam, 0, nullptr);
}

bool CAccount::PostSIPClientThreadMsgEx(int id, unsigned wParam, int lParam, int size, const void* data) const {
    ORV_MsgQueueHelper::chThreadRemote worker;
    // The connection to the worker is opened by queue name for each request and released again
    // below. Without a name that can be opened, the request is dropped and the caller gets false.
    if (!worker.CreateRemoteThread(m_strLineThreadName.c_str())) return false;
    const MSGID message = static_cast<MSGID>(id);
    // A payload travels only with a positive size and a non-null pointer. Otherwise the same id
    // and parameters go out as a plain message, so empty data does not suppress the request.
    const bool posted = size > 0 && data != nullptr ? worker.PostThreadMsgEx(message, wParam, lParam, size, data)
                                                    : worker.PostThreadMsg(message, wParam, lParam);
    worker.DestroyRemoteThread();
    return posted;
}

bool CAccount::PostTarget(int id, unsigned wParam, int lParam, const char* target) const {
    if (target == nullptr) return false;
    const std::string bracketed = BracketIPv6Host(target);
    // The size includes the terminating NUL, so "1000" is sent as 5 bytes.
    return PostSIPClientThreadMsgEx(id, wParam, lParam, static_cast<int>(bracketed.size() + 1), bracketed.c_str());
}

bool CAccount::CallInvite(int callId, CALL_AV_TYPE kind, int options, const char* target) const {
    // Kind and options share one parameter by addition: kind 1 with options 256 arrives as 257.
    return PostTarget(SIP_MSG_CALL_INVITE, static_cast<unsigned>(callId), kind + options, target);
}

bool CAccount::AcceptCall(int callId, CALL_AV_TYPE kind) const {
    if (kind == -1) kind = GetDefaultCallMode();
    // The worker expects the inverse of "video allowed": kinds 1 and 3 give 0, other kinds such as
    // 0 or 2 give 1. On the PSTN line a kind of -1 has become 3 by now and gives 0.
    const int audioOnly = kind != 1 && kind != 3 ? 1 : 0;
    return PostSIPClientThreadMsg(SIP_MSG_ANSWER_CALL, static_cast<unsigned>(callId), audioOnly);
}

bool CAccount::CallHangUp(int callId) const {
    return PostSIPClientThreadMsg(SIP_MSG_CALL_HANGUP, static_cast<unsigned>(callId), 0);
}

bool CAccount::RefuseCall(int callId) const {
    return PostSIPClientThreadMsg(SIP_MSG_REFUSE_CALL, static_cast<unsigned>(callId), 0);
}

bool CAccount::SetHold(int callId, bool hold, bool flag) const {
    // The two flags are independent bits: hold with flag gives 3, flag alone gives 2.
    return PostSIPClientThreadMsg(SIP_MSG_CALL_HOLD, static_cast<unsigned>(callId), (hold ? 1 : 0) + (flag ? 2 : 0));
}

bool CAccount::SendDTMF(int callId, int key) const {
    return PostSIPClientThreadMsg(SIP_MSG_CALL_SEND_DTMF, static_cast<unsigned>(callId),
                                  IsPSTNAccount() ? key : DTMFKeyCode(key));
}

bool CAccount::SendIFrameRequest(int callId) const {
    const std::string data = configParser_GetConfigString("IFrameData");
    // The request shares the message id of the key presses and is told apart by its lParam of 20,
    // which lies above the codes 0 to 15. The size excludes a NUL, unlike in PostTarget.
    return PostSIPClientThreadMsgEx(SIP_MSG_CALL_SEND_DTMF, static_cast<unsigned>(callId), kIFrameRequest,
                                    static_cast<int>(data.size()), data.data());
}

bool CAccount::RequestForward(int callId, const char* target) const {
    return PostTarget(SIP_MSG_REQUEST_FORWARD, static_cast<unsigned>(callId), 0, target);
}

bool CAccount::RequestTransfer(int callId, int otherCallId, const char* target) const {
    return PostTarget(SIP_MSG_REQUEST_TRANSFER, static_cast<unsigned>(callId), otherCallId, target);
}

bool CAccount::SendTextMessage(const char* target, const char* text) const {
    if (target == nullptr || text == nullptr) return false;
    // Text and target are joined without a separator, and the two lengths in the parameters mark
    // the border. "Hi" to "1000" gives "Hi1000" with 2, 4 and a size of 7. The target is not
    // bracketed here.
    const std::string data = std::string(text) + target;
    return PostSIPClientThreadMsgEx(SIP_MSG_SEND_SMS, static_cast<unsigned>(std::strlen(text)),
                                    static_cast<int>(std::strlen(target)), static_cast<int>(data.size() + 1),
                                    data.c_str());
}

bool CAccount::ControlVideoType(int callId, int type) const {
    return PostSIPClientThreadMsg(SIP_MSG_CALL_VIDEO_CONTROL, static_cast<unsigned>(callId), type);
}

bool CAccount::ControlAD(int callId, bool on) const {
    return PostSIPClientThreadMsg(kControlAdMsg, static_cast<unsigned>(callId), on ? 1 : 0);
}

bool CAccount::SendOEMFlash(int callId) const {
    return PostSIPClientThreadMsg(SIP_MSG_OEM_FLASH, static_cast<unsigned>(callId), 0);
}

bool CAccount::SendInfoRequest(int callId, int size, const void* data) const {
    return PostSIPClientThreadMsgEx(SIP_MSG_SEND_INFO_REQUEST, static_cast<unsigned>(callId), 0, size, data);
}
