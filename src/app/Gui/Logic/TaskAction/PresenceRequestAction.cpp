// The presence request job of the scripted XMPP client.
#include "PresenceRequestAction.h"

#include <atomic>
#include <cstdlib>

namespace {

// Performs a sign-in or a run of vCard requests over a connection that the caller supplies.
// SetReqType, SetExtraInfo and PushPresenceInfo prepare the job; Exec then works on the calling
// thread and leaves its outcome in the error kind and the contact entries. The request type is
// shared by the process and read once per job, at construction.
std::atomic<int> g_request_type{0};  // 0: TA_REQUEST_PRESENCE

}  // namespace

void xmppx_set_job_request_type(int type) { g_request_type.store(type); }

namespace NS_TA {

CPresenceRequestAction::CPresenceRequestAction() {
    const int type = g_request_type.load();
    // A stored 0 gives 12 (TA_REQUEST_PRESENCE), a stored 5 gives 5; later stores do not change
    // this job.
    m_nRequestType = type ? type : TA_REQUEST_PRESENCE;
}

void CPresenceRequestAction::PushPresenceInfo(const std::string& contactId) {
    PresenceRequestContact contact;
    contact.strContactID = contactId;
    m_listContacts.push_back(contact);
}

bool CPresenceRequestAction::Exec() {
    if (!m_pConnection || !m_pParameters) {
        SetTaskActionErrorType(TA_MEMORY_ERROR);
        return false;
    }
    if (m_nReqType == REQ_SIGN_IN) {
        const bool up = xmpp_open(m_pConnection, m_pParameters) == 0;
        SetTaskActionErrorType(up ? TA_SUCCESS : TA_UNKNOWN_ERROR);
        return up;
    }
    for (PresenceRequestContact& contact : m_listContacts) {
        char* answer = nullptr;
        int length = 0;
        contact.bCardPending = false;
        if (xmpp_request(m_pConnection, XMPP_REQ_VCARD, &answer, &length, contact.strContactID.c_str()) == 0 && answer)
            contact.strCard.assign(answer, static_cast<size_t>(length));
        // Reached after a failed request too: free accepts null, and an answer that came with an
        // error is released.
        free(answer);
    }
    SetTaskActionErrorType(TA_SUCCESS);
    return true;
}

}  // namespace NS_TA

extern "C" NS_TA::CPresenceRequestAction* TaskAction_CreatePresenceRequestAction() {
    return NS_TA::CreateObject<NS_TA::CPresenceRequestAction>();
}

extern "C" int TaskAction_DestroyPresenceRequestAction(NS_TA::CPresenceRequestAction* job) {
    return job ? job->Release() : 0;
}
