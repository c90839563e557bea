// Programmable-key model of this phone family: keys in the key library's XML key files, the
// line-key lock copied to pages 2 and 3, and the factory program keys.
//
// A key file holds a root (`programkey` for the program keys, `dsskey` otherwise) with one `item`
// per key in key-number order, the first for key 1 (expansion modules: key 0); an item has the
// attribute `type` and a child `itemdata` with `value`, `line`, `label` and `extension`. Files are
// replaced whole through a temporary file, so the key library never reads half of one.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DssKeyModel.h"
#include "DssKeyModelShared.h"
#include "WebXmlFile.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

constexpr const char* kItem = "item";
constexpr const char* kItemData = "itemdata";
constexpr const char* kFactoryProgramKeys = "/phone/factory/data/programkey.xml";
constexpr const char* kProgramKeys = "/config/data/programkey.xml";
constexpr int kLinePage = 9;   // line keys per page
constexpr int kLinePages = 3;
// The value text that marks a line key of type 15 or 21 as locked.
constexpr const char* kLockedMode = "2";

// The itemdata attribute of each setting, and the text given to a missing one.
constexpr const char* kAttributeNames[] = {"value", "line", "label", "extension"};
// Both tables are indexed directly by DSSK_PARA_TYPE, so their order has to follow that
// enumeration.
constexpr const char* kAttributeDefaults[] = {"", "-1", "", ""};
constexpr DSSK_PARA_TYPE kParas[] = {DSSK_PARA_VALUE, DSSK_PARA_LINE, DSSK_PARA_LABEL, DSSK_PARA_EXT};

const char* RootName(DSSK_MODEL_TYPE model) { return model == DSSK_PROGRAM ? "programkey" : "dsskey"; }
// An item carries no key number, only its position counts: the first item is key 0 on an expansion
// module and key 1 elsewhere.
int FirstKeyNumber(DSSK_MODEL_TYPE model) { return model == DSSK_EXP ? 0 : 1; }

// The key file of a module; empty for a module outside 0 to 3 (or an expansion module below 1).
std::string KeyFilePath(DSSK_MODEL_TYPE model, int module) {
    switch (model) {
        case DSSK_MEMORY: return "/config/data/memkey.xml";
        case DSSK_LINE: return "/config/data/linekey.xml";
        case DSSK_PROGRAM: return kProgramKeys;
        case DSSK_EXP: {
            // Files count from 0 and modules from 1, so module 1 is expkey0.xml, and module 0
            // would give a negative file number.
            if (module < 1) return "";
            char path[64];
            std::snprintf(path, sizeof path, "%s%d.xml", "/config/data/expkey", module - 1);
            return path;
        }
    }
    return "";
}

// Returns the named attribute and creates it with the given text if the node lacks it. This
// changes the document, so it belongs in the writing code only.
pugi::xml_attribute Attribute(pugi::xml_node node, const char* name, const char* missing) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        attribute = node.append_attribute(name);
        attribute.set_value(missing);
    }
    return attribute;
}

// An item without the attribute yields an empty text and therefore type 0, an empty key.
int TypeOf(const pugi::xml_node& item) {
    return static_cast<int>(std::strtol(item.attribute("type").value(), nullptr, 10));
}

// Moves item by `steps` keys: forward past the last item appends one, back stops at the first.
void MoveItem(pugi::xml_node& item, int steps) {
    for (; steps > 0; --steps) {
        pugi::xml_node next = item.next_sibling(kItem);
        // Reaching key 12 in a file with only 10 items appends two, so the position still matches
        // the key number.
        item = next ? next : item.parent().append_child(kItem);
    }
    for (; steps < 0; ++steps) {
        pugi::xml_node previous = item.previous_sibling(kItem);
        if (!previous) break;
        item = previous;
    }
}

// Makes the item an empty key: type 0, line "-1", empty value, label and extension.
void ResetItem(pugi::xml_node& item) {
    Attribute(item, "type", "0").set_value("0");
    pugi::xml_node data = item.child(kItemData);
    if (!data) data = item.append_child(kItemData);
    // The third argument only matters for an attribute being created; the default is then set in
    // either case.
    for (int i = 0; i < 4; ++i) Attribute(data, kAttributeNames[i], "").set_value(kAttributeDefaults[i]);
}

}  // namespace

// Expansion keys use the base rule, which asks the phone application. Line keys are split into
// three pages, and the program keys are given as a list because their numbers have a gap.
void Dsskey_Kestrel_Model::GetKeyIndexList(Key_Display* display, DSSK_MODEL_TYPE model, int page) {
    if (display == nullptr) return;
    if (model == DSSK_EXP) {
        DssKey_Model_Base::GetKeyIndexList(display, model, page);
        return;
    }
    display->keyIndexes.clear();
    display->listKind = Key_Display::kNone;
    display->page = page;
    display->count = 1;
    switch (model) {
        case DSSK_LINE:
            display->count = kLinePages;
            if (page < 1 || page > kLinePages) return;  // no such page
            display->listKind = Key_Display::kRange;
            // Page 2 gives 2 * 9 - 8 = 10 as its first number and 18 as its last.
            display->keyIndexes.push_back(page * kLinePage - (kLinePage - 1));
            display->keyIndexes.push_back(page * kLinePage);
            return;
        case DSSK_PROGRAM:
            display->listKind = Key_Display::kList;
            // Number 11 is left out, so AcceptedKeys also refuses to store it when it is posted
            // for this module.
            for (int number : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}) display->keyIndexes.push_back(number);
            return;
        default:  // no memory keys on this family
            display->page = -1;
            display->count = 0;
            return;
    }
}

// Finds a key's item by counting siblings. The item is only a handle into doc, so the caller must
// keep doc alive for as long as it uses the item.
bool Dsskey_Kestrel_Model::GetXmlDataNode(DSSK_MODEL_TYPE model, int index, pugi::xml_document& doc,
                                          pugi::xml_node& item, int module) {
    if (model < DSSK_MEMORY || model > DSSK_EXP) return false;
    // The result is not looked at, because a document without the expected root is turned away
    // just below.
    LoadXmlFile(KeyFilePath(model, module), doc);
    const pugi::xml_node root = doc.child(RootName(model));
    if (!root) {
        WebDebug::warn("Open the dsskey xml error!");
        return false;
    }
    item = root.child(kItem);
    if (!item) {
        WebDebug::warn("Get dsskey node error!");
        return false;
    }
    // Without this check the loop would not run for a number below the first key, and the first
    // key's item would be returned for it.
    if (index < FirstKeyNumber(model)) return false;
    // Line key 12 is eleven steps after the first item. If the file ends earlier, item becomes
    // null and the call returns false.
    for (int number = FirstKeyNumber(model); number < index && item; ++number) item = item.next_sibling(kItem);
    return static_cast<bool>(item);
}

bool Dsskey_Kestrel_Model::GetAttrValueList(Dsskey_Attr* attr, DssKey_Type type, DSSK_PARA_TYPE para,
                                            DSSK_MODEL_TYPE model, const pugi::xml_node& itemdata, int index) {
    if (attr == nullptr) return false;
    attr->enabled = EnableParamer(para, model, type, index);
    const bool withList = IsAttrWithList(type, para, model);
    if (!attr->enabled && !withList) return true;
    // A key without itemdata still gets usable texts: "0" for the line and an empty text for the
    // rest.
    if (itemdata)
        attr->text = itemdata.attribute(kAttributeNames[para]).value();
    else
        attr->text = para == DSSK_PARA_LINE ? "0" : "";
    // Unlike the ini reader, this also fills the choices of the value setting, which types 15 and
    // 21 have on line keys.
    if (withList) GetAttrListByDKtype(&attr->valueList, type, para, attr->enabled);
    return true;
}

// Works in two ways. A given key is judged by its own type and value, without reading the file.
// Without a key, the stored first-page key at the same position is read and judged.
bool Dsskey_Kestrel_Model::IsLineKeyLocked(DSSK_MODEL_TYPE model, DssKey* key, int index) {
    if (model != DSSK_LINE) return false;
    if (key != nullptr) return (key->type == 15 || key->type == 21) && key->value.text == kLockedMode;
    if (index < 1) return false;
    DssKey firstPage;
    // Positions repeat every nine keys: key 12 gives 11 % 9 + 1 = 3, and key 21 gives 3 as well.
    firstPage.index = (index - 1) % kLinePage + 1;
    // This calls GetDsskey, which in turn asks IsLineKeyLocked, but only for keys above 9. The
    // number here is 1 to 9, so the recursion ends.
    if (!GetDsskey(&firstPage, model, 1, false)) return false;
    return IsLineKeyLocked(model, &firstPage, -1);
}

// Reads one key from its XML file, which is loaded anew for every call. With keepType the caller's
// type stays and the stored texts are read for it, unless the key sits at a locked position of
// page 2 or 3.
bool Dsskey_Kestrel_Model::GetDsskey(DssKey* key, DSSK_MODEL_TYPE model, int module, bool keepType) {
    if (key == nullptr) {
        WebDebug::warn("NULL == pDsskeyData");
        return false;
    }
    pugi::xml_document doc;
    pugi::xml_node item;
    if (!GetXmlDataNode(model, key->index, doc, item, module)) {
        WebDebug::warn("Can't find the item node! iKeyIndex = %d", key->index);
        return false;
    }
    // A key at a locked position of pages 2 and 3 shows what the file holds, whatever was chosen.
    const bool lockedCopy = model == DSSK_LINE && key->index > kLinePage && IsLineKeyLocked(model, nullptr, key->index);
    if (!keepType || lockedCopy) {
        key->type = TypeOf(item);
        if (!CheckSupportDKtype(model, key->type)) key->type = 0;
    }
    const pugi::xml_node itemdata = item.child(kItemData);
    if (!keepType && key->type == 39 && dsskeymodel::ConfigText("BSFTActive") == "1") {
        // The BLF-list settings are fetched first and the line setting is then read from the item.
        // A failure to fetch them does not make the whole read fail.
        GetBlfListDssKey(key, model);
        GetAttrValueList(&key->line, key->type, DSSK_PARA_LINE, model, itemdata, -1);
    } else {
        GetAttrValueList(&key->value, key->type, DSSK_PARA_VALUE, model, itemdata, key->index);
        GetAttrValueList(&key->line, key->type, DSSK_PARA_LINE, model, itemdata, -1);
        GetAttrValueList(&key->label, key->type, DSSK_PARA_LABEL, model, itemdata, key->index);
        GetAttrValueList(&key->extension, key->type, DSSK_PARA_EXT, model, itemdata, -1);
    }
    // A lock means something only on the first page.
    if (model == DSSK_LINE && key->index > kLinePage && IsLineKeyLocked(model, key, key->index) && !lockedCopy)
        key->value.text = "0";
    return true;
}

// Changes one key in the loaded document and leaves item standing on it; saving is up to the
// caller. Returns true only if the type or a stored setting really differs from before.
bool Dsskey_Kestrel_Model::SetDsskey(DSSK_MODEL_TYPE model, DssKey* key, pugi::xml_node& item, int steps, int page) {
    if (key == nullptr || model < DSSK_LINE || model > DSSK_EXP) {
        WebDebug::warn("Dsskey_Kestrel_Model::SetDsskey... null or < DSSK_LINE");
        return false;
    }
    // The move comes before the type is checked, so item stands on this key even if the key is
    // then refused. SetDsskeyList counts on that when it works out the steps to the next key.
    if (item) MoveItem(item, steps);
    if (!item) {
        WebDebug::warn("Get item node error! iKeyIndex = %d", key->index);
        return false;
    }
    pugi::xml_attribute type = Attribute(item, "type", "0");
    if (key->type == -1) {
        WebDebug::warn("keyIndex = %d, dktype = -1", key->index);
        return false;
    }
    bool changed = false;
    if (TypeOf(item) != key->type) {
        type.set_value(key->type);
        changed = true;
    }
    pugi::xml_node data = item.child(kItemData);
    if (!data) data = item.append_child(kItemData);
    for (DSSK_PARA_TYPE para : kParas) {
        // The attribute is created even if the setting is not stored for this type, so each item
        // handled here ends up with all four. That alone does not count as a change.
        pugi::xml_attribute attribute = Attribute(data, kAttributeNames[para], kAttributeDefaults[para]);
        const std::string& text = key->attr(para).text;
        if (!StoresParamer(para, model, *key) || text == attribute.value()) continue;
        attribute.set_value(text.c_str());
        changed = true;
    }
    return changed;
}

// Edits the XML document in memory, saves it, then brings the ini copies up to date and broadcasts
// last, so that receivers find both stores already written. Memory keys are refused.
bool Dsskey_Kestrel_Model::SetDsskeyList(DSSK_MODEL_TYPE model, VeskList<DssKey>* list, int page, bool notify) {
    if (list == nullptr || model < DSSK_LINE || model > DSSK_EXP) {
        WebDebug::warn("paramer data error!");
        return false;
    }
    const std::string path = KeyFilePath(model, page);
    pugi::xml_document doc;
    if (!LoadXmlFile(path, doc)) {
        WebDebug::warn("Open the dsskey xml error!");
        return false;
    }
    pugi::xml_node root = doc.child(RootName(model));
    // A document that lacks its root or first item gets them here, so that the cursor below has an
    // item to start from.
    if (!root) root = doc.append_child(RootName(model));
    pugi::xml_node item = root.child(kItem);
    if (!item) item = root.append_child(kItem);

    VeskList<DssKey> accepted = AcceptedKeys(model, list, page);
    ChangeList changes;
    // The ini copies of the lock's copies on pages 2 and 3, written once the file is saved.
    struct PageCopy {
        DssKey key;
        int page;
        bool reset;
    };
    std::vector<PageCopy> copies;
    // The cursor is the number of the key that item stands on. The two have to move together,
    // because the steps to the next key are the difference between its number and the cursor.
    int cursor = FirstKeyNumber(model);
    for (auto* node = accepted.begin(); node != accepted.end(); node = node->next) {
        DssKey& key = node->value;
        // From the start, line key 3 is 3 - 1 = 2 steps ahead. A key with a lower number than the
        // one before gives negative steps and walks back.
        if (SetDsskey(model, &key, item, key.index - cursor, page))
            changes.add(dsskeymodel::PublishedNumber(model, key.index));
        cursor = key.index;
        // Only a save of the first line-key page can set or lift a lock, so other pages and
        // modules need no copying.
        if (model != DSSK_LINE || page != 1) continue;
        if (IsLineKeyLocked(DSSK_LINE, &key, -1)) {
            // A locked key 3 is copied to keys 12 and 21. Item then stands on 21, and a following
            // key 4 is reached by going 17 steps back.
            for (int otherPage = 2; otherPage <= kLinePages; ++otherPage) {
                DssKey copy = key;
                copy.index = key.index + (otherPage - 1) * kLinePage;
                if (SetDsskey(model, &copy, item, copy.index - cursor, page)) changes.add(copy.index);
                cursor = copy.index;
                copies.push_back({copy, otherPage, false});
            }
        } else if (IsLineKeyLocked(DSSK_LINE, nullptr, key.index)) {
            // This branch sees the old state: the check reads the key file, which is not saved
            // until after the loop. The stored key was locked and the posted one is not, so its
            // copies on pages 2 and 3 become empty keys.
            WebDebug::info("write unlocked line : default dsskey data...");
            for (int otherPage = 2; otherPage <= kLinePages; ++otherPage) {
                DssKey empty;
                empty.index = key.index + (otherPage - 1) * kLinePage;
                MoveItem(item, empty.index - cursor);
                ResetItem(item);
                // Cleared positions are reported without checking whether they already were empty.
                changes.add(empty.index);
                cursor = empty.index;
                copies.push_back({empty, otherPage, true});
            }
        }
    }
    // On failure the function returns before any ini copy is written or a message is sent, so the
    // ini files do not run ahead of the XML file.
    if (!SaveXmlFile(path, doc)) {
        WebDebug::warn("Dsskey_Kestrel_Model: %s could not be saved, nothing changed", path.c_str());
        return false;
    }
    for (PageCopy& copy : copies) {
        if (copy.reset)
            ResetIniKey(DSSK_LINE, copy.key.index, copy.page);
        else
            DssKey_Model_Base::SetDsskey(DSSK_LINE, &copy.key, copy.page);
    }
    // Program keys get no ini copy here. For the others notify is false, because the broadcast
    // below uses the list gathered from the XML changes, which also includes the lock copies.
    if (model != DSSK_PROGRAM) {
        WebDebug::info("call base model process dsskey data...");
        DssKey_Model_Base::SetDsskeyList(model, &accepted, page, false);
    }
    if (!changes.empty() && notify) SendMessage(model, changes.text(), page);
    return true;
}

// Restores the program keys by copying the whole factory file over the current one, without
// parsing it or going through SetDsskeyList.
bool Dsskey_Kestrel_Model::SetFactoryDsskeyList(DSSK_MODEL_TYPE model) {
    if (model != DSSK_PROGRAM) return false;
    struct stat source {};
    FILE* in = rootfs_stat(kFactoryProgramKeys, &source) == 0 ? rootfs_fopen(kFactoryProgramKeys, "rb") : nullptr;
    if (in == nullptr) {
        WebDebug::warn("Dsskey_Kestrel_Model: %s cannot be read, program keys unchanged", kFactoryProgramKeys);
        return false;
    }
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    // fread returns 0 both at the end of the file and on an error, so ferror is needed to tell a
    // complete copy from a broken one.
    const bool read = std::ferror(in) == 0;
    std::fclose(in);
    // The mask keeps the permission bits and drops the file-type bits that st_mode also contains.
    rootfs::ReplaceFile file(kProgramKeys, source.st_mode & 07777);
    // The conditions run from left to right, so after a failed read or write commit is never
    // reached and a partial file does not become the key file.
    if (!read || !file.is_open() || !file.write(bytes.data(), bytes.size()) || !file.commit()) {
        WebDebug::warn("Dsskey_Kestrel_Model: %s could not be replaced", kProgramKeys);
        return false;
    }
    // The copy keeps the factory file's mode and times.
    rootfs_chmod(kProgramKeys, source.st_mode & 07777);
    // utimensat expects the access time first and the modification time second.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    utimensat(AT_FDCWD, rootfs::map(kProgramKeys).c_str(), times, 0);
    // The message for program keys carries no key list, so the text can be empty and the module
    // number has no effect.
    SendMessage(DSSK_PROGRAM, "", 0);
    return true;
}
