#pragma once
// The account library's messages and its flat functions for libraries that do not use the
// account classes.
#include <string>

#include "orv_msg.h"

// ---- Notifications to the other libraries (message-handler registry) ----
// Posted without parameters when the default account was set, changed or cleared.
constexpr MSGID ACCOUNT_DEFAULT_CHANGED = 0x848;
// Sent synchronously when a line state changed: wParam the account, lParam the previous state.
constexpr MSGID ACCOUNT_STATUS_CHANGED = 0x849;
// Posted with wParam 1 while some account has new voice messages, 0 for a refresh only.
constexpr MSGID ACCOUNT_VOICEMAIL_CHANGED = 0x84A;

// ---- The network monitor's messages to the phone application ----
constexpr MSGID SYS_MSG_NETWORK_STATUS = 0x2001;
constexpr MSGID SYS_MSG_CABLE_CONNECTED = 0x2003;
constexpr MSGID SYS_MSG_CABLE_DISCONNECTED = 0x2004;

// ---- Requests to the phone application handled by the account manager ----
// Writes the line states of the accounts to the state dump.
constexpr MSGID PHONE_MSG_SAVE_ALL_ACCOUNT_STATE = 0x30005;
// Sent synchronously, wParam the account: the reply is its line state, -1 without such account.
constexpr MSGID PHONE_MSG_GET_ACCOUNT_STATE = 0x30006;

// The area of BROAD_MSG_CONFIG_CHANGE (wParam) for an account's settings; lParam the account.
constexpr WPARAM ST_ACCOUNT = 3;

// Log module of the account library.
constexpr int ACCOUNT_LOG_MODULE = 11;

// The fixed number of accounts reported to flat callers: 6.
int acc_AccountNum();
// The id of the account with this SIP user (and server, unless null); -1 without one.
int acc_GetAccountIDByName(const char* user, const char* server);
// The account's pickup code of the type (0 group, 1 directed), else the phone-wide one
// ("GPickupCode", "DPickupCode"); other types give the empty text.
std::string acc_GetPickupCodeByType(int account, int type);
// The account's line state; -1 without such account.
int acc_GetState(int account);
int acc_GetDefaultAccountID();
