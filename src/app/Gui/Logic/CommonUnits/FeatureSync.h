#pragma once
// Server feature synchronisation ("BroadsoftFeatureKeySync" 1): do-not-disturb, forwarding and the
// call-centre agent state of each account kept in step with the SIP server. The SIP program
// subscribes to the account's feature events and reports the answer (0xA0022); the server's
// event documents (0xA0023) are applied here through the processors of FeatureSyncProcess.h, and
// the phone's changes go to the account's worker as one-line request documents (0x4001C), for
// accounts whose subscription was accepted. Main thread only.
#include "orv_msg.h"

// Notification (not synchronous): wParam the account, lParam the agent state (0 logged off,
// 1 ready, 2 not ready, 3 working after a call), extra data the reason text with its NUL.
constexpr MSGID ACD_SYNC_STATUS = 0x9E8;
// The configuration area of the feature synchronisation switch.
constexpr WPARAM ST_FEATURE_SYNC = 37;

namespace NS_CU {

class CFeatureSyncManager {
public:
    // The manager, registering its handler of 0xA0022 and 0xA0023 at its creation.
    static CFeatureSyncManager* GetInstance();
    static void ReleaseInstance();

    // One change request of the kind (CommonUnits_SyncToServer) for the account (-1: the default
    // account); whether it was posted.
    bool PostSyncMessageToServer(int kind, int account, void* data);
    // 0xA0022 and 0xA0023; 0.
    int OnSipMessage(ORV_MsgQueueHelper::msgObject& msg);
    // BROAD_MSG_CONFIG_CHANGE of area 37: with the switch now off, every account forgets its
    // subscription and its synchronised DND and forward states. 0.
    int OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);

private:
    CFeatureSyncManager() = default;
    void MyInit();
    void MyFinal();
    void MyParseSyncFromXmlData(ORV_MsgQueueHelper::msgObject& msg);
    static int OnMessage(ORV_MsgQueueHelper::msgObject& msg);
};

}  // namespace NS_CU
