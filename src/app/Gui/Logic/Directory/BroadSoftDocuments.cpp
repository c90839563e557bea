// The network directory's document readers: downloaded directory pages into their lists, with
// the request of the next page, and the index of the custom directories.
#include <unistd.h>

#include <cstdlib>

#include "ContactBroadSoftModel.h"
#include "DirectoryLog.h"
#include "knobstore.h"
#include "rootfs.h"
#include "toolbelt.h"

namespace NS_DIRECTORY {

namespace {

// Loads the file at a logical path, again as Latin-1 when its declaration says so. False when
// there is no file; `complete` tells whether the whole text parsed.
bool LoadDocument(const std::string& path, pugi::xml_document& document, bool& complete) {
    // The existence check takes the logical path, while pugixml opens the file itself and
    // therefore needs the path that rootfs::map returns.
    if (path.empty() || rootfs_access(path.c_str(), F_OK) != 0) return false;
    const std::string file = rootfs::map(path);
    // parse_default leaves the declaration out of the tree. Without parse_declaration the lookup
    // of "xml" below would find nothing and the Latin-1 pass would never run.
    const unsigned int options = pugi::parse_default | pugi::parse_declaration;
    pugi::xml_parse_result parsed = document.load_file(file.c_str(), options, pugi::encoding_auto);
    // The encoding is known only after a first parse, so a Latin-1 document is loaded twice, the
    // second load replacing the tree of the first. The comparison is exact: another spelling of
    // the encoding name keeps the result of the first pass.
    const pugi::xml_node declaration = document.child("xml");
    if (declaration && std::string(declaration.attribute("encoding").value()) == "ISO-8859-1")
        parsed = document.load_file(file.c_str(), options, pugi::encoding_latin1);
    // A broken document still returns true, because pugixml keeps the nodes it built before the
    // error. The caller decides through `complete` whether such a partial tree is good enough.
    complete = static_cast<bool>(parsed);
    return true;
}

// A count element's text as a decimal number; 0 when it is none.
int CountOf(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// The members of a group or enterprise entry by element name; from "mobile" on they may also
// stand inside "additionalDetails".
struct UserField {
    const char* element;
    // A pointer to a member of the common base lets one table fill both group and enterprise
    // entries.
    std::string ContactBroadSoftUser::*member;
};
// The order of the rows matters: ReadUserFields starts at a row index, and the rows from "mobile"
// on are the ones accepted inside "additionalDetails".
constexpr UserField kUserFields[] = {
    {"lastName", &ContactBroadSoftUser::m_strLastName},
    {"firstName", &ContactBroadSoftUser::m_strFirstName},
    {"userId", &ContactBroadSoftUser::m_strUserId},
    {"groupId", &ContactBroadSoftUser::m_strGroupId},
    {"number", &ContactBroadSoftUser::m_strNumber},
    {"extension", &ContactBroadSoftUser::m_strExtension},
    {"mobile", &ContactBroadSoftUser::m_strMobile},
    {"yahooId", &ContactBroadSoftUser::m_strYahooId},
    {"paper", &ContactBroadSoftUser::m_strPaper},
    {"emailAddress", &ContactBroadSoftUser::m_strEmail},
    {"title", &ContactBroadSoftUser::m_strTitle},
    {"location", &ContactBroadSoftUser::m_strLocation},
    {"addressLine1", &ContactBroadSoftUser::m_strAddressLine1},
    {"addressLine2", &ContactBroadSoftUser::m_strAddressLine2},
    {"city", &ContactBroadSoftUser::m_strCity},
    {"state", &ContactBroadSoftUser::m_strState},
    {"zip", &ContactBroadSoftUser::m_strZip},
    {"department", &ContactBroadSoftUser::m_strDepartment},
};
// Six rows, "lastName" to "extension", stand before "mobile" at index 6. A row added or removed
// above it must change this number as well.
constexpr std::size_t kAdditionalFieldsFrom = 6;  // "mobile"

// Works on two levels with one function: `from` is 0 for the entry itself and 6 for its
// "additionalDetails". An "extension" inside the details is thus ignored, while a "mobile" is
// taken from either place. When an element occurs twice, the later one wins, even with an empty
// text.
void ReadUserFields(const pugi::xml_node& element, ContactBroadSoftUser& entry, std::size_t from) {
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        // The test for 0 keeps the recursion to one step: an "additionalDetails" nested in another
        // is treated as an unknown element.
        if (from == 0 && std::string(child.name()) == "additionalDetails") {
            ReadUserFields(child, entry, kAdditionalFieldsFrom);
            continue;
        }
        for (std::size_t i = from; i < std::size(kUserFields); ++i)
            if (std::string(child.name()) == kUserFields[i].element) entry.*kUserFields[i].member = child.child_value();
    }
}

// The same scheme for custom contacts, whose record type has its own members and so needs a table
// of its own.
struct CustomField {
    const char* element;
    std::string ContactBroadSoftCustom::*member;
};
constexpr CustomField kCustomFields[] = {
    {"lastName", &ContactBroadSoftCustom::m_strLastName},
    {"firstName", &ContactBroadSoftCustom::m_strFirstName},
    {"userId", &ContactBroadSoftCustom::m_strUserId},
    {"number", &ContactBroadSoftCustom::m_strNumber},
    {"extension", &ContactBroadSoftCustom::m_strExtension},
    {"mobile", &ContactBroadSoftCustom::m_strMobile},
    {"emailAddress", &ContactBroadSoftCustom::m_strEmail},
    {"name", &ContactBroadSoftCustom::m_strName},
    {"impId", &ContactBroadSoftCustom::m_strImpId},
};

// Name and number of a personal or common entry, from children with a text.
void ReadNamedNumber(const pugi::xml_node& element, ContactBroadSoftNamedNumber& entry) {
    // Unlike ReadUserFields, an empty element does not overwrite a value read before it. Text and
    // comment nodes have an empty name and match neither test.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const std::string name = child.name();
        const std::string text = child.child_value();
        if (text.empty()) continue;
        if (name == "name") entry.m_strName = text;
        if (name == "number") entry.m_strNumber = text;
    }
}

}  // namespace

// Turns one downloaded page into entries of the list stored under `key`. The root element selects
// the reader, the reader appends, and the record counts then decide whether the next page is
// requested. False means no file, no list for the key, an unknown root, a document cut short, or a
// reader that refused.
bool CContactBroadSoftModel::MyLoadDataFromFile(const std::string& key, const std::string& path) {
    DIRECTORY_LOG(LOGSINK_DETAIL, "load downloaded broadsoft contact file [%s]\n", path.c_str());
    pugi::xml_document document;
    bool complete = false;
    if (!LoadDocument(path, document, complete)) return false;

    using Reader = bool (CContactBroadSoftModel::*)(const std::string&, const pugi::xml_node&);
    // The name of the root element decides the reader. Both kinds of common directory have the
    // same entry layout and share one.
    static const struct {
        const char* root;
        Reader reader;
    } kReaders[] = {
        {"Group", &CContactBroadSoftModel::MyLoadGroupXml},
        {"Personal", &CContactBroadSoftModel::MyLoadPersonalXml},
        {"Enterprise", &CContactBroadSoftModel::MyLoadEnterpriseXml},
        {"GroupCommon", &CContactBroadSoftModel::MyLoadCommonXml},
        {"EnterpriseCommon", &CContactBroadSoftModel::MyLoadCommonXml},
        {"Directory", &CContactBroadSoftModel::MyLoadCustomXml},
    };
    // The lock spans the lookup of the list and the appending of entries, so that other holders of
    // m_csList do not see the list halfway through a page.
    m_csList.Lock();
    ListItemData* list = MyFindItemData(key);
    if (list == nullptr) {
        m_csList.Unlock();
        return false;
    }
    // Entries of earlier pages may already be here. The size before reading is the only way to
    // tell later whether this page added something.
    const std::size_t before = list->m_listItem.size();
    pugi::xml_node root;
    bool read = false;
    // Top-level nodes are walked because the declaration, and possibly comments, come before the
    // root element. The first node with a known name ends the walk.
    for (pugi::xml_node node = document.first_child(); node && !root; node = node.next_sibling()) {
        for (const auto& reader : kReaders) {
            if (std::string(node.name()) != reader.root) continue;
            root = node;
            read = (this->*reader.reader)(key, node);
            break;
        }
    }
    m_csList.Unlock();
    // A document that ended early keeps the entries read, but is no downloaded page.
    if (!root || !complete) return false;

    // An element that is absent leaves the stored count as it was, so a page without totals does
    // not reset what an earlier page reported.
    const pugi::xml_node countNode = root.child("numberOfRecords");
    const pugi::xml_node totalNode = root.child("totalAvailableRecords");
    if (countNode) list->m_nCountPerPage = CountOf(countNode.child_value());
    if (totalNode) list->m_nServerTotalCount = CountOf(totalNode.child_value());
    DIRECTORY_LOG(LOGSINK_DETAIL, "pData->m_nCountPerPage = %d,pData->m_nServerTotalCount = %d\n",
                  list->m_nCountPerPage, list->m_nServerTotalCount);

    // A missing element gives an empty string here, which the condition below treats as no paging
    // information. Equal texts mean that this single page holds everything.
    const std::string count = countNode.child_value();
    const std::string total = totalNode.child_value();
    const std::size_t size = list->m_listItem.size();
    // A page that brought nothing, or says it holds nothing, ends the paging: the same request
    // would come back the same.
    const bool progressed = size > before && CountOf(count.c_str()) > 0;
    if (count != total && !count.empty() && !total.empty() && progressed &&
        static_cast<unsigned int>(size) < static_cast<unsigned int>(list->m_nServerTotalCount)) {
        // The start index counts from 1. With 50 records on the page, 120 in total and 50 entries
        // in the list, the next request has start=51 and results=50; with 100 entries it has
        // start=101. Once the list holds 120, the size test ends the paging.
        std::string next = key;
        AddUrlParameter(next, "start", std::to_string(size + 1), false);
        AddUrlParameter(next, "results", count, false);
        // The list stops counting as downloaded while a further page is wanted: the window copy of
        // a single list accepts BSFT_LIST_DOWNLOADED only.
        list->m_nStatus = BSFT_LIST_READY;
        MyExecDownload(next, true, false);
    }
    // The result speaks of this page alone. Whether the request for the next one could be started
    // does not change it.
    return read;
}

namespace {

// Reads group and enterprise pages in either of two layouts: "entry" elements directly under the
// root, or "directoryDetails" elements inside the element called `directory`. The second is tried
// only when the root has no "entry". If that is missing too, pugixml's null nodes make the loop
// run zero times.
template <class Entry>
void ReadUsers(const pugi::xml_node& root, const char* directory, const std::string& key,
               int (CContactBroadSoftModel::*add)(const std::string&, const Entry&), CContactBroadSoftModel& model) {
    pugi::xml_node element = root.child("entry");
    const char* name = "entry";
    if (!element) {
        element = root.child(directory).child("directoryDetails");
        // The name has to follow the layout, since the loop uses it to step from one sibling to
        // the next.
        name = "directoryDetails";
    }
    for (; element; element = element.next_sibling(name)) {
        // A fresh record for each element, so that a field missing in one entry does not inherit
        // the value of the entry before.
        Entry entry;
        ReadUserFields(element, entry, 0);
        (model.*add)(key, entry);
    }
}

// The element name is a parameter because personal pages use "entry" and common pages
// "commonPhoneEntry". An element without name or number is still handed to `add`, with empty
// members.
template <class Entry>
void ReadNamedNumbers(const pugi::xml_node& root, const char* name, const std::string& key,
                      int (CContactBroadSoftModel::*add)(const std::string&, const Entry&), CContactBroadSoftModel& model) {
    for (pugi::xml_node element = root.child(name); element; element = element.next_sibling(name)) {
        Entry entry;
        ReadNamedNumber(element, entry);
        (model.*add)(key, entry);
    }
}

}  // namespace

bool CContactBroadSoftModel::MyLoadGroupXml(const std::string& key, const pugi::xml_node& root) {
    if (key.empty() || !root) return false;
    ReadUsers<ContactBroadSoftGroup>(root, "groupDirectory", key, &CContactBroadSoftModel::MyAddGroupItem, *this);
    // True also for a page without entries: the result says that the document was accepted.
    // MyLoadDataFromFile detects an empty page by the size of the list.
    return true;
}

bool CContactBroadSoftModel::MyLoadEnterpriseXml(const std::string& key, const pugi::xml_node& root) {
    if (key.empty() || !root) return false;
    ReadUsers<ContactBroadSoftEnterprise>(root, "enterpriseDirectory", key, &CContactBroadSoftModel::MyAddEnterpriseItem,
                                          *this);
    return true;
}

bool CContactBroadSoftModel::MyLoadCommonXml(const std::string& key, const pugi::xml_node& root) {
    if (key.empty() || !root) return false;
    // Serves the "GroupCommon" and the "EnterpriseCommon" root alike; the two are told apart only
    // by the key of their list.
    ReadNamedNumbers<ContactBroadSoftCommon>(root, "commonPhoneEntry", key, &CContactBroadSoftModel::MyAddCommonItem,
                                             *this);
    return true;
}

bool CContactBroadSoftModel::MyLoadPersonalXml(const std::string& key, const pugi::xml_node& root) {
    if (key.empty() || !root) return false;
    ReadNamedNumbers<ContactBroadSoftPersonal>(root, "entry", key, &CContactBroadSoftModel::MyAddPersonalItem, *this);
    return true;
}

// Custom pages nest one level deeper, with "contact" elements inside "contacts". A page without
// that container is refused, whereas an empty container is accepted.
bool CContactBroadSoftModel::MyLoadCustomXml(const std::string& key, const pugi::xml_node& root) {
    if (key.empty() || !root) return false;
    const pugi::xml_node contacts = root.child("contacts");
    if (!contacts) return false;
    for (pugi::xml_node element = contacts.child("contact"); element; element = element.next_sibling("contact")) {
        ContactBroadSoftCustom entry;
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            for (const CustomField& field : kCustomFields) {
                // The element names in the table are distinct, so at most one row matches a child
                // and the loop needs no early exit.
                if (std::string(child.name()) != field.element) continue;
                entry.*field.member = child.child_value();
                if (field.member == &ContactBroadSoftCustom::m_strName)
                    DIRECTORY_LOG(LOGSINK_DETAIL, "stCBSG.m_strName = %s\n", entry.m_strName.c_str());
            }
        }
        MyAddCustomItem(key, entry);
    }
    return true;
}

// `names` goes both ways: on entry it holds names to put before those of the index, on return the
// names in use. On failure neither it nor the two configuration values are touched.
bool CContactBroadSoftModel::MyLoadCustomListFromFile(std::string& names, const std::string& path) {
    pugi::xml_document document;
    bool complete = false;
    // A cut index would drop stored choices: only a whole one counts.
    if (!LoadDocument(path, document, complete) || !complete) return false;
    const pugi::xml_node index = document.child("CustomContact");
    if (!index) return false;

    std::string inUse = configParser_GetConfigString("BsftCustomListUse");
    // The full list starts with the caller's names and grows in the order of the index, separated
    // by commas.
    std::string all = names;
    int count = 0;
    for (pugi::xml_node directory = index.child("directory"); directory; directory = directory.next_sibling("directory")) {
        // A directory without a name element, or with an empty name, is left out and does not
        // count towards the five below.
        const pugi::xml_node nameNode = directory.child("name");
        if (!nameNode) continue;
        const std::string name = nameNode.child_value();
        DIRECTORY_LOG(LOGSINK_DETAIL, "strDirectory = %s\n", name.c_str());
        if (!name.empty()) {
            all += (all.empty() ? "" : ",") + name;
            ++count;
        }
        // With no stored choice, the list as it stands at the fifth name becomes the choice. Given
        // an empty `names` and seven directories A to G, "A,B,C,D,E" is in use while the full list
        // goes on to G. Later rounds leave it alone, as it is no longer empty.
        if (count >= 5 && inUse.empty()) inUse = all;
    }
    // Reached with an empty choice when the index offers fewer than five names: all of them are
    // then in use.
    if (inUse.empty()) inUse = all;
    // A choice that appears as one piece in the full list is kept as it is. Otherwise it is
    // filtered name by name: with "A,B,C" on offer, "A,X" becomes "A", and "C,A" stays "C,A".
    if (all.find(inUse) == std::string::npos) {
        // Keep the stored names the server still lists, in their order.
        std::list<std::string> stored;
        std::list<std::string> listed;
        CommonAPI_ParseStringBySeparator(inUse, ',', stored);
        CommonAPI_ParseStringBySeparator(all, ',', listed);
        inUse.clear();
        for (const std::string& name : stored)
            for (const std::string& offered : listed)
                if (offered == name) inUse += (inUse.empty() ? "" : ",") + name;
    }
    // Both values are stored together, so the choice always refers to the list saved with it. An
    // index without any name, read with empty `names`, clears them both.
    configParser_SetConfigString("BsftCustomListAll", all);
    configParser_SetConfigString("BsftCustomListUse", inUse);
    DIRECTORY_LOG(LOGSINK_DETAIL, "strCustomList = %s,strUseList= %s\n", all.c_str(), inUse.c_str());
    names = inUse;
    return true;
}

}  // namespace NS_DIRECTORY
