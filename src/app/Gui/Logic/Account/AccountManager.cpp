// The account list: loading, line-state reports, the default account, network and voice-mail
// messages, state queries and the state dump.
#include "AccountManager.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AccountLog.h"
#include "BackLightInterface.h"
#include "boardctl.h"
#include "ini_text.h"
#include "knobstore.h"
#include "orv_file.h"
#include "orv_registry.h"
#include "orv_trace.h"
#include "orvmsghandler.h"
#include "orvmsghandler_extra.h"
#include "rootfs.h"

namespace {

// Holds the phone's accounts in m_listAccount and keeps their line states and the default account
// current. InitializeObject fills the list once; after that the work is message-driven:
// OnAccountMessage receives the ids in kHandledRanges and passes them to the On... handlers, which
// reload an account, apply a state report or store voice-mail counts. State reports and network
// loss both end in SetDefaultAccount, the one place that moves the default role. The elected
// default lives in m_defaultAccount as an id, while the configured one stays in user.ini, so an
// election never overwrites the user's choice.
constexpr char kUserIni[] = "/config/user/user.ini";
constexpr char kAccountSection[] = "Account";
constexpr char kDefaultAccountKey[] = "nDefaultAccount";
constexpr char kAccountFolder[] = "/config/user/voip/";
constexpr char kAccountFilePattern[] = "sipAccount*.cfg";
constexpr char kStateDumpFile[] = "/tmp/tmpAllAccountState";
constexpr char kStateDumpKey[] = "strAllState";
// Limits the configured prefix alone; the MAC text is appended afterwards, so the full name can be
// longer.
constexpr std::size_t kAutoAccountPrefixMax = 256;

struct MessageRange {
    MSGID first;
    MSGID last;
};
// Both ends belong to a range, hence the entries whose first and last are equal. An id inside a
// range without a case in OnAccountMessage falls to its default branch and returns 0.
constexpr MessageRange kHandledRanges[] = {
    {BROAD_MSG_LINE_STATE_CHANGE, BROAD_MSG_CONFIG_CHANGE},
    {PHONE_MSG_NEW_VOICE_MESSAGE, PHONE_MSG_NEW_VOICE_MESSAGE},
    {PHONE_MSG_SAVE_ALL_ACCOUNT_STATE, PHONE_MSG_GET_ACCOUNT_STATE},
    {SYS_MSG_NETWORK_STATUS, SYS_MSG_CABLE_DISCONNECTED},
    {PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER, PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER},
};

// sipua_mwi_info_t: the new-message count, then the old-message count, as 32-bit integers.
struct MwiCounts {
    // OnNewVoiceMessage takes the unread count from lParam; this field keeps oldCount at its
    // offset of four bytes.
    int32_t newCount;
    int32_t oldCount;
};

bool IsNetworkUsable() { return netIsNetworkReady() != 0 && netIsCableConnected() != 0; }

// Read afresh at each call: m_iDefaultAccountId follows the elections, so it cannot tell which
// account the user configured.
int ConfiguredDefaultAccount() { return orvGetRegistryInt(kUserIni, kAccountSection, kDefaultAccountKey, 0); }

LINE_STATE ToLineState(LPARAM value) { return static_cast<LINE_STATE>(static_cast<int>(value)); }

}  // namespace

CAccountManager* CAccountManager::GetInstance() {
    static CAccountManager instance;
    return &instance;
}

// The handler is registered first because AutoSetAccount posts a BROAD_MSG_CONFIG_CHANGE that it
// must receive. m_iDefaultAccountId holds only the configured number at this point;
// m_defaultAccount stays empty until an election succeeds.
bool CAccountManager::InitializeObject() {
    RegisterMsg();
    m_iDefaultAccountId = ConfiguredDefaultAccount();
    ACC_LOG(LOGSINK_NORMAL, "Default Account(%d), Max Account Count(%d)\n", m_iDefaultAccountId, m_iMaxAccountCount);
    AutoSetAccount();
    LoadAllLineAccount();
    RefreshAllLineState();
    return true;
}

// ---- Default account ----

CAccount* CAccountManager::FindAccount(int id) {
    for (CAccount& account : m_listAccount)
        if (account.GetAccountId() == id) return &account;
    return nullptr;
}

// Null also when an id is held but its account has left the list, so callers must test the result
// even after a successful election.
CAccount* CAccountManager::GetDefaultAccount() { return m_defaultAccount ? FindAccount(*m_defaultAccount) : nullptr; }

// Elects the candidate, or clears the default when the candidate is null or unusable. Example:
// with 0 as default and 2 as candidate, account 0 goes back to LS_REGISTERED, account 2 takes
// LS_SYSTEM_DEFAULT_ACCOUNT, and one notification follows. Returns whether there is a default
// afterwards.
bool CAccountManager::SetDefaultAccount(CAccount* candidate) {
    if (candidate == nullptr || !candidate->IsAccountUsable()) {
        // The former default keeps its line state.
        if (m_defaultAccount) {
            // Reset before notifying: NotifyDefaultAccountChanged looks the default up again and
            // must find none.
            m_defaultAccount.reset();
            NotifyDefaultAccountChanged();
        }
        return false;
    }
    const int id = candidate->GetAccountId();
    if (m_defaultAccount && *m_defaultAccount == id) {
        // The id may be unchanged while the element is new, since LoadLineAccountById replaces it.
        // The state is therefore set again, but nothing is announced because the default is still
        // the same account.
        candidate->SetAccountState(LS_SYSTEM_DEFAULT_ACCOUNT);
        return true;
    }
    CAccount* previous = GetDefaultAccount();
    // Only an account still marked as default steps back to registered. One that has failed or
    // been disabled keeps that state; otherwise it would pass for registered.
    if (previous != nullptr && previous->GetAccountState() == LS_SYSTEM_DEFAULT_ACCOUNT)
        previous->SetAccountState(LS_REGISTERED);
    candidate->SetAccountState(LS_SYSTEM_DEFAULT_ACCOUNT);
    // Must precede the notification, which finds the new default through this id.
    m_defaultAccount = id;
    NotifyDefaultAccountChanged();
    return true;
}

// An id that is absent or hidden by the lookup gives null and so clears the default. A literal 0
// selects this overload, being an exact match for int, and not the pointer one.
bool CAccountManager::SetDefaultAccount(int id) { return SetDefaultAccount(GetAccountByAccountId(id)); }

void CAccountManager::SaveDefaultAccount(int id) {
    orvSetRegistryInt(kUserIni, kAccountSection, kDefaultAccountKey, id);
    // The setting is written in any case, but an id equal to the current one starts no election
    // and sends no notification.
    if (id == m_iDefaultAccountId) return;
    SetDefaultAccount(id);
    // Needed after the election, which sets this member to 0 when the account is not usable.
    // Example: saving 3 while account 3 is unregistered clears the default, yet
    // GetDefaultAccountID returns 3.
    m_iDefaultAccountId = id;
}

void CAccountManager::NotifyDefaultAccountChanged() {
    const CAccount* account = GetDefaultAccount();
    // 0 stands both for account 0 and for no default; GetDefaultAccount tells the two apart. Only
    // the member changes here, not user.ini.
    m_iDefaultAccountId = account != nullptr ? account->GetAccountId() : 0;
    ACC_LOG(LOGSINK_NORMAL, "Save default account id [%d]\n", m_iDefaultAccountId);
    OrvMsgHandler_NotifyApp(false, ACCOUNT_DEFAULT_CHANGED, 0, 0);
}

// ---- Loading ----

void CAccountManager::AutoSetAccount() {
    if (configParser_GetConfigInt("EnableAutoSetAccount") == 0) return;
    std::string name = configParser_GetConfigString("AutoConfigAccountPrefix");
    // Cut before the MAC text is added, so that the part which distinguishes one phone from
    // another is never lost.
    if (name.size() > kAutoAccountPrefixMax) name.resize(kAutoAccountPrefixMax);
    name += netGetMACText(0, 0);
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountUserName", 0), name);
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountRegisterName", 0), name);
    // The last argument is the account id: OnLineConfigChange reloads account 0, whose names were
    // just written.
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT, 0);
    ACC_LOG(LOGSINK_NORMAL, "Account Name:%s\n", name.c_str());
    // Clearing the switch makes the set-up run once; the next call returns at its first line.
    configParser_SetConfigInt("EnableAutoSetAccount", 0);
}

// Rebuilds the whole list. It is emptied before the search, so when no file is found it stays
// empty, and pointers from earlier lookups are invalid in either case. m_defaultAccount is an id
// and survives the rebuild.
void CAccountManager::LoadAllLineAccount() {
    ACC_LOG(LOGSINK_NORMAL, "CAccountManager::LoadAllLineAccount\n");
    m_listAccount.clear();
    std::vector<std::string> names;
    if (!ORV_FileHelper::orvFindFiles(kAccountFolder, kAccountFilePattern, names) || names.empty()) {
        orvErrorMessage(false, "AccountManager.cpp", 260, "Can't find any account file, please check it!");
        return;
    }
    // Ids at or above the limit are reported and dropped wherever they come; the list takes at
    // most the limit, and the first account beyond it ends the load.
    int added = 0;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        const std::string path = ORV_MiscHelper::pathJoin(kAccountFolder, name.c_str());
        CAccount account;
        // The id is not known beforehand, so -1 is passed and the id is read from the loaded
        // account.
        if (!account.LoadAccountFromConfig(path.c_str(), -1)) continue;
        const int id = account.GetAccountId();
        // With the limit of 7, ids 0 to 6 pass and 7 is dropped.
        if (id < 0 || id >= m_iMaxAccountCount) {
            ACC_LOG(LOGSINK_NORMAL, "[Account] Ignore the account. Id[%d]\n", id);
            continue;
        }
        if (added >= m_iMaxAccountCount) break;
        // "sipAccount01.cfg" beside "sipAccount1.cfg": one account per id, the first name wins.
        if (FindAccount(id) != nullptr) {
            ACC_LOG(LOGSINK_WARNING, "[Account] Ignore %s: account %d is loaded already\n", path.c_str(), id);
            continue;
        }
        // Left out before the count goes up, so a direct-IP account that is not allowed takes no
        // place from another.
        if (account.IsDirectIPAccount() && !IsAllowIPCall()) continue;
        m_listAccount.push_back(account);
        ++added;
        // The list holds a copy, so the notification must go through the list element and not the
        // local object. Its receivers see a list that is still partial and unsorted.
        CAccount& loaded = m_listAccount.back();
        loaded.NotifyAccountStatusChanged(loaded.GetAccountState());
    }
    SortList();
    ACC_LOG(LOGSINK_NORMAL, "Account List Size(%d)\n", static_cast<int>(m_listAccount.size()));
    PrintAllAccountInfo();
    ProcessAccountDeviceTip();
}

// Replaces one account. The old element goes first, so a missing file or a failed load leaves the
// account out of the list; this is also how a deleted account disappears.
void CAccountManager::LoadLineAccountById(int id) {
    ACC_LOG(LOGSINK_NORMAL, "LoadLineAccountById(%d)\n", id);
    for (auto it = m_listAccount.begin(); it != m_listAccount.end(); ++it) {
        if (it->GetAccountId() == id) {
            m_listAccount.erase(it);
            // The iterator is invalid after the erase, so the loop has to end here.
            break;
        }
    }
    // Only an account that has a file is loaded, so a stray id adds nothing to the list.
    const std::string path = AccountFilePath(id);
    // The PSTN account is exempt from the file check and goes straight to LoadAccountFromConfig.
    if (id != CAccount::kPSTNAccountId && !ORV_MiscHelper::pathFileExist(path.c_str())) {
        ACC_LOG(LOGSINK_WARNING, "LoadLineAccountById(%d): no file %s\n", id, path.c_str());
        return;
    }
    CAccount account;
    if (!account.LoadAccountFromConfig(path.c_str(), id)) return;
    m_listAccount.push_back(account);
    CAccount& loaded = m_listAccount.back();
    // std::list sorts by relinking its nodes, so the reference taken above stays valid. Sorting
    // before the notification lets its receivers see the accounts in order.
    SortList();
    loaded.PrintAccoutInfo();
    loaded.NotifyAccountStatusChanged(loaded.GetAccountState());
}

void CAccountManager::PrintAllAccountInfo() const {
    for (const CAccount& account : m_listAccount) account.PrintAccoutInfo();
}

// ---- Line states ----

bool CAccountManager::LineStateChange(int id, LINE_STATE state, const char* failureText) {
    // Without a usable network any reported state is turned into a failure, so a late report
    // cannot make an account look registered.
    if (!IsNetworkUsable()) state = LS_REGISTER_FAIL;
    CAccount* account = GetAccountByAccountId(id);
    if (account == nullptr) return false;
    account->LineStateChange(state, failureText);

    // Each report holds a new election, in which the configured account comes first. Example:
    // configured account 2 fails and account 0 takes over; when 2 is usable again, its next report
    // gives it the role back. If no account is usable, the candidate is null and the default is
    // cleared.
    CAccount* candidate = GetAccountByAccountId(ConfiguredDefaultAccount());
    if (candidate == nullptr || !candidate->IsAccountUsable()) candidate = GetUsableAccount(false);
    SetDefaultAccount(candidate);
    ProcessAccountDeviceTip();

    // The receivers of ACCOUNT_STATUS_CHANGED have run since: look the account up again.
    account = GetAccountByAccountId(id);
    if (account != nullptr) {
        const LINE_STATE now = account->GetAccountState();
        if (now == LS_DISABLE || now == LS_REGISTER_FAIL || now == LS_REGISTERED_ON_BOOT)
            OrvMsgHandler_NotifyApp(false, ACCOUNT_VOICEMAIL_CHANGED, 0, 0);
    }
    // -1, also the initial value, discards the earlier count before it is asked for again.
    m_iUsableAccountCount = -1;
    GetUsableAccountCount();
    return true;
}

void CAccountManager::RefreshLineStateById(int id) {
    if (CAccount* account = GetAccountByAccountId(id)) account->RefreshAccountState();
}

void CAccountManager::RefreshAllLineState() {
    for (CAccount& account : m_listAccount) account.RefreshAccountState();
}

void CAccountManager::CheckNetworkStatus() {
    if (IsNetworkUsable()) {
        // No default is elected here: the line-state reports do that later through
        // LineStateChange.
        RefreshAllLineState();
        for (CAccount& account : m_listAccount)
            if (account.IsSpecialAccount() && account.IsAccountEnable()) account.SetAccountState(LS_REGISTERED);
        return;
    }
    // Disabled accounts keep their state, so that a lost network does not show them as failed.
    for (CAccount& account : m_listAccount)
        if (account.GetAccountState() != LS_DISABLE) account.SetAccountState(LS_REGISTER_FAIL);
    // Account 0 is failed, disabled or absent now: this clears the default account.
    SetDefaultAccount(0);
    // True means that no account is usable, as in ProcessAccountDeviceTip; with the network gone
    // this needs no lookup.
    backlight_RegisterEvent(BACK_LIGHT_ACCOUNT, true);
    OrvMsgHandler_NotifyApp(false, ACCOUNT_VOICEMAIL_CHANGED, 0, 0);
}

void CAccountManager::ProcessAccountDeviceTip() {
    backlight_RegisterEvent(BACK_LIGHT_ACCOUNT, GetUsableAccount(false) == nullptr);
}

// ---- Messages ----

void CAccountManager::RegisterMsg() {
    // A second registration would add the same handler again for the same ranges.
    if (m_bRegistered) return;
    for (const MessageRange& range : kHandledRanges)
        OrvMsgHandler_RegisterMsgHandle(range.first, range.last, &CAccountManager::OnAccountMessage);
    m_bRegistered = true;
}

int CAccountManager::OnAccountMessage(ORV_MsgQueueHelper::msgObject& msg) {
    CAccountManager* self = GetInstance();
    // The network messages are handled alike: CheckNetworkStatus queries the network itself and
    // the message content is not used.
    if (msg.message >= SYS_MSG_NETWORK_STATUS && msg.message <= SYS_MSG_CABLE_DISCONNECTED)
        return self->OnNetworkStateChange(msg) ? 1 : 0;
    switch (msg.message) {
        case BROAD_MSG_LINE_STATE_CHANGE: return self->OnLineStateChange(msg) ? 1 : 0;
        case BROAD_MSG_CONFIG_CHANGE: return self->OnLineConfigChange(msg) ? 1 : 0;
        case PHONE_MSG_SAVE_ALL_ACCOUNT_STATE: self->WriteAllAccountState(); return 1;
        case PHONE_MSG_GET_ACCOUNT_STATE: {
            const CAccount* account = self->GetAccountByAccountId(static_cast<int>(msg.wParam));
            // The state travels in the reply, not in the return value; -1 answers for an id the
            // lookup does not find.
            msg.ReplyMessage(account != nullptr ? account->GetAccountState() : -1);
            return 0;
        }
        case PHONE_MSG_NEW_VOICE_MESSAGE: return self->OnNewVoiceMessage(msg) ? 1 : 0;
        case PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER: {
            CAccount* account = self->GetAccountByAccountId(static_cast<int>(msg.wParam));
            // A message without extra data leaves the server name as it is.
            if (msg.GetExtraSize() > 0 && account != nullptr) {
                const std::string server = orvx_msg_extra_text(msg);
                ACC_LOG(LOGSINK_NORMAL, "Change Account[%d] SIP Server to %s\n", account->GetAccountId(),
                        server.c_str());
                account->SetServerName(server.c_str());
            }
            return 0;
        }
        default: return 0;
    }
}

bool CAccountManager::OnLineStateChange(ORV_MsgQueueHelper::msgObject& msg) {
    const int id = static_cast<int>(msg.wParam);
    const LINE_STATE state = ToLineState(msg.lParam);
    ACC_LOG(LOGSINK_NORMAL, "OnLineStateChange(ServerId:%d, State:%d)\n", id, state);
    const std::string text = orvx_msg_extra_text(msg);
    // Null, not an empty string, tells LineStateChange that the report carried no text. The local
    // string keeps the pointer valid during the call.
    return LineStateChange(id, state, msg.GetExtraSize() > 0 ? text.c_str() : nullptr);
}

bool CAccountManager::OnLineConfigChange(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.wParam != ST_ACCOUNT) return false;
    const int id = static_cast<int>(msg.lParam);
    // Reload first, then refresh: the request must go through the new element, since the old one
    // is erased. If the reload drops the account, the refresh finds nothing and does nothing.
    LoadLineAccountById(id);
    RefreshLineStateById(id);
    return true;
}

bool CAccountManager::OnNetworkStateChange(ORV_MsgQueueHelper::msgObject& /*msg*/) {
    CheckNetworkStatus();
    return true;
}

bool CAccountManager::OnNewVoiceMessage(ORV_MsgQueueHelper::msgObject& msg) {
    CAccount* account = GetAccountByAccountId(static_cast<int>(msg.wParam));
    if (account == nullptr) return false;
    // A report of zero messages keeps the id of the account that last had new ones.
    if (msg.lParam != 0) m_iLastVMailAccountId = static_cast<int>(msg.wParam);
    // A record too short to hold the old-message count counts as none.
    MwiCounts counts{};
    const bool haveCounts = orvx_msg_extra_record(msg, &counts, sizeof counts) == sizeof counts;
    account->SetReadedVoiceMailCount(haveCounts ? static_cast<unsigned>(counts.oldCount) : 0);
    account->SetUnReadVoiceMailCount(static_cast<unsigned>(msg.lParam));
    bool anyNew = msg.lParam != 0;
    // The indicator covers all accounts. Example: account 1 reports 0 while account 2 still has 3
    // unread, so 1 is sent and the indicator stays on.
    for (const CAccount& other : m_listAccount)
        if (other.GetUnReadVoiceMailCount() != 0) anyNew = true;
    OrvMsgHandler_NotifyApp(false, ACCOUNT_VOICEMAIL_CHANGED, anyNew ? 1 : 0, 0);
    return true;
}

void CAccountManager::WriteAllAccountState() {
    const int count = GetAccountNum(true);
    std::string states;
    for (int id = 0; id < count; ++id) {
        // The position in the text is the id. One that the lookup does not find leaves its field
        // empty but keeps the comma: states 4, none and 2 give "4,,2".
        if (const CAccount* account = GetAccountByAccountId(id)) states += std::to_string(account->GetAccountState());
        if (id + 1 < count) states += ',';
    }
    // The dump lies in the shared /tmp: the file is replaced whole, and a symbolic link found at
    // its name is removed rather than followed.
    ini_text::Document document;
    document.section(kAccountSection).set(kStateDumpKey, states);
    const std::string text = ini_text::format(document);
    struct stat st;
    if (rootfs_lstat(kStateDumpFile, &st) == 0 && S_ISLNK(st.st_mode)) rootfs_unlink(kStateDumpFile);
    if (rootfs_replace_file(kStateDumpFile, text.data(), text.size(), 0644) != 0)
        ACC_LOG(LOGSINK_WARNING, "cannot write the account states to %s\n", kStateDumpFile);
}
