// The XSI requests of call park.
#include "CallParkActionCmd.h"

#include <pugixml.hpp>

#include "CallParkInterface.h"
#include "CallParkLog.h"
#include "GetCallIDHelper.h"
#include "URLHelpers.h"
#include "orvmsghandler.h"
#include "rootfs.h"

namespace {

// Builds the server requests of call park and reads the answers of the two lookup requests. The
// summary command collects the server's call ids for GetCallIDHelper, and the details command
// reports one call's remote party to it; an answer without usable data ends the search through
// Stop. Park, group park and retrieve ignore the content of a successful answer. Failed lookups
// and parks are notified with the local call id, failed retrieves with a fixed text.
constexpr char kXsiNamespace[] = "http://schema.broadsoft.com/xsi";
// A path segment keeps ":" and "@" besides the unreserved characters.
constexpr char kSegmentKeeps[] = ":@";

// Encoding keeps an id within one path segment: "a/b:1" becomes "a%2Fb:1", so its slash cannot
// split the path.
std::string Segment(const std::string& text) { return NS_TA::PercentEncode(text, kSegmentKeeps); }

std::string AddressQuery(const std::string& extension) {
    // An empty extension leaves out the whole query instead of sending "?address=" without a
    // value; "2001" gives "?address=2001".
    return extension.empty() ? std::string() : "?address=" + NS_TA::PercentEncode(extension, NS_TA::kQueryValueKeeps);
}

pugi::xml_parse_result Load(pugi::xml_document& document, const char* path) {
    // A null path becomes an empty string before it is mapped. pugixml reports a file it cannot
    // open through the same result as malformed XML, so callers need only one check.
    return document.load_file(rootfs::map(path != nullptr ? path : "").c_str());
}

// The answer's root "Calls", or "Call" as a server may name the root of one call.
pugi::xml_node CallsRoot(const pugi::xml_document& document, bool acceptCall) {
    pugi::xml_node root = document.child("Calls");
    if (!root && acceptCall) root = document.child("Call");
    return root;
}

}  // namespace

void callpark_NotifyParkFailed(const CXSIActionCmdBase& cmd, NS_TA::TaskActionErrorType error, int localCallId) {
    std::string reason;
    cmd.GetFailCodeString(reason, error);
    const std::string text = "Park Failed:" + reason;
    CALLPARK_LOG("strFail = %s\n", text.c_str());
    // The length counts the closing NUL, which receivers are promised: with the reason "Busy" the
    // text has 16 characters and 17 is passed.
    OrvMsgHandler_NotifyAppEx(false, CALLPARK_RESULT, localCallId, 0, static_cast<int>(text.size()) + 1, text.c_str());
}

CLookupActionCmdBase::CLookupActionCmdBase(GetCallIDHelper* callBack, int localCallId)
    : CXSIActionCmdBase(EAM_GET), m_pCallBack(callBack), m_nLocalCallId(localCallId) {
    SetCharset("UTF-8");
    // Announced in the constructor, before the request is started, and balanced by CommandEnded in
    // the destructor, so the helper's count covers the command's whole life.
    if (m_pCallBack != nullptr) m_pCallBack->CommandStarted();
}

CLookupActionCmdBase::~CLookupActionCmdBase() {
    if (m_pCallBack != nullptr) m_pCallBack->CommandEnded();
}

// A request error is both notified and ends the lookup. An answer that arrives but cannot be used
// takes the other path, in OnXSIActionResponse, where this command only calls Stop.
void CLookupActionCmdBase::OnRequestError(NS_TA::TaskActionErrorType error) {
    callpark_NotifyParkFailed(*this, error, m_nLocalCallId);
    if (m_pCallBack != nullptr) m_pCallBack->Stop();
}

void CAllCallsSummaryActionCmd::OnXSIActionResponse(const char* path) {
    CALLPARK_LOG("CAllCallsSummaryActionCmd::OnXSIActionResponse\n");
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = Load(document, path);
    std::vector<std::string> ids;
    if (!parsed) {
        CALLPARK_LOG("CAllCallsSummaryActionCmd::OnXSIActionResponse parse error[%d]\n", static_cast<int>(parsed.status));
    } else if (const pugi::xml_node calls = CallsRoot(document, false)) {
        for (pugi::xml_node call = calls.child("call"); call; call = call.next_sibling("call")) {
            const char* id = call.child("callId").child_value();
            CALLPARK_LOG("CallId[%s]\n", id);
            // child_value gives an empty string, not null, when "callId" is missing, so reading
            // its first character is valid. Empty ids are skipped because a details request needs
            // one for its path.
            if (*id != '\0') ids.emplace_back(id);
        }
    }
    if (m_pCallBack == nullptr) return;
    // A parse error, a different root and a list without ids all arrive here with an empty vector
    // and end the lookup the same way.
    if (ids.empty()) {
        m_pCallBack->Stop();
        return;
    }
    m_pCallBack->OnCallsSummaryCallBack(ids);
}

CCallsDetialActionCmd::CCallsDetialActionCmd(GetCallIDHelper* callBack, int localCallId, const std::string& callId)
    : CLookupActionCmdBase(callBack, localCallId), m_strCallID(callId) {}

CXSIActionCmdBase::String CCallsDetialActionCmd::GetURISuffix() const { return ("calls/" + Segment(m_strCallID)).c_str(); }

void CCallsDetialActionCmd::OnXSIActionResponse(const char* path) {
    CALLPARK_LOG("CCallsDetialActionCmd::OnXSIActionResponse\n");
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = Load(document, path);
    pugi::xml_node call;
    if (!parsed) {
        CALLPARK_LOG("CCallsDetialActionCmd::OnXSIActionResponse parse error[%d]\n", static_cast<int>(parsed.status));
    } else {
        call = CallsRoot(document, true);
    }
    // pugixml lets a null node be asked for children and answers with another null node. A failed
    // parse, an unknown root and a missing "remoteParty" therefore all end in the single test of
    // remote below.
    const pugi::xml_node remote = call.child("remoteParty");
    if (m_pCallBack == nullptr) return;
    if (!remote) {
        m_pCallBack->Stop();
        return;
    }
    CallsDetial details;
    // Missing elements leave empty strings in the details; only a missing "remoteParty" stops the
    // lookup.
    details.strCallID = call.child("callId").child_value();
    details.strRemoteUser = remote.child("userDN").child_value();
    details.strRemoteAddress = remote.child("address").child_value();
    m_pCallBack->OnCallsDetialCallBark(details);
}

CCallParkActionCmd::CCallParkActionCmd(const std::string& callId, int localCallId, const std::string& extension)
    : CXSIActionCmdBase(EAM_PUT), m_strCallID(callId), m_nLocalCallID(localCallId), m_strParkExtension(extension) {
    SetCharset("UTF-8");
}

CXSIActionCmdBase::String CCallParkActionCmd::GetURISuffix() const {
    // Server id "a/b" with extension "2001" gives "calls/a%2Fb/Park?address=2001"; without an
    // extension the path ends at "/Park".
    return ("calls/" + Segment(m_strCallID) + "/Park" + AddressQuery(m_strParkExtension)).c_str();
}

void CCallParkActionCmd::OnRequestError(NS_TA::TaskActionErrorType error) {
    // The local call id is passed here, not the server's id used in the path: receivers of
    // CALLPARK_RESULT know the call by its local number.
    callpark_NotifyParkFailed(*this, error, m_nLocalCallID);
}

CGroupCallParkActionCmd::CGroupCallParkActionCmd(const std::string& callId) : CXSIActionCmdBase(EAM_PUT), m_strCallID(callId) {
    SetCharset("UTF-8");
}

CXSIActionCmdBase::String CGroupCallParkActionCmd::GetURISuffix() const {
    return ("calls/" + Segment(m_strCallID) + "/GroupCallPark").c_str();
}

CRetrieveParkActionCmd::CRetrieveParkActionCmd(const std::string& extension)
    : CXSIActionCmdBase(EAM_POST), m_strParkExtension(extension) {
    SetCharset("UTF-8");
}

CXSIActionCmdBase::String CRetrieveParkActionCmd::GetURISuffix() const {
    return ("calls/parkretrieve" + AddressQuery(m_strParkExtension)).c_str();
}

bool CRetrieveParkActionCmd::SaveRequestCmdToFile(const char* path) {
    pugi::xml_document document;
    // Appended before the root, because an XML declaration must come first in the document.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    // save_file is given no encoding and so writes UTF-8. The declaration agrees with the bytes as
    // long as the constructor sets that charset.
    declaration.append_attribute("encoding") = static_cast<const char*>(GetCharset());
    pugi::xml_node root = document.append_child("CallStartInfo");
    root.append_attribute("xmlns") = kXsiNamespace;
    // The extension travels twice: here in the body and, percent-encoded, in the address query.
    // pugixml escapes markup characters in the text itself.
    root.append_child("callid").text() = m_strParkExtension.c_str();
    root.append_child("externalTrackingId");
    const std::string file = rootfs::map(path != nullptr ? path : "");
    // A body that was not written fails the request instead of going out empty.
    return !file.empty() && document.save_file(file.c_str(), "\t");
}

void CRetrieveParkActionCmd::OnRequestError(NS_TA::TaskActionErrorType) {
    static const char kText[] = "Retrieve Failed.";
    // sizeof includes the NUL, so 17 is passed for the 16 visible characters. The error's reason
    // is not added, and wParam is 0 because no local call belongs to a retrieve.
    OrvMsgHandler_NotifyAppEx(false, CALLPARK_RETRIEVE_RESULT, 0, 0, sizeof kText, kText);
}
