// Placeholders of the functions of the common units (see CommonUnitsStubs.h).
#include "CommonUnitsStubs.h"

#include "AccountInterface.h"
#include "CallWaiting.h"
#include "FeatureSync.h"
#include "StatusManager.h"
#include "orvmsghandler.h"
#include "ua/sipua_msg_ids.h"

namespace {

// The configuration areas of the units built so far.
int placeholder_config_change(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.wParam == ST_CALLWAITING) return OnCallWaitingChanged(msg);
    if (msg.wParam == ST_FEATURE_SYNC) NS_CU::CFeatureSyncManager::GetInstance()->OnConfigChange(msg);
    return 0;
}
void placeholder_init() {
    NS_CU::CFeatureSyncManager::GetInstance();
    NS_CU::CStatusManager::GetInstance();
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, placeholder_config_change);
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, ProcessAccountMSG);
}
void placeholder_final() {
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, placeholder_config_change);
    OrvMsgHandler_UnregisterMsgHandle(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, ProcessAccountMSG);
    NS_CU::CFeatureSyncManager::ReleaseInstance();
    NS_CU::CStatusManager::ReleaseInstance();
}
void placeholder_bluetooth_init() {}

constexpr commonunits_stub_hooks_t kPlaceholders = {placeholder_init,
                                                    placeholder_final,
                                                    placeholder_bluetooth_init};
commonunits_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

commonunits_stub_hooks_t* commonunits_stub_hooks() { return &g_hooks; }
void commonunits_stub_reset_hooks() { g_hooks = kPlaceholders; }

void CommonUnits_Init() { g_hooks.init(); }
void CommonUnits_Final() { g_hooks.final(); }
void Bluetooth_Init() { g_hooks.bluetooth_init(); }
