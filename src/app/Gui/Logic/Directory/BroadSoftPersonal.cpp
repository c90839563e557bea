// The personal network directory edited from the phone: additions uploaded one at a time,
// deletions sent as a chain of single DELETEs, edits as a deletion followed by an addition; and
// the copies of a network entry into the local contacts or the blacklist.
#include <sstream>

#include "CommonUnitsInterface.h"
#include "ContactBroadSoftModel.h"
#include "ContactGeneralModel.h"
#include "DirectoryLog.h"
#include "DirectoryUtility.h"
#include "NetworkFileAction.h"
#include "TaskActionInterface.h"
#include "URLHelpers.h"
#include "rootfs.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {

namespace {

constexpr char kUploadFolder[] = "/config/data/";
constexpr char kUploadName[] = "Personal";
constexpr char kXsiNamespace[] = "http://schema.broadsoft.com/xsi";
// Error ids for the user interface, set just before an addition or an edit returns false.
constexpr int kErrorNameExists = -2;
constexpr int kErrorNoNetwork = -14;
// Additions waiting for the upload out, and names waiting for their DELETE.
constexpr std::size_t kUploadQueueMax = 32;
// The limit holds for the names already waiting plus the new batch; a batch that does not fit is
// refused as a whole.
constexpr std::size_t kDeleteQueueMax = 1024;

// The URL of a DELETE: the name is one path segment whatever it holds.
std::string EntryUrl(const std::string& url, const std::string& name) {
    // An unescaped "/" in a name would make DirectoryOf cut the URL at the wrong place. The same
    // text is also the key of m_mapEditPersonal, so a DELETE and its pending edit have to build it
    // here.
    return url + "/" + NS_TA::PercentEncode(name, "");
}

// The part of a job's URL before its last "/".
std::string DirectoryOf(const std::string& key) {
    // "dir/Personal/Ann" gives "dir/Personal"; a key without any slash gives an empty string.
    const std::string::size_type slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

}  // namespace

// ---- Additions ----

bool CContactBroadSoftModel::AddContact2Personal(ContactBroadSoftPersonal* entry) {
    // Takes the first configured personal directory that is not of version 1.0 as the target.
    // Without one, or with an empty name or number, nothing is sent.
    if (entry == nullptr || entry->m_strName.empty() || entry->m_strNumber.empty()) return false;
    std::string url;
    for (const auto& item : m_vecConfigItem) {
        if (!item->m_strUrl.empty() && IsPersonal(item->m_strUrl) && !IsV1_0(item->m_strUrl)) {
            url = item->m_strUrl;
            break;
        }
    }
    return !url.empty() && AddPersonal(url, *entry, false);
}

// Puts the entry into the downloaded list so that the screen shows it at once, then uploads it or
// queues it behind the upload in progress. A true result means that the upload was started or
// queued, not that the server has accepted it.
bool CContactBroadSoftModel::AddPersonal(const std::string& url, ContactBroadSoftPersonal& entry, bool flag) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::AddPersonal\n");
    ListItemData* list = MyFindItemData(url);
    if (list == nullptr) {
        DIRECTORY_LOG(LOGSINK_WARNING, "pList == NULL\n");
        return false;
    }
    // A list that is not downloaded gets no local entry and no check for an existing name; the
    // addition is then only uploaded.
    if (list->m_nStatus == BSFT_LIST_DOWNLOADED) {
        const std::string name = CommonAPI_StringConvert(entry.m_strName, 1);
        m_csList.Lock();
        // The end is the default, so a name greater than all others is appended.
        auto position = list->m_listItem.end();
        for (auto it = list->m_listItem.begin(); it != list->m_listItem.end(); ++it) {
            const ContactBroadSoftPersonal* personal = Base2Personal(*it);
            if (personal == nullptr) continue;
            const std::string other = CommonAPI_StringConvert(personal->m_strName, 1);
            // Names are compared after the same conversion on both sides. The scan stops at the
            // first greater name, so finding a duplicate relies on the list being in this order.
            if (other == name) {
                m_csList.Unlock();
                CommonUnits_SetErrorId(kErrorNameExists);
                return false;
            }
            if (other > name) {
                // Into Ann and Carl, Bob goes before Carl.
                position = it;
                break;
            }
        }
        // Tells only whether a greater name was found; 0 in the log means that the entry is
        // appended, not that it failed.
        const bool inserted = position != list->m_listItem.end();
        DIRECTORY_LOG(LOGSINK_DETAIL, "isSuc = %d\n", inserted ? 1 : 0);
        // The list gets a heap copy of its own, which MyEraseEntry later deletes; the caller keeps
        // `entry`.
        auto* added = new ContactBroadSoftPersonal();
        added->m_strName = entry.m_strName;
        added->m_strNumber = entry.m_strNumber;
        list->m_listItem.insert(position, added);
        m_csList.Unlock();
    }
    (void)flag;  // uploads are always asynchronous
    // All uploads use the same file on disk, hence only one may be out at a time.
    if (m_pUploadJob == nullptr) return MyPostNow(url, entry);
    // The document of the upload out is still being read: this one is written when it is back.
    if (!IsNetworkConnected() || m_queueUpload.size() >= kUploadQueueMax) return false;
    m_queueUpload.emplace_back(url, entry);
    return true;
}

// Must run only while no upload is out, since it replaces the document that such an upload would
// be reading.
bool CContactBroadSoftModel::MyPostNow(const std::string& url, ContactBroadSoftPersonal& entry) {
    if (!SaveToFile(entry)) return false;
    // The bare name: MyExecPost adds the folder and the extension, giving the same path that
    // SaveToFile writes.
    std::string name = kUploadName;
    return MyExecPost(url, name, false);
}

// Writes a "Personal" document with exactly one entry, the same layout that MyLoadPersonalXml
// reads. That single entry is why all three counts are "1".
bool CContactBroadSoftModel::SaveToFile(ContactBroadSoftPersonal& entry) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = document.append_child("Personal");
    root.append_attribute("xmlns") = kXsiNamespace;
    for (const char* count : {"startIndex", "numberOfRecords", "totalAvailableRecords"})
        root.append_child(count).text() = "1";
    pugi::xml_node added = root.append_child("entry");
    added.append_child("name").text() = entry.m_strName.c_str();
    added.append_child("number").text() = entry.m_strNumber.c_str();
    // Formatted in memory first, so that the file gets the complete text in one write.
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    const std::string content = text.str();
    // Written whole or not at all: an upload never reads a half-written document.
    rootfs::ReplaceFile file(std::string(kUploadFolder) + kUploadName + ".xml");
    // The commit comes last and only after a full write; any failure before it makes the function
    // report false, and MyPostNow then sends nothing.
    if (file.is_open() && file.write(content.data(), content.size()) && file.commit()) return true;
    DIRECTORY_LOG(LOGSINK_WARNING, "CContactBroadSoftModel::SaveToFile cannot write the upload document\n");
    return false;
}

// Builds an asynchronous upload job for a document already on disk and hands it over with this
// model as the callback.
bool CContactBroadSoftModel::MyExecPost(const std::string& url, std::string& name, bool flag) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::MyExecPost url = %s\n", NS_TA::UrlForLog(url).c_str());
    (void)flag;
    if (!IsNetworkConnected()) return false;
    const std::string path = kUploadFolder + name + ".xml";
    NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction(path.c_str(), url.c_str());
    if (job == nullptr) return false;
    job->SetRead(false);
    job->SetSendMess2UI(false);
    job->SetUsername(m_strUser);
    job->SetPassword(m_strPassword);
    job->SetSync(false);
    job->SetCallback(this);
    // Registered before the hand-over, so that the job is already known when its callback arrives.
    m_mapJobFile[job] = -1;
    if (!MyHandOver(job)) return false;
    // Set only after a successful hand-over. A refused job would otherwise block every later
    // addition, as no callback would come to clear the pointer.
    m_pUploadJob = job;
    return true;
}

// Frees the upload slot and starts the next waiting addition. The pointer is cleared before the
// job is destroyed, so it never refers to a deleted job.
void CContactBroadSoftModel::MyUploadFinished(NS_TA::CNetworkFileAction* job) {
    if (job == m_pUploadJob) m_pUploadJob = nullptr;
    MyDestroyJob(job);
    // MyPostNow leaves the slot empty when it fails, and the loop then goes on to the next entry.
    // Each round removes one, so the loop ends even if all of them fail.
    while (m_pUploadJob == nullptr && !m_queueUpload.empty()) {
        // Copied before the pop, which destroys the queued element.
        std::pair<std::string, ContactBroadSoftPersonal> next = m_queueUpload.front();
        m_queueUpload.pop_front();
        MyPostNow(next.first, next.second);
    }
}

// ---- Edits ----

bool CContactBroadSoftModel::EditPersonalContact(std::string action, const std::string& oldName,
                                                 ContactBroadSoftPersonal& entry) {
    const std::string url = GetCofigUrl(action);
    // Editing works only in a personal directory that is not of version 1.0; deleting has the same
    // condition.
    if (url.empty() || !IsPersonal(url) || IsV1_0(url)) return false;
    return EditPersonal(url, oldName, entry);
}

// Replaces an entry in two steps. The old one is removed locally and a DELETE is sent; the new one
// waits in m_mapEditPersonal until MyDeleteFinished passes it to AddPersonal.
bool CContactBroadSoftModel::EditPersonal(const std::string& url, const std::string& oldName,
                                          ContactBroadSoftPersonal& entry) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::EditPersonal\n");
    if (!IsNetworkConnected()) {
        CommonUnits_SetErrorId(kErrorNoNetwork);
        return false;
    }
    ListItemData* list = MyFindItemData(url);
    if (list == nullptr) {
        DIRECTORY_LOG(LOGSINK_WARNING, "pList == NULL\n");
        return false;
    }
    m_csList.Lock();
    auto old = list->m_listItem.end();
    for (auto it = list->m_listItem.begin(); it != list->m_listItem.end(); ++it) {
        const ContactBroadSoftPersonal* personal = Base2Personal(*it);
        if (personal == nullptr) continue;
        // A new name that another entry already has is refused, while keeping the old name is
        // allowed, for instance to change only the number. Names are compared exactly here,
        // without the conversion AddPersonal uses.
        if (personal->m_strName == entry.m_strName && entry.m_strName != oldName) {
            m_csList.Unlock();
            CommonUnits_SetErrorId(kErrorNameExists);
            DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::EditPersonal Found ReName Contact!\n");
            return false;
        }
        // No early exit: the rest of the list still has to be checked for the new name.
        if (personal->m_strName == oldName) old = it;
    }
    if (old == list->m_listItem.end()) {
        m_csList.Unlock();
        return false;
    }
    // The old entry must be gone before AddPersonal runs. If the name is unchanged, it would
    // otherwise be found as a duplicate and the new number refused.
    MyEraseEntry(*list, old);
    m_csList.Unlock();
    if (!MyExecDelete(url, oldName, false)) return false;
    // The key equals the remote path of the DELETE job, by which MyDeleteFinished finds the new
    // entry.
    m_mapEditPersonal.emplace(EntryUrl(url, oldName), entry);
    return true;
}

// ---- Deletions ----

bool CContactBroadSoftModel::DeleteContactsInPersonal(std::list<std::string>& names, const std::string& action) {
    const std::string url = GetCofigUrl(action);
    if (url.empty() || !IsPersonal(url) || IsV1_0(url)) return false;
    // Starts just one DELETE. The other names follow one by one, each sent when the job before it
    // has finished.
    return BeforeDeleteList(url, names) && DeletePersonal(url);
}

// Removes the named entries from the local list and queues the names for their DELETEs. After
// success `names` is empty, because its nodes have been moved into the queue.
bool CContactBroadSoftModel::BeforeDeleteList(const std::string& url, std::list<std::string>& names) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::BeforeDeleteList\n");
    if (!IsNetworkConnected() || names.empty()) return false;
    ListItemData* list = MyFindItemData(url);
    if (list == nullptr) {
        DIRECTORY_LOG(LOGSINK_WARNING, "pList == NULL\n");
        return false;
    }
    // Tested before the first entry is erased, so a refused batch leaves the local list unchanged.
    if (m_listDeleteName.size() + names.size() > kDeleteQueueMax) return false;
    m_csList.Lock();
    for (const std::string& name : names) {
        for (auto it = list->m_listItem.begin(); it != list->m_listItem.end(); ++it) {
            const ContactBroadSoftPersonal* personal = Base2Personal(*it);
            if (personal != nullptr && personal->m_strName == name) {
                MyEraseEntry(*list, it);
                // The iterator is invalid after the erase, so the loop has to be left here. A name
                // without a local entry is queued all the same.
                break;
            }
        }
    }
    m_csList.Unlock();
    // A merge step by step (the smaller front first, byte-wise): neither list needs to be sorted.
    std::list<std::string> merged;
    while (!m_listDeleteName.empty() && !names.empty()) {
        // With B and D waiting and A and C added, the queue becomes A, B, C, D. On equal fronts
        // the waiting name goes first.
        std::list<std::string>& from = names.front() < m_listDeleteName.front() ? names : m_listDeleteName;
        merged.splice(merged.end(), from, from.begin());
    }
    // At least one of the two lists is empty by now, so the two splices append what is left of the
    // other.
    merged.splice(merged.end(), m_listDeleteName);
    merged.splice(merged.end(), names);
    m_listDeleteName.swap(merged);
    return true;
}

bool CContactBroadSoftModel::DeletePersonal(const std::string& url) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::DeletePersonal\n");
    if (m_listDeleteName.empty()) return false;
    // The name is copied and taken off the queue before the request is made, so a DELETE that
    // cannot be started is not tried again.
    const std::string name = m_listDeleteName.front();
    m_listDeleteName.pop_front();
    return !name.empty() && MyExecDelete(url, name, false);
}

// Continues the chain in the directory of the finished job. The name cut from the key serves only
// the log; the name to delete comes from the queue.
bool CContactBroadSoftModel::MyDeleteNext(const std::string& key) {
    const std::string url = DirectoryOf(key);
    const std::string name = key.substr(url.size() + (url.size() < key.size() ? 1 : 0));
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::RetryMyExecDelete,strUrl = %s,strName = %s\n",
                  NS_TA::UrlForLog(url).c_str(), name.c_str());
    return DeletePersonal(url);
}

// Like the upload, a job with this model as the callback, but with the delete flag set and the
// entry's own URL as the target. An empty name is refused, as the URL would then name no entry.
bool CContactBroadSoftModel::MyExecDelete(const std::string& url, const std::string& name, bool sync) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::MyExecDelete\n");
    if (!IsNetworkConnected() || name.empty()) return false;
    NS_TA::CNetworkFileAction* job = TaskAction_CreateNetworkFileAction("xxx", EntryUrl(url, name).c_str());
    if (job == nullptr) return false;
    job->SetRead(false);
    job->SetDelete(true);
    job->SetSendMess2UI(false);
    job->SetSync(sync);
    job->SetUsername(m_strUser);
    job->SetPassword(m_strPassword);
    job->SetCallback(this);
    m_mapJobFile[job] = -1;
    return MyHandOver(job);
}

// Runs when a DELETE job has ended: it sends the next queued DELETE, then uploads the new version
// if the job belonged to an edit. The job is destroyed last.
void CContactBroadSoftModel::MyDeleteFinished(NS_TA::CNetworkFileAction* job) {
    const std::string key = job->GetFilePathRemote();
    if (!m_listDeleteName.empty()) MyDeleteNext(key);
    DIRECTORY_LOG(LOGSINK_DETAIL, "Url = %s\n", NS_TA::UrlForLog(key).c_str());
    // Only an edit has left something under this URL; a plain deletion finds nothing and ends
    // here.
    auto edit = m_mapEditPersonal.find(key);
    if (edit != m_mapEditPersonal.end()) {
        // Copied out first, since the erase destroys the stored entry and AddPersonal needs one
        // that outlives it.
        ContactBroadSoftPersonal added = edit->second;
        m_mapEditPersonal.erase(edit);
        AddPersonal(DirectoryOf(key), added, true);
    }
    MyDestroyJob(job);
}

// Callers hold m_csList and must not use their iterator afterwards.
void CContactBroadSoftModel::MyEraseEntry(ListItemData& list, std::list<ContactBroadSoftItemBase*>::iterator entry) {
    // The combined list borrows the entry: it goes there too before it is deleted.
    m_pAllContactList->m_listItem.remove(*entry);
    delete *entry;
    list.m_listItem.erase(entry);
}

// ---- Copies into the local contacts ----

namespace {

// The target decides which kinds are accepted: the local contacts take group, enterprise, personal
// and common entries, the blacklist only group and personal ones.
enum class CopyTarget { Local, Black };

// The local record of a network entry; false for a kind the target does not take.
bool LocalRecord(const ContactBroadSoftItemBase* entry, CopyTarget target, ContactGeneralItemData& data) {
    const ContactBroadSoftUser* user = Base2Group(entry);
    if (user == nullptr && target == CopyTarget::Local) user = Base2Enterprise(entry);
    if (user != nullptr) {
        // The comma is written even if one part is empty: without a first name, "Smith" becomes
        // "Smith,".
        data.m_strDisplayName = user->m_strLastName + "," + user->m_strFirstName;
        data.m_strMobileNumber = user->m_strNumber;
        data.m_strOfficeNumber = user->m_strMobile;
        return true;
    }
    const ContactBroadSoftNamedNumber* named = Base2Personal(entry);
    if (named == nullptr && target == CopyTarget::Local) named = Base2Common(entry);
    if (named == nullptr) return false;
    // These entries have a single number. It becomes the mobile number of a local contact, but the
    // office number of a blacklist record.
    data.m_strDisplayName = named->m_strName;
    (target == CopyTarget::Local ? data.m_strMobileNumber : data.m_strOfficeNumber) = named->m_strNumber;
    return true;
}

}  // namespace

// Looks the name up in the directory shown last, so it depends on an earlier
// GetContactListByClickAction. Returns -1 when LocalRecord yields no record, otherwise the result
// of the local contact model.
int CContactBroadSoftModel::BroadSoft2Local(const std::string& name) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftController::BroadSoft2Local,strName = %s\n", name.c_str());
    ContactGeneralItemData data;
    if (!LocalRecord(GetBroadSoftContactByName(name), CopyTarget::Local, data)) return -1;
    return CContactGeneralModel::GetInstance()->AddContactById(0, data);
}

int CContactBroadSoftModel::BroadSoft2Black(const std::string& name) {
    ContactGeneralItemData data;
    // An enterprise or common entry ends here with -1, although BroadSoft2Local would accept it.
    if (!LocalRecord(GetBroadSoftContactByName(name), CopyTarget::Black, data)) return -1;
    return CContactGeneralModel::GetInstance()->AddBlackContact(data);
}

}  // namespace NS_DIRECTORY
