// Records of the network directory: resets, casts, names, order and merge.
#include "BroadSoftRecords.h"

#include "ContactBroadSoftModel.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {

// Handles the records of the directory entries, which carry a numeric kind tag that is fixed when
// they are constructed. A checked cast compares that tag, and the naming, ordering and flattening
// code picks its branch by trying those casts in turn. The display name and the sort key are built
// separately, because one puts the first name in front and the other the last name. Comparison
// works on sort keys, and merging works on comparison, so a change to the key changes the order
// everywhere.
void ContactBroadSoftNamedNumber::Reset() {
    m_strName.clear();
    m_strNumber.clear();
}

// ContactBroadSoftUser cannot be constructed here without a kind, so a blank group entry supplies
// the empty texts. The base class assignment leaves m_nType alone, so an enterprise entry (4) is
// still one after the reset and does not become a group (1).
void ContactBroadSoftUser::Reset() { *this = ContactBroadSoftGroup(); }

void ContactBroadSoftCustom::Reset() { *this = ContactBroadSoftCustom(); }

namespace {

// The tag decides, not run-time type information, so kType must be the value that Entry's
// constructor sets; a wrong pair would make the static_cast undefined. The null test has to come
// first because GetType reads the object.
template <class Entry, unsigned int kType, class Base>
Entry* Cast(Base* entry) {
    return entry != nullptr && entry->GetType() == kType ? static_cast<Entry*>(entry) : nullptr;
}

}  // namespace

// An entry tagged 2 (personal) yields null here, since the tag must be exactly 1.
ContactBroadSoftGroup* Base2Group(ContactBroadSoftItemBase* entry) {
    return Cast<ContactBroadSoftGroup, BSFT_ITEM_GROUP>(entry);
}
const ContactBroadSoftGroup* Base2Group(const ContactBroadSoftItemBase* entry) {
    return Cast<const ContactBroadSoftGroup, BSFT_ITEM_GROUP>(entry);
}
ContactBroadSoftPersonal* Base2Personal(ContactBroadSoftItemBase* entry) {
    return Cast<ContactBroadSoftPersonal, BSFT_ITEM_PERSONAL>(entry);
}
const ContactBroadSoftPersonal* Base2Personal(const ContactBroadSoftItemBase* entry) {
    return Cast<const ContactBroadSoftPersonal, BSFT_ITEM_PERSONAL>(entry);
}
ContactBroadSoftCommon* Base2Common(ContactBroadSoftItemBase* entry) {
    return Cast<ContactBroadSoftCommon, BSFT_ITEM_COMMON>(entry);
}
const ContactBroadSoftCommon* Base2Common(const ContactBroadSoftItemBase* entry) {
    return Cast<const ContactBroadSoftCommon, BSFT_ITEM_COMMON>(entry);
}
ContactBroadSoftEnterprise* Base2Enterprise(ContactBroadSoftItemBase* entry) {
    return Cast<ContactBroadSoftEnterprise, BSFT_ITEM_ENTERPRISE>(entry);
}
const ContactBroadSoftEnterprise* Base2Enterprise(const ContactBroadSoftItemBase* entry) {
    return Cast<const ContactBroadSoftEnterprise, BSFT_ITEM_ENTERPRISE>(entry);
}
ContactBroadSoftCustom* Base2Custom(ContactBroadSoftItemBase* entry) {
    return Cast<ContactBroadSoftCustom, BSFT_ITEM_CUSTOM>(entry);
}
const ContactBroadSoftCustom* Base2Custom(const ContactBroadSoftItemBase* entry) {
    return Cast<const ContactBroadSoftCustom, BSFT_ITEM_CUSTOM>(entry);
}

namespace {

// The personal or common entry, else null.
const ContactBroadSoftNamedNumber* NamedNumber(const ContactBroadSoftItemBase* entry) {
    if (const ContactBroadSoftPersonal* personal = Base2Personal(entry)) return personal;
    // A null result stays null when converted to the base class pointer, so the other kinds fall
    // through as null.
    return Base2Common(entry);
}

// The group or enterprise entry, else null.
const ContactBroadSoftUser* User(const ContactBroadSoftItemBase* entry) {
    if (const ContactBroadSoftGroup* group = Base2Group(entry)) return group;
    return Base2Enterprise(entry);
}

}  // namespace

// The comma is added even when a part is empty: "Anna" and "Li" give "Anna,Li", and two empty
// parts give ",". So only a personal or common entry, or one of no kind, can have an empty display
// name.
std::string BroadSoftDisplayName(const ContactBroadSoftItemBase* entry) {
    if (const ContactBroadSoftNamedNumber* named = NamedNumber(entry)) return named->m_strName;
    if (const ContactBroadSoftUser* user = User(entry)) return user->m_strFirstName + "," + user->m_strLastName;
    if (const ContactBroadSoftCustom* custom = Base2Custom(entry)) return custom->m_strFirstName + "," + custom->m_strLastName;
    return std::string();
}

// The parts are joined without a separator, so last name "Li" and first name "Anna" give "LiAnna".
std::string BroadSoftSortKey(const ContactBroadSoftItemBase* entry) {
    if (const ContactBroadSoftNamedNumber* named = NamedNumber(entry)) return named->m_strName;
    if (const ContactBroadSoftUser* user = User(entry)) return user->m_strLastName + user->m_strFirstName;
    if (const ContactBroadSoftCustom* custom = Base2Custom(entry)) return custom->m_strLastName + custom->m_strFirstName;
    return std::string();
}

// Equal keys give false both ways round, as a sort predicate must. Both keys are rebuilt on each
// call.
bool Comp(const ContactBroadSoftItemBase* a, const ContactBroadSoftItemBase* b) {
    return CommonAPI_StringConvert(BroadSoftSortKey(a), 1) < CommonAPI_StringConvert(BroadSoftSortKey(b), 1);
}

// Both inputs must already be in Comp order, or the result is not sorted. Entries are appended, so
// whatever `out` held before stays in front.
void mergeList(const std::list<ContactBroadSoftItemBase*>& first, const std::list<ContactBroadSoftItemBase*>& second,
               std::list<ContactBroadSoftItemBase*>& out) {
    auto a = first.begin();
    auto b = second.begin();
    while (a != first.end() && b != second.end()) {
        if (Comp(*a, *b)) {
            out.push_back(*a++);
        } else {
            out.push_back(*b++);
        }
    }
    // The loop ends when one list is used up, so at most one of these two inserts adds anything.
    out.insert(out.end(), a, first.end());
    out.insert(out.end(), b, second.end());
}

void BroadSoftItemToData(const ContactBroadSoftItemBase* entry, ContactBroadSoftItemData& data) {
    // Callers may reuse one record for many entries; without the reset, texts that the next kind
    // lacks would remain from the previous entry.
    data.Reset();
    if (entry == nullptr) return;
    data.m_nType = static_cast<int>(entry->GetType());
    if (const ContactBroadSoftNamedNumber* named = NamedNumber(entry)) {
        data.m_strDisplayName = named->m_strName;
        data.m_strNumber = named->m_strNumber;
    } else if (const ContactBroadSoftUser* user = User(entry)) {
        data.m_strDisplayName = BroadSoftDisplayName(entry);
        data.m_strNumber = user->m_strNumber;
        data.m_strUserId = user->m_strUserId;
        data.m_strGroupId = user->m_strGroupId;
        data.m_strExtension = user->m_strExtension;
        data.m_strMobile = user->m_strMobile;
        data.m_strYahooId = user->m_strYahooId;
        data.m_strPaper = user->m_strPaper;
        data.m_strEmail = user->m_strEmail;
        data.m_strTitle = user->m_strTitle;
        data.m_strLocation = user->m_strLocation;
        data.m_strAddressLine1 = user->m_strAddressLine1;
        data.m_strAddressLine2 = user->m_strAddressLine2;
        data.m_strCity = user->m_strCity;
        data.m_strState = user->m_strState;
        data.m_strZip = user->m_strZip;
        data.m_strExtra = user->m_strExtra;
        data.m_strDepartment = user->m_strDepartment;
    } else if (const ContactBroadSoftCustom* custom = Base2Custom(entry)) {
        // The shown name is built from the first and last name; the entry's own m_strName is not
        // carried over.
        data.m_strDisplayName = BroadSoftDisplayName(entry);
        data.m_strNumber = custom->m_strNumber;
        data.m_strEmail = custom->m_strEmail;
        data.m_strExtension = custom->m_strExtension;
        data.m_strMobile = custom->m_strMobile;
        data.m_strUserId = custom->m_strUserId;
        data.m_strImpId = custom->m_strImpId;
    }
}

void BroadSoftConfigItem::Reset() { *this = BroadSoftConfigItem(); }

CContactBroadSoftModel::ListItemData::ListItemData() { Reset(); }

// Also serves as the constructor's body, so a new list and a reset one start in the same state.
// The list holds plain pointers, so clearing it deletes no entry.
void CContactBroadSoftModel::ListItemData::Reset() {
    m_listItem.clear();
    m_nStatus = 0;
    m_nServerTotalCount = 0;
    m_nCountPerPage = 0;
}

}  // namespace NS_DIRECTORY

// Assigning a fresh object reapplies the defaults in the declaration, so a field added there is
// covered here too.
void ContactBroadSoftItemData::Reset() { *this = ContactBroadSoftItemData(); }

void ContactBroadSoftListData::Reset() { *this = ContactBroadSoftListData(); }
