// The status manager and its flat functions (see StatusManager.h).
#include "StatusManager.h"

#include <mutex>

#include "AccountInterface.h"
#include "ActionURInterface.h"
#include "BackLightInterface.h"
#include "CommonUnitsInterface.h"
#include "CommonUnitsLog.h"
#include "boardctl.h"
#include "glowctl.h"
#include "orvmsghandler.h"
#include "uistub_screens.h"
#include "uistub_window.h"

namespace NS_CU {
namespace {

// Keeps the list of current phone states and changes it on request or when a system message
// reports the network or the headset. Public methods take g_mutex, let the methods ending in
// Locked do the work, and send the notification after the lock is released. Network trouble also
// switches the backlight event and the lamp. The flat functions at the end forward to the one
// instance.
constexpr int kStatusHeadset = 5;
constexpr int kStatusNetworkDown = 10;
constexpr int kStatusNetworkUp = 11;  // no row: only the notification results
constexpr int kLampNetwork = 7;
constexpr int kActionUrlIpChanged = 38;
constexpr MSGID SYS_MSG_IP_CHANGED = 0x2002;
constexpr MSGID SYS_MSG_IP_CONFLICT = 0x2005;
constexpr MSGID SYS_MSG_NETWORK_OTHER = 0x2008;  // heard, nothing done
// RefreshLocked compares against this text to recognise a repeat, so the sender in OnSystemMessage
// has to use the same constant.
constexpr char kIpConflicted[] = "IP Conflicted";

// {status id, group, initial pop-up state}
constexpr struct {
    int id;
    // Statuses of one group displace each other: 23 and 24 share group 16, so adding 24 drops the
    // entry of 23.
    int group;
    // RefreshLocked copies this into each new entry, so adding a status again also resets its
    // pop-up state.
    int popup;
} kStatusRows[] = {
    {2, 1, PHONE_STATE_POPUP_NONE},     {3, 2, PHONE_STATE_POPUP_NONE},     {4, 3, PHONE_STATE_POPUP_NONE},
    {5, 4, PHONE_STATE_POPUP_NONE},     {6, 5, PHONE_STATE_POPUP_NONE},     {7, 6, PHONE_STATE_POPUP_NONE},
    {8, 7, PHONE_STATE_POPUP_NONE},     {10, 9, PHONE_STATE_POPUP_PENDING}, {15, 11, PHONE_STATE_POPUP_PENDING},
    {12, 10, PHONE_STATE_POPUP_PENDING}, {13, 12, PHONE_STATE_POPUP_PENDING}, {14, 13, PHONE_STATE_POPUP_PENDING},
    {17, 14, PHONE_STATE_POPUP_NONE},   {18, 15, PHONE_STATE_POPUP_NONE},   {23, 16, PHONE_STATE_POPUP_NONE},
    {24, 16, PHONE_STATE_POPUP_NONE},
};

// {status id, the idle screen's pop-up}
constexpr struct {
    int id;
    void (*show)();
} kPopups[] = {
    {kStatusNetworkDown, IdleScreenUI_PopupNetWorkMessage},
    {kStatusNetworkUp, IdleScreenUI_PopupNetWorkMessage},
    {15, IdleScreenUI_PopupCallForward},
    {12, IdleScreenUI_PopupMissCall},
    {13, IdleScreenUI_PopupVoiceMailMessageBox},
    {14, IdleScreenUI_PopupNewMessage},
    {18, IdleScreenUI_PopupRemoteFailedMissionMessage},
};

// The system messages heard: {first, last}.
constexpr struct {
    // GetInstance registers these ranges and ReleaseInstance unregisters the same ones, so both
    // must go on using this table.
    MSGID first;
    MSGID last;
} kHandledRanges[] = {
    {SYS_MSG_NETWORK_STATUS, SYS_MSG_IP_CONFLICT},
    {SYS_MSG_NETWORK_OTHER, SYS_MSG_NETWORK_OTHER},
    {STATUS_HEADSET_ICON, STATUS_HEADSET_ICON},
};

// Guards g_manager and everything the manager holds.
std::mutex g_mutex;
CStatusManager* g_manager = nullptr;

// Called without g_mutex held. The mutex is not recursive, so a receiver calling back into the
// manager on the same thread would otherwise block.
void Notify() { OrvMsgHandler_NotifyApp(false, PHONESTATE_TOP_LIST_CHANGED, 0, 0); }

void RaiseNetworkAlarm(bool on) {
    backlight_RegisterEvent(BACK_LIGHT_NETWORK, on);
    ledlamp::ledlamp_PostEvent(kLampNetwork, on);
}

}  // namespace

void CStatusManagerHelper::PopupStatus(int id) const {
    for (const auto& popup : kPopups)
        if (popup.id == id) popup.show();
}

CStatusManager::CStatusManager() = default;
CStatusManager::~CStatusManager() = default;

// Creation happens under the lock, so two threads making the first call still get one manager. The
// pointer is published after MyInit has filled the table.
CStatusManager* CStatusManager::GetInstance() {
    bool alarm = false;
    CStatusManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_manager != nullptr) return g_manager;
        manager = new CStatusManager;
        for (const auto& range : kHandledRanges) OrvMsgHandler_RegisterMsgHandle(range.first, range.last, OnSystemMessage);
        alarm = manager->MyInit();
        g_manager = manager;
    }
    // MyInit only reports the trouble; the alarm calls leave the manager, so they wait until the
    // lock is released.
    if (alarm) RaiseNetworkAlarm(true);
    return manager;
}

// The pointer is taken and cleared under the lock, so a repeated call finds null and returns. The
// handlers are unregistered before the object is deleted.
void CStatusManager::ReleaseInstance() {
    CStatusManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        manager = g_manager;
        g_manager = nullptr;
    }
    if (manager == nullptr) return;
    for (const auto& range : kHandledRanges) OrvMsgHandler_UnregisterMsgHandle(range.first, range.last, OnSystemMessage);
    delete manager;
}

// Runs while GetInstance holds g_mutex, which is why it uses RefreshLocked: AddStatus would lock
// the same mutex again and hang. No notification is lost by this, since the switch starts off.
bool CStatusManager::MyInit() {
    if (!m_pHelper) m_pHelper = std::make_unique<CStatusManagerHelper>();
    for (const auto& row : kStatusRows) m_mapStatusTable[row.id] = {row.group, row.popup};
    // One failed test is enough: with the cable in and no address conflict, a network that is not
    // ready still counts as trouble.
    const bool trouble = !netIsCableConnected() || netIsIPConflictting() || !netIsNetworkReady();
    if (trouble) RefreshLocked(kStatusNetworkDown, "");
    return trouble;
}

// Replaces the entry of the id's group and puts the new one at the front. With the list 5, 23,
// adding 24 first removes 23 and then gives 24, 5.
void CStatusManager::RefreshLocked(int id, const std::string& text) {
    // A repeated conflict message keeps the existing entry. Replacing it would set its pop-up
    // state back to pending and move it to the front again.
    if (id == kStatusNetworkDown && text == kIpConflicted) {
        const StatusEntry* current = FindLocked(id);
        if (current != nullptr && current->strText == kIpConflicted) {
            COMMONUNITS_LOG(LOGSINK_NORMAL, "Status manager: skip duplicated ip-conflicated message!\n");
            return;
        }
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CStatusManager: add %d, %s\n", id, text.c_str());
    const auto row = m_mapStatusTable.find(id);
    // An id without a row, such as 11, leaves the list as it is; AddStatus still goes on to its
    // notification.
    if (row == m_mapStatusTable.end()) return;
    RemoveGroupLocked(id);
    m_listStatus.push_front({id, text, row->second.iInitialPopup});
}

// Works by group and not by id, so removing 23 also removes an entry of 24. Stopping after the
// first match is enough because RefreshLocked keeps at most one entry per group, and the iterator
// is invalid after the erase.
void CStatusManager::RemoveGroupLocked(int id) {
    const auto row = m_mapStatusTable.find(id);
    if (row == m_mapStatusTable.end()) return;
    for (auto entry = m_listStatus.begin(); entry != m_listStatus.end(); ++entry) {
        const auto own = m_mapStatusTable.find(entry->iId);
        if (own != m_mapStatusTable.end() && own->second.iGroup == row->second.iGroup) {
            m_listStatus.erase(entry);
            return;
        }
    }
}

// Matches the exact id: once 24 has displaced 23, looking for 23 gives null. The pointer may be
// used only while the mutex is held, as another thread could erase the entry afterwards.
CStatusManager::StatusEntry* CStatusManager::FindLocked(int id) {
    if (m_mapStatusTable.count(id) == 0) return nullptr;
    for (StatusEntry& entry : m_listStatus)
        if (entry.iId == id) return &entry;
    return nullptr;
}

// Shares the search of the other overload; the cast is harmless because that search changes
// nothing, and the result is const again.
const CStatusManager::StatusEntry* CStatusManager::FindLocked(int id) const {
    return const_cast<CStatusManager*>(this)->FindLocked(id);
}

// The switch is read under the lock; callers keep the answer in a local and call Notify after
// unlocking.
bool CStatusManager::NotificationDueLocked() const {
    if (!m_bNotifyOn) return false;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "CStatusManager: post PHONESTATE_TOP_LIST_CHANGED\n");
    return true;
}

void CStatusManager::AddStatus(int id, const std::string& text) {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        RefreshLocked(id, text);
        notify = NotificationDueLocked();
    }
    if (notify) Notify();
}

void CStatusManager::RemoveStatus(int id) {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        COMMONUNITS_LOG(LOGSINK_NORMAL, "CStatusManager: remove %d\n", id);
        RemoveGroupLocked(id);
        notify = NotificationDueLocked();
    }
    if (notify) Notify();
}

void CStatusManager::RefreshStatus(int id, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    RefreshLocked(id, text);
}

void CStatusManager::SetPopupStatus(int id, int state) {
    // State 0 is refused, which leaves it free to mean "no entry" in GetPopupStatus.
    if (state < PHONE_STATE_POPUP_PENDING || state > PHONE_STATE_POPUP_NONE) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Status manager: SetPopupStatus(%d)->Status(%d)\n", id, state);
    if (StatusEntry* entry = FindLocked(id)) entry->iPopupStatus = state;
}

int CStatusManager::GetPopupStatus(int id) const {
    std::lock_guard<std::mutex> lock(g_mutex);
    const StatusEntry* entry = FindLocked(id);
    return entry != nullptr ? entry->iPopupStatus : 0;
}

void CStatusManager::ClearPopupFlag(int id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (StatusEntry* entry = FindLocked(id)) entry->iPopupStatus = PHONE_STATE_POPUP_NONE;
}

void CStatusManager::PopupStatus(int id) {
    if (!m_pHelper || !LogicUIManager_IsTopWndIdle()) return;
    // SetPopupStatus takes and releases the mutex itself, so the pop-up below is shown without the
    // lock and with the entry already marked.
    SetPopupStatus(id, PHONE_STATE_POPUP_SHOWN);
    m_pHelper->PopupStatus(id);
}

void CStatusManager::ClickStatus(int id) {
    if (m_pHelper) m_pHelper->ClickStatus(id);
}

bool CStatusManager::GetTopStateList(TopPhoneStateList* list) const {
    if (list == nullptr) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    int wanted = list->iWantedCount;
    // A count below 1 means five, and a larger one is cut to the array's size. With a count of 0
    // and three entries, slots 0 to 2 are written and the others keep what the caller had there.
    if (wanted < 1) wanted = 5;
    if (wanted > TopPhoneStateList::kMaxEntries) wanted = TopPhoneStateList::kMaxEntries;
    int filled = 0;
    for (auto entry = m_listStatus.begin(); entry != m_listStatus.end() && filled < wanted; ++entry, ++filled) {
        PhoneStateData data;
        data.iStateId = entry->iId;
        data.strText = entry->strText;
        data.iPopupStatus = entry->iPopupStatus;
        list->aStateData[filled] = data;
    }
    return true;
}

void CStatusManager::TurnOn() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A second call while already on sends nothing. The first one does, so that listeners
        // catch up with changes made while the switch was off.
        if (m_bNotifyOn) return;
        m_bNotifyOn = true;
    }
    Notify();
}

void CStatusManager::TurnOff() {
    std::lock_guard<std::mutex> lock(g_mutex);
    m_bNotifyOn = false;
}

// Removes status 10; adding 11 then only causes another notification. Each step locks separately,
// so another thread may see the list between them.
void CStatusManager::NetworkUp() {
    RemoveStatus(kStatusNetworkDown);
    AddStatus(kStatusNetworkUp, "");
    RaiseNetworkAlarm(false);
}

void CStatusManager::NetworkDown(const char* text) {
    AddStatus(kStatusNetworkDown, text);
    RaiseNetworkAlarm(true);
}

int CStatusManager::OnSystemMessage(ORV_MsgQueueHelper::msgObject& msg) {
    CStatusManager* manager = GetInstance();
    switch (msg.message) {
        case SYS_MSG_NETWORK_STATUS:
        case SYS_MSG_IP_CHANGED:
            COMMONUNITS_LOG(LOGSINK_NORMAL, "StatusManager: Receive MSG=[%d] IPV4Status=[%d] IPV6Status=[%d]\n",
                            static_cast<int>(msg.message), netGetNetworkSta(), netGetIPv6Status());
            // The network is asked for its present state; the message's parameters are not used.
            // The action URL goes out only for a changed address on a ready network.
            if (netIsNetworkReady()) {
                manager->NetworkUp();
                if (msg.message == SYS_MSG_IP_CHANGED) {
                    COMMONUNITS_LOG(LOGSINK_NORMAL, "StatusManager: SendURL ACTION_URL_IP_CHANGED\n");
                    ActionUR_SendUrl(kActionUrlIpChanged);
                }
            } else {
                manager->RemoveStatus(kStatusNetworkUp);
                manager->NetworkDown("Network Unavailable");
            }
            break;
        case SYS_MSG_CABLE_CONNECTED:
        case SYS_MSG_CABLE_DISCONNECTED:
            // Both cable messages check the cable itself. A connected cable changes nothing here:
            // status 10 stays until a network or conflict message clears it.
            if (!netIsCableConnected()) manager->NetworkDown("Cable Disconnect");
            break;
        case SYS_MSG_IP_CONFLICT:
            if (msg.wParam == 0) {
                // The conflict is over, but with the cable out the network is not back, so the
                // entry and the alarm stay.
                if (netIsCableConnected()) manager->NetworkUp();
            } else if (msg.wParam == 1 || msg.wParam == 2) {
                if (msg.lParam == 0) {
                    manager->RemoveStatus(kStatusNetworkUp);
                    manager->NetworkDown("IP conflict");
                } else if (msg.lParam == 1) {
                    // Only the status changes in this case; the alarm is left as it was.
                    manager->AddStatus(kStatusNetworkDown, kIpConflicted);
                }
            }
            break;
        case STATUS_HEADSET_ICON:
            // Any value other than 1 takes the headset status away.
            if (msg.wParam == 1)
                manager->AddStatus(kStatusHeadset, "");
            else
                manager->RemoveStatus(kStatusHeadset);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace NS_CU

// Whichever of these functions is called first creates the manager, including the handler
// registration and the network check.
void CommonUnits_AddStatus(int id, const std::string& text) { NS_CU::CStatusManager::GetInstance()->AddStatus(id, text); }
void CommonUnits_RemoveStatus(int id) { NS_CU::CStatusManager::GetInstance()->RemoveStatus(id); }
void CommonUnits_RefreshStatus(int id, const std::string& text) {
    NS_CU::CStatusManager::GetInstance()->RefreshStatus(id, text);
}
void CommonUnits_SetPopupStatus(int id, int state) { NS_CU::CStatusManager::GetInstance()->SetPopupStatus(id, state); }
int CommonUnits_GetPopupStatus(int id) { return NS_CU::CStatusManager::GetInstance()->GetPopupStatus(id); }
void CommonUnits_ClearPopupFlag(int id) { NS_CU::CStatusManager::GetInstance()->ClearPopupFlag(id); }
void CommonUnits_PopupStatus(int id) { NS_CU::CStatusManager::GetInstance()->PopupStatus(id); }
void CommonUnits_ClickStatus(int id) { NS_CU::CStatusManager::GetInstance()->ClickStatus(id); }
bool CommonUnits_GetTopStateList(TopPhoneStateList* list) {
    return NS_CU::CStatusManager::GetInstance()->GetTopStateList(list);
}
void CommonUnits_TurnOffStatusMgr() { NS_CU::CStatusManager::GetInstance()->TurnOff(); }
void CommonUnits_TurnOnStatusMgr() { NS_CU::CStatusManager::GetInstance()->TurnOn(); }
