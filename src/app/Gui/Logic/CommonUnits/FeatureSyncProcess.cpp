// The processors of the server feature synchronisation (see FeatureSyncProcess.h).
#include "FeatureSyncProcess.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "CallCenterInterface.h"
#include "CommonUnitsLog.h"
#include "FeatureSync.h"
#include "orvmsghandler.h"

namespace NS_CU {
namespace {

// Translates between the server's XML elements and the phone's do-not-disturb, forwarding and
// agent state. The factory picks a processor by element name for an incoming event or by kind for
// a request. An incoming element is checked in ProcessXmlInfo and then passed to the DND or
// forward functions, or sent out as a notification. A request starts in GetXmlSyncData, which
// stores the account before calling the virtual AddSyncDataToXml and then flattens the result to
// one line. The tables below drive the mapping of names in both directions.
constexpr char kNamespace[] = "http://www.ecma-international.org/standards/ecma-323/csta/ed3";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
// Handed over for always and busy forwarding, whose events are not searched for a ring count.
constexpr int kDefaultRingCount = 5;

// {forward type, forwardingType text}
constexpr struct {
    // The table is searched by type for requests and by name for events, so both columns must stay
    // free of duplicates.
    unsigned type;
    const char* name;
} kForwardNames[] = {
    {FWD_TYPE_ALWAYS, "forwardImmediate"},
    {FWD_TYPE_BUSY, "forwardBusy"},
    {FWD_TYPE_NO_ANSWER, "forwardNoAns"},
};

// {agent event, state, reason} (state -1: the log-on, which notifies nothing)
constexpr struct {
    const char* name;
    int state;
    // Null means that the reason is read from the event element itself; an empty text means that
    // there is none.
    const char* reason;
} kAgentEvents[] = {
    {"AgentLoggedOnEvent", -1, ""},  {"AgentReadyEvent", 1, ""}, {"AgentNotReadyEvent", 2, nullptr},
    {"AgentLoggedOffEvent", 0, ""}, {"AgentWorkingAfterCallEvent", 3, "Wrap Up"},
};

const char* MyGetForwardTypeByEnum(unsigned type) {
    for (const auto& entry : kForwardNames)
        if (entry.type == type) return entry.name;
    // Never null, so the caller may look at the first character without a further test.
    return "";
}

// 0 for a text that names no forward type.
unsigned MyGetForwardTypeFromXml(const std::string& text) {
    // The match is case-sensitive, unlike that of the switch texts in ReadSwitch.
    for (const auto& entry : kForwardNames)
        if (text == entry.name) return entry.type;
    return 0;
}

// Searches the same table as CSyncAcdProcess::ProcessXmlInfo, so a new row is both recognised by
// the factory and handled there.
bool MyIsAcdNodeName(const std::string& name) {
    return std::any_of(std::begin(kAgentEvents), std::end(kAgentEvents),
                       [&](const auto& event) { return name == event.name; });
}

std::string Lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "true" or "false" in any case into `value`; false for any other text.
bool ReadSwitch(const std::string& text, bool& value) {
    const std::string lower = Lower(text);
    // On failure `value` keeps what the caller had in it.
    if (lower != "true" && lower != "false") return false;
    value = lower == "true";
    return true;
}

// Collects the serialised document.
class StringWriter : public pugi::xml_writer {
public:
    // Holds a reference, so the string must outlive the writer.
    explicit StringWriter(std::string& out) : m_out(out) {}
    // Appends, because pugixml may deliver a document in several pieces and the string already
    // starts with the declaration.
    void write(const void* data, size_t size) override { m_out.append(static_cast<const char*>(data), size); }

private:
    std::string& m_out;
};

}  // namespace

ForwardType TransForwardType(unsigned type) {
    if (type == FWD_TYPE_BUSY) return FWD_TYPE_BUSY;
    if (type == FWD_TYPE_NO_ANSWER) return FWD_TYPE_NO_ANSWER;
    return FWD_TYPE_ALWAYS;
}

std::string CSyncProcessBase::GetXmlSyncData(int account) {
    // Must come before AddSyncDataToXml, which learns the account only from this member; until
    // then it is -1.
    m_iAccountId = account;
    pugi::xml_document doc;
    if (!AddSyncDataToXml(doc)) return std::string();
    std::string text = kDeclaration;
    StringWriter writer(text);
    // The declaration is already in the text, so pugixml is told not to write its own.
    doc.save(writer, "", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_auto);
    // Removes each line feed, those inside values included, so the root element follows directly
    // on the declaration.
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

std::string CSyncProcessBase::GetChildElementContent(pugi::xml_node node, const std::string& name) {
    if (node.empty()) return std::string();
    // pugixml gives an empty text for a missing child, so callers cannot tell a missing element
    // from an empty one.
    return node.child(name.c_str()).child_value();
}

std::string CSyncProcessBase::GetChildElementContent(pugi::xml_node node, const std::string& name,
                                                     std::string* out) {
    std::string text = GetChildElementContent(node, name);
    if (out != nullptr) *out = text;
    return text;
}

bool CSyncAcdProcess::ProcessXmlInfo(pugi::xml_node node, int account) {
    if (node.empty() || node.name()[0] == '\0') return false;
    for (const auto& event : kAgentEvents) {
        if (std::strcmp(node.name(), event.name) != 0) continue;
        // The log-on runs its own follow-up and sends no status; the account is not passed to it.
        if (event.state < 0) return ACD_ProcessAfterLogin() != 0;
        // A missing step anywhere in this path yields an empty node and in the end an empty
        // reason, not a failure. The "pri:" prefix is compared literally as part of the name.
        const std::string reason =
            event.reason != nullptr
                ? event.reason
                : node.child("extensions").child("privateData").child("private").child("pri:AgentNotReadyReasonValue")
                      .child_value();
        // The size counts the NUL: "Wrap Up" is sent as 8 bytes and an empty reason as 1.
        return OrvMsgHandler_NotifyAppEx(false, ACD_SYNC_STATUS, account, event.state,
                                         static_cast<int>(reason.size() + 1), reason.c_str()) != 0;
    }
    return false;
}

bool CSyncDndProcess::ProcessXmlInfo(pugi::xml_node node, int account) {
    if (node.empty()) return false;
    if (!dnd_IsDNDActive()) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "[DNDSync] Ignore dnd sync when forbidden!\n");
        return false;
    }
    bool on = false;
    // A missing or unreadable switch leaves the account's DND as it was and is not taken as off.
    if (!ReadSwitch(GetChildElementContent(node, "doNotDisturbOn"), on)) return false;
    dnd_SyncDNDData(account, on);
    return true;
}

bool CSyncDndProcess::AddSyncDataToXml(pugi::xml_document& doc) const {
    if (!doc) return false;
    pugi::xml_node root = doc.append_child("SetDoNotDisturb");
    root.append_attribute("xmlns") = kNamespace;
    // Reads the phone's state at this moment, so the change must be stored before the request is
    // asked for.
    root.append_child("doNotDisturbOn").text() = dnd_IsDNDOn(m_iAccountId) ? "true" : "false";
    return true;
}

// All checks run before the one call that stores anything, so a rejected event leaves the
// account's forwarding unchanged.
bool CSyncForwardProcess::ProcessXmlInfo(pugi::xml_node node, int account) {
    if (node.empty()) return false;
    if (!fwd_IsForwadActive()) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "[ForwardSync] Ignore forward sync when forbidden!\n");
        return false;
    }
    bool on = false;
    if (!ReadSwitch(GetChildElementContent(node, "forwardStatus"), on)) {
        COMMONUNITS_LOG(LOGSINK_WARNING, "[ForwardSync] Failed to get forward status.\n");
        return false;
    }
    const unsigned type = MyGetForwardTypeFromXml(GetChildElementContent(node, "forwardingType"));
    // Tested here because TransForwardType would turn the 0 of an unknown name into
    // always-forward.
    if (type == 0) {
        COMMONUNITS_LOG(LOGSINK_WARNING, "[ForwardSync] Failed to get forward type.\n");
        return false;
    }
    // The factory creates the processor as always-forward; the type named in the event replaces
    // that.
    SetForwardType(type);
    const std::string target = GetChildElementContent(node, "forwardTo");
    // Only switching on needs a number; an off event passes with an empty target.
    if (on && target.empty()) {
        COMMONUNITS_LOG(LOGSINK_WARNING, "[ForwardSync] Unexpected empty number.\n");
        return false;
    }
    // strtol reads leading digits, so "20" gives 20 and a missing or non-numeric text gives 0.
    const int ringCount = type == FWD_TYPE_NO_ANSWER
                              ? static_cast<int>(std::strtol(GetChildElementContent(node, "ringCount").c_str(), nullptr, 10))
                              : kDefaultRingCount;
    fwd_SyncForwardData(account, TransForwardType(type), on, target, ringCount);
    return true;
}

bool CSyncForwardProcess::AddSyncDataToXml(pugi::xml_document& doc) const {
    pugi::xml_node root = doc.append_child("SetForwarding");
    root.append_attribute("xmlns") = kNamespace;
    // Without a rule the result is false, and GetXmlSyncData drops the root element already added
    // and returns an empty text.
    const ForwardElemData* rule = fwd_GetFWDElemData(m_iAccountId, TransForwardType(GetForwardType()));
    if (rule == nullptr) {
        COMMONUNITS_LOG(LOGSINK_WARNING, "FeatureSync: Error! Can't get FWD Data !\n");
        return false;
    }
    pugi::xml_node type = root.append_child("forwardingType");
    if (const char* name = MyGetForwardTypeByEnum(GetForwardType()); name[0] != '\0') type.text() = name;
    root.append_child("activateForward").text() = rule->bOn ? "true" : "false";
    root.append_child("forwardDN").text() = rule->strTarget.c_str();
    // Written for no-answer forwarding only, as in the events: a delay of 20 becomes a ringCount
    // of 20.
    if (GetForwardType() == FWD_TYPE_NO_ANSWER) root.append_child("ringCount").text() = rule->iDelayTime;
    return true;
}

// The caller owns the object and gives it back through Destruct.
CSyncProcessBase* CSyncProcessFactory::ConstructByEume(int kind, void* data) {
    if (kind == SYNC_TYPE_DND) return new CSyncDndProcess;
    if (kind == SYNC_TYPE_FORWARD)
        return new CSyncForwardProcess(data != nullptr ? *static_cast<const unsigned*>(data)
                                                       : static_cast<unsigned>(FWD_TYPE_ALWAYS));
    return nullptr;
}

CSyncProcessBase* CSyncProcessFactory::ConstructByString(const std::string& name) {
    if (name == "DoNotDisturbEvent") return new CSyncDndProcess;
    if (name == "ForwardingEvent") return new CSyncForwardProcess(FWD_TYPE_ALWAYS);
    if (MyIsAcdNodeName(name)) return new CSyncAcdProcess;
    return nullptr;
}

}  // namespace NS_CU
