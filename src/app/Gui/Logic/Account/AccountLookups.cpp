// Lookups, lists and counts of the account list, and the hot-desking reset and erase.
#include <cstring>
#include <string>

#include "AccountLog.h"
#include "AccountManager.h"
#include "knobstore.h"
#include "orv_registry.h"
#include "orvmsghandler.h"

namespace {

// Hot desking resets and erases accounts 0 to 6 (one at a time) and 0 to 5 (all).
constexpr int kHotDeskFirstId = 0;
constexpr int kHotDeskLastId = 6;
constexpr int kHotDeskAllLastId = 5;
// sipua_user_info_t: display name, user part and host, 100 bytes each.
constexpr std::size_t kUserInfoField = 100;
constexpr std::size_t kUserInfoUserOffset = 100;
constexpr std::size_t kUserInfoHostOffset = 200;

// Copies one fixed-width field. strnlen stops at 100 bytes, because a completely filled field has
// no terminating NUL and a plain string copy would run into the next one.
std::string UserInfoField(const sipua_user_info_t* info, std::size_t offset) {
    const char* field = reinterpret_cast<const char*>(info) + offset;
    return std::string(field, strnlen(field, kUserInfoField));
}

// Empties key "server" of a section of the account file through the cached store (nothing when the
// file has no such section).
void ClearServerOfSection(const std::string& file, const char* section) {
    _HREGISTRY_* registry = registryOpen(file.c_str(), section);
    if (registry == nullptr) return;
    registrySetString(registry, "server", "");
    // The emptied value is flushed at once, so that it does not stay in the cache alone.
    registryFlush(registry);
}

bool Switch(const char* key) { return configParser_GetConfigInt(key) != 0; }

}  // namespace

// ---- Lookups ----

CAccount* CAccountManager::GetAccountByAccountId(int id) {
    CAccount* account = FindAccount(id);
    // A direct-IP account is hidden while IP calls are switched off, so callers get null for an id
    // that is in the list.
    if (account != nullptr && account->IsDirectIPAccount() && !IsAllowIPCall()) return nullptr;
    return account;
}

CAccount* CAccountManager::GetAccountBySIPName(const char* user, const char* server) {
    if (user == nullptr) return nullptr;
    for (CAccount& account : m_listAccount) {
        if (account.GetUserName() != user) continue;
        // With a null server the first account with this user wins, in list order, even if the
        // same user exists on several servers.
        if (server == nullptr || account.GetServerName() == server) return &account;
    }
    return nullptr;
}

CAccount* CAccountManager::GetAccountByServerName(const char* server) {
    if (server == nullptr) return nullptr;
    for (CAccount& account : m_listAccount)
        if (account.GetServerName() == server) return &account;
    return nullptr;
}

CAccount* CAccountManager::GetAccountByFullName(const char* address) {
    if (address == nullptr) return nullptr;
    for (CAccount& account : m_listAccount)
        if (account.GetUserName() + "@" + account.GetServerName() == address) return &account;
    return nullptr;
}

CAccount* CAccountManager::GetAccountByUserInfo(const sipua_user_info_t* info) {
    if (info == nullptr) return nullptr;
    // The display name at the start of the structure is ignored; both user and host have to match
    // exactly.
    const std::string user = UserInfoField(info, kUserInfoUserOffset);
    const std::string host = UserInfoField(info, kUserInfoHostOffset);
    for (CAccount& account : m_listAccount)
        if (account.GetUserName() == user && account.GetServerName() == host) return &account;
    return nullptr;
}

CAccount* CAccountManager::GetDirectIPAccount() {
    // The switch is checked first, so with IP calls off no account is returned, whatever the list
    // holds.
    if (!IsAllowIPCall()) return nullptr;
    for (CAccount& account : m_listAccount)
        if (account.IsDirectIPAccount()) return &account;
    return nullptr;
}

CAccount* CAccountManager::GetNoEmptyServerAccount() {
    for (CAccount& account : m_listAccount)
        if (!account.IsSpecialAccount() && !account.GetServerName().empty()) return &account;
    return nullptr;
}

CAccount* CAccountManager::GetUsableAccount(bool skipDefault) {
    if (!skipDefault) {
        // The default account is preferred and may be a special one, which the search below passes
        // over. skipDefault drops only this preference: the search can still return the default
        // account if it is the first usable one.
        CAccount* account = GetDefaultAccount();
        if (account != nullptr && account->IsAccountUsable()) return account;
    }
    for (CAccount& account : m_listAccount)
        if (account.IsAccountUsable() && !account.IsSpecialAccount()) return &account;
    return nullptr;
}

int CAccountManager::GetHotelingAccountId() {
    for (const CAccount& account : m_listAccount)
        if (account.IsAccountUsable() && account.GetHotelingSwitch()) return account.GetAccountId();
    return -1;
}

int CAccountManager::GetACDAccountId() {
    for (const CAccount& account : m_listAccount) {
        const bool usable = account.IsAccountUsable();
        const bool acd = account.GetACDSwitch();
        ACC_LOG(LOGSINK_NORMAL, "accountId = %d,IsAccountUsable : %d, acd:%d\n",
                account.GetAccountId(), usable ? 1 : 0, acd ? 1 : 0);
        if (usable && acd) return account.GetAccountId();
    }
    return -1;
}

// ---- Lists and counts ----

void CAccountManager::GetAccountList(std::list<CAccount>& out, bool skipSpecial) const {
    // Copies are appended and the list is not cleared first. They are snapshots, so later state
    // changes do not reach them.
    for (const CAccount& account : m_listAccount)
        if (!skipSpecial || !account.IsSpecialAccount()) out.push_back(account);
}

int CAccountManager::GetAccountNum(bool skipSpecial) const {
    int count = 0;
    for (const CAccount& account : m_listAccount)
        if (!skipSpecial || !account.IsSpecialAccount()) ++count;
    return count;
}

bool CAccountManager::GetValidAccountList(std::list<CAccount>& out) const {
    for (const CAccount& account : m_listAccount)
        if (account.IsAccountUsable() && !account.IsSpecialAccount()) out.push_back(account);
    // The result looks at the whole list, including entries the caller left in it, so pass an
    // empty list if true is to mean that a valid account was found.
    return !out.empty();
}

int CAccountManager::GetUsableAccountCount() {
    // The count is kept until the member is -1 again, so a changed line state or list shows up
    // only after that reset.
    if (m_iUsableAccountCount != -1) return m_iUsableAccountCount;
    int count = 0;
    for (const CAccount& account : m_listAccount)
        if (account.IsAccountUsable() && !account.IsSpecialAccount()) ++count;
    m_iUsableAccountCount = count;
    ACC_LOG(LOGSINK_NORMAL, "Usable Account Number:(%d)\n", count);
    return count;
}

bool CAccountManager::IsAllowIPCall() const { return Switch("EnableDirectIPCall"); }

bool CAccountManager::IsAllAccountDisable() const {
    // Direct-IP accounts do not count here, but the PSTN line does, since it reports itself as
    // enabled. An empty list gives true.
    for (const CAccount& account : m_listAccount)
        if (account.IsAccountEnable() && !account.IsDirectIPAccount()) return false;
    return true;
}

// ---- Hot desking ----

void CAccountManager::EmptyAccountById(int id) {
    if (id < kHotDeskFirstId || id > kHotDeskLastId) return;
    auto key = [id](const char* base) { return configParser_GetAccountConfigName(base, id); };
    if (id == 0) configParser_SetConfigInt(key("AccountIsHotDeskAccount"), 0);
    // The old value must be read before the next line overwrites it, because it decides at the end
    // whether others are told.
    const int wasEnabled = configParser_GetConfigInt(key("AccountEnable"));
    configParser_SetConfigInt(key("AccountEnable"), 0);
    configParser_SetConfigString(key("AccountLabel"), "");
    configParser_SetConfigString(key("AccountDisplayName"), "");
    const std::string file = AccountFilePath(id);
    if (Switch("HotDeskingSipServer")) {
        // All three places that CAccount::InitServerName consults are emptied together; if one
        // were left, the next load would take the old server from it.
        configParser_SetConfigString(key("AccountSIPServerHost"), "");
        ClearServerOfSection(file, "sipserver1");
        ClearServerOfSection(file, "sipserver2");
    }
    if (Switch("HotDeskingOutbound")) ClearServerOfSection(file, "outboundProxy1");
    // Either switch empties both names, so a user name never stays behind without its register
    // name.
    if (Switch("HotDeskingUserName") || Switch("HotDeskingRegisterName")) {
        configParser_SetConfigString(key("AccountUserName"), "");
        configParser_SetConfigString(key("AccountRegisterName"), "");
    }
    if (Switch("HotDeskingPassword")) configParser_SetConfigString(key("AccountPassword"), "");
    // An account that was already off causes no messages. Otherwise the application's queue gets a
    // direct post in addition to the broadcast.
    if (wasEnabled == 1) {
        msgPostMsgToThread(msgGetThreadByName(ORVX_APP_QUEUE), BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT, id);
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT, id);
    }
}

void CAccountManager::EmptyAllAccount() {
    for (int id = kHotDeskFirstId; id <= kHotDeskAllLastId; ++id) EmptyAccountById(id);
}

void CAccountManager::EraseAccountById(int id) {
    if (id < kHotDeskFirstId || id > kHotDeskLastId) return;
    for (auto it = m_listAccount.begin(); it != m_listAccount.end(); ++it) {
        if (it->GetAccountId() == id) {
            // The iterator is invalid after the erase, so the loop has to end here. Pointers to
            // this account from earlier lookups must not be used any more either.
            m_listAccount.erase(it);
            return;
        }
    }
}

void CAccountManager::EraseAllAccount() {
    // The loop stops early once the list is empty. Accounts with ids outside 0 to 5, such as the
    // PSTN line with -2, stay in the list.
    for (int id = kHotDeskFirstId; id <= kHotDeskAllLastId && !m_listAccount.empty(); ++id) EraseAccountById(id);
}
