// The accounts' entries for forwarding and do-not-disturb, exported for them to find at run time
// (FWD_DNDSeam.h): divertquiet is linked below the accounts and does not link them.
#include "AccountInterface.h"
#include "AccountManager.h"
#include "FWD_DNDSeam.h"

namespace {

bool address(int accountId, std::string& user, std::string& server) {
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(accountId);
    if (account == nullptr) return false;
    user = account->GetUserName();
    server = account->GetServerName();
    return true;
}

constexpr divertquietx_accounts_t kEntries = {acc_GetDefaultAccountID, acc_GetState, address};

}  // namespace

extern "C" __attribute__((visibility("default"))) const divertquietx_accounts_t* divertquietx_accounts() {
    return &kEntries;
}
