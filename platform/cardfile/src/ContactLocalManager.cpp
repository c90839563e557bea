// CContactLocalManager: reading the group and contact files.
#include "ContactLocalManager.h"

#include <sys/stat.h>

#include <cstdlib>

#include <pugixml.hpp>

#include "rootfs.h"

namespace NS_DIRECTORY {

namespace {

// Caches the contact and group XML files in memory and answers lookups by group id and by phone
// number. Each lookup takes m_mutex, compares the file's present mark with the one stored at the
// last load, and parses the file again only when they differ. The refresh and load methods take no
// lock themselves, so their callers must already hold the mutex. The Reload methods skip the
// comparison and always parse.
constexpr const char* kContactFile = "/config/data/contact_list.xml";
constexpr const char* kGroupFile = "/config/data/contact_group_list.xml";

// When the path maps to nothing or stat fails, the mark comes back early with only its host filled
// in.
CContactLocalManager::FileMark mark_of(const char* path) {
    CContactLocalManager::FileMark mark;
    mark.host = rootfs::map(path);
    struct stat st;
    if (mark.host.empty() || ::stat(mark.host.c_str(), &st) != 0) return mark;
    mark.inode = st.st_ino;
    mark.size = static_cast<unsigned long long>(st.st_size);
    mark.seconds = st.st_mtim.tv_sec;
    mark.nanoseconds = st.st_mtim.tv_nsec;
    return mark;
}

// The root element `name` of the file, or an empty node.
pugi::xml_node load_root(pugi::xml_document& document, const std::string& host, const char* name) {
    // The parse result converts to false when the file cannot be opened or is malformed, so a
    // partly parsed document yields no records.
    if (host.empty() || !document.load_file(host.c_str())) return {};
    // The node is only a handle into document, which the caller has to keep alive while it walks
    // the elements.
    return document.child(name);
}

// A decimal number as the phone reads it: leading digits count, none give 0.
int number_of(const pugi::xml_node& element, const char* attribute) {
    // A missing attribute has an empty text as its value, not null, so it reads as 0; "12ab" reads
    // as 12.
    return static_cast<int>(std::strtol(element.attribute(attribute).value(), nullptr, 10));
}

}  // namespace

bool CContactLocalManager::FileMark::operator==(const FileMark& other) const {
    return host == other.host && inode == other.inode && size == other.size && seconds == other.seconds &&
           nanoseconds == other.nanoseconds;
}

CContactLocalManager* CContactLocalManager::GetInstance() {
    // The language runs this initializer once even with concurrent first callers. The object is
    // never deleted, so it stays usable while other statics are destroyed at exit.
    static CContactLocalManager* const instance = [] {
        auto* store = new CContactLocalManager();
        store->ReloadGroupXml();
        store->ReloadContactXml();
        return store;
    }();
    return instance;
}

bool CContactLocalManager::GetGroupDataByID(ContactGroupData* group, int id) {
    if (group == nullptr) return false;
    std::lock_guard<std::mutex> hold(m_mutex);
    refreshGroups();
    // The first record with the id wins when ids repeat, and *group stays untouched when none
    // matches.
    for (const GroupRecord& stored : m_groups) {
        if (stored.id != id) continue;
        *group = stored.data;
        return true;
    }
    return false;
}

bool CContactLocalManager::ReloadGroupXml() {
    std::lock_guard<std::mutex> hold(m_mutex);
    loadGroups();
    return m_groupsRead;
}

bool CContactLocalManager::ReloadContactXml() {
    std::lock_guard<std::mutex> hold(m_mutex);
    loadContacts();
    return m_contactsRead;
}

std::string CContactLocalManager::GetContactNameByPhoneNumber(const std::string& number) {
    // Absent number attributes are stored as empty texts, so an empty number would match the first
    // contact that lacks one of its three numbers.
    if (number.empty()) return "";
    std::lock_guard<std::mutex> hold(m_mutex);
    refreshContacts();
    for (const ContactRecord& contact : m_contacts) {
        // The texts must be identical: "030 123" does not find a stored "030123".
        if (contact.m_strOfficeNumber == number || contact.m_strMobileNumber == number ||
            contact.m_strOtherNumber == number)
            return contact.m_strDisplayName;
    }
    return "";
}

void CContactLocalManager::refreshGroups() {
    if (!(mark_of(kGroupFile) == m_groupMark)) loadGroups();
}

void CContactLocalManager::refreshContacts() {
    if (!(mark_of(kContactFile) == m_contactMark)) loadContacts();
}

void CContactLocalManager::loadGroups() {
    // The mark is taken before the file is read. If the file changes in between, the stored mark
    // is the older one and the next refresh loads again; taken afterwards, it could hide that
    // change.
    m_groupMark = mark_of(kGroupFile);
    pugi::xml_document document;
    const pugi::xml_node root = load_root(document, m_groupMark.host, "root_group");
    // The old groups go even when the file could not be read. The loop then finds no element, the
    // list stays empty, and lookups do not parse again until the mark changes.
    m_groups.clear();
    for (pugi::xml_node element = root.child("group"); element && m_groups.size() < kMaxGroups;
         element = element.next_sibling("group")) {
        GroupRecord group;
        group.id = number_of(element, "id_name");
        group.data.m_strDisplayName = element.attribute("display_name").value();
        group.data.m_strRing = element.attribute("ring").value();
        m_groups.push_back(std::move(group));
    }
    // A root element without any group still counts as read; only a missing root makes this false.
    m_groupsRead = static_cast<bool>(root);
}

void CContactLocalManager::loadContacts() {
    // Marked before reading for the same reason as in loadGroups.
    m_contactMark = mark_of(kContactFile);
    pugi::xml_document document;
    const pugi::xml_node root = load_root(document, m_contactMark.host, "root_contact");
    m_contacts.clear();
    for (pugi::xml_node element = root.child("contact"); element && m_contacts.size() < kMaxContacts;
         element = element.next_sibling("contact")) {
        ContactRecord contact;
        contact.m_strDisplayName = element.attribute("display_name").value();
        contact.m_strOfficeNumber = element.attribute("office_number").value();
        contact.m_strMobileNumber = element.attribute("mobile_number").value();
        contact.m_strOtherNumber = element.attribute("other_number").value();
        contact.m_strRing = element.attribute("ring").value();
        contact.m_strDefaultPhoto = element.attribute("default_photo").value();
        contact.m_nLine = number_of(element, "line");
        contact.m_nGroupId = number_of(element, "group_id_name");
        m_contacts.push_back(std::move(contact));
    }
    m_contactsRead = static_cast<bool>(root);
}

}  // namespace NS_DIRECTORY
