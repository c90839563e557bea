#pragma once
// Account helpers of the pages: the number of accounts, the account choice of a page, line
// state texts, the SIP server of an account and placing calls.
#include <string>

#include "ctemplate.h"

// The account file of an account: "/config/user/voip/sipAccount<account>.cfg".
std::string AccountFilePath(int account);

// The number of SIP accounts the pages offer on this phone model (6 here).
int GetAccountMax();

// A loop with one row per account: "index" ("0" ...), "accountno" ("Account1" ...) and
// "selected" ("1" for the row whose index is `current`, else "0"); with `withAuto` a first row
// "-1"/"Auto". Null when it has no rows.
TMPL_loop* GetAccountLoop(const char* current, bool withAuto);

// Writes the page text of a line state ("Registered", "Unknown", ...) into `text` (16 bytes).
void MapAccountStatusToString(char* text, int status);

// The registrar of account 0 to 5 from its account file: the first non-empty server of
// [sipserver1], [sipserver2], else the account's SIPServerHost ("0.0.0.0" when empty), with
// its port ("5060" when empty). 1, or 0 (host and port untouched) for another account.
int GetSipServerHost(std::string& host, std::string& port, int account);

// The index of the registered account whose "user@server" is `address`; -1 when none is.
int GetAccountID(const char* address);

// PHONE_MSG_MAKE_CALL to the phone application with the number as extra data: with `wait`
// sent, true when the reply was nonzero; else posted, true. False without a phone application.
bool sendMakeCallMsg(unsigned wParam, int lParam, const char* number, bool wait);
