// The XSI request of the calling-line identity services.
#include "AnonymousCall.h"

#include <cstring>

#include "BWCallControlDocument.h"
#include "BWCallControlLog.h"
#include "CLIDManager.h"
#include "orvmsghandler.h"

// Reads or sets one of two calling-line identity services for one line over XSI. The service name
// chosen by the caller drives everything: it forms the request path, names the root element of a
// PUT body and must match the root of the answer. An answer is parsed into m_bAnonymousCallState,
// stored per line in CCLIDManager and then announced with an id looked up by service and method.
// Service, method and line therefore have to be set before the request starts.
const char* const kszBroadsoftACServiceName = "CallingLineIDDeliveryBlocking";
const char* const kszBroadsoftACRServiceName = "AnonymousCallRejection";

namespace {

// The notification of a handled answer, by service and method.
struct ResultNotification {
    const char* const* service;
    EActionMethod method;
    MSGID id;
    bool withState;
};

// The entries hold the address of each name pointer, so the table can be constexpr although the
// pointers are defined with external linkage; the lookup dereferences them.
constexpr ResultNotification kResultNotifications[] = {
    {&kszBroadsoftACServiceName, EAM_PUT, NETFEATURE_ANONYMOUS_RESULT, false},
    {&kszBroadsoftACServiceName, EAM_GET, NETFEATURE_ANONYMOUS_RESULT2, true},
    {&kszBroadsoftACRServiceName, EAM_PUT, NETFEATURE_ANONYMOUS_RESULT3, false},
    {&kszBroadsoftACRServiceName, EAM_GET, NETFEATURE_ANONYMOUS_RESULT4, true},
};

}  // namespace

CAnonymousCall::CAnonymousCall() {
    SetCharset("ISO-8859-1");
    SetServiceName("");
}

CAnonymousCall::~CAnonymousCall() = default;

// For rejection this gives "services/AnonymousCallRejection".
CXSIActionCmdBase::String CAnonymousCall::GetURISuffix() const { return String("services/") + GetServiceName(); }

bool CAnonymousCall::SaveRequestCmdToFile(const char* path) {
    // A GET has no body, so leaving the file unwritten counts as success.
    if (GetActionMethod() != EAM_PUT) return true;
    pugi::xml_document document;
    pugi::xml_node root = bwcallcontrol::StartDocument(document, GetCharset(), GetServiceName());
    root.append_child("active").text() = m_bAnonymousCallState ? "true" : "false";
    return bwcallcontrol::SaveDocument(document, path);
}

bool CAnonymousCall::ParseReponseCmdFromFile(const char* path) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = bwcallcontrol::LoadDocument(document, path);
    if (!parsed) {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CAnonymousCall::ParseReponseCmdFromFile parse xml error[%d]\n",
                          static_cast<int>(parsed.status));
        return false;
    }
    // The parser's default options drop the XML declaration, so the first child is the root
    // element. An empty document gives a null node, whose name is "" and which fails this test.
    const pugi::xml_node root = document.first_child();
    if (!root || std::strcmp(root.name(), GetServiceName()) != 0) {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CLID:ParseReponseCmdFromFile ReponseCmd %s do not match %s\n", root.name(),
                          static_cast<const char*>(GetServiceName()));
        return false;
    }
    const pugi::xml_node active = root.child("active");
    // A missing element yields "" here rather than null, so the comparisons and the log line can
    // use it directly.
    const char* text = active.child_value();
    // Only the exact words count: "TRUE" or "1" is refused, and the state keeps its earlier value.
    if (active && std::strcmp(text, "true") == 0) {
        m_bAnonymousCallState = true;
    } else if (active && std::strcmp(text, "false") == 0) {
        m_bAnonymousCallState = false;
    } else {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CLID:ParseReponseCmdFromFile active(%s) not read\n", text);
        return false;
    }
    return true;
}

void CAnonymousCall::OnXSIActionResponse(const char* path) {
    // PUT answers are read the same way as GET answers, so they too need the service's root and a
    // readable "active".
    if (!ParseReponseCmdFromFile(path)) return;
    const String& service = GetServiceName();
    if (service == kszBroadsoftACRServiceName) {
        // Stored before the notification goes out, so a receiver that asks the manager at once
        // gets the new state.
        CCLIDManager::GetInstance()->SaveAnonymousCallRejectionState(m_bAnonymousCallState, m_nLineID);
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "AnonymousCallRejection: %d\n", m_bAnonymousCallState);
    } else if (service == kszBroadsoftACServiceName) {
        CCLIDManager::GetInstance()->SaveAnonymousCallState(m_bAnonymousCallState, m_nLineID);
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CallingLineIDDeliveryBlocking: %d\n", m_bAnonymousCallState);
    }
    for (const ResultNotification& result : kResultNotifications) {
        if (service == *result.service && GetActionMethod() == result.method) {
            // The conditional applies to the whole `&&`: a GET that read true gives 1, while a PUT
            // gives 0 whatever was set.
            OrvMsgHandler_NotifyApp(false, result.id, result.withState && m_bAnonymousCallState ? 1 : 0, m_nLineID);
            return;
        }
    }
}

void CAnonymousCall::OnRequestError(NS_TA::TaskActionErrorType error) {
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CAnonymousCall::OnRequestError\n");
    // lParam is 0 rather than the line, so a receiver cannot tell from this message which account
    // failed.
    OrvMsgHandler_NotifyApp(false, NETFEATURE_ANONYMOUS_ERROR, error, 0);
}
