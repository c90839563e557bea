#pragma once
// The status manager: the list of phone states that the idle screen shows in its status bar and as
// pop-ups, one entry per status group, newest first. The other libraries add and remove states by
// id; every change is announced with PHONESTATE_TOP_LIST_CHANGED while the notifications are on.
// The manager itself follows the network (status 10, and 11 for the network being back) and the
// headset icon (status 5).
//
// Every operation may be called from any thread: one mutex guards the instance, the table, the
// list and the switch, and nothing outside the manager is called while it is held. Pop-ups and
// the system messages are for the main thread. ReleaseInstance is for the shutdown, once no other
// thread uses the manager.
#include <list>
#include <map>
#include <memory>
#include <string>

#include "PhoneStateList.h"

namespace NS_CU {

// Shows the idle screen's pop-up of a status.
class CStatusManagerHelper {
public:
    // The pop-up of the status id; ids without one show nothing.
    void PopupStatus(int id) const;
    // A click on a status icon does nothing.
    void ClickStatus(int id) const {}
};

class CStatusManager {
public:
    // The manager, created and initialised (the network checked once) at the first call.
    static CStatusManager* GetInstance();
    static void ReleaseInstance();

    void AddStatus(int id, const std::string& text);
    void RemoveStatus(int id);
    // As AddStatus without the notification.
    void RefreshStatus(int id, const std::string& text);
    // States 1 to 3 only; no notification.
    void SetPopupStatus(int id, int state);
    // 0 when the id has no entry.
    int GetPopupStatus(int id) const;
    void ClearPopupFlag(int id);
    // On the idle screen: marks the entry shown and shows its pop-up; elsewhere nothing.
    void PopupStatus(int id);
    void ClickStatus(int id);
    // The first entries into the list (see TopPhoneStateList); false for a null list.
    bool GetTopStateList(TopPhoneStateList* list) const;
    // The notifications on (sending one when they were off) or off.
    void TurnOn();
    void TurnOff();

    // The system messages: network, IP address, cable, IP conflict, headset icon. Always 0.
    static int OnSystemMessage(ORV_MsgQueueHelper::msgObject& msg);

private:
    struct StatusRow {
        int iGroup;
        int iInitialPopup;
    };
    struct StatusEntry {
        int iId;
        std::string strText;
        int iPopupStatus;
    };

    CStatusManager();
    ~CStatusManager();
    CStatusManager(const CStatusManager&) = delete;
    CStatusManager& operator=(const CStatusManager&) = delete;

    // The rest of the operations run with the mutex held.
    // The network checked once: status 10 when the cable, the address or the network is wrong;
    // whether it was added.
    bool MyInit();
    void RefreshLocked(int id, const std::string& text);
    void RemoveGroupLocked(int id);
    StatusEntry* FindLocked(int id);
    const StatusEntry* FindLocked(int id) const;
    // Whether a notification is due (the switch is on); logs it.
    bool NotificationDueLocked() const;

    void NetworkUp();
    void NetworkDown(const char* text);

    std::map<int, StatusRow> m_mapStatusTable;
    std::list<StatusEntry> m_listStatus;
    bool m_bNotifyOn = false;
    std::unique_ptr<CStatusManagerHelper> m_pHelper;
};

}  // namespace NS_CU
