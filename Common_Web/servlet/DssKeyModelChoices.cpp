// Programmable-key model: the choices of the value and line drop-downs, and the value, label and
// extension of a BLF List key from the list values the key library publishes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DssKeyModel.h"
#include "DssKeyModelShared.h"
#include "WebAccountHelpers.h"
#include "WebTextHelpers.h"
#include "knobstore.h"
#include "orv_file.h"
#include "WebXmlFile.h"
#include "pagelog.h"

namespace {

constexpr const char* kRemotePhonebooks = "/config/data/remote_phonebook_list.xml";
constexpr const char* kContactGroups = "/config/data/contact_group_list.xml";

// The document's first child, or an empty node when the file is missing or holds nothing.
pugi::xml_node LoadRoot(const char* path, pugi::xml_document& doc) {
    // A missing file leaves doc empty, and first_child of an empty document is a null node, which
    // callers test for. The returned node is only a handle into doc, so doc must outlive every use
    // of it.
    LoadXmlFile(path, doc);
    return doc.first_child();
}

// Exactly "1" counts as on; an empty text or any other value is off.
bool IsOn(const char* key) { return dsskeymodel::ConfigText(key) == "1"; }

}  // namespace

// Settings other than value and line return false with the list untouched. Both calls are virtual,
// so a phone family's override supplies its own choices.
bool DssKey_Model_Base::GetAttrListByDKtype(VeskList<KeyValue>* list, DssKey_Type type, DSSK_PARA_TYPE para,
                                            bool enabled) {
    if (list == nullptr) return false;
    if (para == DSSK_PARA_VALUE) return GetValueListByDKtype(list, type);
    if (para == DSSK_PARA_LINE) return GetLineListByDKtype(list, type, enabled);
    return false;
}

bool DssKey_Model_Base::GetValueListByDKtype(VeskList<KeyValue>* list, DssKey_Type type) { return false; }

bool Dsskey_Kestrel_Model::GetValueListByDKtype(VeskList<KeyValue>* list, DssKey_Type type) {
    // Types other than 15 and 21 get false and no entries.
    if (list == nullptr || (type != 15 && type != 21)) return false;
    // The line-key modes; "lock" copies a first-page key to pages 2 and 3.
    list->push_back(KeyValue(0, "default"));
    list->push_back(KeyValue(1, "float"));
    list->push_back(KeyValue(2, "lock"));
    return true;
}

bool DssKey_Model_Base::GetLineListByDKtype(VeskList<KeyValue>* list, DssKey_Type type, bool enabled) {
    if (list == nullptr) return false;
    // A disabled line setting gets one placeholder whatever the type, so no file or configuration
    // is read for it.
    if (!enabled) {
        list->push_back(KeyValue(0, "N/A"));
        return true;
    }
    // These types number groups or lists instead of accounts, so the same stored number means
    // something different for each type. The fillers' results are not passed on: true does not
    // promise that an entry was added, for instance when a group file has no root.
    switch (type) {
        case 22: GetXMLGroupList(list); break;
        case 28: GetHistoryList(list); break;
        case 45: GetLocalGroupList(list); break;
        case 46: GetBsftGroupList(list); break;
        case 54: GetNetworkCalllogList(list); break;
        default: GetAccoutList(list, false); break;
    }
    return true;
}

bool DssKey_Model_Base::GetAccoutList(VeskList<KeyValue>* list, bool withAuto) {
    if (list == nullptr) return false;
    if (withAuto) list->push_back(KeyValue(-1, "Auto"));
    const int accounts = GetAccountMax();
    for (int i = 0; i < accounts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Line %d", i + 1);
        list->push_back(KeyValue(i, name));
    }
    return true;
}

bool DssKey_Model_Base::GetHistoryList(VeskList<KeyValue>* list) {
    if (list == nullptr) return false;
    list->push_back(KeyValue(0, "Local History"));
    if (IsOn("BSFTActive")) list->push_back(KeyValue(1, "Network CallLog"));
    return true;
}

bool DssKey_Model_Base::GetNetworkCalllogList(VeskList<KeyValue>* list) {
    if (list == nullptr) return false;
    list->push_back(KeyValue(0, "NetCalllog"));
    return true;
}

bool DssKey_Model_Base::GetXMLGroupList(VeskList<KeyValue>* list) {
    if (list == nullptr) return false;
    pugi::xml_document doc;
    const pugi::xml_node root = LoadRoot(kRemotePhonebooks, doc);
    if (!root) {
        WebDebug::warn("remote_phonebook_list.xml open error!");
        return false;
    }
    // Numbers go to named items only, so names "A", "" and "B" give A=0 and B=1. The value is
    // therefore not the item's position in the file.
    int next = 0;
    for (pugi::xml_node item = root.child("item"); item; item = item.next_sibling("item")) {
        // pugixml returns an empty string for an absent attribute, never null, so the first
        // character can be read directly.
        const char* name = item.attribute("name").value();
        if (*name != '\0') list->push_back(KeyValue(next++, name));
    }
    if (next == 0) list->push_back(KeyValue(0, "N/A"));
    return true;
}

bool DssKey_Model_Base::GetLocalGroupList(VeskList<KeyValue>* list) {
    if (list == nullptr) return false;
    pugi::xml_document doc;
    const pugi::xml_node root = LoadRoot(kContactGroups, doc);
    if (!root) {
        WebDebug::warn("DSSKeyInterface::getLocalGroupLineData End.root element is null");
        return false;
    }
    int next = 0;
    // Children of any element name are taken here. A skipped group uses up no number: "Friends",
    // "Blacklist", "Work" become Friends=0 and Work=1. With no group left, the list gets no
    // placeholder.
    for (pugi::xml_node group = root.first_child(); group; group = group.next_sibling()) {
        const std::string name = group.attribute("display_name").value();
        if (!name.empty() && name != "Blacklist") list->push_back(KeyValue(next++, name.c_str()));
    }
    return true;
}

bool DssKey_Model_Base::GetBsftGroupList(VeskList<KeyValue>* list) {
    if (list == nullptr) return false;
    // The XSI password is read only to see whether it is set.
    const bool xsiAccount = !dsskeymodel::AccountConfigText("AccountBroadsoftXSIHostAddr").empty() &&
                            !dsskeymodel::AccountConfigText("AccountBroadsoftXSIPort").empty() &&
                            !dsskeymodel::AccountConfigText("AccountBroadsoftXSIPassword").empty();
    // The order of this table fixes both the order and the numbering of the entries below.
    const struct {
        const char* key;
        const char* name;
    } directories[] = {{"BsftGroup", "Group"},
                       {"BsftEnterprise", "Enterprise"},
                       {"BsftGroupCommon", "GroupCommon"},
                       {"BsftEnterpriseCommon", "EnterpriseCommon"},
                       {"BsftPersonal", "Personal"}};
    bool anyOn = false;
    for (const auto& directory : directories) anyOn |= IsOn(directory.key);
    if (!xsiAccount || !anyOn) {
        list->push_back(KeyValue(0, "N/A"));
        return true;
    }
    list->push_back(KeyValue(0, "All Contacts"));
    // Values depend on which directories are on: with only Enterprise and Personal, they get 1 and
    // 2, and custom names continue from 3. Switching a directory on or off therefore shifts the
    // numbers after it.
    int next = 1;
    for (const auto& directory : directories)
        if (IsOn(directory.key)) list->push_back(KeyValue(next++, directory.name));
    if (IsOn("BsftCustom")) {
        // The names as stored; the page escapes what it shows.
        std::string names = configParser_GetConfigString("BsftCustomListUse");
        VeskList<std::string> pieces;
        String2List(pieces, names, ',');
        for (auto* node = pieces.begin(); node != pieces.end(); node = node->next)
            list->push_back(KeyValue(next++, node->value.c_str()));
    }
    return true;
}

// A null key or an empty file returns false and leaves the key alone. A file without an entry for
// the key returns true and empties its three texts.
bool DssKey_Model_Base::GetBlfListDssKey(DssKey* key, DSSK_MODEL_TYPE model) {
    if (key == nullptr) {
        WebDebug::warn("pDsskeyData = null");
        return false;
    }
    const int wanted = dsskeymodel::PublishedNumber(model, key->index);
    std::string text = ORV_FileHelper::orvDumpTextFileA(dsskeymodel::kBlfListFile);
    if (text.empty()) {
        WebDebug::warn("file(%s) : EMPTY", dsskeymodel::kBlfListFile);
        return false;
    }
    // Entries "<number>?=<value>?=<label>?=<extension>", each ended by "$".
    VeskList<std::string> entries;
    String2List(entries, text, '$');
    std::string taken;
    for (auto* node = entries.begin(); node != entries.end(); node = node->next) {
        WebDebug::info("BlfListValue strNode=[%s]", node->value.c_str());
        // Pieces without a separator must be skipped first, because strtol reads text without
        // digits as 0 and could match a wanted 0.
        if (node->value.find('?') == std::string::npos) continue;
        // strtol stops at the "?", so "12?=..." compares as 12. The first matching entry wins.
        if (std::strtol(node->value.c_str(), nullptr, 10) == wanted) {
            taken = node->value;
            break;
        }
    }
    std::string fields[3];
    VeskList<std::string> pieces;
    String2List(pieces, taken, '?');
    // Starting at -1 skips the leading number. "3?=100?=Bob?=55" splits into "3", "=100", "=Bob"
    // and "=55"; substr(1) drops each "=", giving 100, Bob and 55. Empty pieces are passed over
    // because substr(1) throws on an empty string.
    int n = -1;
    for (auto* node = pieces.begin(); node != pieces.end() && n < 3; node = node->next, ++n)
        if (n >= 0 && !node->value.empty()) fields[n] = node->value.substr(1);
    // This order must match the field order of an entry, since both arrays share the index i.
    const DSSK_PARA_TYPE paras[] = {DSSK_PARA_VALUE, DSSK_PARA_LABEL, DSSK_PARA_EXT};
    for (int i = 0; i < 3; ++i) {
        key->attr(paras[i]).text = fields[i];
        // The rules are asked with the key's own type and index, so the caller must have set both
        // beforehand.
        key->attr(paras[i]).enabled = EnableParamer(paras[i], model, key->type, key->index);
    }
    return true;
}
