// The auto-redial bookkeeping (see AutoRedialManager.h).
#include "AutoRedialManager.h"

#include "knobstore.h"

CAutoRedialManager* GetAutoRedialManagerInstance() {
    static CAutoRedialManager manager;
    return &manager;
}

void CAutoRedialManager::LoadConfig() {
    m_iRemainRedialTimes = configParser_GetConfigInt("AutoRedialTimes");
    m_iRedialInterval = configParser_GetConfigInt("AutoRedialInterval");
}

bool CAutoRedialManager::BeAllowAutoRedial() { return configParser_GetConfigInt("AutoRedialSwitch") == 1; }

bool CAutoRedialManager::BeCountDownFinished() {
    // While counting with no attempts left, the first call gives true and sets idle, so the next
    // gives false. With 1 attempt left it gives false.
    if (!BeAllowAutoRedial() || m_eStatus != AUTOREDIAL_COUNTING || m_iRemainRedialTimes > 0) return false;
    m_eStatus = AUTOREDIAL_IDLE;
    return true;
}

void CAutoRedialManager::StopAutoRedial(bool force) {
    // Without force a prompt goes back to idle, but a running countdown carries on.
    if (force || (BeAllowAutoRedial() && m_eStatus != AUTOREDIAL_COUNTING)) m_eStatus = AUTOREDIAL_IDLE;
}
