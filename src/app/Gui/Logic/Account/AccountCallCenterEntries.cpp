// The accounts' entries for the call centre, exported for it to find at run time
// (CallCenterSeam.h): the call centre is linked below the accounts and does not link them.
#include "AccountManager.h"
#include "CallCenterSeam.h"

namespace {

CAccount* Find(int account) { return CAccountManager::GetInstance()->GetAccountByAccountId(account); }

bool exists(int account) { return Find(account) != nullptr; }
int acd_account_id() { return CAccountManager::GetInstance()->GetACDAccountId(); }
int hoteling_account_id() { return CAccountManager::GetInstance()->GetHotelingAccountId(); }
bool acd_switch(int account) {
    const CAccount* found = Find(account);
    return found != nullptr && found->GetACDSwitch();
}
bool hoteling_switch(int account) {
    const CAccount* found = Find(account);
    return found != nullptr && found->GetHotelingSwitch();
}
std::string server_name(int account) {
    const CAccount* found = Find(account);
    return found != nullptr ? found->GetServerName() : std::string();
}
bool post(int account, int id, unsigned wParam, int lParam, int size, const void* data) {
    const CAccount* found = Find(account);
    return found != nullptr && found->PostSIPClientThreadMsgEx(id, wParam, lParam, size, data);
}

constexpr agentdeskx_accounts_t kEntries = {exists,          acd_account_id, hoteling_account_id, acd_switch,
                                            hoteling_switch, server_name,    post};

}  // namespace

extern "C" __attribute__((visibility("default"))) const agentdeskx_accounts_t* agentdeskx_accounts() {
    return &kEntries;
}
