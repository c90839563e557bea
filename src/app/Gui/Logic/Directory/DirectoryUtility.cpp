// Free helpers of the contacts directory.
#include "DirectoryUtility.h"

#include <cstring>

#include "boardctl.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {

// Supports the remote phone book with entry resets, casts checked by type tag, and XML readers for
// soft keys and root nodes. The Base2 functions all go through one Cast template, in a const and a
// non-const form. Results are plain pointers or nodes into the caller's data, so they are valid
// only as long as that data.
void ContactRemoteMenu::Reset() {
    m_strName.clear();
    m_strUrl.clear();
}

void ContactRemoteUnit::Reset() {
    m_strName.clear();
    m_listNumber.clear();
}

void ContactRemoteHotKey::Reset() {
    m_strName.clear();
    m_strUrl.clear();
}

namespace {

// The tag comparison is the only check before the static_cast, so each caller must pair Entry with
// the kType that belongs to it. Base is deduced, which lets one template serve const and non-const
// entries.
template <class Entry, int kType, class Base>
Entry* Cast(Base* entry) {
    return entry != nullptr && entry->GetType() == kType ? static_cast<Entry*>(entry) : nullptr;
}

}  // namespace

ContactRemoteMenu* Base2Menu(ContactRemoteItemBase* entry) { return Cast<ContactRemoteMenu, CONTACT_REMOTE_MENU>(entry); }
const ContactRemoteMenu* Base2Menu(const ContactRemoteItemBase* entry) {
    return Cast<const ContactRemoteMenu, CONTACT_REMOTE_MENU>(entry);
}
ContactRemoteUnit* Base2Unit(ContactRemoteItemBase* entry) { return Cast<ContactRemoteUnit, CONTACT_REMOTE_UNIT>(entry); }
const ContactRemoteUnit* Base2Unit(const ContactRemoteItemBase* entry) {
    return Cast<const ContactRemoteUnit, CONTACT_REMOTE_UNIT>(entry);
}
ContactRemoteHotKey* Base2HotKey(ContactRemoteItemBase* entry) {
    return Cast<ContactRemoteHotKey, CONTACT_REMOTE_HOTKEY>(entry);
}
const ContactRemoteHotKey* Base2HotKey(const ContactRemoteItemBase* entry) {
    return Cast<const ContactRemoteHotKey, CONTACT_REMOTE_HOTKEY>(entry);
}

bool ParseSoftKeyNode(ContactRemoteHotKey* hotKey, const pugi::xml_node& node) {
    if (hotKey == nullptr || node.empty()) return false;
    if (pugi::xml_node name = node.child("Name")) hotKey->m_strName = CommonAPI_TrimString(name.child_value(), " ", 3);
    if (pugi::xml_node url = node.child("URL")) hotKey->m_strUrl = CommonAPI_TrimString(url.child_value(), " ", 3);
    // Judges the field, not the node: a key that already had a name passes even when "Name" is
    // missing. Reset a reused key first.
    return !hotKey->m_strName.empty();
}

pugi::xml_node FindRootNodeByMask(const pugi::xml_document& document, const std::string& mask) {
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        const std::size_t length = std::strlen(node.name());
        // The length test keeps the offset from going negative. For the node "AcmeMenu" and the
        // mask "Menu" the comparison starts at 8 - 4 = 4 and matches.
        if (length >= mask.size() && mask.compare(0, mask.size(), node.name() + (length - mask.size())) == 0)
            return node;
    }
    return pugi::xml_node();
}

bool IsNetworkConnected() { return netIsNetworkReady() == 1; }

std::string IntToString(int value) { return std::to_string(value); }

}  // namespace NS_DIRECTORY
