#pragma once
// The local phone book as the web pages see it: the groups of /config/data/contact_group_list.xml
// and the contacts of /config/data/contact_list.xml, read when the store is first used, on
// request, and again when a file is found changed (another file, size or time) as it is asked.
// The phone application owns and writes both files; this store only reads them. Safe on any
// thread.
#include <mutex>
#include <string>
#include <vector>

namespace NS_DIRECTORY {

// A group: its display name and its ring file, the record the phone application's directory
// library has under the same name.
struct ContactGroupData {
    void Reset() { *this = ContactGroupData(); }

    std::string m_strDisplayName;
    std::string m_strRing;
};

class CContactLocalManager {
public:
    // The store, created (and both files read) on first use.
    static CContactLocalManager* GetInstance();

    // Copies the group with that id into `group`; false when there is none (or `group` is null).
    bool GetGroupDataByID(ContactGroupData* group, int id);
    // Reads the group file again; false when it holds no "root_group" (no groups are kept then).
    bool ReloadGroupXml();
    // Reads the contact file again; false when it holds no "root_contact" (no contacts then).
    bool ReloadContactXml();
    // The display name of the first contact with this office, mobile or other number; "" for
    // none or an empty number.
    std::string GetContactNameByPhoneNumber(const std::string& number);

    // Bounds of what is kept from the files: the phone's limits (1000 contacts and 30 on the
    // blacklist; 50 user groups and the two fixed ones).
    static constexpr std::size_t kMaxContacts = 1030;
    static constexpr std::size_t kMaxGroups = 52;

    struct ContactRecord {
        std::string m_strDisplayName;
        std::string m_strOfficeNumber;
        std::string m_strMobileNumber;
        std::string m_strOtherNumber;
        std::string m_strRing;
        std::string m_strDefaultPhoto;
        int m_nLine = 0;
        int m_nGroupId = 0;
    };
    struct GroupRecord {
        int id = -1;
        ContactGroupData data;
    };
    // What tells one state of a file from another.
    struct FileMark {
        std::string host;
        unsigned long long inode = 0, size = 0;
        long long seconds = 0, nanoseconds = 0;
        bool operator==(const FileMark& other) const;
    };

private:
    CContactLocalManager() = default;
    // Reads a file again when it is no longer the one last read; the caller holds m_mutex.
    void refreshGroups();
    void refreshContacts();
    void loadGroups();
    void loadContacts();

    std::mutex m_mutex;
    FileMark m_groupMark;
    FileMark m_contactMark;
    bool m_groupsRead = false;
    bool m_contactsRead = false;
    std::vector<GroupRecord> m_groups;
    std::vector<ContactRecord> m_contacts;
};

}  // namespace NS_DIRECTORY
