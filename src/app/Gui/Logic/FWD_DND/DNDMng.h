#pragma once
// The do-not-disturb manager: owns both holders and uses the one "DndMode" selects (1: per
// account, else phone-wide); DND counts as off everywhere while it is forbidden ("DndForbidden")
// or disabled. After every change it refreshes status entry 2 and the DND keys and sends what is
// pending to the server. Follows configuration and account changes through the registry. Main
// thread only.
#include "DND.h"
#include "orv_msg.h"

class CDNDMng {
public:
    static CDNDMng* GetInstance();

    int IsDNDActive() const { return m_bNotForbidden != 0 && m_bEnabled != 0 ? 1 : 0; }
    CBaseDND* GetDNDObject();
    int IsDNDOn(int iLineId);
    int IsDNDOn();  // the default account
    // What the server last reported for the account.
    int IsDNDSync(int iLineId);
    int SetSyncStatus(int iLineId, int value);
    // While starting, no feature code goes out.
    int SendSyncStatus(int iSendTypes, int iLineId, int bForce);
    void SetUiSatus(int bOn);
    // The common tail of every change; 1.
    int OnDNDDataChanged(int bStatusChanged, int bModeChanged, int iSyncTypes, int iLineId);

    int On(int iLineId);
    int Off(int iLineId, int bSave);
    int OnAll() { return On(ALL_LINES_ID); }
    int OffAll(int bSave) { return Off(ALL_LINES_ID, bSave); }
    // The DND key: 0 refused, 1 toggled, 2 the per-account page opened.
    int ProcessDNDKeyPress(int, int);
    // The state the server reported for the account.
    int SyncDNDData(int iLineId, int bOn);
    int EnabledDND();
    int DisabledDND();

    int ReloadConfig();
    int ReloadAdvConfig();
    int ReloadFeatureConfig();
    // Loads the configuration and registers the handlers (0x849, 0x848, 0x10007); once.
    int Init();

    static int OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);
    static int OnAccountChange(ORV_MsgQueueHelper::msgObject& msg);

private:
    CDNDMng();
    ~CDNDMng();
    CDNDMng(const CDNDMng&) = delete;
    CDNDMng& operator=(const CDNDMng&) = delete;

    int m_bNotForbidden = 1;
    int m_bEnabled = 1;
    int m_iMode = -1;
    int* m_pSyncStatus;
    int m_bInitializing = 1;
    CAccountDND m_accountDND;
    CGlobalDND m_globalDND;
};
