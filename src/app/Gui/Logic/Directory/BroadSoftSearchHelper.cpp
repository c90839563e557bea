// The network directory's incremental search and the model's two entry points to it.
#include "BroadSoftSearchHelper.h"

#include "CommonUnitsInterface.h"
#include "ContactBroadSoftModel.h"
#include "DirectoryLog.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {

namespace {

// Searches a directory as the user types and returns a window of the matches. The model locks and
// forwards to a search object, which keeps the last key, the last URL and copies of the matches. A
// repeated key is answered from those copies, a key one character longer narrows them, and
// anything else scans the source list again. Digit searches look at numbers and names, text
// searches at names only.
constexpr int kSearchT9 = 1;
constexpr int kSearchText = 2;

bool Matches(const std::string& text, const std::string& key) { return CommonAPI_StringMatch(text, key, false, 1); }

bool NumberMatches(const ContactBroadSoftItemData& data, const std::string& key) {
    return Matches(CommonAPI_TrimString(data.m_strNumber, "+", 1), key) || Matches(data.m_strMobile, key) ||
           Matches(data.m_strExtension, key);
}

bool NameMatches(const ContactBroadSoftItemData& data, const std::string& key, int mode) {
    // For a digit search the name is first turned into its key string, so that the typed digits
    // can be compared with it; the key itself is used as given.
    return Matches(mode == kSearchT9 ? CommonUnits_ToKeyString(data.m_strDisplayName) : data.m_strDisplayName, key);
}

}  // namespace

// ---- The model's entry points ----

bool CContactBroadSoftModel::Search(ContactBroadSoftListData* listData, const std::string& url, const std::string& key) {
    if (url.empty()) return false;
    // The search object changes its cached keys and results on each search, so two callers must
    // not run in it at once.
    std::lock_guard<std::mutex> lock(m_mutexSearch);
    return m_pSearchHelper != nullptr && m_pSearchHelper->Search(listData, url, key, false);
}

bool CContactBroadSoftModel::SearchLocal(ContactBroadSoftListData* listData, const std::string& action,
                                         const std::string& key) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "strClickAction = %s\n", action.c_str());
    const BroadSoftConfigItem* item =
        GetConfigDataByIndex(CommonAPI_ParseIdByClickAction(action, kBroadSoftClickActionPattern));
    if (item == nullptr) return false;
    // Remembered because CancelDownload finds its list through this URL. An action without a
    // configured item returns earlier and leaves it unchanged.
    m_strCurrentUrl = item->m_strUrl;
    return Search(listData, item->m_strUrl, key);
}

// ---- The search object ----

bool CContactBSTSearchHelper::Search(ContactBroadSoftListData* listData, const std::string& url, const std::string& key,
                                     bool bTriple) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBSTSearchHelper::Search Begin.strSearch = %s\n", key.c_str());
    if (listData == nullptr || url.empty()) return false;
    // An empty key ends the search: the cache is dropped and the call succeeds without touching
    // listData.
    if (key.empty()) {
        m_strLastKey.clear();
        m_strCurKey.clear();
        m_strLastUrl.clear();
        m_listResult.clear();
        return true;
    }
    m_strCurKey = key;
    const std::string lowerKey = CommonAPI_StringConvert(key, 1);
    // The source list is not read again on this path, so entries that arrived since the last scan
    // do not appear.
    if (!m_strLastKey.empty() && m_strLastKey == lowerKey && m_strLastUrl == url)
        return MyCopyResult(listData, url, lowerKey, bTriple);
    // Must be set before either search below, as both choose by it what to compare.
    m_nSearchMode = CommonAPI_IsSearchByT9(key) ? kSearchT9 : kSearchText;
    if (MyIsFromLastSearch(lowerKey, url)) return MySearchFromResult(listData, url, lowerKey, bTriple);
    return MyReSearch(listData, url, lowerKey, bTriple);
}

bool CContactBSTSearchHelper::MyIsFromLastSearch(const std::string& key, const std::string& url) const {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBSTSearchHelper::MyIsFromLastSearch\n");
    if (m_strLastKey.empty() || key.empty()) return false;
    // True when the key is the previous one plus a single character: after "an", "ann" qualifies,
    // but "anna" and "a" do not. Any match for the longer key is then expected among the cached
    // ones, which only holds for the same URL.
    return key.compare(0, key.size() - 1, m_strLastKey) == 0 && key.size() - 1 == m_strLastKey.size() &&
           url == m_strLastUrl;
}

bool CContactBSTSearchHelper::MyReSearch(ContactBroadSoftListData* listData, const std::string& url,
                                         const std::string& key, bool bTriple) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "CContactBSTSearchHelper::MyReSearch Begin\n");
    if (listData == nullptr || url.empty() || key.empty()) {
        DIRECTORY_LOG(LOGSINK_WARNING, "MyReSearch empty error\n");
        return false;
    }
    m_listResult.clear();
    m_listResult.emplace_back();  // the placeholder: number matches go right after it, in order
    // Marks the last number match. With entries A (name), B (number), C (number) and D (name), the
    // list grows to B, C, A, D: number matches go in after the mark, name matches at the end.
    auto insertion = m_listResult.begin();
    // Held until the scan is over, because the loop follows plain pointers to entries that belong
    // to the model. The results are copies and outlive the lock.
    m_model.m_csList.Lock();
    const CContactBroadSoftModel::ListItemData* source = nullptr;
    if (url == kBroadSoftAllContact) {
        std::list<std::string> urls;
        m_model.GetConfigureUrlList(&urls);
        // The combined list is rebuilt for each scan, so it reflects the directories configured at
        // that moment.
        m_model.ReCreatAllContactList(urls);
        source = m_model.m_pAllContactList;
    } else {
        source = m_model.MyFindItemData(url);
    }
    if (source == nullptr) {
        m_model.m_csList.Unlock();
        m_listResult.clear();
        return true;
    }
    int matched = 0;
    ContactBroadSoftItemData data;
    for (const ContactBroadSoftItemBase* entry : source->m_listItem) {
        if (entry == nullptr || entry->GetType() < BSFT_ITEM_GROUP || entry->GetType() > BSFT_ITEM_CUSTOM) continue;
        BroadSoftItemToData(entry, data);
        data.m_nType = 0;
        // Numbers are tried first, so an entry that matches by both number and name is stored
        // once, in the front block.
        if (m_nSearchMode == kSearchT9 && NumberMatches(data, key)) {
            insertion = m_listResult.insert(std::next(insertion), data);
        } else if (NameMatches(data, key, m_nSearchMode)) {
            m_listResult.push_back(data);
        } else {
            continue;
        }
        ++matched;
    }
    DIRECTORY_LOG(LOGSINK_DETAIL, "matched contact num is [%d]\n", matched);
    // The placeholder must go before the results are used, or the cache size taken for the window
    // would be one too high.
    m_listResult.pop_front();
    m_model.m_csList.Unlock();
    m_strLastKey = m_strCurKey;
    m_strLastUrl = url;
    return MyCopyResult(listData, url, key, bTriple);
}

// `to` is exclusive, as the callers compare with it. With bTriple the window is computed over
// three times the cached count, so 4 entries count as 12.
bool CContactBSTSearchHelper::MyWindow(const ContactBroadSoftListData& listData, bool bTriple, int& from,
                                       int& to) const {
    const int cached = static_cast<int>(m_listResult.size());
    from = to = -1;
    return CommonAPI_GetFromAndToIndex(&from, &to, listData.m_nIndexFrom, listData.m_nCountToGet,
                                       bTriple ? cached * 3 : cached);
}

bool CContactBSTSearchHelper::MySearchFromResult(ContactBroadSoftListData* listData, const std::string& url,
                                                 const std::string& key, bool bTriple) {
    if (listData == nullptr || url.empty() || key.empty()) return false;
    int from = 0;
    int to = 0;
    if (!MyWindow(*listData, bTriple, from, to)) return false;
    // Starts at -1 so that the first match gets index 0; three matches end at 2 and give a total
    // of 3, none gives 0.
    int counter = -1;
    for (auto it = m_listResult.begin(); it != m_listResult.end();) {
        // Entries without a name stay cached but are neither returned nor counted.
        if (it->m_strDisplayName.empty()) {
            ++it;
            continue;
        }
        const bool match = m_nSearchMode == kSearchT9 ? NameMatches(*it, key, kSearchT9) || NumberMatches(*it, key)
                                                      : NameMatches(*it, key, kSearchText);
        if (!match) {
            // Removing misses keeps the cache equal to the current key's matches, which the next
            // character narrows further. The walk therefore goes on to the end even when the
            // window is full.
            it = m_listResult.erase(it);
            continue;
        }
        ++counter;
        if (counter >= from && counter < to) listData->m_listData.push_back(*it);
        ++it;
    }
    listData->m_nTotalCount = counter + 1;
    // The URL needs no update, since narrowing is chosen only when it equals the last one.
    m_strLastKey = key;
    return true;
}

bool CContactBSTSearchHelper::MyCopyResult(ContactBroadSoftListData* listData, const std::string& url,
                                           const std::string& key, bool bTriple) {
    if (listData == nullptr || url.empty() || key.empty()) return false;
    int from = 0;
    int to = 0;
    if (!MyWindow(*listData, bTriple, from, to)) return false;
    int number = 0;
    for (const ContactBroadSoftItemData& data : m_listResult) {
        if (data.m_strDisplayName.empty()) continue;
        if (number >= from && number < to) listData->m_listData.push_back(data);
        // Counts past the window as well, so that the total covers all named matches: with from 0,
        // to 2 and five matches, two are copied and the total is 5.
        ++number;
    }
    listData->m_nTotalCount = number;
    return true;
}

// Forces a new scan on the next search. The last URL may stay, because both shortcuts first
// require a last key.
void CContactBSTSearchHelper::ResetKey() {
    m_strLastKey.clear();
    m_strCurKey.clear();
    m_listResult.clear();
}

}  // namespace NS_DIRECTORY
