// The account library's flat functions.
#include "AccountInterface.h"

#include "AccountManager.h"
#include "knobstore.h"

// Gives callers plain ids, states and codes in place of account objects, looking the account up in
// the manager at each call and returning -1 or a fallback when there is none.
int acc_AccountNum() { return 6; }

int acc_GetAccountIDByName(const char* user, const char* server) {
    const CAccount* account = CAccountManager::GetInstance()->GetAccountBySIPName(user, server);
    return account != nullptr ? account->GetAccountId() : -1;
}

std::string acc_GetPickupCodeByType(int account, int type) {
    std::string code;
    if (const CAccount* found = CAccountManager::GetInstance()->GetAccountByAccountId(account))
        code = found->GetPickupCode(type);
    // An unknown account and an account without its own code are treated alike: both fall back to
    // the phone-wide code of that type.
    if (!code.empty()) return code;
    if (type == 1) return configParser_GetConfigString("DPickupCode");
    if (type == 0) return configParser_GetConfigString("GPickupCode");
    return code;
}

int acc_GetState(int account) {
    const CAccount* found = CAccountManager::GetInstance()->GetAccountByAccountId(account);
    return found != nullptr ? found->GetAccountState() : -1;
}

int acc_GetDefaultAccountID() { return CAccountManager::GetInstance()->GetDefaultAccountID(); }
