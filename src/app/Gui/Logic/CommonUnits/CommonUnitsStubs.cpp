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
bool placeholder_allowed(void*) { return true; }
void placeholder_autop_code_init() {}
int placeholder_no_code(const std::string&) { return -1; }

constexpr commonunits_stub_hooks_t kPlaceholders = {placeholder_init,
                                                    placeholder_final,
                                                    placeholder_bluetooth_init,
                                                    placeholder_allowed,
                                                    placeholder_autop_code_init,
                                                    placeholder_no_code};
commonunits_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

commonunits_stub_hooks_t* commonunits_stub_hooks() { return &g_hooks; }
void commonunits_stub_reset_hooks() { g_hooks = kPlaceholders; }

void CommonUnits_Init() { g_hooks.init(); }
void CommonUnits_Final() { g_hooks.final(); }
void Bluetooth_Init() { g_hooks.bluetooth_init(); }
bool accessCtr_Process(void* msg) { return g_hooks.access_process(msg); }

void CAutoPCodePaser::Init() { g_hooks.autop_code_init(); }
int CAutoPCodePaser::MatchAutoProvisionPrefix(const std::string& text) { return g_hooks.match_autop_prefix(text); }

CAutoPCodePaser* GetParserInstance() {
    static CAutoPCodePaser parser;
    return &parser;
}
