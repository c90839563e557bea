#pragma once
// The ACD model of a server with CSTA agent states (type 2): state requests as SetAgentState
// documents carried by the feature-key synchronisation, a 5000 ms answer timer, unavailable reason
// codes, the call-centre queue status, the service requests (emergency escalation, customer-
// originated trace, disposition codes) and the supervisor, disposition-code and reason lists of
// the account file. Main thread only.
#include <list>
#include <map>
#include <string>

#include "ACDModelBase.h"

class ACDModel : public CACDModelBase {
public:
    static constexpr int kRequestTimeoutMs = 5000;

    ACDModel();
    ~ACDModel() override;

    // Requests "loggedOn"; the block is not used.
    int ReqLogin(acd_accout* block) override;
    // Posts the SetAgentState document of the action; whether it was posted.
    int ReqChangeACDStatus(ACD_ACTION action) override;
    // Requests the configured initial state and arms the queue subscription.
    int ProcessAfterLogin() override;
    void SetAccountId(int account) override;
    // Stores the state and stops the request timer.
    void SetStatus(ACD_STATUS status) override;

    int OnTimeoutMessage(ORV_MsgQueueHelper::msgObject& msg);

    ACD_STATUS GetInitStatus() const;
    int SetInitStatus(ACD_STATUS status);
    bool IsUnavailReasonCodeOn() const;
    void SetCurReason(const std::string& code) { m_strCurReason = code; }
    void GetCurReason(std::string& name) const { name = GetReasonCodeNameByCode(m_strCurReason); }
    std::string GetReasonCodeNameByCode(const std::string& code) const;
    // Re-reads the reason map from the account file.
    std::map<std::string, std::string>* GetReasonMap();
    void GetSupervisorList(std::list<Supervisor>& list) const;
    void GetDispCodeList(std::list<DispCode>& list) const;

    // SIP_MSG_CALL_CENTER_STATUS_ACTION: 0 subscribes, 1 unsubscribes (the status reset first).
    int ReqQueueStatus(bool subscribe);
    // Takes a queue-status body; false when a part of it is an empty document.
    bool ProcessQueueStatusXml(const std::string& body);
    CallCenterQueueStatus* GetQueueStatus() { return &m_queueStatus; }
    int GetCallInfoCallerId() const { return m_iCallInfoCallId; }
    bool IsSubscribeOnNextState() const { return m_bSubscribeOnNextState; }
    void ClearSubscribeOnNextState() { m_bSubscribeOnNextState = false; }

    int EmergencyEscalation(const std::string& supervisor, int callId);
    int OriginatedTrace(int callId);
    int SendDispCode(const std::string& code, int callId);

    // The SetAgentState document of an action with an optional reason value (empty: none).
    static std::string BuildAgentStateDocument(ACD_ACTION action, const std::string& reasonValue);

private:
    // The account file's section as (Code.<i>, CodeName.<i>) pairs, under the store's lock.
    std::list<std::pair<std::string, std::string>> ReadCodeList(const char* section) const;
    // The INFO request of a service: wParam the call id, lParam 6, the URI with its NUL.
    int PostServiceInfo(const std::string& uri, int callId) const;

    std::map<std::string, std::string> m_mapReason;
    std::string m_strCurReason;
    CallCenterQueueStatus m_queueStatus;
    int m_iCallInfoCallId = -1;
    bool m_bQueueStatusEnabled = false;
    bool m_bSubscribeOnNextState = false;
    ORV_MsgQueueHelper::chThreadTimer m_timerRequest;
};
