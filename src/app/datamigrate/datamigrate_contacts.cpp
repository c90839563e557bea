// Local contacts and their groups from the earlier contact file.
#include <string>
#include <vector>

#include "datamigrate_log.h"
#include "datamigrate_xmlTranslator.h"
#include "datamigrate_xmlfile.h"

namespace {

using namespace datamigrate;

// Turns one source file, in which contacts are nested inside their groups, into two flat lists
// that refer to each other by group id. GetG1ContactData walks the groups and fills both vectors,
// and the two writers then build one XML document each from them. The ids exist only after the
// read, so contacts and groups have to come from the same pass. Nothing is written unless the read
// succeeds and yields at least one contact.
constexpr char kSourceFile[] = "/config/data/contactData.xml";
constexpr char kContactFile[] = "/config/data/contact_list.xml";
constexpr char kGroupFile[] = "/config/data/contact_group_list.xml";

// Counts named groups only; "All" and "Black List" come on top, so the group file holds at most 52
// entries.
constexpr std::size_t kNamedGroupMax = 50;
constexpr std::size_t kContactMax = 1001;

constexpr int kGroupAll = 0;
constexpr int kGroupBlackList = 1;
constexpr int kFirstNamedGroup = 2;
constexpr char kBlackListName[] = "Black List";

constexpr char kPhotoPrefixG1[] = "/rundata/";
constexpr char kPhotoPrefixG2[] = "/data/";

struct Contact {
    std::string displayName;
    std::string officeNumber;
    std::string mobileNumber;
    std::string otherNumber;
    std::string photo;
    int groupId;
};

struct Group {
    int id;
    std::string name;
    bool readOnly;
};

std::string CurrentPhotoPath(std::string path) {
    // Only a leading prefix is replaced: "/rundata/a.png" becomes "/data/a.png", while an empty
    // path or one that starts otherwise comes back unchanged. The "- 1" leaves the terminating
    // null out of the comparison.
    if (path.compare(0, sizeof kPhotoPrefixG1 - 1, kPhotoPrefixG1) == 0)
        path.replace(0, sizeof kPhotoPrefixG1 - 1, kPhotoPrefixG2);
    return path;
}

// Takes a number from nextId only for a named group, so named ids stay consecutive. Groups "",
// "Sales", "Black List", "Home" get 0, 2, 1, 3.
int GroupIdOf(const std::string& name, int& nextId) {
    if (name.empty() || name == "Anonymous") return kGroupAll;
    if (name == kBlackListName) return kGroupBlackList;
    return nextId++;
}

// The contacts of one earlier group, with its id, as long as the contact list has room.
void ReadGroupContacts(const TiXmlElement& group, int groupId, std::vector<Contact>& contacts) {
    for (const TiXmlElement* item = group.FirstChildElement("contact"); item != nullptr && contacts.size() < kContactMax;
         item = item->NextSiblingElement("contact")) {
        std::string name = AttributeText(*item, "sLocalRename");
        // A contact without a name is passed over and does not use up room in the list.
        if (name.empty()) continue;
        // The values are matched to the fields of Contact by position, so this order must follow
        // the struct.
        contacts.push_back({name, AttributeText(*item, "sOfficeNumber"), AttributeText(*item, "sMobilNumber"),
                            AttributeText(*item, "sPrivateNumber"),
                            CurrentPhotoPath(AttributeText(*item, "sImagePath")), groupId});
    }
}

// Reads the earlier contact file: the groups "All", the named ones and "Black List", in this
// order, and every contact with a display name.
bool GetG1ContactData(std::vector<Contact>& contacts, std::vector<Group>& groups) {
    TiXmlDocument source;
    std::string error;
    if (!LoadXmlFile(source, kSourceFile, error)) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "Fail to load file [%s]. Error Desc [%s]", kSourceFile,
                error.c_str());
        return false;
    }
    const TiXmlElement* root = RootNamed(source, "contactData");
    if (root == nullptr) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "Fail to load file [%s]. Error Desc [%s]", kSourceFile,
                "no contactData element");
        return false;
    }
    groups.push_back({kGroupAll, "All", true});
    int nextId = kFirstNamedGroup;
    // "All" is already in the vector, hence the 1 in the limit. Once 50 named groups are stored
    // the walk ends, and contacts of later groups are not read.
    for (const TiXmlElement* group = root->FirstChildElement("group");
         group != nullptr && groups.size() < 1 + kNamedGroupMax; group = group->NextSiblingElement("group")) {
        std::string name = AttributeText(*group, "sGroupName");
        int id = GroupIdOf(name, nextId);
        ReadGroupContacts(*group, id, contacts);
        // Contacts with id 0 or 1 were still read above; their groups get no record here because
        // "All" and "Black List" are each added once outside the loop.
        if (id >= kFirstNamedGroup) groups.push_back({id, name, false});
    }
    groups.push_back({kGroupBlackList, kBlackListName, true});
    return true;
}

bool WriteContacts(const std::vector<Contact>& contacts) {
    TiXmlDocument target;
    TiXmlElement* root = StartXmlDocument(target, "root_contact");
    for (const Contact& contact : contacts) {
        auto* item = new TiXmlElement("contact");
        item->SetAttribute("display_name", contact.displayName);
        item->SetAttribute("office_number", contact.officeNumber);
        item->SetAttribute("mobile_number", contact.mobileNumber);
        item->SetAttribute("other_number", contact.otherNumber);
        item->SetAttribute("line", "0");
        item->SetAttribute("ring", "");
        item->SetAttribute("group_id_name", contact.groupId);
        item->SetAttribute("default_photo", contact.photo);
        // The root takes ownership of the item, and the document frees the whole tree, so nothing
        // is deleted here.
        root->LinkEndChild(item);
    }
    return SaveXmlFile(target, kContactFile);
}

bool WriteGroups(const std::vector<Group>& groups) {
    TiXmlDocument target;
    TiXmlElement* root = StartXmlDocument(target, "root_group");
    for (const Group& group : groups) {
        auto* item = new TiXmlElement("group");
        item->SetAttribute("id_name", group.id);
        item->SetAttribute("display_name", group.name);
        item->SetAttribute("ring", "");
        item->SetAttribute("read_only", group.readOnly ? 1 : 0);
        root->LinkEndChild(item);
    }
    return SaveXmlFile(target, kGroupFile);
}

}  // namespace

bool xmlTranslator::ContactG1ToG2() {
    std::vector<Contact> contacts;
    std::vector<Group> groups;
    if (!GetG1ContactData(contacts, groups)) return false;
    // Stopping here keeps an earlier file without usable contacts from replacing either target.
    if (contacts.empty()) {
        app_log(DATAMIGRATE_LOG_MODULE, DM_LOG_FAULT, "Contact list is empty !!");
        return false;
    }
    // The groups are written only after the contact list has been saved.
    return WriteContacts(contacts) && WriteGroups(groups);
}
