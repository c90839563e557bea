// Conferences on the server: the start from a talking call, and call state 11 (see
// NetworkConfRoutine.h).
#include "NetworkConfRoutine.h"

#include <cstdint>

#include "Account.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "ua/core/sipua_msg_ids.h"

namespace {
// lParam of SIP_MSG_CALL_CONFERENCE: the calls are joined on the server.
constexpr int kConferenceOnServer = 2;
constexpr const char* kConferenceName = "Conference";
}  // namespace

// Moves two calls onto the server's conference: a new session carries the conference call, while
// this call and the other one are flagged and hidden behind it. Nothing happens if either call
// lacks its record.
void CTalkRoutine::EstablishNetworkConf(CSingleSession* other) {
    CCallInfo* otherInfo = other != nullptr ? other->GetCallInfo() : nullptr;
    if (otherInfo == nullptr || m_pCallInfo == nullptr || m_pCallSession == nullptr) return;
    CSessionManager* sessions = CSessionManager::GetInstance();
    // The media stops only once the conference call has a session; a refusal leaves this call talking.
    auto* conference = new CSingleSession;
    if (!sessions->AddSession(conference, nullptr)) return;  // deleted by the manager
    StopTalk(m_pCallInfo, false);

    auto* callInfo = new CCallInfo;
    callInfo->m_pAccount = m_pCallInfo->m_pAccount;
    // Set before the request is posted, because this id is its wParam and names the new conference
    // call.
    callInfo->m_iCallId = GetRand();
    callInfo->m_tRemoteInfo.strNumber = kConferenceName;
    callInfo->m_tRemoteInfo.strDisplayName = kConferenceName;
    m_pCallInfo->m_bInNetworkConf = true;
    otherInfo->m_bInNetworkConf = true;
    // The other call comes first, then this one: ids 7 (other) and 9 (this) go out as {7, 9}, 8
    // bytes of extra data.
    const int32_t joined[2] = {otherInfo->m_iCallId, m_pCallInfo->m_iCallId};
    if (callInfo->m_pAccount != nullptr)
        callInfo->m_pAccount->PostSIPClientThreadMsgEx(SIP_MSG_CALL_CONFERENCE, static_cast<unsigned>(callInfo->m_iCallId),
                                                       kConferenceOnServer, sizeof joined, joined);
    CSingleSession* own = m_pCallSession;
    // A successful entry leaves the record with the session; a refused one leaves it here to be
    // freed.
    if (!conference->EnterRoutine(ROUTINE_NETWORKCONF_CONNECT, callInfo, nullptr, true)) delete callInfo;
    // Hidden rather than removed, so the connect state can show both again if the conference call
    // fails.
    other->SetHide(true);
    own->SetHide(true);
    sessions->SetFocusSession(conference);
}

// The connect state has already started the media before entering this one, so only the talk state
// is set.
void CNetworkConfRoutine::AfterRoutineCreate(void*) { SetTalkState(); }

// Bypasses CTalkRoutine and calls the base directly.
void CNetworkConfRoutine::BeforeRoutineDestroy(bool replaced) { CBaseRoutine::BeforeRoutineDestroy(replaced); }

void CNetworkConfRoutine::OnFocusEvent(bool focused) {
    TALK_LOG(LOGSINK_NORMAL, "[CNetworkConfRoutine::OnFocusEvent] bFocused=%d\n", focused ? 1 : 0);
}

void* CNetworkConfRoutine::GetDataToUI() {
    void* data = CTalkRoutine::GetDataToUI();
    // Only the talking data is retagged; any other pointer from CTalkRoutine passes through
    // unchanged.
    if (data == &m_dataTalking) m_dataTalking.iTalkingType = 4;
    return data;
}

// Brings one more call into the running conference; a null session or a call outside
// ROUTINE_TALKING is silently ignored.
void CNetworkConfRoutine::AddToConf(CSingleSession* session) {
    CBaseRoutine* routine = session != nullptr ? session->GetRoutine() : nullptr;
    CCallInfo* callInfo = session != nullptr ? session->GetCallInfo() : nullptr;
    if (routine == nullptr || routine->GetRoutineState() != ROUTINE_TALKING || callInfo == nullptr) return;
    callInfo->m_bInNetworkConf = true;
    // wParam is the conference call's id, lParam the id of the call to add.
    if (m_pCallInfo != nullptr && m_pCallInfo->m_pAccount != nullptr)
        m_pCallInfo->m_pAccount->PostSIPClientThreadMsg(SIP_MSG_CONF_ADD_USER, static_cast<unsigned>(m_pCallInfo->m_iCallId),
                                                         callInfo->m_iCallId);
}
