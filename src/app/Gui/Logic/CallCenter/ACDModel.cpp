// The ACD model of a server with CSTA agent states (see ACDModel.h).
#include "ACDModel.h"

#include <cctype>
#include <climits>

#include <pugixml.hpp>

#include "CallCenterLog.h"
#include "CallCenterSeam.h"
#include "CallOutParam.h"
#include "knobstore.h"
#include "orv_registry.h"
#include "orvmsghandler.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

constexpr char kCstaNamespace[] = "http://www.ecma-international.org/standards/ecma-323/csta/ed3";
constexpr char kPrivateNamespace[] = "http://www.ecma-international.org/standards/ecma-323/csta/ed3/privateData";
constexpr char kEol[] = "\r\n";
// The most pairs read from one section of the account file.
constexpr int kMaxListEntries = 1000;
// lParam of the service INFO request.
constexpr int kServiceInfoKind = 6;

// The text is picked by the numeric value of the action, so the order here must follow ACD_ACTION.
// A value outside the table gives an empty text.
const char* ActionText(ACD_ACTION action) {
    static const char* const kTexts[] = {"loggedOn", "ready", "notReady", "loggedOff", "workingAfterCall"};
    return action >= 0 && action < static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])) ? kTexts[action] : "";
}

int AccountInt(const char* key, int account) {
    return configParser_GetConfigInt(configParser_GetAccountConfigName(key, account));
}

// A decimal integer as the start of the text reads: blanks, a sign, digits up to the first other
// character; 0 without digits; clamped to the int range.
long long LeadingInteger(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    // Reads the sign and steps past it in one go; a plus sign is skipped without effect.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        // Stopping just above 2147483648 keeps the value far from overflowing, however many digits
        // follow. That bound still lets "-2147483648" through exactly, while "99999999999" stops
        // at 9999999999 and is clamped to 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
}

// A value that goes into a SIP header must not break the header.
bool HasControlCharacter(const std::string& text) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and UTF-8
    // text would be taken for control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

// Parses the text from the first `open` up to and including the first `close`: missing when either
// is not found or the end comes before the start.
enum class Part { kMissing, kUnparsed, kEmpty, kParsed };
// The wanted element is cut out by text search because it sits inside a larger body. The opening
// text has no ">", so a tag with attributes is found too.
Part ParsePart(const std::string& body, const char* open, const char* close, pugi::xml_document& doc) {
    const std::size_t start = body.find(open);
    const std::size_t end = body.find(close);
    if (start == std::string::npos || end == std::string::npos || end < start) return Part::kMissing;
    const std::string text = body.substr(start, end - start + std::char_traits<char>::length(close));
    const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
    // This status also makes the result false, so it has to be tested before the general failure;
    // otherwise an empty part would be reported as unparsed.
    if (result.status == pugi::status_no_document_element) return Part::kEmpty;
    if (!result) return Part::kUnparsed;
    return doc.first_child() ? Part::kParsed : Part::kEmpty;
}

}  // namespace

ACDModel::ACDModel() { Set_ACDType(ACD_TYPE_BROADSOFT); }

// The timer was given this object as its target, so it must not fire after the object is gone.
ACDModel::~ACDModel() { m_timerRequest.KillTimer(); }

// The argument is ignored; the login goes out for the account set by SetAccountId.
int ACDModel::ReqLogin(acd_accout*) { return ReqChangeACDStatus(AA_LOGIN); }

// With an empty reason the whole extensions block is left out. The reason is inserted without XML
// escaping, so it must be plain text already; ReqChangeACDStatus passes only a decimal number.
std::string ACDModel::BuildAgentStateDocument(ACD_ACTION action, const std::string& reasonValue) {
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + kEol;
    doc += std::string("<SetAgentState xmlns=\"") + kCstaNamespace + "\">" + kEol;
    doc += std::string("\t<device></device>") + kEol;
    doc += std::string("\t<requestedAgentState>") + ActionText(action) + "</requestedAgentState>" + kEol;
    if (!reasonValue.empty()) {
        doc += std::string("\t<extensions>") + kEol;
        doc += std::string("\t\t<privateData>") + kEol;
        doc += std::string("\t\t\t<private xmlns:pri=\"") + kPrivateNamespace + "\">" + kEol;
        doc += "\t\t\t\t<pri:AgentNotReadyReasonValue>" + reasonValue + "</pri:AgentNotReadyReasonValue>" + kEol;
        doc += std::string("\t\t\t</private>") + kEol;
        doc += std::string("\t\t</privateData>") + kEol;
        doc += std::string("\t</extensions>") + kEol;
    }
    doc += std::string("\t<agentID></agentID>") + kEol;
    doc += std::string("\t<password></password>") + kEol;
    doc += std::string("</SetAgentState>") + kEol;
    return doc;
}

// Asks for the change only: m_eStatus stays as it is until SetStatus is called, which also stops
// the timer started here. Without an account nothing is sent and the result is 0.
int ACDModel::ReqChangeACDStatus(ACD_ACTION action) {
    if (m_iAccountId == -1) return 0;
    std::string reason;
    // A reason goes out only with the unavailable action. It is reduced to a number first, so
    // "12abc" is sent as 12 and "abc" as 0.
    if (action == AA_UNAVAIL && IsUnavailReasonCodeOn() && !m_strCurReason.empty())
        reason = std::to_string(LeadingInteger(m_strCurReason));
    const std::string doc = BuildAgentStateDocument(action, reason);
    if (!callcenter_account_exists(m_iAccountId)) return 0;
    m_timerRequest.SetTimer(kRequestTimeoutMs, nullptr, this,
                            static_cast<ORV_MsgQueueHelper::MsgHandler>(&ACDModel::OnTimeoutMessage));
    // The length does not count a terminating zero, unlike in PostServiceInfo, so the receiver has
    // to go by the length.
    return callcenter_post(m_iAccountId, SIP_MSG_FEATURE_KEY_SYNC, static_cast<unsigned>(m_iAccountId),
                           static_cast<int>(doc.size()), static_cast<int>(doc.size()), doc.data());
}

// Any configured value other than unavailable or wrap-up leads to available, the same rule as in
// GetInitStatus. No queue subscription is sent here; the flag only notes that one is wanted.
int ACDModel::ProcessAfterLogin() {
    const int initial = AccountInt("AccountACDInitialState", m_iAccountId);
    const ACD_ACTION action = initial == AS_UNAVAILABLE ? AA_UNAVAIL : initial == AS_WRAPUP ? AA_WRAPUP : AA_AVAIL;
    m_bSubscribeOnNextState = m_bQueueStatusEnabled;
    return ReqChangeACDStatus(action);
}

// An account of -1 means none. There is no setting to read for it, so the queue status switch
// keeps its former value.
void ACDModel::SetAccountId(int account) {
    m_iAccountId = account;
    if (account != -1) m_bQueueStatusEnabled = AccountInt("AccountEnableQueueStatus", account) == 1;
}

// Any status counts as the answer to the pending request, even one equal to the current status,
// and ends the wait.
void ACDModel::SetStatus(ACD_STATUS status) {
    m_eStatus = status;
    if (m_timerRequest.IsTimerRuning()) m_timerRequest.KillTimer();
}

// The timer runs for each state request, not just a login. Killing it first means one notification
// per request, and the agent's status is left unchanged.
int ACDModel::OnTimeoutMessage(ORV_MsgQueueHelper::msgObject&) {
    m_timerRequest.KillTimer();
    CALLCENTER_LOG("ACD Login TimeOut!\n");
    OrvMsgHandler_NotifyApp(false, ACD_TIMEOUT, 0, 0);
    return 1;
}

ACD_STATUS ACDModel::GetInitStatus() const {
    const int initial = AccountInt("AccountACDInitialState", m_iAccountId);
    return initial == AS_UNAVAILABLE || initial == AS_WRAPUP ? initial : AS_AVAILABLE;
}

// The value is stored as given; GetInitStatus turns anything unexpected into available when
// reading it back.
int ACDModel::SetInitStatus(ACD_STATUS status) {
    return configParser_SetConfigInt(configParser_GetAccountConfigName("AccountACDInitialState", m_iAccountId),
                                     status);
}

// The account is checked first because the configuration key is built from it.
bool ACDModel::IsUnavailReasonCodeOn() const {
    return m_iAccountId != -1 && AccountInt("AccountACDUnavailReasonSwitch", m_iAccountId) == 1;
}

// Searches the map as GetReasonMap last filled it; before that call, or for an unlisted code, the
// result is empty.
std::string ACDModel::GetReasonCodeNameByCode(const std::string& code) const {
    const auto found = m_mapReason.find(code);
    return found == m_mapReason.end() ? std::string() : found->second;
}

// Entries are numbered from 1 and reading ends at the first number that lacks its code or its
// name: with 1, 2 and 4 present, only 1 and 2 are returned.
std::list<std::pair<std::string, std::string>> ACDModel::ReadCodeList(const char* section) const {
    std::list<std::pair<std::string, std::string>> pairs;
    if (m_iAccountId < 0) return pairs;
    const std::string path = "/config/user/voip/sipAccount" + std::to_string(m_iAccountId) + ".cfg";
    // The lock is held for the whole read. The loop leaves by break, so the unlock below is
    // reached; a return in between would keep the store locked.
    ORV_RegistryHelper::chRegistryStoreLock::Lock();
    if (_HREGISTRY_* registry = registryOpen(path.c_str(), section)) {
        for (int i = 1; i <= kMaxListEntries; ++i) {
            std::string code, name;
            if (!ORV_RegistryHelper::registryFindString(registry, ("Code." + std::to_string(i)).c_str(), code) ||
                !ORV_RegistryHelper::registryFindString(registry, ("CodeName." + std::to_string(i)).c_str(), name))
                break;
            pairs.emplace_back(code, name);
        }
    }
    ORV_RegistryHelper::chRegistryStoreLock::Unlock();
    return pairs;
}

// Reads the account file on each call. The pointer is to the member itself, so the next call
// changes what the caller sees. If a code occurs twice, the later name wins.
std::map<std::string, std::string>* ACDModel::GetReasonMap() {
    m_mapReason.clear();
    for (auto& [code, name] : ReadCodeList("ReasonCode")) m_mapReason[code] = name;
    return &m_mapReason;
}

// Entries are appended and the caller's list is not cleared. The name goes first here, while
// GetDispCodeList puts the code first.
void ACDModel::GetSupervisorList(std::list<Supervisor>& list) const {
    for (auto& [code, name] : ReadCodeList("SupervisorInfo")) list.push_back({name, code});
}

void ACDModel::GetDispCodeList(std::list<DispCode>& list) const {
    for (auto& [code, name] : ReadCodeList("BWDispCode")) list.push_back({code, name});
}

// Unsubscribing clears the stored queue status even when the account does not exist and nothing
// can be sent. The message carries 0 to subscribe and 1 to unsubscribe.
int ACDModel::ReqQueueStatus(bool subscribe) {
    if (!subscribe) m_queueStatus.Reset();
    if (!callcenter_account_exists(m_iAccountId)) return 0;
    return callcenter_post(m_iAccountId, SIP_MSG_CALL_CENTER_STATUS_ACTION, subscribe ? 0 : 1, 0);
}

// The two parts are read independently, and a missing or unparsable one is passed over, so a body
// with neither still returns true and leaves the status reset. Only a part that parses to no
// element returns false.
bool ACDModel::ProcessQueueStatusXml(const std::string& body) {
    m_queueStatus.Reset();
    pugi::xml_document list;
    switch (ParsePart(body, "<list", "</list>", list)) {
        case Part::kEmpty:
            return false;
        case Part::kParsed: {
            // pugixml returns null nodes for missing children, so the chain needs no checks in
            // between.
            const pugi::xml_node name = list.document_element().child("resource").child("name");
            if (name) m_queueStatus.m_strQueueName = name.text().get();
            break;
        }
        default:
            break;
    }
    pugi::xml_document status;
    switch (ParsePart(body, "<CallCenterStatus", "</CallCenterStatus>", status)) {
        case Part::kEmpty:
            return false;
        case Part::kParsed: {
            const pugi::xml_node root = status.document_element();
            m_queueStatus.m_strUserId = root.child("ccUserId").text().get();
            const std::string state = root.child("status").text().get();
            // Any other text leaves the state as Reset set it.
            if (state == "Threshold Exceeded")
                m_queueStatus.m_eStatus = kQueueStateThresholdExceeded;
            else if (state == "Empty")
                m_queueStatus.m_eStatus = kQueueStateEmpty;
            else if (state == "Normal")
                m_queueStatus.m_eStatus = kQueueStateNormal;
            break;
        }
        default:
            break;
    }
    return true;
}

// The length includes the terminating zero, so the receiver gets a complete C string.
int ACDModel::PostServiceInfo(const std::string& uri, int callId) const {
    return callcenter_post(m_iAccountId, SIP_MSG_SEND_INFO_REQUEST, static_cast<unsigned>(callId), kServiceInfoKind,
                           static_cast<int>(uri.size() + 1), uri.c_str());
}

int ACDModel::EmergencyEscalation(const std::string& supervisor, int callId) {
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    if (!callcenter_account_exists(m_iAccountId)) return 0;
    // A line break in the supervisor would end the SIP header early, so the request is refused
    // before the URI is built. An empty supervisor is accepted and just omits the parameter.
    if (HasControlCharacter(supervisor)) {
        CALLCENTER_LOG("EmergencyEscalation: supervisor refused (control character)\n");
        return 0;
    }
    std::string uri = "sip:emergency-escalation@" + accounts->server_name(m_iAccountId);
    if (!supervisor.empty()) uri += ";supervisor=" + supervisor;
    return PostServiceInfo(uri, callId);
}

// With a call the trace goes out as an INFO request for that call; with -1 the phone places a call
// to the trace service instead. The second way returns 1 or 0 from a logical test.
int ACDModel::OriginatedTrace(int callId) {
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    if (!callcenter_account_exists(m_iAccountId)) return 0;
    if (callId != -1)
        return PostServiceInfo("sip:customer-originated-trace@" + accounts->server_name(m_iAccountId), callId);
    const agentdeskx_talk_t* talk = callcenter_talk();
    return talk != nullptr && talk->call_out("customer-originated-trace", "", m_iAccountId, nullptr);
}

// Takes the same two ways as OriginatedTrace. For a call, the code becomes a URI parameter, left
// out when empty; with -1 it travels in the call parameters.
int ACDModel::SendDispCode(const std::string& code, int callId) {
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    if (!callcenter_account_exists(m_iAccountId)) return 0;
    if (HasControlCharacter(code)) {
        CALLCENTER_LOG("SendDispCode: code refused (control character)\n");
        return 0;
    }
    if (callId != -1) {
        std::string uri = "sip:cc-disposition-code@" + accounts->server_name(m_iAccountId);
        if (!code.empty()) uri += ";code=" + code;
        return PostServiceInfo(uri, callId);
    }
    // This object lives only until the method returns, so call_out must not keep the pointer to
    // it.
    CallOut_Param param;
    param.strCode = code.c_str();
    const agentdeskx_talk_t* talk = callcenter_talk();
    return talk != nullptr && talk->call_out("cc-disposition-code", "", m_iAccountId, &param);
}
