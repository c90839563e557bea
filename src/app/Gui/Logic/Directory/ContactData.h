#pragma once
// The records of the local phone book as callers see them: a contact, a group, an entry of a
// simple group list, a name change for the call history and the page records the model fills.
#include <list>
#include <string>

namespace NS_DIRECTORY {

// One contact. It carries no group id, favourite mark or name index: the model derives the group
// from the group name (or takes its id), keeps an existing contact's mark and computes the index.
struct ContactGeneralItemData {
    void Reset() { *this = ContactGeneralItemData(); }

    std::string m_strDisplayName;  // the contact's key
    std::string m_strGroupName;    // display name of the contact's group
    std::string m_strOfficeNumber;
    std::string m_strMobileNumber;
    std::string m_strOtherNumber;
    std::string m_strRing;   // real path
    std::string m_strPhoto;  // real path
    int m_nLine = 0;         // account to call the contact on
    int m_nSelectedPhoto = 0;
};

// A group: its name and its ring file (empty when the ring is not a known file).
struct ContactGroupData {
    void Reset() { *this = ContactGroupData(); }

    std::string m_strDisplayName;
    std::string m_strRing;
};

// An entry of a simple group list.
struct ContactGroupSimpleData {
    void Reset() { *this = ContactGroupSimpleData(); }

    std::string m_strDisplayName;
    int m_nId = -1;
};

// A page the caller owns: it sets the first wanted position and the count, the model appends the
// page and writes the size of the whole list.
template <class Entry>
struct ContactPageData {
    std::list<Entry> m_listData;
    int m_nIndexFrom = 0;
    int m_nCountToGet = 0;
    int m_nTotalCount = 0;
};
struct ContactGeneralItemListData : ContactPageData<ContactGeneralItemData> {};
struct ContactGroupListData : ContactPageData<ContactGroupData> {};
struct ContactGroupSimpleListData : ContactPageData<ContactGroupSimpleData> {};

// A page of search results: the caller sets the first wanted position and the count, the search
// appends the page and writes the key as the caller typed it and the number of matches.
struct ContactGeneralSearchItemListData : ContactPageData<ContactGeneralItemData> {
    std::string m_strSearchKey;
};

}  // namespace NS_DIRECTORY

// A name change for the call history: up to three numbers (empty ones are ignored, their order
// carries no meaning) and the name they now carry (empty forgets the name).
struct CallLogUpdateData {
    void Reset() { *this = CallLogUpdateData(); }

    std::string m_strNumber1;
    std::string m_strNumber2;
    std::string m_strNumber3;
    std::string m_strDisplayName;
};
