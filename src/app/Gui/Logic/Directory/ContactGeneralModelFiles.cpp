// The local phone book's model: writing its files at once, reading them on the main thread, the
// reload in the background, the export and the update mark.
#include <algorithm>

#include "CallLogInterface.h"
#include "ContactFiles.h"
#include "ContactGeneralModel.h"
#include "ContactGeneralSearchHelper.h"
#include "ContactLocalSaveAction.h"
#include "DirectoryLog.h"
#include "LocalContactSearchAction.h"
#include "TaskActionInterface.h"
#include "orv_file.h"
#include "orvmsghandler.h"

namespace NS_DIRECTORY {
namespace {

using ItemData = CContactGeneralModel::ItemData;
using GroupData = CContactGeneralModel::GroupData;

void Notify(MSGID id, LPARAM lParam) { OrvMsgHandler_NotifyApp(false, id, 0, lParam); }

// Runs a step of the callback between its two traces.
template <class Step>
void Traced(const char* name, Step step) {
    // A begin trace with no matching end in the log points to the step that did not return. The
    // step runs on the calling thread and under any lock the caller already holds.
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::OnTaskActionCallback %s begin\n", name);
    step();
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::OnTaskActionCallback %s end\n", name);
}

}  // namespace

// ---- Writing

bool CContactGeneralModel::MyWriteContactFile() const {
    // The file is built whole from the list in memory, never patched, so a contact missing from
    // m_listItem is missing from the file after the next write. The result says only whether the
    // save went through; flag, mark and timer are left to MyFinishWrite.
    pugi::xml_document document;
    pugi::xml_node root = ContactFiles::NewDocument(document, ContactFiles::kContactRoot);
    for (const ItemData& item : m_listItem) ContactFiles::AppendContact(root, item);
    return ContactFiles::SaveDocument(document, ContactFiles::kContactFile);
}

bool CContactGeneralModel::MyWriteGroupFile() const {
    pugi::xml_document document;
    pugi::xml_node root = ContactFiles::NewDocument(document, ContactFiles::kGroupRoot);
    for (const GroupData& group : m_listGroup) ContactFiles::AppendGroup(root, group);
    return ContactFiles::SaveDocument(document, ContactFiles::kGroupFile);
}

// Settles flag, mark and timer after either writer. `dirty` is the caller's own flag, taken by
// reference so that it can be cleared here, while `otherDirty` is only looked at. Both files share
// one timer: if the contacts are written while a group write is still owed, the contact flag drops
// but the timer keeps running for the groups.
bool CContactGeneralModel::MyFinishWrite(bool written, bool& dirty, bool otherDirty, int markBit,
                                         const char* writer) {
    if (!written) {
        DIRECTORY_LOG(LOGSINK_WARNING, "CContactGeneralModel::%s failed, retried in %d ms\n", writer,
                      CONTACT_SAVE_RETRY_MS);
        // The dirty flag stays up on this path. Without it the timer's call would stop at the "not
        // dirty" test and the change would never reach the disk.
        timerSetThreadTimer(CONTACT_SAVE_TIMER_ID, CONTACT_SAVE_RETRY_MS);
        return false;
    }
    dirty = false;
    // The mark is set only after a successful write, so it does not announce a file that still
    // holds the old content.
    SetContactUpdateMark(markBit);
    if (!otherDirty) timerKillThreadTimer(CONTACT_SAVE_TIMER_ID);
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::%s end\n", writer);
    return true;
}

bool CContactGeneralModel::SaveContactToXml() {
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::SaveContactToXml begin\n");
    if (!m_bContactDirty) {
        DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::SaveContactToXml end not dirty\n");
        return true;
    }
    // The write runs first, as an argument, and its result decides what happens to the flag.
    // Contacts use mark bit 1 and groups bit 2, so the two can be told apart when both have
    // changed.
    return MyFinishWrite(MyWriteContactFile(), m_bContactDirty, m_bGroupDirty, 1, "SaveContactToXml");
}

bool CContactGeneralModel::SaveGroupToXml() {
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::SaveGroupToXml begin\n");
    if (!m_bGroupDirty) {
        DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::SaveGroupToXml end not dirty\n");
        return true;
    }
    return MyFinishWrite(MyWriteGroupFile(), m_bGroupDirty, m_bContactDirty, 2, "SaveGroupToXml");
}

// A change is written and announced before the operation returns. The flag stays up only while a
// write is owed (it failed and the timer retries), and every further change tries again.
void CContactGeneralModel::MySetContactDirty(bool dirty) {
    // Passing false only drops the flag: nothing is written or announced, and a retry that comes
    // later finds nothing to do.
    if (!dirty) {
        m_bContactDirty = false;
        return;
    }
    // The keys go before the notice is sent. A listener may search at once, and the remembered
    // matches could point at a record that this change removed.
    MyResetSearchKeys();
    m_bContactDirty = true;
    // The result can be ignored because a failed write has already armed the timer. The notice
    // follows either way, since the list in memory has changed even if the file has not.
    SaveContactToXml();
    Notify(DIRECTORY_LOCAL_CHANGED, 0);
}

// Works like MySetContactDirty but leaves the search keys alone: the remembered matches point at
// contacts, and a change of groups moves or frees none of those.
void CContactGeneralModel::MySetGroupDirty(bool dirty) {
    if (!dirty) {
        m_bGroupDirty = false;
        return;
    }
    m_bGroupDirty = true;
    SaveGroupToXml();
    Notify(DIRECTORY_LOCAL_CHANGED, 0);
}

// One timer id serves both files, so this handler and OnTimeoutSaveGroup each answer to it and
// each looks at its own flag. The result is also true when no contact write is owed.
bool CContactGeneralModel::OnTimeoutSaveContact(unsigned timerId) {
    return timerId == CONTACT_SAVE_TIMER_ID && SaveContactToXml();
}

bool CContactGeneralModel::OnTimeoutSaveGroup(unsigned timerId) {
    return timerId == CONTACT_SAVE_TIMER_ID && SaveGroupToXml();
}

void CContactGeneralModel::SetContactUpdateMark(int bits) { ContactFiles::OrUpdateMark(bits); }

// Writes groups and contacts into one file for use elsewhere. Group ids are left out and each
// contact names its group instead, so the file does not depend on the ids given out here. Flags
// and update mark stay as they are, because the phone book's own files are not touched.
bool CContactGeneralModel::ExportContactAndGroup(std::string path) {
    if (path.empty()) path = std::string(ContactFiles::kDataFolder) + ContactFiles::kExportFileName;
    pugi::xml_document document;
    pugi::xml_node groups = ContactFiles::NewDocument(document, ContactFiles::kGroupRoot);
    for (const GroupData& group : m_listGroup) {
        pugi::xml_node element = groups.append_child("group");
        element.append_attribute("display_name").set_value(group.m_strDisplayName.c_str());
        element.append_attribute("ring").set_value(group.m_strRing.c_str());
    }
    pugi::xml_node contacts = document.append_child(ContactFiles::kContactRoot);
    for (const ItemData& item : m_listItem) {
        pugi::xml_node element = contacts.append_child("contact");
        element.append_attribute("display_name").set_value(item.m_strDisplayName.c_str());
        element.append_attribute("office_number").set_value(item.m_strOfficeNumber.c_str());
        element.append_attribute("mobile_number").set_value(item.m_strMobileNumber.c_str());
        element.append_attribute("other_number").set_value(item.m_strOtherNumber.c_str());
        element.append_attribute("line").set_value(std::to_string(item.m_nLine).c_str());
        element.append_attribute("ring").set_value(item.m_strRing.c_str());
        element.append_attribute("group_id_name").set_value(MyGId2Name(item.m_nGroupId).c_str());
        element.append_attribute("default_photo").set_value(item.m_strDefaultPhoto.c_str());
        element.append_attribute("is_favorate").set_value(item.m_bFavorate ? "1" : "0");
    }
    return ContactFiles::SaveDocument(document, path);
}

bool CContactGeneralModel::CreateContactGroupList(const std::string& path) {
    return ContactFiles::WriteDefaultGroupFile(path);
}

// ---- Reading on the main thread

bool CContactGeneralModel::MyLoadContactFromXmlFile(const std::string& name) {
    // Contacts are added to whatever the list already holds, so a caller that wants only the
    // file's content must clear the list first, as ReloadContactXml does.
    const std::string path = ContactFiles::kDataFolder + name;
    pugi::xml_document document;
    pugi::xml_node root;
    const ContactFiles::Loaded loaded = ContactFiles::LoadDocument(document, path, ContactFiles::kContactRoot, root);
    // A file that does not hold the contacts is kept aside, so the next write does not replace it.
    if (loaded == ContactFiles::Loaded::OtherContent) ContactFiles::KeepAsBad(path);
    if (loaded != ContactFiles::Loaded::Document) return false;
    // One refused contact does not stop the reading: the rest are still taken, and the false
    // result reports that the list is not complete.
    bool taken = true;
    for (pugi::xml_node element = root.child("contact"); element; element = element.next_sibling("contact"))
        if (MyInsertContact(ContactFiles::ReadContact(element), false) < 0) taken = false;
    return taken;
}

bool CContactGeneralModel::MyLoadGroupFromXmlFile(const std::string& name) {
    const std::string path = ContactFiles::kDataFolder + name;
    // A missing file is created with the default groups before reading, so a first start takes the
    // same path as any later one.
    if (!ORV_MiscHelper::pathFileExist(path.c_str())) CreateContactGroupList(path);
    pugi::xml_document document;
    pugi::xml_node root;
    ContactFiles::Loaded loaded = ContactFiles::LoadDocument(document, path, ContactFiles::kGroupRoot, root);
    // A file that does not hold the groups is kept aside and replaced by the default groups.
    const bool unusable = loaded == ContactFiles::Loaded::OtherContent;
    // The order of the conditions matters: the default file is written only once the unusable one
    // has been put aside, otherwise it would overwrite what is to be kept.
    if (unusable && ContactFiles::KeepAsBad(path) && CreateContactGroupList(path))
        loaded = ContactFiles::LoadDocument(document, path, ContactFiles::kGroupRoot, root);
    if (loaded != ContactFiles::Loaded::Document) return false;
    ListLock lock = LockList();
    int highest = -1;
    bool rewrite = false;
    bool taken = true;
    for (pugi::xml_node element = root.child("group"); element; element = element.next_sibling("group")) {
        GroupData group = ContactFiles::ReadGroup(element);
        // Counted before the insertion, so the id of a refused group also raises the maximum and
        // is not taken as free.
        highest = std::max(highest, group.m_nId);
        // The two built-in groups are known by id and have fixed names. A differing name in the
        // file is corrected in memory, and `rewrite` gathers all corrections into a single write
        // after the loop.
        if (group.m_nId == CONTACT_GROUP_ALL && group.m_strDisplayName != CONTACT_GROUP_ALL_NAME) {
            group.m_strDisplayName = CONTACT_GROUP_ALL_NAME;
            rewrite = true;
        } else if (group.m_nId == CONTACT_GROUP_BLACKLIST && group.m_strDisplayName != CONTACT_GROUP_BLACKLIST_NAME) {
            group.m_strDisplayName = CONTACT_GROUP_BLACKLIST_NAME;
            rewrite = true;
        }
        if (MyInsertGroup(group, false) < 0) taken = false;
    }
    if (!MyIsGroupIdKnown(CONTACT_GROUP_ALL)) {
        MyInsertGroup(GroupData{CONTACT_GROUP_ALL, CONTACT_GROUP_ALL_NAME, "", true}, false);
        rewrite = true;
    }
    if (!MyIsGroupIdKnown(CONTACT_GROUP_BLACKLIST)) {
        MyInsertGroup(GroupData{CONTACT_GROUP_BLACKLIST, CONTACT_GROUP_BLACKLIST_NAME, "", true}, false);
        rewrite = true;
    }
    // The generator starts from the highest id read, never below 1. Ids 0, 3 and 7 give 7; a file
    // without groups leaves `highest` at -1 and gives 1.
    if (m_pIdGenerator) m_pIdGenerator->SetBegin(std::max(highest, 1));
    if (rewrite) MySetGroupDirty(true);
    // Still false when the default groups replaced an unusable file, although the list is then
    // filled: the caller learns that the stored groups were not read.
    return taken && !unusable;
}

bool CContactGeneralModel::ReloadContactXml() {
    // The lock spans clearing and reading, so a search on another thread does not see the
    // half-filled list. The methods called below take it again, so it must be a lock that one
    // thread may hold more than once.
    ListLock lock = LockList();
    const bool cleared = MyClearContactList();
    const bool read = MyLoadContactFromXmlFile(ContactFiles::kContactFileName);
    MyResetSearchKeys();
    return cleared && read;
}

bool CContactGeneralModel::ReloadGroupXml() {
    ListLock lock = LockList();
    const bool cleared = MyClearGroupList();
    const bool read = MyLoadGroupFromXmlFile(ContactFiles::kGroupFileName);
    return cleared && read;
}

// Counters and remembered matches describe the list, so they are reset with it under the same
// lock. A counter left standing would be added to by the next load and give wrong totals.
bool CContactGeneralModel::MyClearContactList() {
    ListLock lock = LockList();
    m_listItem.clear();
    CallLog_ResetLogContactName();
    MyResetSearchKeys();
    m_nBlackCount = 0;
    m_nFavorateCount = 0;
    return m_listItem.empty();
}

void CContactGeneralModel::MyResetSearchKeys() {
    ListLock lock = LockList();
    if (m_pSearchHelper) m_pSearchHelper->ResetKey();
    if (m_pSearchAction != nullptr) m_pSearchAction->ResetKey();
}

bool CContactGeneralModel::MyClearGroupList() {
    ListLock lock = LockList();
    m_listGroup.clear();
    return m_listGroup.empty();
}

// ---- Reloading in the background

bool CContactGeneralModel::ReloadGroupAndItemByHttp() {
    // Both files are read by a job on the worker, and the lists stay as they are until
    // OnTaskActionCallback takes the job's result.
    CContactLocalSaveAction* job = Directory_CreateLocalSaveAction();
    if (job == nullptr) return false;
    job->SetSync(false);
    job->SetRead(true);
    job->SetCallback(this);
    job->SetGroupDirty(true);
    job->SetGroupFilePath(ContactFiles::kGroupFile);
    job->SetItemDirty(true);
    job->SetItemFilePath(ContactFiles::kContactFile);
    // A refused job brings no callback, so it is destroyed here. An accepted one belongs to the
    // outstanding list until its callback destroys it.
    if (!TaskAction_ExecAction(job)) {
        Directory_DestroyLocalSaveAction(job);
        return false;
    }
    // A reload asked for while one runs reads the files again; only the newest job's lists count.
    m_listReloadActions.push_back(job);
    m_pNewestReload = job;
    // Overlapping reloads send one begin notice. If job B starts while A runs, A's callback only
    // frees A; B's callback installs the lists and sends the end notice, whichever of the two
    // finishes first.
    if (!m_bReloading) {
        m_bReloading = true;
        Notify(DIRECTORY_LOCAL_LOADING, DIRECTORY_LOADING_BEGIN);
    }
    return true;
}

void CContactGeneralModel::OnTaskActionCallback(NS_TA::CTaskAction* job) {
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::OnTaskActionCallback begin\n");
    if (job == nullptr || job->GetRequestType() != NS_TA::TA_REQUEST_LOCAL_CONTACT_SAVE) return;
    auto* load = static_cast<CContactLocalSaveAction*>(job);
    // The pointer is looked up among the outstanding jobs before anything else is done with it, so
    // a job this model did not start, or has already settled, is left untouched.
    const auto outstanding = std::find(m_listReloadActions.begin(), m_listReloadActions.end(), load);
    if (outstanding == m_listReloadActions.end()) return;
    m_listReloadActions.erase(outstanding);
    if (load == m_pNewestReload) {
        m_pNewestReload = nullptr;
        // A failed read leaves the old lists in place, as they are cleared only inside this
        // branch.
        if (load->IsOperationSucceed() && load->IsRead()) {
            // Held over both lists, so no search meets the new groups together with the old
            // contacts.
            ListLock lock = LockList();
            if (load->IsGroupDirty()) {
                Traced("MyClearGroupList", [this] { MyClearGroupList(); });
                Traced("MyLoadGroupFromTaskAction", [this, load] { MyLoadGroupFromTaskAction(load); });
            }
            if (load->IsItemDirty()) {
                Traced("MyClearContactList", [this] { MyClearContactList(); });
                Traced("MyLoadContactFromTaskAction", [this, load] { MyLoadContactFromTaskAction(load); });
            }
            DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::OnTaskActionCallback notify UI to reload\n");
            Notify(DIRECTORY_LOCAL_CHANGED, 0);
        }
        // Reached after a failed read as well. Otherwise the searches, which refuse while this
        // flag is up, would stay blocked.
        m_bReloading = false;
        Notify(DIRECTORY_LOCAL_LOADING, DIRECTORY_LOADING_END);
    }
    Directory_DestroyLocalSaveAction(load);
}

void CContactGeneralModel::MyLoadGroupFromTaskAction(const CContactLocalSaveAction* job) {
    ListLock lock = LockList();
    // The corrections made below stay in memory: unlike the reading on the main thread, this path
    // does not write the group file again.
    int highest = -1;
    for (GroupData group : job->GetGroupList()) {
        if (group.m_nId == CONTACT_GROUP_ALL) group.m_strDisplayName = CONTACT_GROUP_ALL_NAME;
        if (group.m_nId == CONTACT_GROUP_BLACKLIST) group.m_strDisplayName = CONTACT_GROUP_BLACKLIST_NAME;
        highest = std::max(highest, group.m_nId);
        m_listGroup.push_back(std::move(group));
    }
    if (!MyIsGroupIdKnown(CONTACT_GROUP_ALL))
        m_listGroup.push_front(GroupData{CONTACT_GROUP_ALL, CONTACT_GROUP_ALL_NAME, "", true});
    if (!MyIsGroupIdKnown(CONTACT_GROUP_BLACKLIST))
        m_listGroup.push_back(GroupData{CONTACT_GROUP_BLACKLIST, CONTACT_GROUP_BLACKLIST_NAME, "", true});
    if (m_pIdGenerator) m_pIdGenerator->SetBegin(highest > 0 ? highest : 1);
}

void CContactGeneralModel::MyLoadContactFromTaskAction(const CContactLocalSaveAction* job) {
    std::list<SuperSearchItemData> names;
    {
        ListLock lock = LockList();
        for (const ItemData& item : job->GetItemList()) {
            // The records go straight into the list, so the favourite and blacklist counters have
            // to be kept here by hand.
            m_listItem.push_back(item);
            if (item.m_bFavorate) ++m_nFavorateCount;
            if (item.m_nGroupId == CONTACT_GROUP_BLACKLIST) ++m_nBlackCount;
            // The call log is updated by number, so a contact gives one entry per filled number:
            // with a mobile and an office number but no other number, two entries under the same
            // name.
            for (const std::string* number : {&item.m_strMobileNumber, &item.m_strOfficeNumber, &item.m_strOtherNumber})
                if (!number->empty()) names.push_back({item.m_strDisplayName, *number});
        }
    }
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::MyLoadContactFromTaskAction UpdateDispName begin\n");
    if (NS_CALLLOG::CCallLogModel* history = NS_CALLLOG::CCallLogModel::GetInstance()) history->UpdateDispName(names);
    DIRECTORY_LOG(LOGSINK_NORMAL, "CContactGeneralModel::MyLoadContactFromTaskAction UpdateDispName end\n");
}

}  // namespace NS_DIRECTORY
