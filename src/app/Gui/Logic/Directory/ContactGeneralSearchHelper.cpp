// The incremental search of the local phone book.
#include "ContactGeneralSearchHelper.h"

#include <cctype>

#include "toolbelt.h"

namespace NS_DIRECTORY {
namespace {

constexpr int kMatchType = 1;
constexpr int kNumbersPerContact = 3;

bool InGroup(const CContactGeneralModel::ItemData& item, int groupId) {
    // The same rule as for the contact pages, so a search in a group covers exactly the contacts
    // its page lists.
    return groupId == CONTACT_GROUP_ALL ? item.m_nGroupId != CONTACT_GROUP_BLACKLIST : item.m_nGroupId == groupId;
}

bool Matches(const std::string& text, const std::string& key) { return CommonAPI_StringMatch(text, key, false, kMatchType); }

bool NumberMatches(const CContactGeneralModel::ItemData& item, const std::string& key) {
    return Matches(item.m_strOfficeNumber, key) || Matches(item.m_strMobileNumber, key) ||
           Matches(item.m_strOtherNumber, key);
}

std::string Lowered(const std::string& key) {
    std::string lowered = key;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII have where char is signed.
    for (char& character : lowered) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return lowered;
}

// The page window over `matches` matches.
bool Window(const ContactGeneralSearchItemListData* page, size_t matches, bool multiNumber, int* from, int* to) {
    // With 5 matches and several numbers each, the window is taken over 15 entries instead of 5.
    const size_t total = multiNumber ? matches * kNumbersPerContact : matches;
    return CommonAPI_GetFromAndToIndex(from, to, page->m_nIndexFrom, page->m_nCountToGet, static_cast<int>(total));
}

}  // namespace

bool CContactGeneralSearchHelper::Search(ContactGeneralSearchItemListData* page, int groupId, const std::string& key,
                                         bool multiNumber) {
    // Taken before the model is looked up and held until the page is filled, since the remembered
    // matches are pointers into the model's list and a change to it would invalidate them.
    CContactGeneralModel::ListLock lock = CContactGeneralModel::LockList();
    const CContactGeneralModel* model = CContactGeneralModel::PeekInstance();
    if (page == nullptr || groupId < 0 || model == nullptr) return false;
    if (key.empty()) {
        ResetKey();
        // ResetKey keeps the group, so it is dropped here separately.
        m_nLastGroupId = -1;
        return true;
    }
    m_strCurKey = key;
    const std::string lowered = Lowered(key);
    if (lowered == m_strLastKey && groupId == m_nLastGroupId) return MyCopyPage(page, *model, multiNumber);
    m_nSearchMode = CommonAPI_IsSearchByT9(lowered) ? SEARCH_DIGITS : SEARCH_TEXT;
    // Narrowing needs the same group and exactly one more character at the end. After "an", the
    // key "ann" narrows; "anna", "a" or "bn" start afresh, because the remembered matches need not
    // contain all of theirs.
    const bool extends = !m_strLastKey.empty() && groupId == m_nLastGroupId &&
                         lowered.size() == m_strLastKey.size() + 1 &&
                         lowered.compare(0, m_strLastKey.size(), m_strLastKey) == 0;
    return extends ? MyNarrow(page, *model, lowered, groupId, multiNumber)
                   : MyFreshSearch(page, *model, lowered, groupId, multiNumber);
}

void CContactGeneralSearchHelper::ResetKey() {
    CContactGeneralModel::ListLock lock = CContactGeneralModel::LockList();
    // An empty last key is enough to force a fresh search: a searched key is never empty, so it
    // cannot equal this one, and the narrowing test demands a filled one. The group may therefore
    // stay.
    m_strLastKey.clear();
    m_strCurKey.clear();
    m_listResult.clear();
}

bool CContactGeneralSearchHelper::MyMatches(const ItemData& item, const std::string& key) const {
    if (m_nSearchMode == SEARCH_DIGITS) return NumberMatches(item, key) || Matches(item.m_strNameIndex, key);
    return Matches(item.m_strDisplayName, key);
}

bool CContactGeneralSearchHelper::MyFreshSearch(ContactGeneralSearchItemListData* page,
                                                const CContactGeneralModel& model, const std::string& key,
                                                int groupId, bool multiNumber) {
    m_listResult.clear();
    std::vector<const ItemData*> byNameOnly;
    for (const ItemData& item : model.GetItemList()) {
        if (!InGroup(item, groupId)) continue;
        if (m_nSearchMode == SEARCH_DIGITS) {
            // Number matches go straight into the result and name matches wait in a second list,
            // appended after the loop. The else keeps a contact that matches both ways from
            // appearing twice.
            if (NumberMatches(item, key))
                m_listResult.push_back(&item);
            else if (Matches(item.m_strNameIndex, key))
                byNameOnly.push_back(&item);
        } else if (Matches(item.m_strDisplayName, key)) {
            m_listResult.push_back(&item);
        }
    }
    m_listResult.insert(m_listResult.end(), byNameOnly.begin(), byNameOnly.end());
    // Group and key are stored before the page is copied, as MyCopyPage refuses an empty last key.
    // If the window is then refused, the matches are still remembered for the next call.
    m_nLastGroupId = groupId;
    m_strLastKey = key;
    return MyCopyPage(page, model, multiNumber);
}

bool CContactGeneralSearchHelper::MyNarrow(ContactGeneralSearchItemListData* page, const CContactGeneralModel& model,
                                           const std::string& key, int groupId, bool multiNumber) {
    int from = 0;
    int to = 0;
    // The window is taken over the matches before narrowing, as the new count is not known yet. A
    // refusal comes before any match is dropped, so the remembered key and its matches still
    // belong together.
    if (!Window(page, m_listResult.size(), multiNumber, &from, &to)) return false;
    int count = 0;
    // The matches are compacted in place: `kept` never overtakes the element being read, so
    // nothing unread is overwritten. Of A, B and C with B failing, A and C move to the front and
    // the leftover tail is erased after the loop.
    auto kept = m_listResult.begin();
    for (const ItemData* match : m_listResult) {
        if (!InGroup(*match, groupId) || !MyMatches(*match, key)) continue;
        *kept++ = match;
        // A contact whose group went is kept but neither counted nor shown.
        if (model.MyFindGroupById(match->m_nGroupId) == nullptr) continue;
        ContactGeneralItemData entry;
        if (count >= from && count < to && model.MyID2CGID(&entry, *match)) page->m_listData.push_back(entry);
        ++count;
    }
    m_listResult.erase(kept, m_listResult.end());
    page->m_strSearchKey = m_strCurKey;
    page->m_nTotalCount = count;
    m_strLastKey = key;
    m_nLastGroupId = groupId;
    return true;
}

bool CContactGeneralSearchHelper::MyCopyPage(ContactGeneralSearchItemListData* page, const CContactGeneralModel& model,
                                             bool multiNumber) const {
    if (m_strLastKey.empty()) return false;
    int from = 0;
    int to = 0;
    if (!Window(page, m_listResult.size(), multiNumber, &from, &to)) return false;
    int position = 0;
    for (const ItemData* match : m_listResult) {
        ContactGeneralItemData entry;
        // The window picks from the remembered matches without testing them against the key again,
        // which holds only because the key and group have not changed since they were gathered.
        if (position >= from && position < to && model.MyID2CGID(&entry, *match)) page->m_listData.push_back(entry);
        ++position;
    }
    page->m_strSearchKey = m_strCurKey;
    page->m_nTotalCount = static_cast<int>(m_listResult.size());
    return true;
}

}  // namespace NS_DIRECTORY
