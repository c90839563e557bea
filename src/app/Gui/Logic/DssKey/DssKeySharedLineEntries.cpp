// The keys' entries for the shared call appearance, exported for it to find at run time
// (SCASeam.h): the shared call appearance is linked below the keys and does not link them.
#include "AccountManager.h"
#include "DssKeyInterface.h"
#include "DssKeyLine.h"
#include "DssKeyManager.h"
#include "SCASeam.h"

namespace {

void* unbound_line_key(CAccount* account) {
    return dynamic_cast<CDssKeyLine*>(CDssKeyManager::GetInstance()->GetUnboundLineDsskey(account));
}

void light_ctrl(void* lineKey, int type, bool flag) { static_cast<CDssKeyLine*>(lineKey)->LightCtrl(type, flag); }

void set_light_status(void* lineKey, int state, int on) {
    static_cast<CDssKeyLine*>(lineKey)->SetLightStatus(static_cast<BLF_STATUS_CODE>(state), on);
}

constexpr sharedlinex_keys_t kEntries = {unbound_line_key, light_ctrl, set_light_status, dsskey_ProcessCallParkNotif};

}  // namespace

extern "C" __attribute__((visibility("default"))) const sharedlinex_keys_t* sharedlinex_keys() { return &kEntries; }
