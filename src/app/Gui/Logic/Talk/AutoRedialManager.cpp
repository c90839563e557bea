// The auto-redial bookkeeping (see AutoRedialManager.h).
#include "AutoRedialManager.h"

#include "TalkStubs.h"

CAutoRedialManager* GetAutoRedialManagerInstance() {
    static CAutoRedialManager manager;
    return &manager;
}

void CAutoRedialManager::StopAutoRedial(bool stop) { talk_stub_hooks()->stop_auto_redial(stop); }
