// The network directory's readers: the caller name of a number, the entry of a display name, the
// list requests of the directory screens with their window copies, and the search preparation.
#include "ContactBroadSoftModel.h"
#include "DirectoryLog.h"
#include "DirectoryUtility.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {

namespace {

// List request results.
constexpr int kListCopied = 0;
// A download is under way, so the screen has to ask again later.
constexpr int kListDownloading = 1;
// The list needed a download, but MyExecDownload did not report one as running.
constexpr int kListNotStarted = 2;
// The click action leads to no configured directory, or to one without a URL.
constexpr int kListNoDirectory = 6;
// Returned only when a download is needed; a list already downloaded is still served without a
// network.
constexpr int kListNoNetwork = 7;
// Missing arguments, a window that could not be copied, or a list state that allows neither
// copying nor downloading.
constexpr int kListUnusable = 10;

// The name an entry gives a caller with this number; `stop` for a personal match.
bool MatchNumber(const ContactBroadSoftItemBase* entry, const std::string& number, std::string& name, bool& stop) {
    // The entry is tried as one kind after the other. Group and enterprise entries share the user
    // record, so one comparison covers both, and any of their three numbers may match. `name` is
    // left untouched when nothing matches.
    const ContactBroadSoftUser* user = Base2Group(entry);
    if (user == nullptr) user = Base2Enterprise(entry);
    if (user != nullptr) {
        if (user->m_strExtension != number && user->m_strNumber != number && user->m_strMobile != number) return false;
        name = BroadSoftDisplayName(entry);
        return true;
    }
    if (const ContactBroadSoftPersonal* personal = Base2Personal(entry)) {
        if (personal->m_strNumber != number) return false;
        name = personal->m_strName;
        // Ends the caller's scan, so that a later entry with the same number cannot replace the
        // personal name.
        stop = true;
        return true;
    }
    if (const ContactBroadSoftCommon* common = Base2Common(entry)) {
        if (common->m_strNumber != number) return false;
        name = common->m_strName;
        return true;
    }
    if (const ContactBroadSoftCustom* custom = Base2Custom(entry)) {
        if (custom->m_strNumber != number) return false;
        name = BroadSoftDisplayName(entry);
        return true;
    }
    return false;
}

// The record of an entry as a list copy hands it out: with its kind.
ContactBroadSoftItemData ListRecord(const ContactBroadSoftItemBase* entry) {
    ContactBroadSoftItemData data;
    BroadSoftItemToData(entry, data);
    return data;
}

}  // namespace

// Rebuilds the combined list from the configured directories and scans it. Without a personal
// match the scan runs to the end and a later match replaces an earlier one: a group entry followed
// by a common entry with the same number yields the name of the common one.
std::string CContactBroadSoftModel::GetContactNameByNumber(const std::string& number) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::GetContactNameByNumber\n");
    // Entries often lack one of their numbers, and an empty search text would match those empty
    // members.
    if (number.empty()) return std::string();
    std::list<std::string> urls;
    GetConfigureUrlList(&urls);
    std::string name;
    // Held over the rebuild and the scan, because the combined list only borrows its entries and
    // MyEraseEntry may delete them.
    m_csList.Lock();
    ReCreatAllContactList(urls);
    bool stop = false;
    for (const ContactBroadSoftItemBase* entry : m_pAllContactList->m_listItem) {
        MatchNumber(entry, number, name, stop);
        if (stop) break;
    }
    m_csList.Unlock();
    return name;
}

// Searches the list last selected by GetContactListByClickAction and returns the first entry shown
// under this name. The list keeps ownership: the pointer must not be deleted, and it dies with the
// entry, for example in MyEraseEntry.
ContactBroadSoftItemBase* CContactBroadSoftModel::GetBroadSoftContactByName(const std::string& name) {
    if (name.empty()) return nullptr;
    ContactBroadSoftItemBase* found = nullptr;
    m_csList.Lock();
    const ListItemData* list = MyFindItemData(m_strCurrentUrl);
    if (list != nullptr) {
        for (ContactBroadSoftItemBase* entry : list->m_listItem) {
            if (entry != nullptr && BroadSoftDisplayName(entry) == name) {
                found = entry;
                break;
            }
        }
    }
    m_csList.Unlock();
    return found;
}

// Copies a window of one directory, and only once its download is complete. Records are appended
// to m_listData, which is not cleared here.
bool CContactBroadSoftModel::MyCopyList(ContactBroadSoftListData* listData, const ListItemData* list) {
    if (listData == nullptr || list == nullptr || list->m_nStatus != BSFT_LIST_DOWNLOADED) return false;
    const int total = static_cast<int>(list->m_listItem.size());
    int from = -1;
    int to = -1;
    if (!CommonAPI_GetFromAndToIndex(&from, &to, listData->m_nIndexFrom, listData->m_nCountToGet, total)) return false;
    int number = 0;
    for (const ContactBroadSoftItemBase* entry : list->m_listItem) {
        if (entry == nullptr) continue;
        // `from` is included and `to` is not: with 20 and 40, the entries numbered 20 to 39 are
        // copied.
        if (number >= to) break;
        if (number >= from) listData->m_listData.push_back(ListRecord(entry));
        ++number;
    }
    // The size of the whole list, not of the window, so that the screen knows how much there is to
    // page through.
    listData->m_nTotalCount = total;
    return true;
}

// The window copy over several directories. It has no status check: the combined list is rebuilt
// from `urls` and copied as it is.
bool CContactBroadSoftModel::MyCopyList(ContactBroadSoftListData* listData, const std::list<std::string>& urls) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::MyCopyList\n");
    if (listData == nullptr) return false;
    m_csList.Lock();
    ReCreatAllContactList(urls);
    listData->m_nTotalCount = static_cast<int>(m_pAllContactList->m_listItem.size());
    int left = listData->m_nCountToGet;
    int number = 0;
    for (const ContactBroadSoftItemBase* entry : m_pAllContactList->m_listItem) {
        if (number++ < listData->m_nIndexFrom) continue;
        listData->m_listData.push_back(ListRecord(entry));
        // The count is tested after an entry has been copied. From index 20 with a count of 10,
        // entries 20 to 29 are taken; a count of 0 never meets the test and copies everything from
        // the index on.
        if (--left == 0) break;
    }
    m_csList.Unlock();
    return true;
}

// Resolves the click action to a configured directory, prepares the URLs to show and then acts on
// the list state: copy the window, report a running download, or start one. A screen therefore
// calls it again after a download to get the data.
int CContactBroadSoftModel::GetContactListByClickAction(ContactBroadSoftListData* listData, const std::string& action,
                                                        ContactBroadSoftItemData& criteria, bool clearFirst,
                                                        bool search) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::GetContactListByClickAction\n");
    if (listData == nullptr || action.empty()) return kListUnusable;
    if (clearFirst) MyClearMap(true);
    const BroadSoftConfigItem* item =
        GetConfigDataByIndex(CommonAPI_ParseIdByClickAction(action, kBroadSoftClickActionPattern));
    if (item == nullptr) return kListNoDirectory;

    const bool all = item->m_strDisplayName == kBroadSoftAllContact;
    std::list<std::string> kept;
    int state = -1;
    if (all) {
        std::list<std::string> urls;
        GetConfigureUrlList(&urls);
        if (search) {
            // The URL is taken by value because PreSearchProcess adds the criteria to it. The
            // extended form goes into `kept`, while the configured one stays as it is.
            for (std::string url : urls) {
                if (IsOnlySearchEnterprise(url) || !PreSearchProcess(url, criteria)) continue;
                state = MyMakeReadyForDownload(url);
                kept.push_back(url);
            }
            // Every directory dropped: nothing to search for.
            if (kept.empty()) return kListCopied;
        } else {
            kept = urls;
            // Without a search the combined view shows what the lists hold already; this state
            // leads straight to the copy without starting a download.
            state = BSFT_LIST_DOWNLOADED;
        }
        m_strCurrentUrl = kBroadSoftAllContact;
    } else {
        std::string url = item->m_strUrl;
        if (url.empty()) return kListNoDirectory;
        // A search that the directory cannot answer counts as copied with no records added, so the
        // screen sees an empty result and not an error.
        if (search && !PreSearchProcess(url, criteria)) return kListCopied;
        // Remembered for GetBroadSoftContactByName. During a search the URL includes the criteria,
        // so the results have a list key of their own apart from the plain directory.
        m_strCurrentUrl = url;
        state = MyMakeReadyForDownload(m_strCurrentUrl);
        kept.push_back(m_strCurrentUrl);
    }

    switch (state) {
        case BSFT_LIST_DOWNLOADING:
            return kListDownloading;
        case BSFT_LIST_DOWNLOADED: {
            const bool copied = all ? MyCopyList(listData, kept) : MyCopyList(listData, MyFindItemData(m_strCurrentUrl));
            DIRECTORY_LOG(LOGSINK_DETAIL, "List size = %d\n", static_cast<int>(listData->m_listData.size()));
            return copied ? kListCopied : kListUnusable;
        }
        case BSFT_LIST_READY: {
            if (!IsNetworkConnected()) return kListNoNetwork;
            int started = BSFT_LIST_FAILED;
            for (const std::string& url : kept) started = MyExecDownload(url, true, false);
            return started == BSFT_LIST_DOWNLOADING ? kListDownloading : kListNotStarted;
        }
        default:
            return kListUnusable;
    }
}

// Decides whether a directory takes part in a search and, if so, extends `url` with the criteria.
// Both arguments may change, hence callers pass a copy of the URL.
bool CContactBroadSoftModel::PreSearchProcess(std::string& url, ContactBroadSoftItemData& criteria) {
    const ListItemData* list = MyFindItemData(url);
    if (list != nullptr && list->m_nStatus == BSFT_LIST_FAILED) return false;
    // A lone comma is what joining an empty last name and an empty first name gives, so it counts
    // as no name at all.
    if (criteria.m_strDisplayName == ",") criteria.m_strDisplayName.clear();
    // Common and personal entries hold just a name and a number, so no other criterion could
    // select anything in them.
    if ((IsCommonDir(url) || IsPersonal(url)) && criteria.m_strDisplayName.empty() && criteria.m_strNumber.empty())
        return false;
    if (url.find("CustomContact") != std::string::npos && criteria.m_strDisplayName.empty() &&
        criteria.m_strExtension.empty() && criteria.m_strNumber.empty() && criteria.m_strMobile.empty() &&
        criteria.m_strEmail.empty())
        return false;
    AddParameters(url, criteria);
    return true;
}

}  // namespace NS_DIRECTORY
