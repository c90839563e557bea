#pragma once
// The presence model: signs the user in through the XMPP client, keeps the contacts, their
// presence and cards, the favourites and the groups, follows the server's pushes and tells the
// screens what changed. Main thread only, except the two push callbacks.
#include <atomic>
#include <list>
#include <map>
#include <string>

#include "PresenceData.h"
#include "PresenceRequestAction.h"
#include "TaskActionCallbackBase.h"
#include "TaskActionInterface.h"
#include "orv_thread.h"
#include "xmppclient.h"

namespace pugi {
class xml_node;
}

class CPresenceModel : public NS_TA::CTaskActionCallbackBase {
public:
    // Made on first use, on the main thread.
    static CPresenceModel* GetInstance();
    static void ReleaseInstance();

    // Disconnects, forgets everything and signs in again with the current settings.
    void RefreshAllInfo();
    void ReqAllPresence();
    // 1 when the own presence is (now) `type`, 0 when the request failed.
    int ReqChangPresence(int type);
    void ReqAddressbookList();
    void ParseAddressbookXml(const std::string& text);
    // A presence stanza; true when it was taken.
    bool ProcessPresenceStream(const std::string& text);
    // A roster push; true when something went into the change map.
    bool RefreshRosterInfo(const std::string& text);
    // Fetches the card again; 1 when it was read.
    int RefreshAvatar(const std::string& id);
    void ReqMyAvatar();
    // Fetches and reads the contact's card; 1 when it was read.
    int ReqContactAvatar(PresenceInfo& contact);
    bool ParseCardData(PresenceInfo& contact, const std::string& text);
    // Stores the base64 picture as /tmp/<id>.<extension>; the file name, or empty.
    std::string GetAvatar(const std::string& data, const std::string& id, const std::string& extension);
    static int GetPrensenceTypeByString(const std::string& show);

    const PresenceInfo& GetLocalPresence() const { return m_objLocal; }
    PresenceMap& GetChangeMap() { return m_mapChange; }
    void ClearChangeMap() { m_mapChange.clear(); }
    const PresenceMap& GetAllMapInfo() const { return m_mapContacts; }
    // Appends the stored contacts of the group's members begin .. begin + count - 1 (all for 0 and
    // 0) and sets total to its size; whether the group exists.
    bool GetListByGroupName(std::list<PresenceInfo>& list, int& total, const std::string& groupName, int begin,
                            int count);
    // "All Buddies", then the group names.
    void GetMenuList(std::list<std::string>& list) const;
    bool IsFavoriteContact(const std::string& id) const;
    bool IsLocked() const { return m_bLocked; }
    bool IsIniting() const { return m_bIniting.load(); }
    bool IsUserJID(const std::string& id) const;
    // The session is up (the connection's word 36).
    bool IsConnected() const;

    // Settle timer expiry: unlocks and refreshes the viewers.
    int OnTimeOut(ORV_MsgQueueHelper::msgObject& msg);
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;

    // The XMPP client's push callbacks, on its thread.
    static int push_handler(const char* stanza, int length);
    static int push_handler_presence(const char* stanza, int length);

    // Most contacts kept; further ones from the server are dropped.
    static constexpr size_t kMaxContacts = 4096;
    static constexpr size_t kMaxGroups = 256;
    static constexpr int kSettleMs = 5000;
    static constexpr int kAvatarMax = 32768;

private:
    CPresenceModel();
    ~CPresenceModel() override;

    void SetUserPresenceData(const PresenceInfo& contact);
    void AddCommonData(bool keepType, PresenceInfo& contact);
    void ReadContacts(const pugi::xml_node& contacts);
    void SetConnectionParameters();
    void AppendGroup(const GroupItem& group);
    void InsertIdToGroupList(const std::string& addressBookId, std::list<std::string>& members);
    void ClearGroups();
    void NotifyOwnChanged();
    // The id for the log: the user's own id is never written there.
    const char* Shown(const std::string& id) const;
    static int Push(MSGID id, const char* stanza, int length);

    ORV_MsgQueueHelper::chCriticalSection m_csConnection;
    ORV_MsgQueueHelper::chCriticalSection m_csGroups;
    PresenceMap m_mapChange;
    PresenceMap m_mapContacts;
    _XMPP_CONN_INFO* m_pConnInfo = nullptr;
    _XMPP_CONN* m_pConn = nullptr;
    std::string m_strUserId;
    std::string m_strPassword;
    std::string m_strFullJID;
    PresenceInfo m_objLocal;
    std::map<std::string, std::string> m_mapAddressBookIds;  // address-book id to contact id
    int m_nFavoriteCount = 0;
    std::list<GroupItem> m_listGroups;
    ORV_MsgQueueHelper::chThreadTimer m_timerSettle;
    int m_nPreviousGroupCount = -1;
    bool m_bAddressBookRead = false;  // an address book was read before
    bool m_bLocked = false;
    std::atomic<bool> m_bIniting{false};
};
