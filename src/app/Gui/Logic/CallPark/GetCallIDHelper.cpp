// The lookup of the server's id of a local call.
#include "GetCallIDHelper.h"

#include "CallParkHelper.h"
#include "CallParkLog.h"
#include "CallParkTalkSeam.h"
#include "XSIActionHelperInterface.h"
#include "orv_trace.h"

namespace {

// Finds the server's id of a local call and hands it to the park helper. GetCallID requests the
// list of calls; no id stops the lookup, a single id is reported at once, and several are queued
// and checked one by one, each answer either ending the lookup or requesting the next details. If
// none matches, the id from the first answer is reported. m_bEnded ensures that the park helper
// gets one outcome, a result or a stop.
void Start(CXSIActionCmdBase* cmd, int lineId) {
    int requestId = 0;
    XSIActionHelper_DoAction(cmd, "", requestId, lineId);
}

}  // namespace

void GetCallIDHelper::GetCallID(CCallParkHelperBase* parkHelper, const std::string& remoteParty, int lineId) {
    CALLPARK_LOG("GetCallIDHelper::GetCallID\n");
    if (parkHelper == nullptr) {
        orvWarningMessage("GetCallIDHelper", "GetCallIDHelper::GetCallID pCallBackObj is Null");
        return;
    }
    m_pParkHelper = parkHelper;
    m_nLineId = lineId;
    m_strRemoteParty = remoteParty;
    std::string host;
    // Without the call logic's table the number keeps its old value, empty in a new lookup; a
    // failed query clears it. With an empty number IsValidCalls accepts the first call it is
    // shown.
    if (const parklotx_talk_t* talk = callpark_talk())
        if (!talk->remote_info_by_call_id(m_nLocalCallId, m_strRemoteNumber, host)) m_strRemoteNumber.clear();
    Start(new CAllCallsSummaryActionCmd(this, m_nLocalCallId), m_nLineId);
}

void GetCallIDHelper::OnCallsSummaryCallBack(const std::vector<std::string>& ids) {
    CALLPARK_LOG("GetCallIDHelper::OnCallsSummaryCallBack\n");
    m_listCallIds.clear();
    if (ids.empty()) {
        CALLPARK_LOG("GetCallIDHelper::OnCallsSummaryCallBack Call Id Is Null\n");
        Stop();
        return;
    }
    if (ids.size() == 1) {
        Report(ids.front());
        return;
    }
    m_listCallIds.assign(ids.begin(), ids.end());
    // Emptied so that the first details answer sets the fallback anew.
    m_strFirstCallId.clear();
    GetCallsDetial();
}

bool GetCallIDHelper::GetCallsDetial() {
    if (m_listCallIds.empty()) return false;
    // Copied before pop_front destroys the element.
    const std::string id = m_listCallIds.front();
    m_listCallIds.pop_front();
    Start(new CCallsDetialActionCmd(this, m_nLocalCallId, id), m_nLineId);
    return true;
}

bool GetCallIDHelper::IsValidCalls(const CallsDetial& details) const {
    if (m_strRemoteNumber.empty()) return true;
    // A substring test, since the address may hold more than the number: 2001 is found in
    // "sip:2001@host".
    return details.strRemoteUser.find(m_strRemoteNumber) != std::string::npos ||
           details.strRemoteAddress.find(m_strRemoteNumber) != std::string::npos;
}

void GetCallIDHelper::OnCallsDetialCallBark(const CallsDetial& details) {
    CALLPARK_LOG("GetCallIDHelper::OnCallsDetialCallBark\n");
    if (m_strFirstCallId.empty()) m_strFirstCallId = details.strCallID;
    if (IsValidCalls(details)) {
        Report(details.strCallID);
    } else if (!GetCallsDetial()) {
        Report(m_strFirstCallId);
    }
}

void GetCallIDHelper::Report(const std::string& serverCallId) {
    if (m_bEnded) return;
    // Set before the callback, so a Stop or second Report made from inside it does nothing.
    m_bEnded = true;
    if (m_pParkHelper != nullptr) m_pParkHelper->ProcessCallIDCallBack(serverCallId.c_str());
}

void GetCallIDHelper::Stop() {
    if (m_bEnded) return;
    m_bEnded = true;
    m_listCallIds.clear();
    if (m_pParkHelper != nullptr) m_pParkHelper->OnLookupStopped();
}

void GetCallIDHelper::Release() {
    m_pParkHelper = nullptr;
    m_bReleased = true;
    DeleteWhenUnused();
}

void GetCallIDHelper::CommandEnded() {
    --m_nCommands;
    DeleteWhenUnused();
}

void GetCallIDHelper::DeleteWhenUnused() {
    // The object may be gone after this, so Release and CommandEnded call it as their last step.
    if (m_bReleased && m_nCommands == 0) delete this;
}
