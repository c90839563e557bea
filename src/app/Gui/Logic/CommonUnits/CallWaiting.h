#pragma once
// The call-waiting codes that the common units send by themselves: the on code while
// "CallWaitingSwitch" is set, else the off code, when call waiting or its codes change and when an
// account becomes usable. The codes are read at each change of the call-waiting settings only.
// Main thread only.
#include "orv_msg.h"

// The configuration area of the call-waiting settings.
constexpr WPARAM ST_CALLWAITING = 11;

// BROAD_MSG_CONFIG_CHANGE of area 11: re-reads the switch and the codes and sends the code through
// the default account when any of them changed. 1, or -1 for another area.
int OnCallWaitingChanged(ORV_MsgQueueHelper::msgObject& msg);
// ACCOUNT_STATUS_CHANGED: a usable account sends the code of the current switch. 1 for 0x849,
// else 0.
int ProcessAccountMSG(ORV_MsgQueueHelper::msgObject& msg);
// Sends the on code when "CallWaitingSwitch" is set, else the off code, through the account.
void SendCallWaitingCode(int account);
