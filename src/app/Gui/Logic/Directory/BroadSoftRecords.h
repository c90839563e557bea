#pragma once
// Records of the network directory: the entries of the downloaded directories, one kind per
// directory, their order when several directories are merged, and the records handed to the
// screens (one entry flattened to texts, a window of entries).
#include <list>
#include <string>

namespace NS_DIRECTORY {

// The kind of an entry.
enum BroadSoftItemType : unsigned int {
    BSFT_ITEM_NONE = 0,
    BSFT_ITEM_GROUP = 1,
    BSFT_ITEM_PERSONAL = 2,
    BSFT_ITEM_COMMON = 3,
    BSFT_ITEM_ENTERPRISE = 4,
    BSFT_ITEM_CUSTOM = 5,
};

class ContactBroadSoftItemBase {
public:
    ContactBroadSoftItemBase() = default;
    ContactBroadSoftItemBase(const ContactBroadSoftItemBase& other) = default;
    ContactBroadSoftItemBase& operator=(const ContactBroadSoftItemBase&) { return *this; }  // the kind stays
    virtual ~ContactBroadSoftItemBase() = default;

    unsigned int GetType() const { return m_nType; }

protected:
    explicit ContactBroadSoftItemBase(unsigned int type) : m_nType(type) {}

    unsigned int m_nType = BSFT_ITEM_NONE;
};

// An entry of a personal directory or a common phone book: a name and a number.
class ContactBroadSoftNamedNumber : public ContactBroadSoftItemBase {
public:
    void Reset();

    std::string m_strName;
    std::string m_strNumber;

protected:
    explicit ContactBroadSoftNamedNumber(unsigned int type) : ContactBroadSoftItemBase(type) {}
};

class ContactBroadSoftPersonal : public ContactBroadSoftNamedNumber {
public:
    ContactBroadSoftPersonal() : ContactBroadSoftNamedNumber(BSFT_ITEM_PERSONAL) {}
};

class ContactBroadSoftCommon : public ContactBroadSoftNamedNumber {
public:
    ContactBroadSoftCommon() : ContactBroadSoftNamedNumber(BSFT_ITEM_COMMON) {}
};

// An entry of a group or an enterprise directory.
class ContactBroadSoftUser : public ContactBroadSoftItemBase {
public:
    void Reset();

    std::string m_strLastName;
    std::string m_strFirstName;
    std::string m_strUserId;
    std::string m_strGroupId;
    std::string m_strExtension;
    std::string m_strNumber;
    std::string m_strMobile;
    std::string m_strYahooId;
    std::string m_strPaper;
    std::string m_strEmail;
    std::string m_strTitle;
    std::string m_strLocation;
    std::string m_strAddressLine1;
    std::string m_strAddressLine2;
    std::string m_strCity;
    std::string m_strState;
    std::string m_strZip;
    std::string m_strExtra;  // no document fills it
    std::string m_strDepartment;

protected:
    explicit ContactBroadSoftUser(unsigned int type) : ContactBroadSoftItemBase(type) {}
};

class ContactBroadSoftGroup : public ContactBroadSoftUser {
public:
    ContactBroadSoftGroup() : ContactBroadSoftUser(BSFT_ITEM_GROUP) {}
};

class ContactBroadSoftEnterprise : public ContactBroadSoftUser {
public:
    ContactBroadSoftEnterprise() : ContactBroadSoftUser(BSFT_ITEM_ENTERPRISE) {}
};

// An entry of a custom directory.
class ContactBroadSoftCustom : public ContactBroadSoftItemBase {
public:
    ContactBroadSoftCustom() : ContactBroadSoftItemBase(BSFT_ITEM_CUSTOM) {}
    void Reset();

    std::string m_strLastName;
    std::string m_strFirstName;
    std::string m_strUserId;
    std::string m_strExtension;
    std::string m_strNumber;
    std::string m_strMobile;
    std::string m_strName;  // the entry's own "name" element
    std::string m_strEmail;
    std::string m_strImpId;
};

// Typed down-casts: the entry as its class when it is of that kind, else null (also for null).
ContactBroadSoftGroup* Base2Group(ContactBroadSoftItemBase* entry);
const ContactBroadSoftGroup* Base2Group(const ContactBroadSoftItemBase* entry);
ContactBroadSoftPersonal* Base2Personal(ContactBroadSoftItemBase* entry);
const ContactBroadSoftPersonal* Base2Personal(const ContactBroadSoftItemBase* entry);
ContactBroadSoftCommon* Base2Common(ContactBroadSoftItemBase* entry);
const ContactBroadSoftCommon* Base2Common(const ContactBroadSoftItemBase* entry);
ContactBroadSoftEnterprise* Base2Enterprise(ContactBroadSoftItemBase* entry);
const ContactBroadSoftEnterprise* Base2Enterprise(const ContactBroadSoftItemBase* entry);
ContactBroadSoftCustom* Base2Custom(ContactBroadSoftItemBase* entry);
const ContactBroadSoftCustom* Base2Custom(const ContactBroadSoftItemBase* entry);

// The name shown: personal and common entries their name; group, enterprise and custom entries
// first name, "," and last name. Empty for an entry of no kind (or null).
std::string BroadSoftDisplayName(const ContactBroadSoftItemBase* entry);
// The sort key: personal and common entries their name; the others last name then first name.
std::string BroadSoftSortKey(const ContactBroadSoftItemBase* entry);

// `a` sorts strictly before `b`: their sort keys, lower-cased, compared byte by byte.
bool Comp(const ContactBroadSoftItemBase* a, const ContactBroadSoftItemBase* b);
// Merges two lists into `out` (the same pointers, nothing copied or deleted): the smaller current
// entry first, the one of `second` on equal keys; then what is left of `first`, then of `second`.
void mergeList(const std::list<ContactBroadSoftItemBase*>& first, const std::list<ContactBroadSoftItemBase*>& second,
               std::list<ContactBroadSoftItemBase*>& out);

}  // namespace NS_DIRECTORY

// One entry as the screens see it.
struct ContactBroadSoftItemData {
    void Reset();

    int m_nType = 0;
    std::string m_strDisplayName;
    std::string m_strNumber;
    std::string m_strUserId;
    std::string m_strGroupId;
    std::string m_strExtension;
    std::string m_strMobile;
    std::string m_strYahooId;
    std::string m_strPaper;
    std::string m_strEmail;
    std::string m_strTitle;
    std::string m_strLocation;
    std::string m_strAddressLine1;
    std::string m_strAddressLine2;
    std::string m_strCity;
    std::string m_strState;
    std::string m_strZip;
    std::string m_strExtra;
    std::string m_strDepartment;
    std::string m_strImpId;
};

// A window of entries that a screen asks for.
struct ContactBroadSoftListData {
    void Reset();

    std::list<ContactBroadSoftItemData> m_listData;
    int m_nIndexFrom = 0;
    int m_nCountToGet = 0;
    int m_nTotalCount = 0;  // entries of the whole source
};

namespace NS_DIRECTORY {

// Fills the screens' record from an entry (reset first): every text the entry's kind has.
void BroadSoftItemToData(const ContactBroadSoftItemBase* entry, ContactBroadSoftItemData& data);

// One configured directory: its menu name and URL; the settings carry the other four texts.
struct BroadSoftConfigItem {
    void Reset();

    std::string m_strDisplayName;
    std::string m_strServer;
    std::string m_strServerPort;
    std::string m_strUserName;
    std::string m_strUserPassword;
    std::string m_strUrl;  // "All Contact" for the combined item
};

}  // namespace NS_DIRECTORY
