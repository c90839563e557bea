// The local phone book's background load and save job.
#include "ContactLocalSaveAction.h"

#include <exception>
#include <set>

#include "ContactFiles.h"
#include "DirectoryLog.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {
namespace {

// Both names after the same conversion, so that the order does not depend on letter case.
template <class Record>
bool ByConvertedName(const Record& a, const Record& b) {
    // Names that are equal after the conversion compare as neither less than the other, and
    // std::list::sort is stable, so such records keep the order they had in the file.
    return CommonAPI_StringConvert(a.m_strDisplayName, 1) < CommonAPI_StringConvert(b.m_strDisplayName, 1);
}

// The group list holds at most the limit of groups less the two fixed ones.
constexpr size_t kMaxGroupsBesideOne = 49;

}  // namespace

bool CContactLocalSaveAction::Exec() { return IsRead() ? Load() : Save(); }

void CContactLocalSaveAction::SetGroupFilePath(const std::string& path) {
    if (path != m_strGroupFilePath) m_strGroupFilePath = path;
}

void CContactLocalSaveAction::SetItemFilePath(const std::string& path) {
    if (path != m_strItemFilePath) m_strItemFilePath = path;
}

// Each result goes into its own variable before they are combined, so the items are still read
// when the groups fail. A part that was not requested returns false, so a job for one part returns
// false here even though that part's list is filled.
bool CContactLocalSaveAction::Load() {
    const bool groups = LoadGroup();
    const bool items = LoadItem();
    if (groups && items) SetTaskActionErrorType(NS_TA::TA_SUCCESS);
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactLocalSaveAction::Load isGroupSucc[%d] isItemSucc[%d]\n", groups ? 1 : 0,
                  items ? 1 : 0);
    return groups && items;
}

bool CContactLocalSaveAction::LoadGroup() {
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactLocalSaveAction::LoadGroup begin\n");
    // Cleared before the request is tested, so a part that is not requested ends with an empty
    // list rather than one left from an earlier run or from SetGroupList().
    m_listGroup.clear();
    if (!m_bGroupDirty) return false;
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactLocalSaveAction::LoadGroup GroupFile[%s]\n", m_strGroupFilePath.c_str());
    try {
        pugi::xml_document document;
        pugi::xml_node root;
        // Any outcome other than a parsed document with its root is reported as an empty file; the
        // open error is kept for exceptions.
        if (ContactFiles::LoadDocument(document, m_strGroupFilePath, ContactFiles::kGroupRoot, root) !=
            ContactFiles::Loaded::Document) {
            SetTaskActionErrorType(NS_TA::TA_FILE_EMPTY);
            return false;
        }
        std::set<std::string> taken;
        GroupData all;
        GroupData blacklist;
        bool readAll = false;
        bool readBlacklist = false;
        for (pugi::xml_node element = root.child("group"); element; element = element.next_sibling("group")) {
            GroupData group = ContactFiles::ReadGroup(element);
            // The first group with a name wins: of two groups "Sales" with ids 5 and 7, in that
            // order, only id 5 is kept. The comparison is exact, so "sales" counts as another
            // name. An empty name is skipped before it can enter the set.
            if (group.m_strDisplayName.empty() || !taken.insert(group.m_strDisplayName).second) continue;
            // The two fixed groups are recognised by id, not by name, and held aside so that the
            // sort below cannot move them. When several differently named elements carry the same
            // fixed id, the last one read is used.
            if (group.m_nId == CONTACT_GROUP_ALL) {
                all = group;
                readAll = true;
            } else if (group.m_nId == CONTACT_GROUP_BLACKLIST) {
                blacklist = group;
                readBlacklist = true;
            } else {
                m_listGroup.push_back(group);
            }
        }
        // Only the ordinary groups are in the list at this point. A file with "Beta", the all
        // group and "Alpha" ends as all, "Alpha", "Beta", blacklist.
        m_listGroup.sort(ByConvertedName<GroupData>);
        // A fixed group that the file lacks, or that was skipped for its name, is built here from
        // constants, so a successful load contains both.
        if (!readAll) all = GroupData{CONTACT_GROUP_ALL, CONTACT_GROUP_ALL_NAME, "", true};
        if (m_listGroup.size() > kMaxGroupsBesideOne) m_listGroup.pop_back();
        m_listGroup.push_front(all);
        if (!readBlacklist) blacklist = GroupData{CONTACT_GROUP_BLACKLIST, CONTACT_GROUP_BLACKLIST_NAME, "", true};
        if (m_listGroup.size() > kMaxGroupsBesideOne) m_listGroup.pop_back();
        // Appended after the sort and the trimming, which keeps the blacklist in the last
        // position, where Directory_IsBlacklistIndex() expects it.
        m_listGroup.push_back(blacklist);
    } catch (const std::exception&) {
        DIRECTORY_LOG(LOGSINK_WARNING, "CContactLocalSaveAction::LoadGroup Fail to load file[%s]\n",
                      m_strGroupFilePath.c_str());
        // The exception may come after some groups were already added; clearing keeps a failed
        // load from handing out half a list.
        m_listGroup.clear();
        SetTaskActionErrorType(NS_TA::TA_FILE_OPEN_FAILED);
        return false;
    }
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactLocalSaveAction::LoadGroup end\n");
    return true;
}

// Works like LoadGroup() with the contact file, but there are no fixed entries to add and no limit
// on the number of contacts.
bool CContactLocalSaveAction::LoadItem() {
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactLocalSaveAction::LoadItem begin\n");
    m_listItem.clear();
    if (!m_bItemDirty) return false;
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactLocalSaveAction::LoadItem File[%s]\n", m_strItemFilePath.c_str());
    try {
        pugi::xml_document document;
        pugi::xml_node root;
        if (ContactFiles::LoadDocument(document, m_strItemFilePath, ContactFiles::kContactRoot, root) !=
            ContactFiles::Loaded::Document) {
            SetTaskActionErrorType(NS_TA::TA_FILE_EMPTY);
            return false;
        }
        std::set<std::string> taken;
        for (pugi::xml_node element = root.child("contact"); element; element = element.next_sibling("contact")) {
            ItemData item = ContactFiles::ReadContact(element);
            if (item.m_strDisplayName.empty() || !taken.insert(item.m_strDisplayName).second) continue;
            // The name was copied into the set by insert(), so moving the record away leaves the
            // duplicate check intact.
            m_listItem.push_back(std::move(item));
        }
        m_listItem.sort(ByConvertedName<ItemData>);
    } catch (const std::exception&) {
        DIRECTORY_LOG(LOGSINK_WARNING, "CContactLocalSaveAction::LoadItem Fail to load file[%s]\n",
                      m_strItemFilePath.c_str());
        m_listItem.clear();
        SetTaskActionErrorType(NS_TA::TA_FILE_OPEN_FAILED);
        return false;
    }
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactLocalSaveAction::LoadItem end\n");
    return true;
}

// Both parts are attempted even when the first fails, and the success kind is set only when both
// returned true.
bool CContactLocalSaveAction::Save() {
    const bool groups = SaveGroup();
    const bool items = SaveItem();
    if (groups && items) SetTaskActionErrorType(NS_TA::TA_SUCCESS);
    return groups && items;
}

// Writes the list in its present order, without sorting or removing duplicates. An unrequested
// part returns false before its file is touched and sets no error kind.
bool CContactLocalSaveAction::SaveGroup() {
    if (!m_bGroupDirty) return false;
    pugi::xml_document document;
    pugi::xml_node root = ContactFiles::NewDocument(document, ContactFiles::kGroupRoot);
    if (!root) {
        SetTaskActionErrorType(NS_TA::TA_MEMORY_ERROR);
        return false;
    }
    for (const GroupData& group : m_listGroup) ContactFiles::AppendGroup(root, group);
    // Success sets no error kind here, because only Save() knows whether the other part succeeded
    // too.
    if (ContactFiles::SaveDocument(document, m_strGroupFilePath)) return true;
    SetTaskActionErrorType(NS_TA::TA_FILE_OPEN_FAILED);
    return false;
}

bool CContactLocalSaveAction::SaveItem() {
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactLocalSaveAction::SaveItem()\n");
    if (!m_bItemDirty) return false;
    pugi::xml_document document;
    pugi::xml_node root = ContactFiles::NewDocument(document, ContactFiles::kContactRoot);
    if (!root) {
        SetTaskActionErrorType(NS_TA::TA_MEMORY_ERROR);
        return false;
    }
    for (const ItemData& item : m_listItem) ContactFiles::AppendContact(root, item);
    if (ContactFiles::SaveDocument(document, m_strItemFilePath)) return true;
    SetTaskActionErrorType(NS_TA::TA_FILE_OPEN_FAILED);
    return false;
}

}  // namespace NS_DIRECTORY

NS_DIRECTORY::CContactLocalSaveAction* Directory_CreateLocalSaveAction() {
    return NS_TA::CreateObject<NS_DIRECTORY::CContactLocalSaveAction>();
}

void Directory_DestroyLocalSaveAction(NS_DIRECTORY::CContactLocalSaveAction* job) {
    // The job is reference-counted, so the caller gives back its reference instead of deleting an
    // object that another holder may still use.
    if (job != nullptr) job->Release();
}
