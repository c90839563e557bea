// The local phone book's model: pages of contacts, favourites and groups, and the searches.
#include "CommonUnitsInterface.h"
#include "ContactGeneralModel.h"
#include "ContactGeneralSearchHelper.h"
#include "DirectoryInterface.h"
#include "DirectoryLog.h"
#include "LocalContactSearchAction.h"
#include "TaskActionInterface.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {
namespace {

using ItemData = CContactGeneralModel::ItemData;
using GroupData = CContactGeneralModel::GroupData;

bool InPage(const ItemData& item, int groupId) {
    // Group "all" is a view and not a stored membership: it takes in contacts of every group
    // except the blacklist, which shows up only when asked for by its own id.
    return groupId == CONTACT_GROUP_ALL ? item.m_nGroupId != CONTACT_GROUP_BLACKLIST : item.m_nGroupId == groupId;
}

bool RefuseFalse(int error) {
    CommonUnits_SetErrorId(error);
    return false;
}

// The window asked for over `size` entries.
template <class Page>
bool Window(const Page* list, size_t size, int* from, int* to) {
    // The window is taken over the size the caller passes, which may be larger than the number of
    // entries that pass the caller's filter. The loops therefore compare filtered positions with
    // it and simply find fewer entries.
    return CommonAPI_GetFromAndToIndex(from, to, list->m_nIndexFrom, list->m_nCountToGet, static_cast<int>(size));
}

// An asynchronous read reporting to the callback. The job may still be running an earlier search
// on the worker, which reads its mode: the mode is written only when it is not yet the one wanted.
void PrepareSearch(CLocalContactSearchAction* job, NS_TA::CTaskActionCallbackBase* callback) {
    if (job->IsSync()) job->SetSync(false);
    if (!job->IsRead()) job->SetRead(true);
    job->SetCallback(callback);
}

}  // namespace

// Fills one page and counts the whole group in a single pass. With 10 contacts, 4 of them in the
// group, and a window from 2 to 5, positions 2 and 3 are copied and the total is 4. An unknown
// group is refused before the page is touched.
bool CContactGeneralModel::GetContactListById(ContactGeneralItemListData* list, int id) const {
    if (list == nullptr || id < 0 || !MyIsGroupIdKnown(id)) return false;
    int from = 0;
    int to = 0;
    if (!Window(list, m_listItem.size(), &from, &to)) return false;
    const std::string icon = Directory_GetDefaultIcon(DIRECTORY_ICON_CONTACT);
    int position = 0;
    for (const ItemData& item : m_listItem) {
        if (!InPage(item, id)) continue;
        ContactGeneralItemData entry;
        if (position >= from && position < to && MyID2CGID(&entry, item)) {
            entry.m_strPhoto = icon;
            list->m_listData.push_back(entry);
        }
        // Counts each contact of the group, copied or not, so the loop must run to the end of the
        // list: the final position is the total. An entry that could not be converted still takes
        // up its position.
        ++position;
    }
    list->m_nTotalCount = position;
    return true;
}

bool CContactGeneralModel::GetContactList(ContactGeneralItemListData* list, const std::string& groupName) const {
    if (list == nullptr || groupName.empty()) return false;
    // A negative id means that no group has this name, and the page is then left as it was.
    const int id = MyGName2Id(groupName);
    return id >= 0 && GetContactListById(list, id);
}

bool CContactGeneralModel::GetContactListByClickAction(ContactGeneralItemListData* list,
                                                       const std::string& action) const {
    if (list == nullptr || action.empty()) return false;
    const int id = ContactGroupIdByClickAction(action);
    return id >= 0 && GetContactListById(list, id);
}

bool CContactGeneralModel::GetFavorateList(ContactGeneralItemListData* list) const {
    if (list == nullptr) return false;
    int from = 0;
    int to = 0;
    if (!Window(list, m_listItem.size(), &from, &to)) return false;
    int position = 0;
    // Stops as soon as the window is filled, so the loop cannot supply the total. That comes from
    // m_nFavorateCount, which must therefore be kept in step with every change to the list.
    for (auto item = m_listItem.begin(); item != m_listItem.end() && position < to; ++item) {
        if (!item->m_bFavorate) continue;
        ContactGeneralItemData entry;
        if (position >= from && MyID2CGID(&entry, *item)) list->m_listData.push_back(entry);
        ++position;
    }
    list->m_nTotalCount = m_nFavorateCount;
    return true;
}

bool CContactGeneralModel::GetGroupList(ContactGroupListData* list, bool withBlacklist) const {
    if (list == nullptr) return false;
    int from = 0;
    int to = 0;
    if (!Window(list, m_listGroup.size(), &from, &to)) return false;
    int position = 0;
    for (auto group = m_listGroup.begin(); group != m_listGroup.end() && position < to; ++group) {
        // Skipped before the position advances, so leaving out the blacklist opens no gap in the
        // page.
        if (!withBlacklist && group->m_nId == CONTACT_GROUP_BLACKLIST) continue;
        ContactGroupData entry;
        if (position >= from && MyGD2CGD(&entry, *group)) list->m_listData.push_back(entry);
        ++position;
    }
    // One is taken off for the hidden blacklist. This relies on that group being in the list,
    // which both ways of loading ensure by adding it when it is missing.
    list->m_nTotalCount = GetCurrentGroupCount() - (withBlacklist ? 0 : 1);
    return true;
}

bool CContactGeneralModel::GetGroupSimpleList(ContactGroupSimpleListData* list) const {
    if (list == nullptr) return false;
    int from = 0;
    int to = 0;
    if (!Window(list, m_listGroup.size(), &from, &to)) return false;
    int position = 0;
    // Positions count only the groups shown. With the blacklist second among four groups,
    // positions 0, 1 and 2 are the first, third and fourth group, and the total below is 3.
    for (auto group = m_listGroup.begin(); group != m_listGroup.end() && position < to; ++group) {
        if (group->m_nId == CONTACT_GROUP_BLACKLIST) continue;
        if (position >= from) list->m_listData.push_back(ContactGroupSimpleData{group->m_strDisplayName, group->m_nId});
        ++position;
    }
    list->m_nTotalCount = GetCurrentGroupCount() - 1;
    return true;
}

bool CContactGeneralModel::Search(ContactGeneralSearchItemListData* list, const std::string& action,
                                  const std::string& key) {
    // Refused while a reload runs, because the lists are about to be replaced. The error id lets
    // the caller tell this from an unknown action, which also gives false.
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    const int id = ContactGroupIdByClickAction(action);
    // The helper works on the calling thread, so the page is filled on return. The last argument
    // is the only difference from SearchWithMutlNumber: it widens the page window to three entries
    // per match.
    return id >= 0 && m_pSearchHelper && m_pSearchHelper->Search(list, id, key, false);
}

bool CContactGeneralModel::SearchWithMutlNumber(ContactGeneralSearchItemListData* list, const std::string& action,
                                                const std::string& key) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    const int id = ContactGroupIdByClickAction(action);
    return id >= 0 && m_pSearchHelper && m_pSearchHelper->Search(list, id, key, true);
}

bool CContactGeneralModel::SearchAsync(const std::string& action, const std::string& key, int begin, int count,
                                       NS_TA::CTaskActionCallbackBase* callback) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    const int id = ContactGroupIdByClickAction(action);
    // Checked before the job is touched, so a refused call leaves the settings of the previous
    // search as they were.
    if (id < 0 || m_pSearchAction == nullptr) return false;
    DIRECTORY_LOG(LOGSINK_NORMAL, "Local contact: search group id %d\n", id);
    // The same job object serves every asynchronous search, so each setting is given anew here:
    // one left out would carry over from the search before. The result tells only whether the job
    // was accepted; matches are reported to the callback.
    PrepareSearch(m_pSearchAction, callback);
    m_pSearchAction->SetSearchString(key);
    m_pSearchAction->SetShowMutlNumber(false);
    m_pSearchAction->SetSearchGroupId(id);
    m_pSearchAction->SetSearchBeginIndex(begin);
    m_pSearchAction->SetSearchCount(count);
    return TaskAction_ExecAction(m_pSearchAction);
}

bool CContactGeneralModel::SearchWithMutlNumberAsync(ContactGeneralSearchItemListData* list,
                                                     const std::string& groupName, const std::string& key,
                                                     NS_TA::CTaskActionCallbackBase* callback) {
    if (m_bReloading) return RefuseFalse(CONTACT_ERROR_SYNCING);
    const int id = MyGName2Id(groupName);
    if (list == nullptr || id < 0 || m_pSearchAction == nullptr) return false;
    PrepareSearch(m_pSearchAction, callback);
    m_pSearchAction->SetSearchString(key);
    m_pSearchAction->SetShowMutlNumber(true);
    m_pSearchAction->SetSearchGroupId(id);
    // The list supplies only the window here. Nothing is written to it, and the matches go to the
    // callback. Unlike SearchAsync, the group is given by its name and not by a click action.
    m_pSearchAction->SetSearchBeginIndex(list->m_nIndexFrom);
    m_pSearchAction->SetSearchCount(list->m_nCountToGet);
    return TaskAction_ExecAction(m_pSearchAction);
}

}  // namespace NS_DIRECTORY
