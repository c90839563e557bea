#pragma once
// The incremental search of the local phone book. It remembers the matches of its last search:
// a key that is the last one with one more character only narrows them, the same key in the same
// group only copies another page of them; anything else searches the contact list afresh.
//
// Digit keys (keypad characters only) match the office, mobile and other numbers and the
// keypad-digit form of the name (number matches first), other keys the display name. The group 0
// stands for every contact outside the blacklist. Every search holds the model's list lock, so it
// may run on any thread; the model resets the key (under the same lock) whenever its contact list
// changes, so no remembered pointer outlives its record.
#include <string>
#include <vector>

#include "ContactData.h"
#include "ContactGeneralModel.h"

namespace NS_DIRECTORY {

class CContactGeneralSearchHelper {
public:
    enum SearchMode { SEARCH_NONE = 0, SEARCH_DIGITS = 1, SEARCH_TEXT = 2 };

    // The page of `key`'s matches in the group into `page`; false without a page, for a negative
    // group, without the model, or when the page window is refused. An empty key forgets the last
    // search and gives true without touching the page. With `multiNumber` the window is taken over
    // three entries per match (up to three numbers each), the positions still per contact.
    bool Search(ContactGeneralSearchItemListData* page, int groupId, const std::string& key, bool multiNumber);
    // Forgets both keys and the matches; the group and mode stay.
    void ResetKey();

private:
    using ItemData = CContactGeneralModel::ItemData;

    bool MyMatches(const ItemData& item, const std::string& key) const;
    bool MyFreshSearch(ContactGeneralSearchItemListData* page, const CContactGeneralModel& model,
                       const std::string& key, int groupId, bool multiNumber);
    bool MyNarrow(ContactGeneralSearchItemListData* page, const CContactGeneralModel& model, const std::string& key,
                  int groupId, bool multiNumber);
    bool MyCopyPage(ContactGeneralSearchItemListData* page, const CContactGeneralModel& model, bool multiNumber) const;

    std::string m_strLastKey;  // lower-cased key of the remembered matches, empty when none
    std::string m_strCurKey;   // the key as the caller gave it last
    int m_nLastGroupId = -1;
    int m_nSearchMode = SEARCH_NONE;
    std::vector<const ItemData*> m_listResult;  // the model's records, in result order
};

}  // namespace NS_DIRECTORY
