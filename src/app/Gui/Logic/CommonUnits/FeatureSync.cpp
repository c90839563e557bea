// Server feature synchronisation (see FeatureSync.h).
#include "FeatureSync.h"

#include <list>
#include <memory>

#include "AccountManager.h"
#include "CommonUnitsInterface.h"
#include "CommonUnitsLog.h"
#include "FeatureSyncProcess.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "orvmsghandler_extra.h"

namespace NS_CU {
namespace {

// Carries feature state both ways between the phone and the SIP server through one manager created
// on first use. Queue messages arrive in OnMessage and go on to OnSipMessage: a subscribe result
// is stored on its account, and a status update is parsed and handed, element by element, to a
// processor chosen by name. Outgoing requests take the opposite path through
// PostSyncMessageToServer, which refuses an account until an accepted subscribe result has been
// stored. OnConfigChange withdraws that result again when the switch is off, so requests stop
// until a new one arrives.
CFeatureSyncManager* g_manager = nullptr;

// Only the exact value 1 allows synchronisation. The setting is read at each call and not cached
// here.
bool SyncAllowed() { return configParser_GetConfigInt("BroadsoftFeatureKeySync") == 1; }

// The account of the message when it exists, is enabled and usable; else null.
CAccount* ReadyAccount(WPARAM id) {
    CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(static_cast<int>(id));
    // The null test must stay first, as the other two call through the pointer.
    return account != nullptr && account->IsAccountEnable() && account->IsAccountUsable() ? account : nullptr;
}

// Hands a processor back to the factory that made it, so that each return path of the callers
// releases it.
struct ProcessDeleter {
    void operator()(CSyncProcessBase* process) const { CSyncProcessFactory::Destruct(process); }
};
using Process = std::unique_ptr<CSyncProcessBase, ProcessDeleter>;

}  // namespace

CFeatureSyncManager* CFeatureSyncManager::GetInstance() {
    if (g_manager == nullptr) {
        // The pointer is set before MyInit, so a GetInstance call made during registration would
        // find this object and not create a second one.
        g_manager = new CFeatureSyncManager;
        g_manager->MyInit();
    }
    return g_manager;
}

void CFeatureSyncManager::ReleaseInstance() {
    // Does nothing without a manager, so a repeated call is harmless; a later GetInstance builds
    // and registers a new one.
    if (g_manager == nullptr) return;
    g_manager->MyFinal();
    delete g_manager;
    g_manager = nullptr;
}

void CFeatureSyncManager::MyInit() {
    // Both messages share one callback and are told apart by msg.message in OnSipMessage. A
    // message added here needs its counterpart in MyFinal.
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT,
                                    OnMessage);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_FEATURE_KEY_STATUS_UPDATE, PHONE_MSG_FEATURE_KEY_STATUS_UPDATE, OnMessage);
}

// The handlers go with the manager: a later message does not bring it back.
void CFeatureSyncManager::MyFinal() {
    OrvMsgHandler_UnregisterMsgHandle(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT,
                                      OnMessage);
    OrvMsgHandler_UnregisterMsgHandle(PHONE_MSG_FEATURE_KEY_STATUS_UPDATE, PHONE_MSG_FEATURE_KEY_STATUS_UPDATE,
                                      OnMessage);
}

int CFeatureSyncManager::OnMessage(ORV_MsgQueueHelper::msgObject& msg) { return GetInstance()->OnSipMessage(msg); }

// Nothing is posted when the switch, the account or the kind is refused. True means the request
// was handed to the account's worker, not that the server accepted it.
bool CFeatureSyncManager::PostSyncMessageToServer(int kind, int account, void* data) {
    if (!SyncAllowed()) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Not allow to feature sync.\n");
        return false;
    }
    CAccountManager* accounts = CAccountManager::GetInstance();
    // From here on the id is taken from the account found, so the -1 of the default account never
    // reaches the request.
    CAccount* line = account == -1 ? accounts->GetDefaultAccount() : accounts->GetAccountByAccountId(account);
    if (line == nullptr || !line->GetSyncSubscribeResult()) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Account not exist or not receive subscribe result.\n");
        return false;
    }
    // For a forwarding request `data` must point at an unsigned; it is read during this
    // construction and not kept.
    const Process process(CSyncProcessFactory::ConstructByEume(kind, data));
    if (!process) {
        COMMONUNITS_LOG(LOGSINK_WARNING, "Construct process object failed.\n");
        return false;
    }
    const std::string text = process->GetXmlSyncData(line->GetAccountId());
    // The size leaves out the terminating NUL, so the receiver has to go by the length.
    line->PostSIPClientThreadMsgEx(SIP_MSG_FEATURE_KEY_SYNC, static_cast<unsigned>(line->GetAccountId()),
                                   static_cast<int>(text.size()), static_cast<int>(text.size()), text.data());
    return true;
}

int CFeatureSyncManager::OnSipMessage(ORV_MsgQueueHelper::msgObject& msg) {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "[CFeatureSyncManager] On SIP Message [x%x] wParam[%d] lParam[%d]\n",
                    static_cast<unsigned>(msg.message), static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    if (msg.message == PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT) {
        if (!SyncAllowed()) return 0;
        // Any lParam other than 1 stores false, so a later refusal also stops requests that an
        // earlier acceptance had allowed.
        if (CAccount* account = ReadyAccount(msg.wParam)) account->SetSyncSubscribeResult(msg.lParam == 1);
    } else if (msg.message == PHONE_MSG_FEATURE_KEY_STATUS_UPDATE) {
        if (ReadyAccount(msg.wParam) != nullptr && SyncAllowed()) MyParseSyncFromXmlData(msg);
    }
    return 0;
}

void CFeatureSyncManager::MyParseSyncFromXmlData(ORV_MsgQueueHelper::msgObject& msg) {
    if (!SyncAllowed()) return;
    // The document from the network, read within its size; it need not end in a NUL.
    const std::string text = orvx_msg_extra_text(msg);
    if (text.empty()) {
        COMMONUNITS_LOG(LOGSINK_WARNING, "[ForwardSync] Ignore empty sync data.\n");
        return;
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "[ForwardSync] Parse Sync XML Data: [%s]\n", text.c_str());
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    // One document may hold several events side by side. Comments and other non-element nodes are
    // skipped, and each element gets its own processor, so no state passes from one event to the
    // next.
    for (pugi::xml_node element = doc.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element) continue;
        const Process process(CSyncProcessFactory::ConstructByString(element.name()));
        // An unknown element name is ignored, and the result is not looked at, so one rejected
        // event does not hold up those after it.
        if (process) process->ProcessXmlInfo(element, static_cast<int>(msg.wParam));
    }
}

int CFeatureSyncManager::OnConfigChange(ORV_MsgQueueHelper::msgObject&) {
    // Any nonzero value leaves the accounts as they are.
    if (configParser_GetConfigInt("BroadsoftFeatureKeySync") != 0) return 0;
    CAccountManager* accounts = CAccountManager::GetInstance();
    std::list<CAccount> listed;
    accounts->GetAccountList(listed, true);
    for (const CAccount& copy : listed) {
        const int id = copy.GetAccountId();
        // The list holds copies, so the live account is looked up by id; a change made to the copy
        // would be lost. The lookup can give null, and that account is then skipped.
        CAccount* account = accounts->GetAccountByAccountId(id);
        if (account == nullptr) continue;
        account->SetSyncSubscribeResult(false);
        dnd_ResetSyncStatus(id);
        fwd_ResetSyncStatus(id);
    }
    return 0;
}

}  // namespace NS_CU

bool CommonUnits_SyncToServer(int kind, int account, void* data) {
    return NS_CU::CFeatureSyncManager::GetInstance()->PostSyncMessageToServer(kind, account, data);
}

bool CommonUnits_SyncToServer(int kind) { return CommonUnits_SyncToServer(kind, -1, nullptr); }
