// Personal simultaneous ring per account.
#include "SimultaneousRingManager.h"

#include <cstring>

#include "BWCallControlLog.h"
#include "SimultaneousRingParse.h"
#include "XSIActionHelperInterface.h"
#include "orv_trace.h"

// Caches simultaneous ring settings per line, remembers a current line and starts the requests for
// both directions. Query, Set and Get can move the current line, and CheckNumberExit depends on
// it, so the order of these calls decides which line's numbers are searched. Finished requests
// come back through SaveSimultaneousRingInfo, which writes to the line of the request and not to
// the current one.
CSimultaneousRingManager* CSimultaneousRingManager::GetInstance() {
    static CSimultaneousRingManager manager;
    return &manager;
}

bool CSimultaneousRingManager::ExecCmd(EActionMethod method, int lineId, const SSimultaneousRing* settings) {
    if (method == EAM_NONE) return false;
    // A PUT needs settings to send, whereas a GET passes null and leaves the command's defaults in
    // place.
    if (method == EAM_PUT && settings == nullptr) return false;
    CSimultaneousRingParse* cmd = new CSimultaneousRingParse;
    cmd->SetActionMethod(method);
    if (settings != nullptr) cmd->SetSimultaneousRingInfo(*settings);
    cmd->SetLineID(lineId);
    int requestId = 0;
    return XSIActionHelper_DoAction(cmd, m_strGroupName, requestId, lineId) == 1;
}

bool CSimultaneousRingManager::QuerySimultaneousRing(int lineId) {
    // The current line changes even if the request then fails to start.
    m_nCurrentLineID = lineId;
    if (ExecCmd(EAM_GET, m_nCurrentLineID, nullptr)) return true;
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "QuerySimultaneousRing failed.\n");
    return false;
}

bool CSimultaneousRingManager::SetSimultaneousRing(const SSimultaneousRing& settings, int lineId) {
    if (lineId != -1) m_nCurrentLineID = lineId;
    orvErrorMessage(m_nCurrentLineID != -1, "SimultaneousRingManager.cpp", __LINE__, "m_nCurrentLineID != -1");
    if (ExecCmd(EAM_PUT, m_nCurrentLineID, &settings)) return true;
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "SetSimultaneousRing failed.\n");
    return false;
}

bool CSimultaneousRingManager::GetSimultaneousRingInfo(SSimultaneousRing& settings, int lineId) {
    if (lineId != -1) m_nCurrentLineID = lineId;
    if (m_nCurrentLineID == -1) return false;
    // A line without cached settings gets a default entry: inactive, not rung during a call, no
    // locations. The result is still true.
    settings = m_mapSimultaneousRing[m_nCurrentLineID];
    return true;
}

void CSimultaneousRingManager::SaveSimultaneousRingInfo(const SSimultaneousRing& settings, int lineId) {
    m_mapSimultaneousRing[lineId] = settings;
}

// Uses find, not operator[], so that a check does not create an entry for the line. The match is
// on exact text: "555-1234" does not match a stored "5551234".
bool CSimultaneousRingManager::CheckNumberExit(const char* number) {
    if (number == nullptr || *number == '\0' || m_nCurrentLineID == -1) return false;
    const auto found = m_mapSimultaneousRing.find(m_nCurrentLineID);
    if (found == m_mapSimultaneousRing.end()) return false;
    for (const SSimRingLocation& location : found->second.vecLocations)
        if (std::strcmp(location.strAddress, number) == 0) return true;
    return false;
}

void CSimultaneousRingManager::CancelRequest() { XSIActionHelper_CancelGroupRequest(m_strGroupName); }
