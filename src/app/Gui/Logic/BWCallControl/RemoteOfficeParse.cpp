// The XSI request of remote office.
#include "RemoteOfficeParse.h"

#include <cstring>

#include "BWCallControlDocument.h"
#include "BWCallControlLog.h"
#include "RemoteOfficeManager.h"
#include "orvmsghandler.h"

namespace {

// Builds the request document for a remote office change and turns answers into cache entries and
// notifications. For a PUT, SaveRequestCmdToFile writes the state and number held in the object;
// for a GET, ParseReponseCmdFromFile fills those same two fields from the answer.
// OnXSIActionResponse then stores them in CRemoteOfficeManager under the line id and notifies the
// application. The line id must therefore be set before the request is started.
constexpr char kServiceName[] = "RemoteOffice";

}  // namespace

CRemoteOfficeParse::CRemoteOfficeParse() {
    SetCharset("ISO-8859-1");
    SetServiceName(kServiceName);
}

CRemoteOfficeParse::~CRemoteOfficeParse() = default;

CXSIActionCmdBase::String CRemoteOfficeParse::GetURISuffix() const { return String("services/") + GetServiceName(); }

bool CRemoteOfficeParse::SaveRequestCmdToFile(const char* path) {
    // A method other than PUT has no body, so having nothing to write counts as success.
    if (GetActionMethod() != EAM_PUT) return true;
    pugi::xml_document document;
    pugi::xml_node root = bwcallcontrol::StartDocument(document, GetCharset(), GetServiceName());
    root.append_child("active").text() = m_bRemoteOfficeState ? "true" : "false";
    if (m_strRemotePhoneNumber.IsEmpty()) {
        bwcallcontrol::AppendNilElement(root, "remoteOfficeNumber");
    } else {
        root.append_child("remoteOfficeNumber").text() = static_cast<const char*>(m_strRemotePhoneNumber);
    }
    return bwcallcontrol::SaveDocument(document, path);
}

bool CRemoteOfficeParse::ParseReponseCmdFromFile(const char* path) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = bwcallcontrol::LoadDocument(document, path);
    if (!parsed) {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CRemoteOfficeParse::ParseReponseCmdFromFile parse xml error status[%d]\n",
                          static_cast<int>(parsed.status));
        return false;
    }
    const pugi::xml_node root = document.document_element();
    // The root element must carry the service name, so that a well-formed document of another kind
    // is not read as settings.
    if (!root || std::strcmp(root.name(), GetServiceName()) != 0) {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CRemoteOfficeParse:ParseReponseCmdFromFile ReponseCmd %s do not match %s\n",
                          root.name(), static_cast<const char*>(GetServiceName()));
        return false;
    }
    const pugi::xml_node active = root.child("active");
    if (!active) {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CRemoteOfficeParse:ParseReponseCmdFromFile no active\n");
        return false;
    }
    // The comparison is exact: "TRUE" or an empty element reads as inactive.
    m_bRemoteOfficeState = std::strcmp(active.child_value(), "true") == 0;
    // A missing or empty number element yields an empty string, not an error.
    m_strRemotePhoneNumber = root.child("remoteOfficeNumber").child_value();
    return true;
}

// A PUT does not read the answer; the fields still hold the values sent, and these are what gets
// cached.
void CRemoteOfficeParse::OnXSIActionResponse(const char* path) {
    MSGID id = 0;
    if (GetActionMethod() == EAM_GET) {
        if (!ParseReponseCmdFromFile(path)) return;
        id = NETFEATURE_REMOTEOFFICE_LOADED;
    } else if (GetActionMethod() == EAM_PUT) {
        id = NETFEATURE_REMOTEOFFICE_SAVED;
    } else {
        return;
    }
    // The cache is updated before the notification goes out, so a receiver that asks the manager
    // already finds the new values.
    CRemoteOfficeManager::GetInstance()->SaveRemoteOffice(m_bRemoteOfficeState, m_strRemotePhoneNumber, m_nLineID);
    const int size = m_strRemotePhoneNumber.GetLength();
    OrvMsgHandler_NotifyAppEx(false, id, m_bRemoteOfficeState ? 1 : 0, m_nLineID, size,
                              size > 0 ? static_cast<const char*>(m_strRemotePhoneNumber) : nullptr);
}

void CRemoteOfficeParse::OnRequestError(NS_TA::TaskActionErrorType error) {
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CRemoteOfficeParse::OnRequestError\n");
    OrvMsgHandler_NotifyApp(false, NETFEATURE_REMOTEOFFICE_ERROR, error, m_nLineID);
}
