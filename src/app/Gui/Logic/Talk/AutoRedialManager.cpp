// The auto-redial bookkeeping (see AutoRedialManager.h).
#include "AutoRedialManager.h"

#include "TalkStubs.h"

CAutoRedialManager* GetAutoRedialManagerInstance() {
    static CAutoRedialManager manager;
    return &manager;
}

void CAutoRedialManager::StopAutoRedial(bool stop) { talk_stub_hooks()->stop_auto_redial(stop); }
bool CAutoRedialManager::BeAllowAutoRedial() { return talk_stub_hooks()->be_allow_auto_redial(); }
bool CAutoRedialManager::BeCountDownFinished() { return talk_stub_hooks()->be_count_down_finished(); }
