// Remote office per account.
#include "RemoteOfficeManager.h"

#include "BWCallControlLog.h"
#include "RemoteOfficeParse.h"
#include "XSIActionHelperInterface.h"

// Caches one remote office record per line and starts the requests that fetch or change it. Query
// and Set both go through ExecCmd, which fills a CRemoteOfficeParse and gives it to the request
// helper. When the answer arrives, that command calls SaveRemoteOffice, and GetRemoteOfficeInfo
// then hands out the new values.
CRemoteOfficeManager* CRemoteOfficeManager::GetInstance() {
    static CRemoteOfficeManager manager;
    return &manager;
}

bool CRemoteOfficeManager::ExecCmd(EActionMethod method, int lineId, bool state, String number) {
    BWCALLCONTROL_LOG(LOGSINK_WARNING, "ExecCmd(eMethod = %d, nLineID = %d, bState = %d, strPhoneNumber = %s)\n", method,
                      lineId, state, static_cast<const char*>(number));
    if (method == EAM_NONE) return false;
    CRemoteOfficeParse* cmd = new CRemoteOfficeParse;
    cmd->SetActionMethod(method);
    cmd->SetRemoteOfficeState(state);
    cmd->SetRemotePhoneNumber(number);
    cmd->SetLineID(lineId);
    int requestId = 0;
    return XSIActionHelper_DoAction(cmd, m_strGroupName, requestId, lineId) == 1;
}

bool CRemoteOfficeManager::QueryRemoteOffice(int lineId) {
    // The state and number are placeholders: a GET writes no request document, and parsing the
    // answer overwrites both.
    if (ExecCmd(EAM_GET, lineId, false, "")) return true;
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "QueryRemoteOffice failed.\n");
    return false;
}

bool CRemoteOfficeManager::SetRemoteOffice(bool state, String number, int lineId) {
    if (ExecCmd(EAM_PUT, lineId, state, number)) return true;
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "SetRemoteOffice failed.\n");
    return false;
}

bool CRemoteOfficeManager::GetRemoteOfficeInfo(SRemoteOffice& info, int lineId) {
    // An unknown line gets a default entry in the map, and the caller receives a copy, so changing
    // it does not alter the cache.
    info = m_mapRemoteOffice[lineId];
    return true;
}

// State and number are replaced together, so an empty number clears the one cached before.
void CRemoteOfficeManager::SaveRemoteOffice(bool state, String number, int lineId) {
    SRemoteOffice& entry = m_mapRemoteOffice[lineId];
    entry.bActive = state;
    entry.strRemoteOfficeNumber = number;
}

void CRemoteOfficeManager::CancelRequest() { XSIActionHelper_CancelGroupRequest(m_strGroupName); }
