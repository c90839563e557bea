#pragma once
// The local phone book: the contacts and groups kept on the phone, with the blacklist and the
// favourites, their two files, the look-ups by number of the incoming-call road, and the reload in
// the background after the web pages changed the files.
//
// Main thread only, except for the list lock: the model's creation and release and every change
// of the contact and group lists and of their records take it, and the search helpers' key resets
// too, so that a search walking the lists on another thread under the same lock never sees a
// record changed, unlinked or freed under it, nor the model going.
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ContactData.h"
#include "IdGenerator.h"
#include "TaskActionCallbackBase.h"

namespace NS_DIRECTORY {

class CContactGeneralSearchHelper;
class CContactLocalSaveAction;
class CLocalContactSearchAction;

// Notifications to the phone application's handlers, wParam 0.
constexpr MSGID DIRECTORY_LOCAL_CHANGED = 0x6B8;  // a list was written after a change, or replaced
constexpr MSGID DIRECTORY_LOCAL_LOADING = 0x6BA;  // lParam 1: a background reload started; 2: it ended
constexpr LPARAM DIRECTORY_LOADING_BEGIN = 1;
constexpr LPARAM DIRECTORY_LOADING_END = 2;

// The writers' thread timer: it retries a write that failed.
constexpr uintptr_t CONTACT_SAVE_TIMER_ID = 83179;
constexpr int CONTACT_SAVE_RETRY_MS = 5000;

// The fixed groups.
constexpr int CONTACT_GROUP_ALL = 0;
constexpr int CONTACT_GROUP_BLACKLIST = 1;
constexpr char CONTACT_GROUP_ALL_NAME[] = "All Contacts";
constexpr char CONTACT_GROUP_BLACKLIST_NAME[] = "Blacklist";

// The error ids the model sets when it refuses an operation.
enum ContactErrorId : int {
    CONTACT_ERROR_GROUP_EXISTED = -1,
    CONTACT_ERROR_CONTACT_EXISTED = -2,
    CONTACT_ERROR_INVALID_GROUP_ID = -3,
    CONTACT_ERROR_GROUP_NOT_EXISTED = -4,
    CONTACT_ERROR_CONTACT_NOT_EXISTED = -5,
    CONTACT_ERROR_GROUP_READ_ONLY = -6,
    CONTACT_ERROR_CONTACT_FULL = -7,
    CONTACT_ERROR_BLACKLIST_FULL = -8,
    CONTACT_ERROR_GROUP_FULL = -9,
    CONTACT_ERROR_NOT_LOCAL = -10,
    CONTACT_ERROR_NOT_BLACK = -12,
    CONTACT_ERROR_SYNCING = -13,
    CONTACT_ERROR_NO_MEMORY = -50,
    CONTACT_ERROR_ARGS = -100,
};

// The group id a local directory click action names ("local_contact_" and the decimal id); -1
// when it names none.
int ContactGroupIdByClickAction(const std::string& action);

class CContactGeneralModel : public NS_TA::CTaskActionCallbackBase {
public:
    // One contact as the model keeps it.
    struct ItemData {
        void Reset() { *this = ItemData(); }

        std::string m_strDisplayName;
        std::string m_strOfficeNumber;
        std::string m_strMobileNumber;
        std::string m_strOtherNumber;
        std::string m_strRing;          // real path
        std::string m_strDefaultPhoto;  // real path
        std::string m_strNameIndex;     // key string of the display name
        int m_nLine = 0;
        int m_nSelectedPhoto = 0;
        int m_nGroupId = -1;  // 0 none, 1 blacklist, else a user group
        bool m_bFavorate = false;
    };
    // One group as the model keeps it.
    struct GroupData {
        void Reset() { *this = GroupData(); }

        int m_nId = -1;
        std::string m_strDisplayName;
        std::string m_strRing;  // real path
        bool m_isReadOnly = false;
    };
    using ItemList = std::list<ItemData>;
    using GroupList = std::list<GroupData>;
    using ListLock = std::unique_lock<std::recursive_mutex>;

    // The model, created (and its files read) at the first call.
    static CContactGeneralModel* GetInstance();
    // The model when it exists, else null; on another thread than the main one, under the list lock.
    static CContactGeneralModel* PeekInstance() { return m_pInst; }
    static void ReleaseInstance();

    bool MyInit();
    bool MyFinal();

    // Takes the list lock (see the file's head).
    static ListLock LockList() { return ListLock(m_listMutex); }
    const ItemList& GetItemList() const { return m_listItem; }
    const GroupList& GetGroupListData() const { return m_listGroup; }

    // Limits and counts.
    int GetMaxContactCount() const { return m_nMaxContactCount; }
    int GetMaxBlackCount() const { return m_nMaxBlackCount; }
    int GetMaxGroupCount() const { return m_nMaxGroupCount; }
    // Each stores a new limit and returns the old one.
    int SetMaxContactCount(int count);
    int SetMaxBlackCount(int count);
    int SetMaxGroupCount(int count);
    int GetCurrentBlackCount() const { return m_nBlackCount; }
    int GetCurrentFavorateCount() const { return m_nFavorateCount; }
    int GetCurrentGroupCount() const { return static_cast<int>(m_listGroup.size()); }
    // Contacts outside the blacklist.
    int GetCurrentContactCount() const { return static_cast<int>(m_listItem.size()) - m_nBlackCount; }
    // The contacts of a group; for group 0 every contact, the blacklisted included.
    int MyGetContactCountByGroupId(int id) const;
    bool IsReloadGroupAndItemByHttp() const { return m_bReloading; }
    bool MyGetGroupDirty() const { return m_bGroupDirty; }
    bool MyGetContactDirty() const { return m_bContactDirty; }

    // Groups. Positions count in the group list: "All Contacts" first, the user groups by name
    // without regard to case, "Blacklist" last.
    int AddGroup(const ContactGroupData& data);
    int MyAddGroup(const ContactGroupData& data, int id);  // id -1: a new one
    int UpdateGroupData(const std::string& name, const ContactGroupData& data);
    bool RemoveGroup(const std::string& name);
    bool RemoveAllGroup();
    int MyInsertGroup(const GroupData& group, bool save);
    void MyCreateDefaultGroup();
    bool GetGroupDataById(ContactGroupData* out, int id) const;
    std::string GetGroupNameByIndex(int index) const;
    bool IsBlacklistIndex(int index) const;
    int MyGName2Id(const std::string& name) const;
    int GetGroupIdByGroupName(const std::string& name) const { return MyGName2Id(name); }
    int GetGIdByGName(const std::string& name) const { return MyGName2Id(name); }
    bool IsGroupExist(const std::string& name) const { return MyFindGroupByDisplayName(name) != nullptr; }
    const GroupData* MyFindGroupByDisplayName(const std::string& name) const;
    const GroupData* MyFindGroupById(int id) const;
    const GroupData* MyFindGDataByIndex(int index) const;
    std::string MyGId2Name(int id) const;
    static bool MyIsGroupReadOnly(int id) { return id == CONTACT_GROUP_ALL || id == CONTACT_GROUP_BLACKLIST; }

    // Contacts. The adding operations return the new contact's position among the contacts of its
    // group (for group 0 those outside the blacklist), or -1.
    int AddContact(const ContactGeneralItemData& data);
    int AddContactById(int id, const ContactGeneralItemData& data);
    int AddBlackContact(const ContactGeneralItemData& data);
    int UpdateContactData(const std::string& name, const ContactGeneralItemData& data);
    bool RemoveContact(const std::string& name);
    bool RemoveContactList(const std::list<std::string>& names);
    bool RemoveAllContactsByClickAction(const std::string& action);
    bool SetContactGroupId(const std::string& name, int id);
    bool Local2Black(const std::string& name);
    bool Black2Local(const std::string& name);
    int MoveListToGroup(const std::list<std::string>& names, const std::string& groupName);
    int IsListCanMove(const std::list<std::string>& names, const std::string& groupName) const;
    bool MyUpdateAllContactGroupId(int from, int to);
    bool ToFavorateList(const std::list<std::string>& names);
    bool RemoveFavorateList(const std::list<std::string>& names);
    bool RemoveAllFavorates();
    bool GetContactData(ContactGeneralItemData* out, const std::string& name) const;
    bool IsContactExist(const std::string& name) const { return MyFindContact(name) != nullptr; }
    int GetContactGroupId(const std::string& name) const;
    const ItemData* MyFindContact(const std::string& name) const;
    int MyInsertContactNoCheckGroup(const ItemData& item, bool save);
    int MyInsertContact(const ItemData& item, bool save);

    // Look-ups by number: exact matches of the office, mobile or other number, first contact in
    // name order; the empty number matches nothing.
    std::string GetContactNameByPhoneNumber(const char* number) const;
    bool IsBlackContactNumber(const char* number) const;
    std::string GetContactRingByNumber(const char* number, const char* ignored) const;
    std::string GetContactImageByNumber(const char* number, const char* ignored) const;
    bool GetContactDataByNumber(ContactGeneralItemData* out, const char* number) const;
    const ItemData* MyFindContactByNumber(const char* number, const char* ignored) const;
    // The display name of the contact's group.
    std::string GetGroupRingByContact(const std::string& name) const;

    // Asks the call logic to call the number, shown with the name, on the account (-1: the call
    // logic chooses); 1 when the call was started, else 0.
    int CallOut(const std::string& number, const std::string& name, int account);

    // Conversions.
    bool MyID2CGID(ContactGeneralItemData* out, const ItemData& item) const;
    bool MyCGID2ID(ItemData* out, int groupId, const ContactGeneralItemData* data, bool favourite) const;
    bool MyGD2CGD(ContactGroupData* out, const GroupData& group) const;
    bool MyCGD2GD(GroupData* out, int id, const ContactGroupData* data) const;

    // Pages: the caller sets the first wanted position and the count, the model appends the page
    // and writes the number of entries qualifying; false when the window is refused (the total is
    // then not written).
    bool GetContactListById(ContactGeneralItemListData* list, int id) const;
    bool GetContactList(ContactGeneralItemListData* list, const std::string& groupName) const;
    bool GetContactListByClickAction(ContactGeneralItemListData* list, const std::string& action) const;
    bool GetFavorateList(ContactGeneralItemListData* list) const;
    bool GetGroupList(ContactGroupListData* list, bool withBlacklist) const;
    bool GetGroupSimpleList(ContactGroupSimpleListData* list) const;

    // Searches: in place by the model's helper, or in the background by its search job, which
    // reports to the callback given.
    bool Search(ContactGeneralSearchItemListData* list, const std::string& action, const std::string& key);
    bool SearchWithMutlNumber(ContactGeneralSearchItemListData* list, const std::string& action,
                              const std::string& key);
    bool SearchAsync(const std::string& action, const std::string& key, int begin, int count,
                     NS_TA::CTaskActionCallbackBase* callback);
    bool SearchWithMutlNumberAsync(ContactGeneralSearchItemListData* list, const std::string& groupName,
                                   const std::string& key, NS_TA::CTaskActionCallbackBase* callback);
    // The model's search job (null before MyInit and after MyFinal).
    CLocalContactSearchAction* GetSearchAction() const { return m_pSearchAction; }

    // Writing. Each change writes its file at once; a write that fails keeps the dirty flag and
    // arms the save timer, which retries until the file is written.
    bool SaveContactToXml();
    bool SaveGroupToXml();
    void MySetContactDirty(bool dirty);
    void MySetGroupDirty(bool dirty);
    bool OnTimeoutSaveContact(unsigned timerId);
    bool OnTimeoutSaveGroup(unsigned timerId);
    // ORs the bits into the update mark the web pages read.
    void SetContactUpdateMark(int bits);
    bool ExportContactAndGroup(std::string path);
    bool CreateContactGroupList(const std::string& path);

    // Reading.
    bool MyLoadContactFromXmlFile(const std::string& name);
    bool MyLoadGroupFromXmlFile(const std::string& name);
    bool ReloadContactXml();
    bool ReloadGroupXml();
    bool ReloadGroupAndItemByHttp();
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;
    void MyLoadGroupFromTaskAction(const CContactLocalSaveAction* job);
    void MyLoadContactFromTaskAction(const CContactLocalSaveAction* job);
    bool MyClearContactList();
    bool MyClearGroupList();

private:
    CContactGeneralModel() = default;
    ~CContactGeneralModel() override;

    ItemData* MyFindItem(const std::string& name);
    bool MyIsGroupIdKnown(int id) const { return MyFindGroupById(id) != nullptr; }
    // The limit a contact entering `to` from `from` would break (-7 or -8 set), else true.
    bool MyFitsMove(int from, int to) const;
    // The contact's position among the contacts of its group's page.
    int MyPositionInGroup(const ItemData* item) const;
    // Removes the entry: counters, call history and the record; no write.
    ItemList::iterator MyEraseContact(ItemList::iterator entry);
    // The group id changes, with the blacklist count following; no write.
    void MyMoveContact(ItemData& item, int to);
    bool MyWriteContactFile() const;
    bool MyWriteGroupFile() const;
    // Both search helpers start afresh at their next search.
    void MyResetSearchKeys();
    // The writer's end: the flag, the update mark and the timer; a file not written keeps its flag
    // and arms the timer.
    bool MyFinishWrite(bool written, bool& dirty, bool otherDirty, int markBit, const char* writer);

    static CContactGeneralModel* m_pInst;

    GroupList m_listGroup;
    ItemList m_listItem;
    std::unique_ptr<CRIdGenerator> m_pIdGenerator;
    std::unique_ptr<CContactGeneralSearchHelper> m_pSearchHelper;
    CLocalContactSearchAction* m_pSearchAction = nullptr;  // one reference, the model's
    int m_nMaxGroupCount = -1;
    int m_nMaxContactCount = -1;
    int m_nMaxBlackCount = -1;
    int m_nBlackCount = 0;
    int m_nFavorateCount = 0;
    bool m_bGroupDirty = false;
    bool m_bContactDirty = false;
    bool m_bReloading = false;
    // The background reloads' jobs still out, and the newest of them while it is out: only its
    // lists are taken.
    std::list<CContactLocalSaveAction*> m_listReloadActions;
    CContactLocalSaveAction* m_pNewestReload = nullptr;
    static std::recursive_mutex m_listMutex;
};

}  // namespace NS_DIRECTORY
