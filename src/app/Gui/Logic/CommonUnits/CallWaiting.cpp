// The call-waiting codes (see CallWaiting.h).
#include "CallWaiting.h"

#include "AccountInterface.h"
#include "AccountManager.h"
#include "CommonUnitsLog.h"
#include "FeatureCode.h"
#include "knobstore.h"

namespace {

// The codes and the last seen switch outlive each message: a settings change is found by comparing
// the configuration with them, while an account that becomes usable sends from the codes already
// stored here, without reading them again.
CCodeInfo g_callWaitingCode;
// Starting at false makes a switch that is already set count as a change at the first message of
// area 11.
bool g_callWaitingOn = false;  // the switch as last seen

bool SwitchSet() { return configParser_GetConfigInt("CallWaitingSwitch") != 0; }

}  // namespace

int OnCallWaitingChanged(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.wParam != ST_CALLWAITING) return -1;
    bool changed = false;
    const bool enabled = SwitchSet();
    if (enabled != g_callWaitingOn) {
        g_callWaitingOn = enabled;
        g_callWaitingCode.SetSendFlag(enabled);
        changed = true;
    }
    // The setter stands left of || so that it runs even when changed is already true; the other
    // way round, a switch change would skip storing the new codes.
    changed = g_callWaitingCode.SetOnCode(configParser_GetConfigString("CallWaitingOnCode").c_str()) || changed;
    changed = g_callWaitingCode.SetOffCode(configParser_GetConfigString("CallWaitingOffCode").c_str()) || changed;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CallWaiting: Changed[%d], bEnabled[%d], NeedSendOnCode[%d], NeedSendOffCode[%d]\n",
                    changed, enabled, g_callWaitingCode.NeedSendOn(), g_callWaitingCode.NeedSendOff());
    if (changed) SendCallWaitingCode(acc_GetDefaultAccountID());
    return 1;
}

int ProcessAccountMSG(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message != ACCOUNT_STATUS_CHANGED) return 0;
    const int id = static_cast<int>(msg.wParam);
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(id);
    if (account == nullptr || account->IsSpecialAccount()) {
        COMMONUNITS_LOG(LOGSINK_WARNING, "Forward config sync, but account(%d) is error!\n", id);
        return 1;
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Handle Account(%d) Status(%d-->%d). Send CallWaiting Code.\n", id,
                    static_cast<int>(msg.lParam), static_cast<int>(account->GetAccountState()));
    // The account's present state decides; lParam is only logged.
    if (account->IsAccountUsable()) {
        // g_callWaitingOn stays untouched here, so a settings message arriving later still detects
        // the switch change.
        g_callWaitingCode.SetSendFlag(SwitchSet());
        SendCallWaitingCode(id);
    }
    return 1;
}

void SendCallWaitingCode(int account) {
    if (SwitchSet())
        CFeatureCode::GetInstance()->SendOnCode(account, g_callWaitingCode);
    else
        CFeatureCode::GetInstance()->SendOffCode(account, g_callWaitingCode);
}
