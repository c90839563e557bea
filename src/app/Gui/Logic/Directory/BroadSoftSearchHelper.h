#pragma once
// The incremental search over the downloaded network directory lists: it keeps the matches of the
// last key, narrows them when one character is typed more and copies another window when the
// same key is asked for again. Keypad-digit keys match numbers and the keypad form of names,
// other keys the names. Callers serialise it (the model's search mutex).
#include <list>
#include <string>

#include "BroadSoftRecords.h"

namespace NS_DIRECTORY {

class CContactBroadSoftModel;

class CContactBSTSearchHelper {
public:
    explicit CContactBSTSearchHelper(CContactBroadSoftModel& model) : m_model(model) {}

    // Appends the wanted window of the matches of `key` in the list of `url` ("All Contact" for
    // the combined list). An empty key forgets the last search and copies nothing.
    bool Search(ContactBroadSoftListData* listData, const std::string& url, const std::string& key, bool bTriple);
    // The key continues the last one by one character on the same list.
    bool MyIsFromLastSearch(const std::string& key, const std::string& url) const;
    bool MySearchFromResult(ContactBroadSoftListData* listData, const std::string& url, const std::string& key,
                            bool bTriple);
    bool MyReSearch(ContactBroadSoftListData* listData, const std::string& url, const std::string& key, bool bTriple);
    bool MyCopyResult(ContactBroadSoftListData* listData, const std::string& url, const std::string& key, bool bTriple);
    void ResetKey();

private:
    // The window over the cache; false when there is nothing to copy.
    bool MyWindow(const ContactBroadSoftListData& listData, bool bTriple, int& from, int& to) const;

    CContactBroadSoftModel& m_model;
    std::string m_strLastKey;
    std::string m_strCurKey;
    std::string m_strLastUrl;
    int m_nSearchMode = 0;  // 1 keypad digits, 2 text
    std::list<ContactBroadSoftItemData> m_listResult;
};

}  // namespace NS_DIRECTORY
