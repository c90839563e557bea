// The files of the local phone book.
#include "ContactFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "CommonUnitsInterface.h"
#include "DirectoryLog.h"
#include "orv_registry.h"
#include "rootfs.h"

namespace NS_DIRECTORY {
namespace ContactFiles {
namespace {

using ItemData = CContactGeneralModel::ItemData;
using GroupData = CContactGeneralModel::GroupData;

// Turns the model's contact and group records into XML elements and back, and moves whole
// documents between memory and disk. A writer builds a tree with NewDocument, fills it through
// AppendContact or AppendGroup and hands it to SaveDocument; a reader gets the root from
// LoadDocument and passes its elements to ReadContact or ReadGroup. Paths change form on the way,
// through Stored when written and Real when read. The update mark is a separate small registry
// file, changed under the registry store's lock.
struct DefaultGroup {
    int id;
    const char* name;
    bool readOnly;
};
// The row order is the element order in the written file. The model's RemoveGroup refuses a
// read-only group and RemoveAllGroup skips it, so the last three rows are the removable ones.
constexpr DefaultGroup s_defGList[] = {
    {CONTACT_GROUP_ALL, CONTACT_GROUP_ALL_NAME, true},
    {CONTACT_GROUP_BLACKLIST, CONTACT_GROUP_BLACKLIST_NAME, true},
    {2, "Company", false},
    {3, "Family", false},
    {4, "Friend", false},
};

// Leading blanks, a sign and the leading digits count, as atoi reads them; no digits give 0, and
// values beyond an int are held at its limits.
int DecimalOf(const char* text) {
    // Parsed in a wider type so that the limits can be tested before narrowing: "12ab" gives 12,
    // and "3000000000" gives INT_MAX instead of a wrapped negative number.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::string Stored(std::string path, PHFileType kind) { return CommonUnits_Real2Hide(path, kind); }
std::string Real(std::string path, PHFileType kind) { return CommonUnits_Hide2Real(path, kind); }

// pugixml copies the value into the document, so callers may pass temporaries such as the result
// of std::to_string.
void Set(pugi::xml_node element, const char* name, const std::string& value) {
    element.append_attribute(name).set_value(value.c_str());
}

}  // namespace

// The declaration is appended before the root because children are saved in the order they were
// added, and XML allows a declaration only at the very start.
pugi::xml_node NewDocument(pugi::xml_document& document, const char* root) {
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");
    return document.append_child(root);
}

// The text is built in memory first, so the target is not touched while the tree is being
// formatted. The steps are chained: a failed open or write skips the commit, and without the
// commit the call reports failure.
bool SaveDocument(const pugi::xml_document& document, const std::string& path) {
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    const std::string content = text.str();
    rootfs::ReplaceFile file(path);
    if (file.is_open() && file.write(content.data(), content.size()) && file.commit()) return true;
    DIRECTORY_LOG(LOGSINK_WARNING, "Local contact: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

// On Document, `root` is a handle into `document`, so the caller must keep the document alive for
// as long as it uses the root.
Loaded LoadDocument(pugi::xml_document& document, const std::string& path, const char* rootName, pugi::xml_node& root) {
    const std::string host = rootfs::map(path);
    if (host.empty()) return Loaded::Unreadable;
    const pugi::xml_parse_result parsed = document.load_file(host.c_str(), pugi::parse_default, pugi::encoding_auto);
    switch (parsed.status) {
        case pugi::status_ok:
            root = document.child(rootName);
            return root ? Loaded::Document : Loaded::OtherContent;
        case pugi::status_file_not_found:
            return Loaded::Missing;
        // These failures say nothing about what the file holds, so they are kept apart from
        // OtherContent; a file with good data must not be taken for a bad one because a read
        // failed. An empty file, by contrast, is a parse error and lands in the default case.
        case pugi::status_io_error:
        case pugi::status_out_of_memory:
        case pugi::status_internal_error:
            return Loaded::Unreadable;
        default:
            // A document that does not parse counts as a whole: its parsed part is not taken.
            document.reset();
            return Loaded::OtherContent;
    }
}

// The suffix is added to the full path, so the kept file stays in the same folder and the original
// name becomes free for a new file.
bool KeepAsBad(const std::string& path) {
    const std::string kept = path + kBadSuffix;
    if (rootfs_rename(path.c_str(), kept.c_str()) == 0) {
        DIRECTORY_LOG(LOGSINK_WARNING, "Local contact: unusable %s kept as %s\n", path.c_str(), kept.c_str());
        return true;
    }
    DIRECTORY_LOG(LOGSINK_WARNING, "Local contact: cannot keep unusable %s as %s: %s\n", path.c_str(), kept.c_str(),
                  std::strerror(errno));
    return false;
}

// ReadContact looks these attributes up by the same spelling, so a name changed here must change
// there too, or the field silently falls back to its default. Note that "group_id_name" holds the
// numeric group id, not a name.
void AppendContact(pugi::xml_node root, const ItemData& item) {
    pugi::xml_node element = root.append_child("contact");
    Set(element, "display_name", item.m_strDisplayName);
    Set(element, "office_number", item.m_strOfficeNumber);
    Set(element, "mobile_number", item.m_strMobileNumber);
    Set(element, "other_number", item.m_strOtherNumber);
    Set(element, "line", std::to_string(item.m_nLine));
    Set(element, "ring", Stored(item.m_strRing, PHFILE_TYPE_RING));
    Set(element, "group_id_name", std::to_string(item.m_nGroupId));
    Set(element, "default_photo", Stored(item.m_strDefaultPhoto, PHFILE_TYPE_CONTACT_IMAGE));
    Set(element, "selected_photo", std::to_string(item.m_nSelectedPhoto));
    Set(element, "is_favorate", item.m_bFavorate ? "1" : "0");
    Set(element, "name_index", item.m_strNameIndex);
}

void AppendGroup(pugi::xml_node root, const GroupData& group) {
    pugi::xml_node element = root.append_child("group");
    Set(element, "id_name", std::to_string(group.m_nId));
    Set(element, "display_name", group.m_strDisplayName);
    Set(element, "ring", Stored(group.m_strRing, PHFILE_TYPE_RING));
    Set(element, "read_only", group.m_isReadOnly ? "1" : "0");
}

// An absent attribute leaves the default of a fresh ItemData, so a file with fewer attributes
// still loads.
ItemData ReadContact(const pugi::xml_node& element) {
    ItemData item;
    if (pugi::xml_attribute a = element.attribute("display_name")) item.m_strDisplayName = a.value();
    if (pugi::xml_attribute a = element.attribute("office_number")) item.m_strOfficeNumber = a.value();
    if (pugi::xml_attribute a = element.attribute("mobile_number")) item.m_strMobileNumber = a.value();
    if (pugi::xml_attribute a = element.attribute("other_number")) item.m_strOtherNumber = a.value();
    if (pugi::xml_attribute a = element.attribute("line")) item.m_nLine = DecimalOf(a.value());
    if (pugi::xml_attribute a = element.attribute("ring")) item.m_strRing = Real(a.value(), PHFILE_TYPE_RING);
    if (pugi::xml_attribute a = element.attribute("group_id_name")) item.m_nGroupId = DecimalOf(a.value());
    if (pugi::xml_attribute a = element.attribute("default_photo"))
        item.m_strDefaultPhoto = Real(a.value(), PHFILE_TYPE_CONTACT_IMAGE);
    if (pugi::xml_attribute a = element.attribute("selected_photo")) item.m_nSelectedPhoto = DecimalOf(a.value());
    // Just the exact text "1" sets the mark; "true" or "01" reads as not set.
    if (pugi::xml_attribute a = element.attribute("is_favorate")) item.m_bFavorate = std::strcmp(a.value(), "1") == 0;
    // Must follow the display name. A "name_index" in the file is ignored, so a name edited there
    // by hand cannot end up with a stale index.
    item.m_strNameIndex = CommonUnits_ToKeyString(item.m_strDisplayName);
    return item;
}

GroupData ReadGroup(const pugi::xml_node& element) {
    GroupData group;
    if (pugi::xml_attribute a = element.attribute("id_name")) group.m_nId = DecimalOf(a.value());
    if (pugi::xml_attribute a = element.attribute("display_name")) group.m_strDisplayName = a.value();
    if (pugi::xml_attribute a = element.attribute("ring")) group.m_strRing = Real(a.value(), PHFILE_TYPE_RING);
    if (pugi::xml_attribute a = element.attribute("read_only")) group.m_isReadOnly = std::strcmp(a.value(), "1") == 0;
    return group;
}

bool WriteDefaultGroupFile(const std::string& path) {
    pugi::xml_document document;
    pugi::xml_node root = NewDocument(document, kGroupRoot);
    for (const DefaultGroup& entry : s_defGList) {
        DIRECTORY_LOG(LOGSINK_NORMAL, "s_defGList[i].m_isReadOnly = %d\n", entry.readOnly ? 1 : 0);
        // A fresh record for each row, so the ring stays at its default and nothing carries over
        // from the row before.
        GroupData group;
        group.m_nId = entry.id;
        group.m_strDisplayName = entry.name;
        group.m_isReadOnly = entry.readOnly;
        AppendGroup(root, group);
    }
    return SaveDocument(document, path);
}

// The lock spans the read and the write; otherwise bits set by another holder in between would be
// overwritten. A missing value counts as 0. Example: a stored 1 with bits 2 becomes 3, and a
// second call with 2 leaves it at 3.
void OrUpdateMark(int bits) {
    ORV_RegistryHelper::chRegistryStoreLock::Lock();
    const int type = orvGetRegistryInt(kUpdateMarkFile, "update", "type", 0);
    orvSetRegistryInt(kUpdateMarkFile, "update", "type", type | bits);
    ORV_RegistryHelper::chRegistryStoreLock::Unlock();
}

}  // namespace ContactFiles
}  // namespace NS_DIRECTORY
