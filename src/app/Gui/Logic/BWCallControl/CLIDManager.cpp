// Calling-line identity delivery blocking and anonymous call rejection per account.
#include "CLIDManager.h"

#include "AnonymousCall.h"
#include "BWCallControlLog.h"
#include "XSIActionHelperInterface.h"

// Keeps two on/off states per line and starts the requests that read or change them on the server.
// The four Query and Set methods differ only in service name, method and state; they meet in
// ExecCmd, which fills a command object and hands it to the request helper. The Set methods do not
// write the maps themselves: values enter through the Save methods, so a getter can still return
// the old state after a Set was started.
CCLIDManager* CCLIDManager::GetInstance() {
    static CCLIDManager manager;
    return &manager;
}

// Both refusals come before the command is allocated, so a refused call leaves nothing to release.
// For a GET the callers pass false as a placeholder state.
bool CCLIDManager::ExecCmd(String serviceName, EActionMethod method, int lineId, bool state) {
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "ExecCmd(strServiceName = %s, eMethod = %d, nLineID = %d)\n",
                      static_cast<const char*>(serviceName), method, lineId);
    if (serviceName.IsEmpty() || method == EAM_NONE) return false;
    CAnonymousCall* cmd = new CAnonymousCall;
    cmd->SetServiceName(serviceName);
    cmd->SetActionMethod(method);
    cmd->SetAnonymousCallState(state);
    cmd->SetLineID(lineId);
    int requestId = 0;
    // Only a result of exactly 1 counts as started. The request id is dropped here, so cancelling
    // works through the group name instead.
    return XSIActionHelper_DoAction(cmd, m_strGroupName, requestId, lineId) == 1;
}

namespace {

// Passes the result through unchanged and logs only a failure.
bool Started(bool started, const char* failure) {
    if (!started) BWCALLCONTROL_LOG(LOGSINK_NORMAL, "%s", failure);
    return started;
}

}  // namespace

bool CCLIDManager::QueryAnonymousCallState(int lineId) {
    return Started(ExecCmd(kszBroadsoftACServiceName, EAM_GET, lineId, false), "QueryAnonymousCallState failed.\n");
}

bool CCLIDManager::SetAnonymousCallState(bool state, int lineId) {
    return Started(ExecCmd(kszBroadsoftACServiceName, EAM_PUT, lineId, state), "SetAnonymousCallState failed.\n");
}

bool CCLIDManager::QueryAnonymousCallRejectionState(int lineId) {
    return Started(ExecCmd(kszBroadsoftACRServiceName, EAM_GET, lineId, false),
                   "QueryAnonymousCallRejectionState failed.\n");
}

bool CCLIDManager::SetAnonymousCallRejectionState(bool state, int lineId) {
    return Started(ExecCmd(kszBroadsoftACRServiceName, EAM_PUT, lineId, state),
                   "SetAnonymousCallRejectionState failed.\n");
}

// operator[] inserts false for a line not yet in the map, which is why this getter cannot be
// const.
bool CCLIDManager::GetAnonymousCallState(int lineId) { return m_mapAnonymousCallState[lineId]; }

bool CCLIDManager::GetAnonymousCallRejectionState(int lineId) { return m_mapAnonymousCallRejectionState[lineId]; }

bool CCLIDManager::SaveAnonymousCallState(bool state, int lineId) {
    m_mapAnonymousCallState[lineId] = state;
    return true;
}

bool CCLIDManager::SaveAnonymousCallRejectionState(bool state, int lineId) {
    m_mapAnonymousCallRejectionState[lineId] = state;
    return true;
}

void CCLIDManager::CancelRequest() { XSIActionHelper_CancelGroupRequest(m_strGroupName); }
