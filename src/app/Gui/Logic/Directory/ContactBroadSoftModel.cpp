// The network directory model: configuration, life, configured items and the list store.
#include "ContactBroadSoftModel.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "BroadSoftSearchHelper.h"
#include "CommonUnitsInterface.h"
#include "DirectoryCallLogic.h"
#include "DirectoryLog.h"
#include "DirectoryUtility.h"
#include "TaskActionInterface.h"
#include "URLHelpers.h"
#include "knobstore.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {

namespace {

// Follows the host and optional port in each directory URL; the encoded user id comes straight
// after its closing slash.
constexpr char kXsiPathPrefix[] = "/com.broadsoft.xsi-actions/v2.0/user/";
constexpr char kDirectoriesPath[] = "/directories/";
// Serves both as the path segment of the custom directories and as the text IsCustomContact looks
// for, so the two cannot drift apart.
constexpr char kCustomContactPath[] = "CustomContact";
// The XSI user id is one path segment; these stay literal in it besides the unreserved ones.
constexpr char kUserIdKeeps[] = "@+:";
// Configured items looked at by GetCofigIndexByFullUrl.
constexpr int kFullUrlItems = 7;
// Both the result of ReloadConfigure and the error id set by Update when there is no network.
constexpr int kErrorNoNetwork = -14;

// The five standard directories in menu order.
struct StandardDirectory {
    // The directory is offered only when this setting is exactly 1.
    const char* switchKey;
    const char* nameKey;
    // Last segment of the URL. IsOnlySearchEnterprise depends on the spelling "Group" at the start
    // of both group paths.
    const char* path;
    // Shown when the setting under nameKey is empty.
    const char* defaultName;
    // Marks the entry that turns on m_bEnterpriseConfigured, which takes the group directories out
    // of the combined list.
    bool enterprise;
};
// The order here is the menu order, and so decides the click-action numbers of the enabled
// directories.
constexpr StandardDirectory kStandardDirectories[] = {
    {"BsftGroup", "NetworkDirectoryGroupDisplayname", "Group", "Group", false},
    {"BsftEnterprise", "NetworkDirectoryEnterpriseDisplayname", "Enterprise", "Enterprise", true},
    {"BsftGroupCommon", "NetworkDirectoryGroupCommonDisplayname", "GroupCommon", "G-Common", false},
    {"BsftEnterpriseCommon", "NetworkDirectoryEnterpriseCommonDisplayname", "EnterpriseCommon", "E-Common", false},
    {"BsftPersonal", "NetworkDirectoryPersonalDisplayname", "Personal", "Personal", false},
};

std::string AccountKey(const char* key) { return configParser_GetAccountConfigName(key, 0); }

// Only the URL is converted, so `part` has to be passed in lower case, as the callers below do.
bool Contains(const std::string& url, const char* part) {
    return CommonAPI_StringConvert(url, 1).find(part) != std::string::npos;
}

}  // namespace

CContactBroadSoftModel* CContactBroadSoftModel::m_pInst = nullptr;

// Creates the model without a lock, so the first call belongs on the main thread. m_pInst is set
// only after the constructor has returned, MyInit included; code that runs from there must not
// call GetInstance, because it would still find null and build a second model.
CContactBroadSoftModel* CContactBroadSoftModel::GetInstance() {
    if (m_pInst == nullptr) m_pInst = new CContactBroadSoftModel();
    return m_pInst;
}

// Harmless without a model. A later GetInstance would build a fresh one and load the configuration
// again.
void CContactBroadSoftModel::ReleaseInstance() {
    delete m_pInst;
    m_pInst = nullptr;
}

// The combined list has to be in the map before MyInit, which may clear the lists and start
// downloads. m_pAllContactList is a plain pointer to the object the map owns; it stays valid
// because MyClearMap empties that entry instead of erasing it.
CContactBroadSoftModel::CContactBroadSoftModel() {
    auto all = std::make_unique<ListItemData>();
    m_pAllContactList = all.get();
    m_mapList[kBroadSoftAllContact] = std::move(all);
    MyInit();
}

CContactBroadSoftModel::~CContactBroadSoftModel() {
    MyFinal();
    // Jobs still out never come back to a model that is gone: their references go now.
    std::map<NS_TA::CNetworkFileAction*, int> out;
    // Swapping empties the member first, so the loop walks a local map that nothing called from it
    // can change.
    out.swap(m_mapJobFile);
    for (const auto& job : out) TaskAction_DestroyNetworkFileAction(job.first);
    m_csList.Lock();
    m_mapList.clear();
    // The map owned the object, so the pointer must go together with it.
    m_pAllContactList = nullptr;
    m_csList.Unlock();
}

// ---- Life ----

bool CContactBroadSoftModel::MyInit() {
    // The reload period in minutes; 0 or less: no periodic reload.
    const int64_t interval = static_cast<int64_t>(configParser_GetConfigInt("BstDirUpdateInterVal")) * 60000;
    // Computed in 64 bits because the product can exceed an int: 35791 minutes give 2147460000 ms,
    // which still fits, while 35792 give 2147520000 and are cut to INT_MAX.
    if (interval > 0) {
        m_timerUpdate.SetTimer(static_cast<int>(interval > INT_MAX ? INT_MAX : interval), nullptr, this,
                               static_cast<ORV_MsgQueueHelper::MsgHandler>(&CContactBroadSoftModel::OnTimeoutMessage));
    }
    {
        // The scope ends before the configuration is loaded: the search mutex may be taken before
        // the list lock but never while holding it.
        std::lock_guard<std::mutex> lock(m_mutexSearch);
        if (!m_pSearchHelper) m_pSearchHelper = std::make_unique<CContactBSTSearchHelper>(*this);
    }
    // Used as a signal: MyLoadDataFromConfig fills it only when it has just handed over the fetch
    // of the custom directory names. If it is still empty afterwards, the downloads start at once;
    // otherwise Update is not called here.
    m_strCurrentUrl.clear();
    MyLoadDataFromConfig();
    if (m_strCurrentUrl.empty()) Update();
    return true;
}

// Undoes MyInit, so that the two can be run one after the other for a reload. Jobs already out are
// not touched; the destructor releases those.
bool CContactBroadSoftModel::MyFinal() {
    if (m_timerUpdate.IsTimerRuning()) m_timerUpdate.KillTimer();
    {
        // Waits for a search running on another thread, which holds this mutex from start to end.
        // Dropping the helper also drops its cached matches of the old lists.
        std::lock_guard<std::mutex> lock(m_mutexSearch);
        m_pSearchHelper.reset();
    }
    MyClearConfigVector();
    MyClearMap(false);
    return true;
}

// Appends to the configured items without clearing them, so they must be empty on entry, which
// MyFinal sees to. It leaves them empty when the feature is off or a needed login value is
// missing.
void CContactBroadSoftModel::MyLoadDataFromConfig() {
    if (configParser_GetConfigInt("BSFTActive") != 1) return;
    const std::string server = configParser_GetConfigString(AccountKey("AccountBroadsoftXSIHostAddr"));
    m_strUser = configParser_GetConfigString(AccountKey("AccountBroadsoftXSIUserID"));
    m_strPassword = configParser_GetConfigString(AccountKey("AccountBroadsoftXSIPassword"));
    m_strPort = configParser_GetConfigString(AccountKey("AccountBroadsoftXSIPort"));
    const std::string serverType = configParser_GetConfigString(AccountKey("AccountBroadsoftXSIServerType"));
    DIRECTORY_LOG(LOGSINK_DETAIL, "strServer=%s\n", server.c_str());
    DIRECTORY_LOG(LOGSINK_DETAIL, "m_strUser=%s\n", m_strUser.c_str());
    DIRECTORY_LOG(LOGSINK_DETAIL, "m_strPort=%s\n", m_strPort.c_str());
    DIRECTORY_LOG(LOGSINK_DETAIL, "strServerType=%s\n", serverType.c_str());
    // Only the port may be missing. Without the others no item is made, not even "All Contact".
    if (server.empty() || m_strUser.empty() || m_strPassword.empty() || serverType.empty()) return;

    m_bEnterpriseConfigured = false;
    const std::string base = serverType + "://" + server + (m_strPort.empty() ? "" : ":" + m_strPort) + kXsiPathPrefix +
                             NS_TA::PercentEncode(m_strUser, kUserIdKeeps) + kDirectoriesPath;
    // The combined list takes position 0. Its URL and display name are the same text because some
    // filters test one and some the other.
    auto all = std::make_unique<BroadSoftConfigItem>();
    all->m_strDisplayName = all->m_strUrl = kBroadSoftAllContact;
    MyPushConfigItem(std::move(all));
    for (const StandardDirectory& directory : kStandardDirectories) {
        // A disabled directory leaves no gap: with only enterprise and personal on, they get
        // positions 1 and 2 after "All Contact".
        if (configParser_GetConfigInt(directory.switchKey) != 1) continue;
        auto item = std::make_unique<BroadSoftConfigItem>();
        item->m_strUrl = base + directory.path;
        item->m_strDisplayName = configParser_GetConfigString(directory.nameKey);
        if (item->m_strDisplayName.empty()) item->m_strDisplayName = directory.defaultName;
        MyPushConfigItem(std::move(item));
        if (directory.enterprise) m_bEnterpriseConfigured = true;
    }
    if (configParser_GetConfigInt("BsftCustom") != 1) return;

    const std::string inUse = configParser_GetConfigString("BsftCustomListUse");
    // The full list is read only when names are in use, since either one being empty leads to a
    // new fetch below.
    const std::string all_names = inUse.empty() ? std::string() : configParser_GetConfigString("BsftCustomListAll");
    // A fetch is running only while this model's job is out: a stored state of an earlier run that
    // ended during its fetch would otherwise keep the custom directories away for good.
    if (configParser_GetConfigInt("BsftCustomListStatus") == BSFT_CUSTOM_LIST_FETCHING && m_bCustomListOut) return;
    if (inUse.empty() || all_names.empty()) {
        // Clears the state and failure reason of the last attempt, so a job refused below leaves
        // the status at none and not at an old value.
        ResetCustomListStatus();
        const std::string url = base + kCustomContactPath;
        NS_TA::CNetworkFileAction* job = MyCreateJob(url, false, false);
        // A refused job has already been released by MyHandOver, so returning is enough.
        if (job == nullptr || !MyHandOver(job)) return;
        m_bCustomListOut = true;
        configParser_SetConfigInt("BsftCustomListStatus", BSFT_CUSTOM_LIST_FETCHING);
        // Tells MyInit that a fetch is under way.
        m_strCurrentUrl = url;
    } else {
        MyInsertCustomConfig(base + kCustomContactPath, inUse);
    }
}

// The network is checked first so that the old items and lists survive when nothing could replace
// them. Emptying "BsftCustomListAll" makes MyLoadDataFromConfig fetch the custom names again,
// while the names in use are kept. MyFinal must come before MyInit, or the items would be appended
// a second time.
int CContactBroadSoftModel::ReloadConfigure() {
    if (!IsNetworkConnected()) return kErrorNoNetwork;
    ClearCustomList(false);
    MyFinal();
    MyInit();
    return 0;
}

bool CContactBroadSoftModel::Update() {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftManager::Update()\n");
    if (!IsNetworkConnected()) {
        CommonUnits_SetErrorId(kErrorNoNetwork);
        return false;
    }
    // Done only after the network check, so an offline call keeps the lists already downloaded.
    MyClearMap(false);
    // A copy: a download refused at once changes nothing here, but the walk must not depend on it.
    std::vector<std::string> urls;
    // "All Contact" is left out because its URL is only a map key, not something a server can be
    // asked for.
    for (const auto& item : m_vecConfigItem)
        if (!item->m_strUrl.empty() && item->m_strDisplayName != kBroadSoftAllContact) urls.push_back(item->m_strUrl);
    for (const std::string& url : urls) {
        // The clearing above erased the list objects, and MyExecDownload needs a ready one. A
        // download that fails to start does not change the result of Update.
        MyMakeReadyForDownload(url);
        MyExecDownload(url, true, false);
    }
    return true;
}

int CContactBroadSoftModel::OnTimeoutMessage(ORV_MsgQueueHelper::msgObject&) {
    // A reload during a call is skipped, not made up for when the call ends.
    if (!CallSessionExist()) ReloadConfigure();
    return 1;
}

// ---- Configured items ----

int CContactBroadSoftModel::GetTotalConfigurableItemCount() const { return static_cast<int>(m_vecConfigItem.size()); }

// The item stays owned by the model. The pointer survives later additions, as the vector holds
// unique_ptrs, but not MyClearConfigVector. Null for a position out of range is what the
// click-action methods rely on.
BroadSoftConfigItem* CContactBroadSoftModel::GetConfigDataByIndex(int index) const {
    if (index < 0 || index >= GetTotalConfigurableItemCount()) return nullptr;
    return m_vecConfigItem[index].get();
}

void CContactBroadSoftModel::SetConfigDataByIndex(int index, const BroadSoftConfigItem& item) {
    m_csList.Lock();
    // Overwrites the stored object in place, so pointers handed out earlier see the new values. A
    // position out of range is ignored.
    if (BroadSoftConfigItem* stored = GetConfigDataByIndex(index)) *stored = item;
    m_csList.Unlock();
}

// Needs a display name, unlike the overload by URL, which is content with any item of that URL.
bool CContactBroadSoftModel::IsItemConfigured(int index) const {
    const BroadSoftConfigItem* item = GetConfigDataByIndex(index);
    return item != nullptr && !item->m_strDisplayName.empty();
}

bool CContactBroadSoftModel::IsItemConfigured(const std::string& url) const { return GetConfigDataByUrl(url) != nullptr; }

// The match is exact, letter case and parameters included; with equal URLs the first item wins.
BroadSoftConfigItem* CContactBroadSoftModel::GetConfigDataByUrl(const std::string& url) const {
    for (const auto& item : m_vecConfigItem)
        if (item->m_strUrl == url) return item.get();
    return nullptr;
}

int CContactBroadSoftModel::GetCofigIndexByFullUrl(const std::string& url) const {
    // Without a "?" find gives npos and the whole URL is kept.
    const std::string directory = url.substr(0, url.find('?'));
    const int count = std::min(GetTotalConfigurableItemCount(), kFullUrlItems);
    // With the items "All Contact", Group and Enterprise, an Enterprise URL ending in "?start=51"
    // matches at i = 2 and returns 3. That is a click-action number, one more than the position
    // GetConfigDataByIndex expects.
    for (int i = 0; i < count; ++i)
        if (m_vecConfigItem[i]->m_strUrl == directory) return i + 1;
    return -1;
}

std::string CContactBroadSoftModel::GetConfiguredItemName(int index) const {
    const BroadSoftConfigItem* item = GetConfigDataByIndex(index);
    return item != nullptr ? item->m_strDisplayName : std::string();
}

std::string CContactBroadSoftModel::GetConfiguredItemNameInConfigured(int n) const {
    // n is counted down only at items with a name: for the names "A", "" and "B", n = 1 gives "B".
    // A negative or too large n gives an empty string.
    for (const auto& item : m_vecConfigItem)
        if (!item->m_strDisplayName.empty() && n-- == 0) return item->m_strDisplayName;
    return std::string();
}

// Appends to what the caller's list already holds, and includes "All Contact", which
// GetConfigureUrlList leaves out.
bool CContactBroadSoftModel::GetConfiguredList(std::list<std::string>* names) const {
    if (names == nullptr) return false;
    for (const auto& item : m_vecConfigItem)
        if (!item->m_strDisplayName.empty()) names->push_back(item->m_strDisplayName);
    return true;
}

bool CContactBroadSoftModel::GetConfigureUrlList(std::list<std::string>* urls) const {
    if (urls == nullptr) return false;
    // The URLs are copied under the lock, so a search thread can walk its copy while the main
    // thread changes the items.
    m_csList.Lock();
    for (const auto& item : m_vecConfigItem)
        if (!item->m_strUrl.empty() && item->m_strUrl != kBroadSoftAllContact) urls->push_back(item->m_strUrl);
    m_csList.Unlock();
    return true;
}

// "All Contact" alone does not count: it exists as soon as the login is complete, even with no
// directory enabled.
bool CContactBroadSoftModel::IsBroadSoftPhoneBookConfigured() const {
    if (configParser_GetConfigInt("BSFTActive") != 1) return false;
    for (const auto& item : m_vecConfigItem) {
        if (!item->m_strDisplayName.empty() && item->m_strDisplayName != kBroadSoftAllContact) {
            DIRECTORY_LOG(LOGSINK_DETAIL, "BroadSoft, has configred!\n");
            return true;
        }
    }
    return false;
}

// ---- Click actions ----

namespace {

// The callers use the result directly as a position; GetConfigDataByIndex answers null for one
// that is out of range.
int ClickActionPosition(const std::string& action) {
    const int position = CommonAPI_ParseIdByClickAction(action, kBroadSoftClickActionPattern);
    DIRECTORY_LOG(LOGSINK_DETAIL, "nId = %d\n", position);
    return position;
}

}  // namespace

std::string CContactBroadSoftModel::GetCofigUrl(const std::string& action) const {
    const BroadSoftConfigItem* item = GetConfigDataByIndex(ClickActionPosition(action));
    return item != nullptr ? item->m_strUrl : std::string();
}

bool CContactBroadSoftModel::IsCustomContact(const std::string& action) const {
    const BroadSoftConfigItem* item = GetConfigDataByIndex(ClickActionPosition(action));
    // Also true for each named custom directory, whose URL continues after this segment.
    return item != nullptr && item->m_strUrl.find(kCustomContactPath) != std::string::npos;
}

bool CContactBroadSoftModel::IsPersonalV2(const std::string& action) const {
    const BroadSoftConfigItem* item = GetConfigDataByIndex(ClickActionPosition(action));
    return item != nullptr && IsPersonal(item->m_strUrl) && !IsV1_0(item->m_strUrl);
}

// ---- URL tests ----

bool CContactBroadSoftModel::IsCommonDir(const std::string& url) { return Contains(url, "common"); }
bool CContactBroadSoftModel::IsPersonal(const std::string& url) { return Contains(url, "personal"); }
bool CContactBroadSoftModel::IsV1_0(const std::string& url) { return Contains(url, "v1.0"); }

bool CContactBroadSoftModel::IsOnlySearchEnterprise(const std::string& url) const {
    // "/directories/Group" is also the beginning of "/directories/GroupCommon", so one test covers
    // both; parameters behind it do not matter.
    return m_bEnterpriseConfigured && url.find("/directories/Group") != std::string::npos;
}

// ---- Others ----

int CContactBroadSoftModel::CallOut(const std::string& number, const std::string& name) {
    return CallOutNumber(number, name, -1) ? 1 : 0;
}

// Emptying the full list alone is enough to force a new fetch; the user's names in use are lost
// only with `all`.
void CContactBroadSoftModel::ClearCustomList(bool all) {
    configParser_SetConfigString("BsftCustomListAll", "");
    if (all) configParser_SetConfigString("BsftCustomListUse", "");
}

void CContactBroadSoftModel::ResetCustomListStatus() {
    configParser_SetConfigString("BsftCustomListFailReason", "");
    configParser_SetConfigInt("BsftCustomListStatus", BSFT_CUSTOM_LIST_NONE);
}

// ---- The lists ----

CContactBroadSoftModel::ListItemData* CContactBroadSoftModel::MyFindItemData(const std::string& key) const {
    // Takes no lock itself. Null means either an unknown key or one whose list MyRemoveListByUrl
    // has deleted.
    auto found = m_mapList.find(key);
    return found != m_mapList.end() ? found->second.get() : nullptr;
}

int CContactBroadSoftModel::MyAddItem(const std::string& key, ContactBroadSoftItemBase* copy) {
    // Takes ownership at once, so the copy is freed when there is no list for the key.
    std::unique_ptr<ContactBroadSoftItemBase> entry(copy);
    ListItemData* list = key.empty() ? nullptr : MyFindItemData(key);
    if (list == nullptr) return -1;
    m_csList.Lock();
    list->m_listItem.push_back(entry.release());
    // The position counts from 0 and holds only until the list is changed.
    const int position = static_cast<int>(list->m_listItem.size()) - 1;
    m_csList.Unlock();
    return position;
}

int CContactBroadSoftModel::MyAddGroupItem(const std::string& key, const ContactBroadSoftGroup& entry) {
    // The list stores base pointers, so each of these methods copies the concrete type; a copy
    // made as the base would lose the fields of its kind.
    return MyAddItem(key, new ContactBroadSoftGroup(entry));
}

int CContactBroadSoftModel::MyAddEnterpriseItem(const std::string& key, const ContactBroadSoftEnterprise& entry) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBroadSoftModel::MyAddEnterpriseItem\n");
    return MyAddItem(key, new ContactBroadSoftEnterprise(entry));
}

int CContactBroadSoftModel::MyAddCommonItem(const std::string& key, const ContactBroadSoftCommon& entry) {
    return MyAddItem(key, new ContactBroadSoftCommon(entry));
}

int CContactBroadSoftModel::MyAddPersonalItem(const std::string& key, const ContactBroadSoftPersonal& entry) {
    return MyAddItem(key, new ContactBroadSoftPersonal(entry));
}

int CContactBroadSoftModel::MyAddCustomItem(const std::string& key, const ContactBroadSoftCustom& entry) {
    return MyAddItem(key, new ContactBroadSoftCustom(entry));
}

// For per-URL lists only, which own their entries; the combined list merely borrows them. Callers
// that share the list hold m_csList.
void CContactBroadSoftModel::MyDeleteEntries(ListItemData& list) {
    for (ContactBroadSoftItemBase* entry : list.m_listItem) delete entry;
    list.m_listItem.clear();
}

// Walks the map without an increment in the loop head, because erase already returns the next
// element.
bool CContactBroadSoftModel::MyClearMap(bool keepConfigured) {
    m_csList.Lock();
    for (auto it = m_mapList.begin(); it != m_mapList.end();) {
        if (keepConfigured && IsItemConfigured(it->first)) {
            ++it;
        } else if (it->first == kBroadSoftAllContact) {
            // Only the pointers go, since the entries belong to the per-URL lists. The list object
            // stays because m_pAllContactList points to it.
            it->second->m_listItem.clear();
            ++it;
        } else {
            // An entry may have no list left after MyRemoveListByUrl.
            if (it->second) MyDeleteEntries(*it->second);
            it = m_mapList.erase(it);
        }
    }
    m_csList.Unlock();
    return true;
}

// Meant for the key of a per-URL list, not "All Contact", which does not own its entries. The
// combined list is not touched here, so it must be emptied or rebuilt before it is read again if
// it borrowed from this list. A second call for the same key returns false.
bool CContactBroadSoftModel::MyRemoveListByUrl(const std::string& key) {
    m_csList.Lock();
    auto found = m_mapList.find(key);
    const bool removed = found != m_mapList.end() && found->second;
    if (removed) {
        MyDeleteEntries(*found->second);
        found->second.reset();
    }
    m_csList.Unlock();
    return removed;
}

void CContactBroadSoftModel::ReCreatAllContactList(const std::list<std::string>& keys) {
    // Held over the whole rebuild, so no reader that takes the lock sees a half-merged list.
    m_csList.Lock();
    m_pAllContactList->m_listItem.clear();
    for (const std::string& key : keys) {
        // With the enterprise directory configured, the keys Group, Enterprise and Personal merge
        // only the last two.
        if (IsOnlySearchEnterprise(key)) continue;
        const ListItemData* list = MyFindItemData(key);
        if (list == nullptr) continue;
        std::list<ContactBroadSoftItemBase*> merged;
        // Each pass merges one more list into the result so far, starting from the empty list; a
        // key without a list adds nothing.
        mergeList(list->m_listItem, m_pAllContactList->m_listItem, merged);
        // The previous result leaves with `merged` at the end of the pass. Only pointers are
        // dropped, no entries.
        m_pAllContactList->m_listItem.swap(merged);
    }
    m_csList.Unlock();
}

// The configured items change under the list lock: a search on another thread reads their URLs.
void CContactBroadSoftModel::MyClearConfigVector() {
    m_csList.Lock();
    m_vecConfigItem.clear();
    m_csList.Unlock();
}

void CContactBroadSoftModel::MyPushConfigItem(std::unique_ptr<BroadSoftConfigItem> item) {
    // Locked per item, so another thread may see the menu partly filled, but never a vector in the
    // middle of growing.
    m_csList.Lock();
    m_vecConfigItem.push_back(std::move(item));
    m_csList.Unlock();
}

// With names "Sales,R D" it adds "Sales" at base + "/Sales" and "R D" at base + "/R%20D". The
// display name keeps the plain text.
void CContactBroadSoftModel::MyInsertCustomConfig(const std::string& base, const std::string& names) {
    std::list<std::string> pieces;
    if (!CommonAPI_ParseStringBySeparator(names, ',', pieces)) return;
    for (const std::string& name : pieces) {
        // "." and ".." would name another resource whatever their encoding.
        if (name.empty() || name == "." || name == "..") continue;
        auto item = std::make_unique<BroadSoftConfigItem>();
        item->m_strDisplayName = name;
        // Nothing is kept literal beyond the unreserved characters, so a "/" in a name cannot open
        // another path segment.
        item->m_strUrl = base + "/" + NS_TA::PercentEncode(name, "");
        MyPushConfigItem(std::move(item));
    }
}

}  // namespace NS_DIRECTORY
