// The shared call appearance's manager: per-account pictures, seizing and the appearance menu.
#include "SCAManager.h"

#include "Account.h"
#include "AccountInterface.h"
#include "AccountManager.h"
#include "CallParkInterface.h"
#include "SCALog.h"
#include "SCASeam.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "orvmsghandler_extra.h"
#include "ua/core/sipua_msg_ids.h"
#include "uistub_talk.h"

namespace {

// Keeps one CSCAStatusManager per account and uses it to answer queries, request seizing and fill
// the talk screens' menu. Init builds the map and registers the handlers. From then on
// OnStatusInfo passes notify texts and park notices to the account's manager, and OnAccountChange
// sets a manager up again when its account is not usable. Queries for an account without a manager
// give 0, null or an unknown status. m_menuData borrows the account and the manager's list and
// owns neither.
constexpr int kFirstAccount = 0;
constexpr int kLastAccount = 5;
constexpr int kSeizeTypeSCA = 1;
constexpr int kSeizeTypeBridged = 2;

CAccount* AccountOf(int account) { return CAccountManager::GetInstance()->GetAccountByAccountId(account); }

// The handlers are registered as plain functions without an object, so these two find it through
// GetInstance.
int OnStatusInfoEntry(ORV_MsgQueueHelper::msgObject& msg) { return CSCAManager::GetInstance()->OnStatusInfo(msg); }
int OnAccountChangeEntry(ORV_MsgQueueHelper::msgObject& msg) {
    return CSCAManager::GetInstance()->OnAccountChange(msg);
}

}  // namespace

CSCAManager* CSCAManager::GetInstance() {
    // Held by a plain pointer, so no static destructor at exit takes the object away from a
    // handler that is still registered.
    static CSCAManager* instance = new CSCAManager();
    return instance;
}

void CSCAManager::Init() {
    SCA_LOG("CSCAManager::Init()\n");
    // The old managers go first, so an account that no longer exists keeps none. Pointers from
    // GetManagerByAccount do not survive this.
    ReleaseScaMap();
    for (int account = kFirstAccount; account <= kLastAccount; ++account) {
        // The map can have gaps. An account created later gets a manager only when Init runs
        // again, as OnAccountChange merely sets up existing ones.
        if (AccountOf(account) == nullptr) continue;
        auto manager = std::make_unique<CSCAStatusManager>();
        manager->InitBSSCAManager(account);
        m_mapManagers[account] = std::move(manager);
    }
    // The handlers are registered once: a later Init only rebuilds the managers.
    static bool registered = false;
    if (registered) return;
    registered = true;
    OrvMsgHandler_RegisterMsgHandle(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, OnAccountChangeEntry);
    // This message and the park notice share one entry; OnStatusInfo tells them apart by
    // msg.message.
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, PHONE_MSG_NEW_TYPE_SCA_CALL_INFO,
                                    OnStatusInfoEntry);
    OrvMsgHandler_RegisterMsgHandle(CALLPARK_NOTIFY, CALLPARK_NOTIFY, OnStatusInfoEntry);
}

CSCAStatusManager* CSCAManager::GetManagerByAccount(int account) {
    const auto found = m_mapManagers.find(account);
    if (found != m_mapManagers.end()) return found->second.get();
    SCA_LOG("[SCA] Can't get SCA Manager By Account[%d]\n", account);
    return nullptr;
}

BLF_STATUS_CODE CSCAManager::GetCurrentSCAStatus(int account) {
    CSCAStatusManager* manager = GetManagerByAccount(account);
    return manager != nullptr ? manager->GetCurrentSCAStatus() : CN_BLA_STATUS_UNKOWN;
}

void CSCAManager::UpdateLightInfo(int account) {
    if (CSCAStatusManager* manager = GetManagerByAccount(account)) manager->UpDateLightInfo();
}

SCA_CallIn_Info* CSCAManager::GetCallInData(int account, int index) {
    CSCAStatusManager* manager = GetManagerByAccount(account);
    return manager != nullptr ? manager->GetCallInInfoByIndex(index, false) : nullptr;
}

void* CSCAManager::GetSessionBySCAStatus(BLF_STATUS_CODE state, int account) {
    CSCAStatusManager* manager = GetManagerByAccount(account);
    return manager != nullptr ? manager->GetSessionBySCAStatus(state) : nullptr;
}

BLF_STATUS_CODE CSCAManager::GetStatusByIndex(int index, int account) {
    CSCAStatusManager* manager = GetManagerByAccount(account);
    return manager != nullptr ? manager->GetStatusByIndex(index) : CN_BLA_STATUS_UNKOWN;
}

int CSCAManager::GetFirstIndexByStatus(BLF_STATUS_CODE state, int account) {
    CSCAStatusManager* manager = GetManagerByAccount(account);
    // Having no manager and having no appearance in that state look the same to the caller: both
    // give 0.
    const SCA_Info* info = manager != nullptr ? manager->GetFirstInfoByStatus(state) : nullptr;
    return info != nullptr ? info->iIndex : 0;
}

void CSCAManager::ParseSCANotify(const char* text, int account) {
    if (CSCAStatusManager* manager = GetManagerByAccount(account)) manager->ParseSCANotify(text);
}

int CSCAManager::GetFirstFreeIndex(int account) {
    CSCAStatusManager* manager = GetManagerByAccount(account);
    return manager != nullptr ? manager->GetFirstFreeIndex() : 0;
}

void CSCAManager::SetFreeIndex(int index, int account) {
    if (CSCAStatusManager* manager = GetManagerByAccount(account)) manager->SetFreeIndex(index);
}

int CSCAManager::GetLineIndexCallInfo(int account, int index, std::string& name, std::string& uri) {
    CSCAStatusManager* manager = GetManagerByAccount(account);
    const SCA_Info* info = manager != nullptr ? manager->GetScaInfoByIndex(index) : nullptr;
    if (info == nullptr) return 0;
    name = info->strDisplay;
    uri = info->strURI;
    // A known incoming call replaces name and URI together, even when one of its strings is empty.
    // The manager needs no second check, since info can be non-null only when the manager is.
    if (const SCA_CallIn_Info* callIn = manager->GetCallInInfoByIndex(index, false)) {
        name = callIn->strName;
        uri = callIn->strNumber;
    }
    return 1;
}

void CSCAManager::SeizeLine(void* call, bool seize) {
    const sharedlinex_talk_t* talk = sca_talk();
    sca_call_fields_t fields;
    if (talk == nullptr || !talk->call_fields(call, fields)) return;
    // A call already in the wanted state is skipped, so seizing twice in a row posts one request.
    if (!fields.uses_line || fields.seized == seize || fields.account == nullptr) return;
    const int type = fields.account->GetBLAType();
    std::string content;
    // Type 1 names its appearance: index 2 gives "appearance-index=2". Type 2 sends empty content
    // but must have a BLA number. Type 1 with index 0, type 2 without a number and other types
    // leave here with nothing sent and the seized state unchanged.
    if (type == kSeizeTypeSCA && fields.index != 0) {
        content = "appearance-index=" + std::to_string(fields.index);
    } else if (type != kSeizeTypeBridged || fields.account->GetBLANumber().empty()) {
        return;
    }
    SCA_LOG("SeizeLine [seize:%d][type:%d][content:%s]\n", seize ? 1 : 0, type, content.c_str());
    // The length counts the terminating zero, so the empty content of type 2 goes out as one byte.
    fields.account->PostSIPClientThreadMsgEx(SIP_MSG_BLA_SEIZE_LINE, static_cast<unsigned>(fields.call_id),
                                             seize ? 1 : 0, static_cast<int>(content.size() + 1), content.c_str());
    // A type 1 release also gives its index back to the account's manager; type 2 has named no
    // index.
    if (!seize && type == kSeizeTypeSCA) SetFreeIndex(fields.index, fields.account->GetAccountId());
    // Reached only after a request was posted. The comparison with fields.seized on the next call
    // depends on it.
    talk->set_seized(call, seize);
}

bool CSCAManager::ShowSCAStatus(int account) {
    SCA_LOG("[SCA] Try to show SCA MenuUI. AccountID[%d]\n", account);
    CAccount* object = AccountOf(account);
    if (object == nullptr || object->GetBLAType() != kSeizeTypeSCA) return false;
    CSCAStatusManager* manager = GetManagerByAccount(account);
    if (manager == nullptr || !manager->BeShowSharedCalls()) return false;
    // The menu receives the address of this data, so it is a member: a local would be gone when
    // this returns. FlashShowMenu later reads pAccount to learn whose menu is up.
    m_menuData.pAccount = object;
    m_menuData.pListInfo = &manager->GetList();
    // The setting is in seconds: 10 gives 10000 ms.
    m_menuData.iShowTime = configParser_GetConfigInt(configParser_GetAccountConfigName("AccountSCAShowTime", account)) * 1000;
    talkUI_EnterSCAMenu(&m_menuData);
    SCA_LOG("[SCA] Enter SCA MenuUI Done.\n");
    return true;
}

void CSCAManager::FlashShowMenu(int account) {
    // Only an open menu of this very account is refreshed, so a change on another account leaves
    // it alone. pAccount is null until ShowSCAStatus has first succeeded.
    if (!talkUI_IsExistSCAMenu() || m_menuData.pAccount == nullptr || m_menuData.pAccount->GetAccountId() != account)
        return;
    SCA_LOG("Flash SCA Status MenuUI !\n");
    // Enters the menu again with current data. False means that there is nothing left to show, and
    // the menu is closed.
    if (ShowSCAStatus(account)) return;
    SCA_LOG("Exit SCA Status MenuUI !\n");
    talkUI_ExitSCAMenu();
}

int CSCAManager::OnStatusInfo(ORV_MsgQueueHelper::msgObject& msg) {
    const int account = static_cast<int>(msg.wParam);
    if (msg.message == PHONE_MSG_NEW_TYPE_SCA_CALL_INFO) {
        const std::string text = orvx_msg_extra_text(msg);
        if (!text.empty()) {
            SCA_LOG("PHONE_MSG_SCA_CALLSTATUS_INFO=%s\n", text.c_str());
            ParseSCANotify(text.c_str(), account);
        }
        // The result is 0 even when the text was empty or the account has no manager.
        return 0;
    }
    if (msg.message == CALLPARK_NOTIFY) {
        // Searches the map directly, so a park notice for an account without a manager passes
        // without the log line of GetManagerByAccount.
        const auto found = m_mapManagers.find(account);
        if (found != m_mapManagers.end()) found->second->ProcessCallParkNotif(msg.lParam != 0);
        return -1;
    }
    return -1;
}

int CSCAManager::OnAccountChange(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message != ACCOUNT_STATUS_CHANGED) return -1;
    const int account = static_cast<int>(msg.wParam);
    // The account number comes from the message, so it is checked against the range before the
    // lookup.
    if (account < 0 || account >= CAccountManager::GetInstance()->GetMaxAccountNum(false)) return -1;
    CAccount* object = AccountOf(account);
    // A usable account keeps its appearance states; only one that exists and is not usable goes on
    // to be set up again.
    if (object == nullptr || object->IsAccountUsable()) return 0;
    const auto found = m_mapManagers.find(account);
    if (found == m_mapManagers.end()) return -1;
    SCA_LOG("[SCA] Init BS SCA Manager[%d].\n", account);
    // The manager is set up again in place, not replaced, so pointers to it stay valid.
    found->second->InitBSSCAManager(account);
    return 1;
}
