// The common units' start and stop, and the configuration changes of the units that register no
// handler of their own.
#include "AccountInterface.h"
#include "CallWaiting.h"
#include "CommonUnitsInterface.h"
#include "FeatureSync.h"
#include "MediaFiles.h"
#include "ProgrammableKey.h"
#include "StatusManager.h"
#include "WatchDog.h"
#include "modFWD_DND.h"
#include "orvmsghandler.h"
#include "ua/core/sipua_msg_ids.h"

void CommonUnits_Init() {
    CWatchDog::CreateWatchDogThread();
    NS_CU::CFeatureSyncManager::GetInstance();
    NS_CU::CStatusManager::GetInstance();
    fwd_dnd_Init();
    NS_CU::CContactImageManager::GetInstance();
    NS_CU::CProgrammableKeyManager::GetInstance();
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, ProcessConfigChangeMSG);
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, ProcessAccountMSG);
}

// The key manager and the ring-file, wallpaper and Bluetooth managers live to the process end.
void CommonUnits_Final() {
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, ProcessConfigChangeMSG);
    OrvMsgHandler_UnregisterMsgHandle(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, ProcessAccountMSG);
    NS_CU::CFeatureSyncManager::ReleaseInstance();
    NS_CU::CContactImageManager::ReleaseInstance();
    NS_CU::CStatusManager::ReleaseInstance();
    CWatchDog::DestoryWatchDogThread();
}

int ProcessConfigChangeMSG(ORV_MsgQueueHelper::msgObject& msg) {
    switch (msg.wParam) {
        case ST_CALLWAITING: return OnCallWaitingChanged(msg);
        case ST_FEATURE_SYNC: NS_CU::CFeatureSyncManager::GetInstance()->OnConfigChange(msg); return 0;
        case NS_CU::ST_RINGFILE:
        case NS_CU::ST_WALLPAPER: return NS_CU::ProcessMediaConfigChange(msg);
        default: return 0;
    }
}

void CommonUnits_ForbidServerDndFwd() {}
