#pragma once
// The entries of a remote XML phone book page: a menu (a link to another page), an entry (a name
// with its numbers) and a soft key (a name with its URL). The kind says which one an entry is.
#include <list>
#include <string>

namespace NS_DIRECTORY {

enum ContactRemoteItemType : int {
    CONTACT_REMOTE_NONE = 0,
    CONTACT_REMOTE_MENU = 1,
    CONTACT_REMOTE_UNIT = 2,
    CONTACT_REMOTE_HOTKEY = 3,
};

class ContactRemoteItemBase {
public:
    virtual ~ContactRemoteItemBase() = default;
    // Empties the texts; the kind stays.
    virtual void Reset() = 0;

    int GetType() const { return m_nType; }

protected:
    explicit ContactRemoteItemBase(int type) : m_nType(type) {}
    ContactRemoteItemBase(const ContactRemoteItemBase&) = default;
    ContactRemoteItemBase& operator=(const ContactRemoteItemBase&) { return *this; }  // the kind stays

    int m_nType;
};

class ContactRemoteMenu : public ContactRemoteItemBase {
public:
    ContactRemoteMenu() : ContactRemoteItemBase(CONTACT_REMOTE_MENU) {}
    void Reset() override;

    std::string m_strName;
    std::string m_strUrl;
};

class ContactRemoteUnit : public ContactRemoteItemBase {
public:
    ContactRemoteUnit() : ContactRemoteItemBase(CONTACT_REMOTE_UNIT) {}
    void Reset() override;

    std::string m_strName;
    std::list<std::string> m_listNumber;  // in page order
};

class ContactRemoteHotKey : public ContactRemoteItemBase {
public:
    ContactRemoteHotKey() : ContactRemoteItemBase(CONTACT_REMOTE_HOTKEY) {}
    void Reset() override;

    std::string m_strName;
    std::string m_strUrl;
};

}  // namespace NS_DIRECTORY
