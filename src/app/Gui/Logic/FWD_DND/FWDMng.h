#pragma once
// The forward manager: owns both forward holders and the forward of a programmable key, uses the
// holder "ForwardMode" selects (1: per account, else phone-wide), and answers the call logic's
// questions about incoming calls; nothing is forwarded while forwarding is forbidden
// ("ForwardForbidden") or disabled. After every change it refreshes status entry 4 and the forward
// keys and sends what is pending to the server. Follows configuration and account changes through
// the registry. Main thread only.
#include <string>

#include "FWD.h"
#include "orv_msg.h"

// The kinds the server reported as on for one account.
struct FWDSyncStat {
    int iCFA = 0;
    int iCFB = 0;
    int iCFNA = 0;
};

class CFWDMng {
public:
    static CFWDMng* GetInstance();

    int IsForwardActive() const { return m_bNotForbidden != 0 && m_bEnabled != 0 ? 1 : 0; }
    CBaseFWD* GetFWDObject();
    // Kind 0: any kind.
    int IsForwardOn(int iLineId, int t);
    int IsForwardOn();  // the default account, any kind
    // The target of an incoming call of the account; 1 when there is one to forward to.
    int GetCallForwardTarget(int iLineId, int t, std::string& target);
    // 0 when the target starts with the international prefix while that is not allowed.
    int BeAllowFwdTo(const char* target);
    int ForwardIncomingCall(int iLineId, int x, int t);
    FWDElem* GetFWDElemData(int iLineId, int t) { return GetFWDObject()->GetFWDELemData(iLineId, t); }
    // Whether the server forwards the kind for the account itself.
    int IsForwardSync(int iLineId, int t);
    int SetSyncStatus(int iLineId, int types, int value);
    // The state the server reported for one kind of the account.
    int SyncForwardData(int iLineId, int t, int bOn, const std::string& target, int ringCount);
    // The forward key (bDssKey: a programmable key with its index and own target).
    int ProcessFWDKeyPress(int bDssKey, int keyIndex, const char* target);
    int UpdateMultiFWD(int keyIndex, const char* target);
    int IsMultiFWDOn() const { return m_multiFWD.IsEnabled(); }
    int Off(int iLineId, int bSave);
    int EnabledFWD();
    int DisabledFWD(int);
    // While starting, no feature code goes out.
    int SendSyncStatus(int iSendTypes, int iLineId, int bForce);
    void SetUiSatus(int bOn);
    // The common tail of every change; 1.
    int OnFWDDataChanged(int bStatusChanged, int bModeChanged, int iSyncTypes, int bUpdateDSSKey);

    int ReloadConfig();
    int ReloadAdvConfig();
    int ReloadFeatureConfig();
    // Loads the configuration and registers the handlers (0x849, 0x848, 0x10007); once.
    int Init();

    static int OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);
    static int OnAccountChange(ORV_MsgQueueHelper::msgObject& msg);

private:
    CFWDMng();
    ~CFWDMng();
    CFWDMng(const CFWDMng&) = delete;
    CFWDMng& operator=(const CFWDMng&) = delete;

    int OnMultiForward(ORV_MsgQueueHelper::msgObject& msg);

    int m_bNotForbidden = 1;
    int m_bEnabled = 1;
    int m_iMode = -1;
    FWDSyncStat* m_pSyncStatus;
    int m_bInitializing = 1;
    std::string m_strInternationalPrefix;
    int m_bInternationalAllowed = 0;
    CAccountFWD m_accountFWD;
    CGlobalFWD m_globalFWD;
    CMultiFWD m_multiFWD;
};
