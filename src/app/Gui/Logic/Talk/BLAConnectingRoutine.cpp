// Call state 12, an outgoing call that seizes a shared line first (see BLAConnectingRoutine.h).
#include "BLAConnectingRoutine.h"

#include "BroadSoftSCAInterface.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalklogicManager.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

// The shared-line kinds of an account: appearances with an index, and a line seized as a whole.
constexpr int kBLATypeIndexed = 1;
constexpr int kBLATypeWhole = 2;

}  // namespace

// Three outcomes are possible: no free appearance (the timer reports it), no seizure needed (the
// call is placed at once), or a seizure request whose result arrives in OnSIPMsg. The parameters
// are copied because that last case needs them after this method has returned.
void CBLAConnectingRoutine::AfterRoutineCreate(void* data) {
    if (data == nullptr || m_pCallInfo == nullptr) return;
    m_paramBLA = *static_cast<const BLAConnect_Param*>(data);
    SipUserInfo& remote = m_pCallInfo->m_tRemoteInfo;
    remote.strNumber = m_paramBLA.strNumber;
    remote.strDisplayName = m_paramBLA.strName;
    // The contact's name goes only into the record for display; the call-out still gets the name
    // as it was passed in.
    if (remote.strDisplayName.empty())
        remote.strDisplayName = CTalklogicManager::GetInstance()->GetNameFromContact(remote.strNumber.c_str(), true);
    if (!CheckBLA()) return;  // the invalid-line timer leads to "Share line unavailable"
    if (!bsSCA_BeNeedToSeizeLine(m_pCallInfo->GetAccountID(), m_pCallInfo->m_iBLAIndex)) {
        CallOut(m_paramBLA.strNumber, m_paramBLA.strName, nullptr);
        return;
    }
    // A line already marked as seized is not requested a second time.
    if (!m_pCallInfo->m_bBLASeized) bsSCA_SeizeLine(m_pCallInfo, true);
}

// Accounts of another type, calls that need no seizure and lines already seized pass straight
// through.
bool CBLAConnectingRoutine::CheckBLA() {
    CCallInfo* callInfo = m_pCallInfo;
    if (callInfo == nullptr) return false;
    const int type = callInfo->GetBLAType();
    if ((type != kBLATypeIndexed && type != kBLATypeWhole) || !callInfo->m_bNeedToSeize || callInfo->m_bBLASeized)
        return true;
    if (type == kBLATypeWhole) {
        bsSCA_SeizeLine(callInfo, true);
        return true;
    }
    callInfo->m_iBLAIndex = bsSCA_GetFirstFreeIndex(callInfo->GetAccountID());
    TALK_LOG(LOGSINK_NORMAL, "first free index (%d)\n", callInfo->m_iBLAIndex);
    // Index 0 means that no appearance is free. A result of 2, for example, is kept in the record
    // and the call goes on, while 0 starts the 1 ms timer and stops it.
    if (callInfo->m_iBLAIndex != 0) return true;
    SetInvalidBLATimer();
    return false;
}

bool CBLAConnectingRoutine::OnTimer(TIMER_ID id, bool&) {
    if (id != TimerId(m_iInvalidBLATimer)) return false;
    // This replaces the routine, so no member is used afterwards.
    ShowInvalidBLA();
    return true;
}

bool CBLAConnectingRoutine::OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool&) {
    if (msg.message != PHONE_MSG_BLA_SEIZE_LINE || m_pCallInfo == nullptr || !m_pCallInfo->m_bBLASeized) return false;
    // An lParam of 0 is a refused seizure; other values confirm it, and the call kept since
    // AfterRoutineCreate is placed now.
    if (msg.lParam == 0)
        ShowInvalidBLA();
    else
        CallOut(m_paramBLA.strNumber, m_paramBLA.strName, &m_paramBLA.paramCallOut);
    return true;
}

void CBLAConnectingRoutine::CallOut(const std::string& number, const std::string& name, CallOut_Param* param) {
    CCallInfo* callInfo = m_pCallInfo;
    CSingleSession* session = m_pCallSession;
    if (callInfo == nullptr || session == nullptr) return;
    // An empty number fails like a refused call-out: the seized line must not stay held.
    std::string error;
    // The empty check comes first, so the manager is never asked to dial an empty number.
    if (!number.empty() &&
        CTalklogicManager::GetInstance()->CallOut(callInfo, number.c_str(), name.c_str(), error, param)) {
        session->EnterRoutine(ROUTINE_CONNECTING, callInfo, nullptr, true);
        return;
    }
    // The line is released while the record is still in hand; EnterRoutine then passes the record
    // on and replaces this routine.
    bsSCA_SeizeLine(callInfo, false);
    TALK_LOG(LOGSINK_WARNING, "[Warning] CBLAConnectingRoutine::CallOut failed!\n");
    session->EnterRoutine(ROUTINE_FINISHED, callInfo, &error[0], true);
}
