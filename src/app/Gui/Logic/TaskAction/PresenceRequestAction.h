#pragma once
// The presence request job of the XMPP client: a sign-in (kind 0) or the fetch of every listed
// contact's vCard (kind 1), run on a general worker (request type 12).
#include <list>
#include <string>

#include "TaskAction.h"
#include "xmppclient.h"

namespace NS_TA {

// One contact of a card fetch: its id, and after the job its vCard text (empty when the request
// failed) with the card-pending flag cleared.
struct PresenceRequestContact {
    std::string strContactID;
    std::string strCard;
    bool bCardPending = true;
};

class CPresenceRequestAction : public CTaskAction {
public:
    enum ReqType { REQ_SIGN_IN = 0, REQ_CARD = 1 };

    CPresenceRequestAction();

    // Sign-in: xmpp_open, error kind 0 when the session is up, else 80. Card fetch: one vCard
    // request per listed contact; error kind 0.
    bool Exec() override;

    void SetReqType(int type) { m_nReqType = type; }
    int GetReqType() const { return m_nReqType; }
    // Not owned; they must outlive the job.
    void SetExtraInfo(_XMPP_CONN* connection, _XMPP_CONN_INFO* parameters) {
        m_pConnection = connection;
        m_pParameters = parameters;
    }
    void PushPresenceInfo(const std::string& contactId);
    std::list<PresenceRequestContact>& GetPresenceList() { return m_listContacts; }

private:
    int m_nReqType = REQ_SIGN_IN;
    _XMPP_CONN* m_pConnection = nullptr;
    _XMPP_CONN_INFO* m_pParameters = nullptr;
    std::list<PresenceRequestContact> m_listContacts;
};

}  // namespace NS_TA

// A new job with one reference, owned by the caller; the destroy call gives it back and returns
// the remaining count (0 once deleted, and for a null job).
extern "C" NS_TA::CPresenceRequestAction* TaskAction_CreatePresenceRequestAction();
extern "C" int TaskAction_DestroyPresenceRequestAction(NS_TA::CPresenceRequestAction* job);
