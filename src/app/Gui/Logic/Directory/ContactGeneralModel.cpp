// The local phone book's model: life cycle, groups, contacts, look-ups and conversions.
#include "ContactGeneralModel.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "CallLogInterface.h"
#include "CommonUnitsInterface.h"
#include "ContactFiles.h"
#include "ContactGeneralSearchHelper.h"
#include "ContactLocalSaveAction.h"
#include "DirectoryCallLogic.h"
#include "DirectoryLog.h"
#include "LocalContactSearchAction.h"
#include "orv_file.h"

namespace NS_DIRECTORY {
namespace {

using ItemData = CContactGeneralModel::ItemData;
using GroupData = CContactGeneralModel::GroupData;

// Keeps the phone book in memory as two lists, contacts and groups, tied together by the group id
// in a contact. Requests to add, change, move or remove entries are refused while a reload runs;
// otherwise they check names and limits, alter the lists, adjust the blacklist and favourite
// counters and mark the changed list dirty. Both lists are kept in name order regardless of case,
// with the group of all contacts first and the blacklist last among the groups. Contacts entering,
// leaving or changing numbers are also reported to the call history. Look-ups walk the lists, and
// the conversions at the end translate between stored and caller records.
constexpr char kClickActionPrefix[] = "local_contact_";
constexpr int kDefaultMaxGroups = 50;
constexpr int kDefaultMaxContacts = 1000;
constexpr int kDefaultMaxBlacklisted = 30;

// Sets the error id and gives the failure value.
int Refuse(int error, int result = -1) {
    CommonUnits_SetErrorId(error);
    return result;
}
// Methods that return bool need this one: the -1 that Refuse gives by default would convert to
// true.
bool RefuseFalse(int error) {
    CommonUnits_SetErrorId(error);
    return false;
}

// Tells the call history that the numbers now carry the name (empty: forget it); empty numbers
// are left out, and nothing is sent without a number.
void TellCallHistory(const std::string& first, const std::string& second, const std::string& third,
                     const std::string& name) {
    CallLogUpdateData update;
    const std::string* numbers[] = {&first, &second, &third};
    std::string* slots[] = {&update.m_strNumber1, &update.m_strNumber2, &update.m_strNumber3};
    int used = 0;
    // Numbers in use are packed to the front: with just a second number "12" given, "12" goes into
    // the first slot and the other two stay empty.
    for (const std::string* number : numbers)
        if (!number->empty()) *slots[used++] = *number;
    if (used == 0) return;
    update.m_strDisplayName = name;
    CallLog_UpdateLog(&update);
}

// An exact text comparison, so "0123" and "123" differ. An empty number would match a contact with
// any empty field, which is why callers turn empty numbers away first.
bool HasNumber(const ItemData& item, const std::string& number) {
    return item.m_strMobileNumber == number || item.m_strOfficeNumber == number || item.m_strOtherNumber == number;
}

// The page of all contacts shows the members of the other groups as well but leaves the blacklist
// out; another page shows just its own group.
bool InPage(const ItemData& item, int groupId) {
    return groupId == CONTACT_GROUP_ALL ? item.m_nGroupId != CONTACT_GROUP_BLACKLIST : item.m_nGroupId == groupId;
}

bool Listed(const std::list<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

int ContactGroupIdByClickAction(const std::string& action) {
    // The terminating zero is not part of the prefix, which leaves 14 characters. An action must
    // be longer than that, so the bare prefix without a digit gives -1.
    const size_t prefix = sizeof(kClickActionPrefix) - 1;
    if (action.size() <= prefix || action.compare(0, prefix, kClickActionPrefix) != 0) return -1;
    long long id = 0;
    // "local_contact_12" runs 0, 1, 12 and gives 12, while "local_contact_1a" gives -1. The limit
    // is tested after each digit, so the id is at most INT_MAX before the next multiplication and
    // the long long cannot overflow, however many digits follow.
    for (size_t i = prefix; i < action.size(); ++i) {
        if (action[i] < '0' || action[i] > '9') return -1;
        id = id * 10 + (action[i] - '0');
        if (id > INT_MAX) return -1;
    }
    return static_cast<int>(id);
}

CContactGeneralModel* CContactGeneralModel::m_pInst = nullptr;
// Recursive, since methods holding the list lock call others that take it again, as Local2Black
// does with SetContactGroupId.
std::recursive_mutex CContactGeneralModel::m_listMutex;

CContactGeneralModel* CContactGeneralModel::GetInstance() {
    if (m_pInst == nullptr) {
        ListLock lock = LockList();
        m_pInst = new CContactGeneralModel;
        // The instance pointer is already set when the files are loaded, so code reached from
        // MyInit that asks for the instance gets this object instead of building a second one.
        m_pInst->MyInit();
    }
    return m_pInst;
}

void CContactGeneralModel::ReleaseInstance() {
    if (m_pInst == nullptr) return;
    ListLock lock = LockList();
    m_pInst->MyFinal();
    delete m_pInst;
    m_pInst = nullptr;
}

CContactGeneralModel::~CContactGeneralModel() {
    // Reloads still out: the base detaches their hand-backs; the creator's references go here.
    for (CContactLocalSaveAction* job : m_listReloadActions) Directory_DestroyLocalSaveAction(job);
}

bool CContactGeneralModel::MyInit() {
    if (!m_pIdGenerator) m_pIdGenerator = std::make_unique<CRIdGenerator>();
    if (m_pSearchAction == nullptr) m_pSearchAction = TaskAction_CreateLocalContactSearchAction();
    if (!m_pSearchHelper) m_pSearchHelper = std::make_unique<CContactGeneralSearchHelper>();
    // The insert methods refuse an entry once its count has reached the limit, so the limits must
    // be set before the lists are filled.
    m_nMaxGroupCount = kDefaultMaxGroups;
    m_nMaxContactCount = kDefaultMaxContacts;
    m_nMaxBlackCount = kDefaultMaxBlacklisted;
    // Groups come before contacts: MyInsertContact puts a contact whose group id is unknown into
    // the group of all contacts, so the reverse order would strip contacts of their groups. Both
    // loads run even when the first fails.
    const bool groups = MyLoadGroupFromXmlFile(ContactFiles::kGroupFileName);
    const bool contacts = MyLoadContactFromXmlFile(ContactFiles::kContactFileName);
    return groups && contacts;
}

bool CContactGeneralModel::MyFinal() {
    ListLock lock = LockList();
    m_pIdGenerator.reset();
    m_pSearchHelper.reset();
    // The member is cleared before the action is destroyed, so it does not keep pointing at a dead
    // object and a later MyInit creates a new one.
    TaskAction_DestroyLocalContactSearchAction(std::exchange(m_pSearchAction, nullptr));
    timerKillThreadTimer(CONTACT_SAVE_TIMER_ID);
    // Both lists are cleared before the results are combined; putting the calls straight into the
    // && would skip the groups when the contacts fail.
    const bool contacts = MyClearContactList();
    const bool groups = MyClearGroupList();
    return contacts && groups;
}

// The three limit setters return the previous limit, which lets a caller restore it. Entries
// already above a lowered limit stay; the limit is consulted when something is added or moved.
int CContactGeneralModel::SetMaxContactCount(int count) { return std::exchange(m_nMaxContactCount, count); }
int CContactGeneralModel::SetMaxBlackCount(int count) { return std::exchange(m_nMaxBlackCount, count); }
int CContactGeneralModel::SetMaxGroupCount(int count) { return std::exchange(m_nMaxGroupCount, count); }

int CContactGeneralModel::MyGetContactCountByGroupId(int id) const {
    if (id == CONTACT_GROUP_ALL) return static_cast<int>(m_listItem.size());
    return static_cast<int>(std::count_if(m_listItem.begin(), m_listItem.end(),
                                          [id](const ItemData& item) { return item.m_nGroupId == id; }));
}

// ---- Groups

int CContactGeneralModel::AddGroup(const ContactGroupData& data) {
    if (m_bReloading) return Refuse(CONTACT_ERROR_SYNCING);
    // -1 asks MyAddGroup for a newly generated id.
    return MyAddGroup(data, -1);
}

// An id of -1 means a new group; another id is taken over as it is, which a rename uses to keep
// the contacts attached. In that case the group's old entry must already be out of the list, or
// its own id counts as a duplicate.
int CContactGeneralModel::MyAddGroup(const ContactGroupData& data, int id) {
    if (MyFindGroupByDisplayName(data.m_strDisplayName) != nullptr) return Refuse(CONTACT_ERROR_GROUP_EXISTED);
    // MyInsertGroup tests the limit as well, but answers -1 without setting an error id; testing
    // here gives the caller the reason.
    if (GetCurrentGroupCount() >= m_nMaxGroupCount) return Refuse(CONTACT_ERROR_GROUP_FULL);
    if (id == -1) {
        id = m_pIdGenerator ? m_pIdGenerator->GenId() : -1;
        if (id < 0) return Refuse(CONTACT_ERROR_INVALID_GROUP_ID);
    } else if (MyFindGroupById(id) != nullptr) {
        return Refuse(CONTACT_ERROR_GROUP_EXISTED);
    }
    GroupData group;
    if (!MyCGD2GD(&group, id, &data)) return -1;
    return MyInsertGroup(group, true);
}

int CContactGeneralModel::UpdateGroupData(const std::string& name, const ContactGroupData& data) {
    if (m_bReloading) return Refuse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    if (name.empty()) return Refuse(CONTACT_ERROR_ARGS);
    // The walk counts positions because the index is needed twice: as the result when the name
    // stays, and as the place to return to when a rename is refused.
    int position = 0;
    GroupList::iterator entry = m_listGroup.begin();
    for (; entry != m_listGroup.end() && entry->m_strDisplayName != name; ++entry) ++position;
    if (entry == m_listGroup.end()) return Refuse(CONTACT_ERROR_GROUP_NOT_EXISTED);
    // With the name unchanged the ring is the one thing that can differ, and the entry keeps its
    // place in the order. An identical ring causes no save.
    if (data.m_strDisplayName == name) {
        if (entry->m_strRing != data.m_strRing) {
            entry->m_strRing = data.m_strRing;
            MySetGroupDirty(true);
        }
        return position;
    }
    // Renamed: taken out and added again under its id; a refused name puts it back as it was.
    GroupList kept;
    // Splicing moves the list node itself, so the record is neither copied nor changed. With the
    // old entry out, MyAddGroup finds neither its name nor its id, and a change of case alone,
    // "Family" to "family", does not clash with itself. The contacts refer to the group by id and
    // need no update.
    kept.splice(kept.begin(), m_listGroup, entry);
    const int added = MyAddGroup(data, kept.front().m_nId);
    if (added < 0) {
        // The list is one shorter here, so advancing by the old position reaches the entry that
        // used to follow the group, or the end; splicing before it restores the old order.
        GroupList::iterator place = m_listGroup.begin();
        std::advance(place, position);
        m_listGroup.splice(place, kept);
    }
    return added;
}

bool CContactGeneralModel::RemoveGroup(const std::string& name) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    const auto entry = std::find_if(m_listGroup.begin(), m_listGroup.end(),
                                    [&name](const GroupData& group) { return group.m_strDisplayName == name; });
    if (entry == m_listGroup.end()) return RefuseFalse(CONTACT_ERROR_GROUP_NOT_EXISTED);
    if (entry->m_isReadOnly) return RefuseFalse(CONTACT_ERROR_GROUP_READ_ONLY);
    // Members are moved to the group of all contacts while the entry still exists to give its id.
    // Erasing alone would leave contacts with an id that no group has, and MyID2CGID fails for
    // those.
    MyUpdateAllContactGroupId(entry->m_nId, CONTACT_GROUP_ALL);
    m_listGroup.erase(entry);
    MySetGroupDirty(true);
    return true;
}

bool CContactGeneralModel::RemoveAllGroup() {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    bool removed = false;
    // Read-only groups are stepped over. Erasing gives the next entry, so the iterator is advanced
    // by hand in one branch and by the erase in the other.
    for (GroupList::iterator entry = m_listGroup.begin(); entry != m_listGroup.end();) {
        if (entry->m_isReadOnly) {
            ++entry;
            continue;
        }
        MyUpdateAllContactGroupId(entry->m_nId, CONTACT_GROUP_ALL);
        entry = m_listGroup.erase(entry);
        removed = true;
    }
    // A list holding just read-only groups counts as a failure, and no save is requested.
    if (!removed) return RefuseFalse(CONTACT_ERROR_GROUP_NOT_EXISTED);
    MySetGroupDirty(true);
    return true;
}

// Gives the new group's position in the whole list, counted from 0, or -1. With `save` false the
// list is not marked dirty, which suits filling it with built-in groups.
int CContactGeneralModel::MyInsertGroup(const GroupData& group, bool save) {
    const std::string& name = group.m_strDisplayName;
    if (name.empty() || GetCurrentGroupCount() >= m_nMaxGroupCount) return -1;
    // The walk below passes over the group of all contacts and stops at the blacklist without
    // comparing their names, so a second group with either of these names is caught here.
    if ((!m_listGroup.empty() && m_listGroup.front().m_strDisplayName == CONTACT_GROUP_ALL_NAME &&
         name == CONTACT_GROUP_ALL_NAME) ||
        (m_listGroup.size() > 1 && m_listGroup.back().m_strDisplayName == CONTACT_GROUP_BLACKLIST_NAME &&
         name == CONTACT_GROUP_BLACKLIST_NAME))
        return Refuse(CONTACT_ERROR_GROUP_EXISTED);
    // Finds the first group that sorts after the new name. Example: with the group of all
    // contacts, Company, Friend and the blacklist present, "Family" passes positions 0 and 1 and
    // stops at Friend, so it is inserted at 2. Names that differ in case alone are duplicates.
    // Stopping at the first greater name is enough because the list is kept sorted.
    int position = 0;
    GroupList::iterator place = m_listGroup.begin();
    for (; place != m_listGroup.end(); ++place, ++position) {
        if (place->m_nId == CONTACT_GROUP_ALL) continue;
        if (place->m_nId == CONTACT_GROUP_BLACKLIST) break;
        const int order = strcasecmp(place->m_strDisplayName.c_str(), name.c_str());
        if (order == 0) return Refuse(CONTACT_ERROR_GROUP_EXISTED);
        if (order > 0) break;
    }
    // The two built-in groups go by id, not by name: one to the very front, the other to the very
    // end. IsBlacklistIndex depends on the latter.
    if (group.m_nId == CONTACT_GROUP_ALL) {
        place = m_listGroup.begin();
        position = 0;
    } else if (group.m_nId == CONTACT_GROUP_BLACKLIST) {
        place = m_listGroup.end();
        position = GetCurrentGroupCount();
    }
    {
        ListLock lock = LockList();
        m_listGroup.insert(place, group);
    }
    if (save) MySetGroupDirty(true);
    return position;
}

// Neither group is saved, as they are inserted with `save` false. The id generator is then given
// the blacklist's id as its beginning.
void CContactGeneralModel::MyCreateDefaultGroup() {
    MyInsertGroup(GroupData{CONTACT_GROUP_ALL, CONTACT_GROUP_ALL_NAME, "", true}, false);
    MyInsertGroup(GroupData{CONTACT_GROUP_BLACKLIST, CONTACT_GROUP_BLACKLIST_NAME, "", true}, false);
    if (m_pIdGenerator) m_pIdGenerator->SetBegin(CONTACT_GROUP_BLACKLIST);
}

// False covers a null target, a negative id and an id that no group has; the target is not written
// in these cases.
bool CContactGeneralModel::GetGroupDataById(ContactGroupData* out, int id) const {
    if (out == nullptr || id < 0) return false;
    const GroupData* group = MyFindGroupById(id);
    return group != nullptr && MyGD2CGD(out, *group);
}

std::string CContactGeneralModel::GetGroupNameByIndex(int index) const {
    const GroupData* group = MyFindGDataByIndex(index);
    return group ? group->m_strDisplayName : std::string();
}

// Works by position alone, because MyInsertGroup puts the blacklist at the end and stops in front
// of it for other groups.
bool CContactGeneralModel::IsBlacklistIndex(int index) const { return index == GetCurrentGroupCount() - 1; }

int CContactGeneralModel::MyGName2Id(const std::string& name) const {
    const GroupData* group = MyFindGroupByDisplayName(name);
    return group ? group->m_nId : -1;
}

// The comparison is exact, including case, whereas MyInsertGroup treats names differing in case as
// equal. The pointer leads into the list and is valid until that group is erased.
const GroupData* CContactGeneralModel::MyFindGroupByDisplayName(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (const GroupData& group : m_listGroup)
        if (group.m_strDisplayName == name) return &group;
    return nullptr;
}

const GroupData* CContactGeneralModel::MyFindGroupById(int id) const {
    if (id == -1) return nullptr;
    for (const GroupData& group : m_listGroup)
        if (group.m_nId == id) return &group;
    return nullptr;
}

// The index is checked first because advancing a list iterator past the end is undefined. The cost
// grows with the index, as a list has no direct access.
const GroupData* CContactGeneralModel::MyFindGDataByIndex(int index) const {
    if (index < 0 || index >= GetCurrentGroupCount()) return nullptr;
    GroupList::const_iterator entry = m_listGroup.begin();
    std::advance(entry, index);
    return &*entry;
}

std::string CContactGeneralModel::MyGId2Name(int id) const {
    const GroupData* group = MyFindGroupById(id);
    return group ? group->m_strDisplayName : std::string();
}

// ---- Contacts

bool CContactGeneralModel::MyFitsMove(int from, int to) const {
    // A limit matters just when the contact crosses the blacklist's border, since contacts and
    // blacklisted entries are limited separately. A move between two ordinary groups, or a change
    // that stays within the blacklist, changes neither total and fits even when the list is full.
    if (to == CONTACT_GROUP_BLACKLIST && from != CONTACT_GROUP_BLACKLIST && m_nBlackCount >= m_nMaxBlackCount)
        return RefuseFalse(CONTACT_ERROR_BLACKLIST_FULL);
    if (to != CONTACT_GROUP_BLACKLIST && from == CONTACT_GROUP_BLACKLIST &&
        GetCurrentContactCount() >= m_nMaxContactCount)
        return RefuseFalse(CONTACT_ERROR_CONTACT_FULL);
    return true;
}

// Counts the entries that precede the contact on its own group's page, not in the whole list.
// Example: for the order A in group 3, B blacklisted, C in the group of all contacts, C gets 1,
// since A shows on that page and B does not. The contact is recognised by address, so the pointer
// must lead into m_listItem, not to a copy.
int CContactGeneralModel::MyPositionInGroup(const ItemData* item) const {
    int position = 0;
    for (const ItemData& other : m_listItem) {
        if (&other == item) return position;
        if (InPage(other, item->m_nGroupId)) ++position;
    }
    return position;
}

// The group id must already be known to exist. The result is the position on the group's page, or
// -1 with the error id set and nothing inserted.
int CContactGeneralModel::MyInsertContactNoCheckGroup(const ItemData& item, bool save) {
    if (item.m_nGroupId == CONTACT_GROUP_BLACKLIST) {
        if (m_nBlackCount >= m_nMaxBlackCount) return Refuse(CONTACT_ERROR_BLACKLIST_FULL);
    } else if (GetCurrentContactCount() >= m_nMaxContactCount) {
        return Refuse(CONTACT_ERROR_CONTACT_FULL);
    }
    ItemList::iterator place = m_listItem.begin();
    // Finds the place in name order and detects duplicates in one walk. The name is the key for
    // the whole book, so a blacklisted contact blocks a local one of the same name, and case makes
    // no difference.
    for (; place != m_listItem.end(); ++place) {
        const int order = strcasecmp(place->m_strDisplayName.c_str(), item.m_strDisplayName.c_str());
        if (order == 0) return Refuse(CONTACT_ERROR_CONTACT_EXISTED);
        if (order > 0) break;
    }
    ItemList::iterator inserted;
    {
        ListLock lock = LockList();
        // The counters change under the same lock as the list, so a reader holding the lock does
        // not see one without the other.
        inserted = m_listItem.insert(place, item);
        if (item.m_bFavorate) ++m_nFavorateCount;
        if (item.m_nGroupId == CONTACT_GROUP_BLACKLIST) ++m_nBlackCount;
    }
    // Sent whatever `save` says, so contacts inserted without saving give their names to the call
    // history too.
    TellCallHistory(item.m_strOfficeNumber, item.m_strMobileNumber, item.m_strOtherNumber, item.m_strDisplayName);
    if (save) MySetContactDirty(true);
    // Uses the address of the stored element; `item` is the caller's copy, and its address would
    // match no entry.
    return MyPositionInGroup(&*inserted);
}

// A contact with an unknown group is kept, under the group of all contacts, instead of being
// dropped. The caller's record is not altered, as the change is made on a copy.
int CContactGeneralModel::MyInsertContact(const ItemData& item, bool save) {
    if (MyIsGroupIdKnown(item.m_nGroupId)) return MyInsertContactNoCheckGroup(item, save);
    ItemData moved = item;
    moved.m_nGroupId = CONTACT_GROUP_ALL;
    return MyInsertContactNoCheckGroup(moved, save);
}

int CContactGeneralModel::AddContact(const ContactGeneralItemData& data) {
    if (m_bReloading) return Refuse(CONTACT_ERROR_SYNCING);
    const int id = MyGName2Id(data.m_strGroupName);
    if (id < 0) return Refuse(CONTACT_ERROR_GROUP_NOT_EXISTED);
    return AddContactById(id, data);
}

// The group name in the data is ignored; the blacklist's id decides.
int CContactGeneralModel::AddBlackContact(const ContactGeneralItemData& data) {
    return AddContactById(CONTACT_GROUP_BLACKLIST, data);
}

int CContactGeneralModel::AddContactById(int id, const ContactGeneralItemData& data) {
    if (m_bReloading) return Refuse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    if (!MyIsGroupIdKnown(id)) return Refuse(CONTACT_ERROR_INVALID_GROUP_ID);
    // MyInsertContactNoCheckGroup repeats these limit tests; done here, they spare a full list the
    // conversion and the key computation.
    if (id == CONTACT_GROUP_BLACKLIST) {
        if (m_nBlackCount >= m_nMaxBlackCount) return Refuse(CONTACT_ERROR_BLACKLIST_FULL);
    } else {
        DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: current contact count: %d\n", GetCurrentContactCount());
        if (GetCurrentContactCount() >= m_nMaxContactCount) return Refuse(CONTACT_ERROR_CONTACT_FULL);
    }
    ItemData item;
    // A new contact starts without the favourite mark.
    if (!MyCGID2ID(&item, id, &data, false)) return -1;
    item.m_strNameIndex = CommonUnits_ToKeyString(item.m_strDisplayName);
    return MyInsertContactNoCheckGroup(item, true);
}

// Gives the contact's position on its page, or -1. The contact, the group, the new name and the
// room are checked before the first change, so a refusal by these checks leaves the contact as it
// was.
int CContactGeneralModel::UpdateContactData(const std::string& name, const ContactGeneralItemData& data) {
    if (m_bReloading) return Refuse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    if (name.empty()) return Refuse(CONTACT_ERROR_ARGS);
    ItemData* item = MyFindItem(name);
    if (item == nullptr) return Refuse(CONTACT_ERROR_CONTACT_NOT_EXISTED);
    const int to = MyGName2Id(data.m_strGroupName);
    if (to < 0) return Refuse(CONTACT_ERROR_GROUP_NOT_EXISTED);
    const bool renamed = data.m_strDisplayName != name;
    if (renamed) {
        // The contact itself is left out of the comparison, so a change of case alone in its own
        // name is accepted.
        for (const ItemData& other : m_listItem)
            if (&other != item && strcasecmp(other.m_strDisplayName.c_str(), data.m_strDisplayName.c_str()) == 0)
                return Refuse(CONTACT_ERROR_CONTACT_EXISTED);
    }
    if (!MyFitsMove(item->m_nGroupId, to)) return -1;
    if (renamed) {
        // A new name may sort elsewhere, so the contact is erased and inserted again. The new
        // record is complete, including the favourite mark taken from the old one, before the
        // erase, because `item` dangles after it. The erase also makes the history forget the old
        // numbers, and the insert reports the new ones under the new name.
        ItemData entry;
        if (!MyCGID2ID(&entry, to, &data, item->m_bFavorate)) return -1;
        entry.m_strNameIndex = CommonUnits_ToKeyString(entry.m_strDisplayName);
        // Erasing needs an iterator, and MyFindItem gave a pointer; the search by address finds
        // the same entry again.
        const auto old = std::find_if(m_listItem.begin(), m_listItem.end(),
                                      [item](const ItemData& other) { return &other == item; });
        MyEraseContact(old);
        return MyInsertContactNoCheckGroup(entry, true);
    }
    bool changed = false;
    if (item->m_nGroupId != to) {
        MyMoveContact(*item, to);
        changed = true;
    }
    // The pointers to members let one loop handle three fields; this array and `given` must list
    // the numbers in the same order.
    std::string ItemData::*const numbers[] = {&ItemData::m_strOfficeNumber, &ItemData::m_strMobileNumber,
                                              &ItemData::m_strOtherNumber};
    const std::string* given[] = {&data.m_strOfficeNumber, &data.m_strMobileNumber, &data.m_strOtherNumber};
    for (size_t i = 0; i < 3; ++i) {
        std::string& number = item->*numbers[i];
        if (number == *given[i]) continue;
        TellCallHistory(number, "", "", "");
        number = *given[i];
        TellCallHistory(number, "", "", item->m_strDisplayName);
        changed = true;
    }
    // Writes a field just when it differs, so an update with identical data requests no save.
    const auto store = [&changed](auto& field, const auto& value) {
        if (field == value) return;
        field = value;
        changed = true;
    };
    store(item->m_strRing, data.m_strRing);
    store(item->m_strDefaultPhoto, data.m_strPhoto);
    store(item->m_nLine, data.m_nLine);
    store(item->m_nSelectedPhoto, data.m_nSelectedPhoto);
    if (changed) MySetContactDirty(true);
    return MyPositionInGroup(item);
}

// Returns the entry after the erased one, for callers that remove inside a loop. Counters and call
// history are handled first because the entry is gone after the erase. Marking the list dirty is
// left to the caller, so removing many contacts requests one save.
CContactGeneralModel::ItemList::iterator CContactGeneralModel::MyEraseContact(ItemList::iterator entry) {
    ListLock lock = LockList();
    if (entry->m_nGroupId == CONTACT_GROUP_BLACKLIST) --m_nBlackCount;
    if (entry->m_bFavorate) --m_nFavorateCount;
    TellCallHistory(entry->m_strOfficeNumber, entry->m_strMobileNumber, entry->m_strOtherNumber, "");
    return m_listItem.erase(entry);
}

// Checks no limit and requests no save; callers do both. The entry keeps its place because the
// list is ordered by name, not by group. From blacklist to blacklist the two counter steps cancel
// out.
void CContactGeneralModel::MyMoveContact(ItemData& item, int to) {
    ListLock lock = LockList();
    if (item.m_nGroupId == CONTACT_GROUP_BLACKLIST) --m_nBlackCount;
    if (to == CONTACT_GROUP_BLACKLIST) ++m_nBlackCount;
    item.m_nGroupId = to;
}

bool CContactGeneralModel::RemoveContact(const std::string& name) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    const auto entry = std::find_if(m_listItem.begin(), m_listItem.end(),
                                    [&name](const ItemData& item) { return item.m_strDisplayName == name; });
    if (entry == m_listItem.end()) return RefuseFalse(CONTACT_ERROR_CONTACT_NOT_EXISTED);
    MyEraseContact(entry);
    MySetContactDirty(true);
    return true;
}

bool CContactGeneralModel::RemoveContactList(const std::list<std::string>& names) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: remove from memory!\n");
    // A working copy that shrinks with each hit: the loop can stop as soon as the names are used
    // up, and later searches get shorter. Names without a contact just remain in it, and the call
    // still returns true.
    std::list<std::string> left = names;
    bool removed = false;
    for (ItemList::iterator entry = m_listItem.begin(); entry != m_listItem.end() && !left.empty();) {
        const auto name = std::find(left.begin(), left.end(), entry->m_strDisplayName);
        if (name == left.end()) {
            ++entry;
            continue;
        }
        left.erase(name);
        entry = MyEraseContact(entry);
        removed = true;
    }
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: save to XML begin!\n");
    if (removed) MySetContactDirty(true);
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: save to XML end!\n");
    return true;
}

bool CContactGeneralModel::RemoveAllContactsByClickAction(const std::string& action) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    const int id = ContactGroupIdByClickAction(action);
    bool removed = false;
    // An action that cannot be read gives -1, which ends the loop before its first step: nothing
    // is removed, and the answer is still true.
    for (ItemList::iterator entry = m_listItem.begin(); id >= 0 && entry != m_listItem.end();) {
        if (id != CONTACT_GROUP_ALL && entry->m_nGroupId != id) {
            ++entry;
            continue;
        }
        entry = MyEraseContact(entry);
        removed = true;
    }
    if (removed) MySetContactDirty(true);
    return true;
}

bool CContactGeneralModel::SetContactGroupId(const std::string& name, int id) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    ItemData* item = MyFindItem(name);
    if (item == nullptr) return RefuseFalse(CONTACT_ERROR_CONTACT_NOT_EXISTED);
    if (!MyIsGroupIdKnown(id)) return RefuseFalse(CONTACT_ERROR_GROUP_NOT_EXISTED);
    // Already there counts as success, tested before the limits so that a full blacklist does not
    // refuse a contact it already holds, and no save is requested.
    if (item->m_nGroupId == id) return true;
    if (!MyFitsMove(item->m_nGroupId, id)) return false;
    MyMoveContact(*item, id);
    MySetContactDirty(true);
    return true;
}

bool CContactGeneralModel::Local2Black(const std::string& name) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    const ItemData* item = MyFindContact(name);
    // A missing contact is let through on purpose, as SetContactGroupId then reports it as not
    // existing.
    if (item != nullptr && item->m_nGroupId == CONTACT_GROUP_BLACKLIST) return RefuseFalse(CONTACT_ERROR_NOT_LOCAL);
    return SetContactGroupId(name, CONTACT_GROUP_BLACKLIST);
}

bool CContactGeneralModel::Black2Local(const std::string& name) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    const ItemData* item = MyFindContact(name);
    // Here a missing contact gets the same error as one that is not blacklisted.
    if (item == nullptr || item->m_nGroupId != CONTACT_GROUP_BLACKLIST) return RefuseFalse(CONTACT_ERROR_NOT_BLACK);
    // The group a contact had before it was blacklisted is not stored, so it returns to the group
    // of all contacts.
    return SetContactGroupId(name, CONTACT_GROUP_ALL);
}

// 0 when the whole list fits, otherwise an error code as the result; the error id is set here just
// for a running reload, and MoveListToGroup sets it for the other codes.
int CContactGeneralModel::IsListCanMove(const std::list<std::string>& names, const std::string& groupName) const {
    if (m_bReloading) return Refuse(CONTACT_ERROR_SYNCING);
    const int to = MyGName2Id(groupName);
    if (to < 0) return CONTACT_ERROR_GROUP_NOT_EXISTED;
    const bool intoBlacklist = to == CONTACT_GROUP_BLACKLIST;
    // Room is measured on the side the contacts move to. With a blacklist limit of 30 and 28
    // entries the room is 2, so three local contacts are refused together.
    const int room = intoBlacklist ? m_nMaxBlackCount - m_nBlackCount : m_nMaxContactCount - GetCurrentContactCount();
    std::list<std::string> left = names;
    int needed = 0;
    for (const ItemData& item : m_listItem) {
        const auto name = std::find(left.begin(), left.end(), item.m_strDisplayName);
        if (name == left.end()) continue;
        left.erase(name);
        // Counts contacts that cross the blacklist's border, as the others take no new place.
        // Unknown names need no room.
        if ((item.m_nGroupId == CONTACT_GROUP_BLACKLIST) != intoBlacklist) ++needed;
    }
    if (needed > room) return intoBlacklist ? CONTACT_ERROR_BLACKLIST_FULL : CONTACT_ERROR_CONTACT_FULL;
    return 0;
}

int CContactGeneralModel::MoveListToGroup(const std::list<std::string>& names, const std::string& groupName) {
    if (m_bReloading) return Refuse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    // The whole list is tested before the first move, so a list that does not fit moves nobody,
    // and the loop below need not test the limit for each contact.
    const int fits = IsListCanMove(names, groupName);
    if (fits != 0) return Refuse(fits, fits);
    const int to = MyGName2Id(groupName);
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: change contact group from memory!\n");
    std::list<std::string> left = names;
    bool changed = false;
    for (ItemData& item : m_listItem) {
        const auto name = std::find(left.begin(), left.end(), item.m_strDisplayName);
        if (name == left.end()) continue;
        left.erase(name);
        if (item.m_nGroupId == to) continue;
        MyMoveContact(item, to);
        changed = true;
    }
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: save XML begin!\n");
    if (changed) MySetContactDirty(true);
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: save XML end!\n");
    return 0;
}

// Moves without looking at the limits; its callers here empty a removable group into the group of
// all contacts, which does not touch the blacklist.
bool CContactGeneralModel::MyUpdateAllContactGroupId(int from, int to) {
    if (from == to) return true;
    bool changed = false;
    for (ItemData& item : m_listItem) {
        if (item.m_nGroupId != from) continue;
        MyMoveContact(item, to);
        changed = true;
    }
    if (changed) MySetContactDirty(true);
    return true;
}

bool CContactGeneralModel::ToFavorateList(const std::list<std::string>& names) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: change contact favorate from memory!\n");
    bool changed = false;
    for (ItemData& item : m_listItem) {
        // Contacts already marked are skipped, so the counter rises once per contact even when a
        // name is given twice. Names without a contact are ignored.
        if (item.m_bFavorate || !Listed(names, item.m_strDisplayName)) continue;
        item.m_bFavorate = true;
        ++m_nFavorateCount;
        changed = true;
    }
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: save XML begin!\n");
    if (changed) MySetContactDirty(true);
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: save XML end!\n");
    return true;
}

bool CContactGeneralModel::RemoveFavorateList(const std::list<std::string>& names) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: remove favorate list from memory!\n");
    bool changed = false;
    for (ItemData& item : m_listItem) {
        if (!item.m_bFavorate || !Listed(names, item.m_strDisplayName)) continue;
        item.m_bFavorate = false;
        --m_nFavorateCount;
        changed = true;
    }
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: save XML begin!\n");
    if (changed) MySetContactDirty(true);
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: save XML end!\n");
    return true;
}

bool CContactGeneralModel::RemoveAllFavorates() {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    ListLock lock = LockList();
    bool changed = false;
    // The exchange clears the mark and yields its old value, so `changed` becomes true when at
    // least one contact was marked. The |= does not short-circuit, so the loop clears the marks
    // after the first hit too.
    for (ItemData& item : m_listItem) changed |= std::exchange(item.m_bFavorate, false);
    m_nFavorateCount = 0;
    if (changed) MySetContactDirty(true);
    return true;
}

bool CContactGeneralModel::GetContactData(ContactGeneralItemData* out, const std::string& name) const {
    const ItemData* item = MyFindContact(name);
    return out != nullptr && item != nullptr && MyID2CGID(out, *item);
}

int CContactGeneralModel::GetContactGroupId(const std::string& name) const {
    const ItemData* item = MyFindContact(name);
    return item ? item->m_nGroupId : -1;
}

// Exact, case included, and an empty name finds nothing. The pointer leads into the list and
// dangles once that contact is erased.
const ItemData* CContactGeneralModel::MyFindContact(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (const ItemData& item : m_listItem)
        if (item.m_strDisplayName == name) return &item;
    return nullptr;
}

ItemData* CContactGeneralModel::MyFindItem(const std::string& name) { return const_cast<ItemData*>(MyFindContact(name)); }

// ---- Look-ups by number

const ItemData* CContactGeneralModel::MyFindContactByNumber(const char* number, const char*) const {
    if (number == nullptr || *number == '\0') return nullptr;
    const std::string wanted = number;
    for (const ItemData& item : m_listItem)
        if (HasNumber(item, wanted)) return &item;
    return nullptr;
}

std::string CContactGeneralModel::GetContactNameByPhoneNumber(const char* number) const {
    const ItemData* item = MyFindContactByNumber(number, nullptr);
    return item ? item->m_strDisplayName : std::string();
}

bool CContactGeneralModel::IsBlackContactNumber(const char* number) const {
    // An empty number is never blacklisted: empty number fields do not match it.
    if (number == nullptr || *number == '\0') return false;
    const std::string wanted = number;
    // Walks the blacklisted contacts itself instead of using MyFindContactByNumber: a number
    // shared with a local contact that sorts earlier would otherwise be found there and count as
    // not blacklisted.
    for (const ItemData& item : m_listItem)
        if (item.m_nGroupId == CONTACT_GROUP_BLACKLIST && HasNumber(item, wanted)) return true;
    return false;
}

std::string CContactGeneralModel::GetContactRingByNumber(const char* number, const char*) const {
    std::string ring;
    if (const ItemData* item = MyFindContactByNumber(number, nullptr)) {
        DIRECTORY_LOG(LOGSINK_NORMAL, "pItemData->m_strRing = %s\n", item->m_strRing.c_str());
        // The contact's own ring goes first, provided its file exists; an empty or vanished one
        // falls back to the group's ring, which is passed on without a file test. An unknown
        // number gives an empty string.
        if (!item->m_strRing.empty() && ORV_MiscHelper::pathFileExist(item->m_strRing.c_str())) {
            ring = item->m_strRing;
            DIRECTORY_LOG(LOGSINK_NORMAL, "The ring path in contact is: %s\n", ring.c_str());
        } else if (const GroupData* group = MyFindGroupById(item->m_nGroupId)) {
            ring = group->m_strRing;
            DIRECTORY_LOG(LOGSINK_NORMAL, "The ring path in group is: %s\n", ring.c_str());
        }
    }
    DIRECTORY_LOG(LOGSINK_NORMAL, "After locate ring, the path is: %s\n", ring.c_str());
    return ring;
}

std::string CContactGeneralModel::GetContactImageByNumber(const char* number, const char*) const {
    const ItemData* item = MyFindContactByNumber(number, nullptr);
    return item ? item->m_strDefaultPhoto : std::string();
}

bool CContactGeneralModel::GetContactDataByNumber(ContactGeneralItemData* out, const char* number) const {
    const ItemData* item = MyFindContactByNumber(number, nullptr);
    return out != nullptr && item != nullptr && MyID2CGID(out, *item);
}

std::string CContactGeneralModel::GetGroupRingByContact(const std::string& name) const {
    const ItemData* item = MyFindContact(name);
    return item ? MyGId2Name(item->m_nGroupId) : std::string();
}

int CContactGeneralModel::CallOut(const std::string& number, const std::string& name, int account) {
    return CallOutNumber(number, name, account) ? 1 : 0;
}

// ---- Conversions

bool CContactGeneralModel::MyID2CGID(ContactGeneralItemData* out, const ItemData& item) const {
    // The group name is found before anything is written, so a contact whose group is unknown
    // fails with the target untouched.
    const std::string group = MyGId2Name(item.m_nGroupId);
    if (out == nullptr || group.empty()) return false;
    out->m_strDisplayName = item.m_strDisplayName;
    out->m_strGroupName = group;
    out->m_strOfficeNumber = item.m_strOfficeNumber;
    out->m_strMobileNumber = item.m_strMobileNumber;
    out->m_strOtherNumber = item.m_strOtherNumber;
    // Files may disappear after they were chosen: a lost ring is shown as empty, a lost photo as
    // the default image. The stored record keeps its path.
    out->m_strRing = CommonUnits_IsRingExist(item.m_strRing) ? item.m_strRing : std::string();
    out->m_strPhoto = CommonUnits_IsContactImageExist(item.m_strDefaultPhoto) ? item.m_strDefaultPhoto
                                                                               : CommonUnits_GetDefaultContactImage();
    out->m_nLine = item.m_nLine;
    out->m_nSelectedPhoto = item.m_nSelectedPhoto;
    return true;
}

bool CContactGeneralModel::MyCGID2ID(ItemData* out, int groupId, const ContactGeneralItemData* data,
                                     bool favourite) const {
    // -1 is what MyGName2Id gives for an unknown name, so a failed look-up passed on is refused
    // here.
    if (out == nullptr || data == nullptr || groupId == -1) return RefuseFalse(CONTACT_ERROR_ARGS);
    out->m_strDisplayName = data->m_strDisplayName;
    out->m_strOfficeNumber = data->m_strOfficeNumber;
    out->m_strMobileNumber = data->m_strMobileNumber;
    out->m_strOtherNumber = data->m_strOtherNumber;
    out->m_strRing = data->m_strRing;
    out->m_strDefaultPhoto = data->m_strPhoto;
    out->m_nLine = data->m_nLine;
    out->m_nSelectedPhoto = data->m_nSelectedPhoto;
    // Group and mark come from the parameters, as the caller's record has no id and no mark. The
    // name index is not set here; callers compute it after this call.
    out->m_nGroupId = groupId;
    out->m_bFavorate = favourite;
    return true;
}

bool CContactGeneralModel::MyGD2CGD(ContactGroupData* out, const GroupData& group) const {
    if (out == nullptr) return false;
    out->m_strDisplayName = group.m_strDisplayName;
    out->m_strRing = CommonUnits_IsRingExist(group.m_strRing) ? group.m_strRing : std::string();
    return true;
}

bool CContactGeneralModel::MyCGD2GD(GroupData* out, int id, const ContactGroupData* data) const {
    if (out == nullptr || data == nullptr) return RefuseFalse(CONTACT_ERROR_ARGS);
    if (id < 0) return RefuseFalse(CONTACT_ERROR_INVALID_GROUP_ID);
    out->m_nId = id;
    out->m_strDisplayName = data->m_strDisplayName;
    out->m_strRing = data->m_strRing;
    // The caller's record has no read-only mark, so it is derived from the id; a renamed group
    // thereby does not lose or gain protection through its name.
    out->m_isReadOnly = MyIsGroupReadOnly(id);
    return true;
}

}  // namespace NS_DIRECTORY
