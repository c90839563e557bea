// Programmable-key model, shared store: the key numbers of a page, keys in their ini copies,
// the change list and its broadcasts, and the factory keys.
//
// ini copies: line and memory keys in /config/user/ziRazod.ini [memory<N>], program keys there in
// [programablekey<N>], expansion module M in /config/user/ExtPavo_0000000000000<M>.cfg [key<N>];
// the factory files are the same names under /phone/factory/ziRazod/.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "DssKeyModel.h"
#include "DssKeyModelShared.h"
#include "WebAccountHelpers.h"
#include "WebPageDefs.h"
#include "WebTextHelpers.h"
#include "orv_msg.h"
#include "orv_registry.h"
#include "pagelog.h"

namespace {

// Synchronous, wParam and lParam 0: the number of attached expansion modules in the low four
// bits, the module type from bit 4 up (1024 added while a headset is attached).
constexpr MSGID PHONE_MSG_ENUM_EXTENSION = 0x3000e;
// SendMessage posts this for memory, line and expansion keys, ahead of the message that carries
// the list of changed keys.
constexpr WPARAM ST_DSSKEY_RELOAD = 10;
constexpr WPARAM ST_EXPKEY = 25;
constexpr WPARAM ST_PROGRAMKEY = 31;

constexpr int kMemoryKeys = 10;
constexpr int kProgramKeys = 14;
// Expansion keys count from 0, so 38 keys mean the numbers 0 to 37, and 40 keys the numbers 0 to
// 39.
constexpr int kExpKeysKind1 = 38;
constexpr int kExpKeysKind2 = 40;

// Relies on the module enumerators being consecutive; a new module has to go between these two
// ends or move them.
bool ValidModel(DSSK_MODEL_TYPE model) { return model >= DSSK_MEMORY && model <= DSSK_EXP; }

// Appends only, so the caller must have cleared keyIndexes first: ForEachNumber rejects a range
// that does not hold exactly two entries.
void SetRange(Key_Display* display, int first, int last) {
    display->listKind = Key_Display::kRange;
    display->keyIndexes.push_back(first);
    display->keyIndexes.push_back(last);
}

// Visits each key number of the display in order; false for a display without numbers (or a
// range without its two ends) and as soon as a visit fails.
template <class Visit>
bool ForEachNumber(const Key_Display& display, Visit visit) {
    if (display.listKind == Key_Display::kRange) {
        if (display.keyIndexes.size() != 2) return false;
        // Both ends are visited, so 1 and 10 give ten visits. A range whose last number is below
        // its first, such as 1 to 0, visits nothing and still counts as success.
        for (int number = display.keyIndexes.begin()->value; number <= display.keyIndexes.back(); ++number)
            if (!visit(number)) return false;
        return true;
    }
    if (display.listKind != Key_Display::kList) return false;
    for (auto* node = display.keyIndexes.begin(); node != display.keyIndexes.end(); node = node->next)
        if (!visit(node->value)) return false;
    return true;
}

// The file and section of a key's ini copy; false for a module outside 0 to 3.
bool IniLocation(DSSK_MODEL_TYPE model, int index, int module, bool factory, std::string& path, std::string& section) {
    const char* folder = factory ? "/phone/factory/ziRazod/" : "/config/user/";
    char name[64];
    switch (model) {
        // Memory and line keys share their sections: memory key 3 and line key 3 both live in
        // [memory3] of the same file. The module argument plays no part here or for the program
        // keys.
        case DSSK_MEMORY:
        case DSSK_LINE:
            std::snprintf(name, sizeof name, "memory%d", index);
            path = std::string(folder) + "ziRazod.ini";
            break;
        case DSSK_PROGRAM:
            std::snprintf(name, sizeof name, "programablekey%d", index);
            path = std::string(folder) + "ziRazod.ini";
            break;
        // The module number picks the file and the key number the section: key 0 of module 2 is
        // [key0] in the file whose name ends in 2. The module is not range-checked here, so
        // callers have to pass one that is attached.
        case DSSK_EXP: {
            std::snprintf(name, sizeof name, "key%d", index);
            char file[64];
            std::snprintf(file, sizeof file, "%s%d.cfg", "ExtPavo_0000000000000", module);
            path = std::string(folder) + file;
            break;
        }
        default: return false;
    }
    section = name;
    return true;
}

// The ini key of a setting for a type, and its read default.
const char* IniKey(DSSK_PARA_TYPE para, DssKey_Type type, bool groupLine) {
    switch (para) {
        case DSSK_PARA_VALUE: return "Value";
        // Type 28 has to be tested first, because IsLineWithGroupList is true for it as well and
        // would send it to XMLPhoneBook. Types 22, 45 and 46 use XMLPhoneBook, and the remaining
        // types use Line.
        case DSSK_PARA_LINE: return type == 28 ? "HistoryType" : groupLine ? "XMLPhoneBook" : "Line";
        case DSSK_PARA_LABEL: return "Label";
        case DSSK_PARA_EXT: return "PickupValue";
    }
    return "";
}

// Only the line setting has a default that is not empty: a missing entry reads as "0" for type 22
// or 28 and for an empty key, but as "-1" for type 9, for example.
const char* IniDefault(DSSK_PARA_TYPE para, DssKey_Type type, bool groupLine) {
    if (para != DSSK_PARA_LINE) return "";
    if (type == 28 || groupLine) return "0";
    return type == 0 ? "0" : "-1";
}

}  // namespace

void DssKey_Model_Base::ChangeList::add(int number) {
    // Each key number becomes one byte of a text that SendMessage measures with strlen, so a 0
    // would cut the list short and a number above 255 would not fit. Such numbers, and those that
    // come after the list is full, are dropped without a report.
    if (count_ >= kMax || number < 1 || number > 255) return;
    bytes_[count_++] = static_cast<char>(number);
}

// Fills the display from scratch, so one object can be reused for several pages. Memory, line and
// program keys have fixed or account-based ranges and ignore the page; expansion keys depend on
// what the phone application reports at this moment.
void DssKey_Model_Base::GetKeyIndexList(Key_Display* display, DSSK_MODEL_TYPE model, int page) {
    if (display == nullptr) return;
    display->keyIndexes.clear();
    display->listKind = Key_Display::kNone;
    display->page = page;
    display->count = 1;
    switch (model) {
        case DSSK_MEMORY: SetRange(display, 1, kMemoryKeys); return;
        case DSSK_LINE: SetRange(display, 1, GetAccountMax()); return;
        case DSSK_PROGRAM: SetRange(display, 1, kProgramKeys); return;
        case DSSK_EXP: break;
        default:
            display->page = -1;
            display->count = 0;
            return;
    }
    // The call waits for the phone application's answer, so listing an expansion page takes as
    // long as that thread needs to reply.
    const LRESULT reply = msgSendMsgToThread(msgGetThreadByName(kPhoneThread), PHONE_MSG_ENUM_EXTENSION, 0, 0);
    const LRESULT attached = reply > 0 ? reply : 0;  // no phone application: no module
    // A reply of 0x12, for example, gives 2 modules from the low four bits and type 1 from the
    // bits above. The mask limits the count to 15.
    display->count = static_cast<int>(attached & 0xf);
    // The kind is kept in the object because EnableLabel reads it later: labels on expansion keys
    // depend on the last reply received here. It is set before the page check, so asking for a
    // module that is not attached updates it too.
    expModuleKind_ = (attached >> 4) == 1 ? 1 : 2;
    // A module number outside the attached ones has no keys (nor a key file).
    if (page < 1 || page > display->count) return;
    // The count is turned into the last key number, so a module of 38 keys gets the range 0 to 37.
    SetRange(display, 0, (expModuleKind_ == 1 ? kExpKeysKind1 : kExpKeysKind2) - 1);
}

// Appends to the list without clearing it. The walk ends at the first key that cannot be read and
// returns false, and the keys read before it stay in the list.
bool DssKey_Model_Base::GetDsskeyList(VeskList<DssKey>* list, DSSK_MODEL_TYPE model, Key_Display* display,
                                      int module) {
    if (list == nullptr || display == nullptr) return false;
    return ForEachNumber(*display, [&](int number) {
        DssKey key;
        key.index = number;
        // With keepType false the key's type comes from the store; only its number has to be set
        // beforehand.
        if (!GetDsskey(&key, model, module, false)) return false;
        list->push_back(key);
        return true;
    });
}

// Returns null both for an invalid module and for a section that cannot be opened. SetDsskey
// therefore asks IniLocation again before it creates a section.
_HREGISTRY_* DssKey_Model_Base::GetRegistryHandle(DSSK_MODEL_TYPE model, int index, int module, bool factory) {
    std::string path;
    std::string section;
    if (!IniLocation(model, index, module, factory, path, section)) return nullptr;
    return registryOpen(path.c_str(), section.c_str());
}

// Reads one setting from an opened ini section. The result only says whether the arguments were
// usable; whether the setting applies to the key is found in attr->enabled.
bool DssKey_Model_Base::GetAttrValueList(Dsskey_Attr* attr, DssKey_Type type, DSSK_PARA_TYPE para,
                                         DSSK_MODEL_TYPE model, _HREGISTRY_* handle, int index) {
    if (attr == nullptr || handle == nullptr) return false;
    attr->enabled = EnableParamer(para, model, type, index);
    const bool withList = IsAttrWithList(type, para, model);
    // A setting that is neither editable nor shown as a list keeps its empty text. The line
    // setting goes on even when disabled, since IsAttrWithList holds for it, so its stored text is
    // still read.
    if (!attr->enabled && !withList) return true;
    const bool groupLine = IsLineWithGroupList(type);
    attr->text = static_cast<const char*>(
        GetStringAndReplaceChar(handle, IniKey(para, type, groupLine), IniDefault(para, type, groupLine)));
    // Choices are filled for the line setting only, even where a derived rule also gives the value
    // setting a list.
    if (withList && para == DSSK_PARA_LINE) GetAttrListByDKtype(&attr->valueList, type, para, attr->enabled);
    return true;
}

// With keepType the caller's type stays and the stored texts are read as settings of that type,
// which matters because the type decides which settings are read and under which ini key.
// Otherwise the stored type replaces it.
bool DssKey_Model_Base::GetDsskey(DssKey* key, DSSK_MODEL_TYPE model, int module, bool keepType) {
    if (key == nullptr) return false;
    _HREGISTRY_* handle = GetRegistryHandle(model, key->index, module, false);
    if (handle == nullptr) {
        WebDebug::warn("Open file ziRazod.ini error!");
        return false;
    }
    if (!keepType) {
        key->type = registryGetInt(handle, "DKtype", 0);
        // A stored type that the module does not offer is presented as an empty key; the ini file
        // itself is left as it is.
        if (!CheckSupportDKtype(model, key->type)) key->type = 0;
        // With BSFTActive at "1", a key of type 39 takes only its line setting from the ini
        // section, and GetBlfListDssKey decides the result.
        if (key->type == 39 && dsskeymodel::ConfigText("BSFTActive") == "1") {
            GetAttrValueList(&key->line, key->type, DSSK_PARA_LINE, model, handle, -1);
            return GetBlfListDssKey(key, model);
        }
    }
    GetAttrValueList(&key->value, key->type, DSSK_PARA_VALUE, model, handle, -1);
    GetAttrValueList(&key->line, key->type, DSSK_PARA_LINE, model, handle, -1);
    // The label is read with the real key number because EnableLabel allows it on program keys 1
    // to 4 only; with -1 those keys would get no label.
    GetAttrValueList(&key->label, key->type, DSSK_PARA_LABEL, model, handle, key->index);
    GetAttrValueList(&key->extension, key->type, DSSK_PARA_EXT, model, handle, -1);
    return true;
}

// Writes one key to its ini section and returns true only if something changed and was flushed.
// False therefore means either a failure or a key that already had these settings, and callers use
// it just to decide whether the key goes into the change list.
bool DssKey_Model_Base::SetDsskey(DSSK_MODEL_TYPE model, DssKey* key, int module) {
    if (key == nullptr || key->type == -1) {
        WebDebug::warn("DssKey_Model_Base::SetDsskey... pdsskey = null or dktype = -1");
        return false;
    }
    _HREGISTRY_* handle = GetRegistryHandle(model, key->index, module, false);
    if (handle == nullptr && key->type == 0) return false;  // an empty key needs no section
    if (handle == nullptr) {
        // A key without a section yet gets one, so that the SIP program sees it.
        std::string path;
        std::string section;
        if (IniLocation(model, key->index, module, false, path, section))
            handle = registryCreate(path.c_str(), section.c_str());
    }
    if (handle == nullptr) {
        WebDebug::warn("Open ziRazod.ini error!");
        return false;
    }
    // Each nonzero result of a registry setter counts as a change, and the results are gathered so
    // that one differing setting is enough.
    bool changed = registrySetInt(handle, "DKtype", key->type) != 0;
    const bool groupLine = IsLineWithGroupList(key->type);
    for (DSSK_PARA_TYPE para : {DSSK_PARA_VALUE, DSSK_PARA_LINE, DSSK_PARA_LABEL, DSSK_PARA_EXT}) {
        // A setting the key type does not use is skipped, so its old text stays in the section.
        if (!StoresParamer(para, model, *key)) continue;
        // The ini key follows the new type: the line text goes to XMLPhoneBook for type 22 but to
        // Line for type 9. An entry left under the other name by an earlier type is not removed.
        changed |= registrySetString(handle, IniKey(para, key->type, groupLine), key->attr(para).text.c_str()) != 0;
    }
    // Without a successful flush the key is reported as unchanged, which keeps it out of the
    // broadcast.
    if (registryFlush(handle) == 0) {
        WebDebug::warn("DssKey_Model_Base::SetDsskey: key %d not written to its ini copy", key->index);
        return false;
    }
    return changed;
}

// Turns an existing section into an empty key instead of deleting it. HistoryType and XMLPhoneBook
// are not touched, and they do not matter for type 0, whose line setting is read from Line.
bool DssKey_Model_Base::ResetIniKey(DSSK_MODEL_TYPE model, int index, int module) {
    _HREGISTRY_* handle = GetRegistryHandle(model, index, module, false);
    if (handle == nullptr) return false;  // no section: the SIP program sees no key there already
    bool changed = registrySetInt(handle, "DKtype", 0) != 0;
    changed |= registrySetString(handle, "Value", "") != 0;
    changed |= registrySetString(handle, "Line", "-1") != 0;
    changed |= registrySetString(handle, "Label", "") != 0;
    changed |= registrySetString(handle, "PickupValue", "") != 0;
    // The flush stands to the left of && so that it runs even when no setter reported a change.
    return registryFlush(handle) != 0 && changed;
}

// Filters a posted list before anything is stored: a key must belong to the page, and its texts
// must fit on one line. Rejected keys are logged and left out, while the others keep their order
// and any duplicates. The list must not be null.
VeskList<DssKey> DssKey_Model_Base::AcceptedKeys(DSSK_MODEL_TYPE model, VeskList<DssKey>* list, int page) {
    Key_Display display;
    // For a page that does not exist the display has no numbers, so the set stays empty and every
    // key is rejected.
    GetKeyIndexList(&display, model, page);
    std::set<int> numbers;
    ForEachNumber(display, [&numbers](int number) {
        numbers.insert(number);
        return true;
    });
    auto shown = [&numbers](int number) { return numbers.count(number) != 0; };
    VeskList<DssKey> accepted;
    for (auto* node = list->begin(); node != list->end(); node = node->next) {
        const DssKey& key = node->value;
        if (!shown(key.index)) {
            WebDebug::warn("DssKey model: key %d is not on page %d of module %d, not stored", key.index, page, model);
            continue;
        }
        // An ini value takes a single line, so a carriage return or line feed inside a text would
        // spill into the lines after it. Only settings that would really be stored are checked; a
        // break in an unused one does not reject the key.
        bool lineBreak = false;
        for (DSSK_PARA_TYPE para : {DSSK_PARA_VALUE, DSSK_PARA_LINE, DSSK_PARA_LABEL, DSSK_PARA_EXT})
            lineBreak |=
                StoresParamer(para, model, key) && key.attr(para).text.find_first_of("\r\n") != std::string::npos;
        if (lineBreak) {
            WebDebug::warn("DssKey model: a text of key %d holds a line break, not stored", key.index);
            continue;
        }
        accepted.push_back(key);
    }
    return accepted;
}

// Stores the accepted keys one by one in their ini copies and sends one broadcast for all of them.
// It returns true even if single keys were rejected or could not be written; only a null list or
// an invalid module gives false.
bool DssKey_Model_Base::SetDsskeyList(DSSK_MODEL_TYPE model, VeskList<DssKey>* list, int page, bool notify) {
    if (list == nullptr || !ValidModel(model)) {
        WebDebug::warn("Dsskey model is wrong!");
        return false;
    }
    // The page also serves as the module number below. For line keys that does no harm, since
    // their ini location does not depend on it.
    VeskList<DssKey> accepted = AcceptedKeys(model, list, page);
    ChangeList changes;
    for (auto* node = accepted.begin(); node != accepted.end(); node = node->next)
        if (SetDsskey(model, &node->value, page)) changes.add(dsskeymodel::PublishedNumber(model, node->value.index));
    // Saving a page without differences sends nothing. A caller that has its own change list
    // passes notify as false and broadcasts by itself.
    if (!changes.empty() && notify) SendMessage(model, changes.text(), page);
    return true;
}

// The changed text holds one byte per key number, as built by ChangeList. Program keys are
// announced without it, so an empty text is enough for them.
bool DssKey_Model_Base::SendMessage(DSSK_MODEL_TYPE model, const char* changed, int module) {
    if (changed == nullptr || !ValidModel(model)) return false;
    // The terminating zero is counted, so the receiver gets a complete string: three changed keys
    // make a size of 4.
    const int size = static_cast<int>(std::strlen(changed)) + 1;
    switch (model) {
        case DSSK_PROGRAM: msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_PROGRAMKEY, 0); break;
        case DSSK_EXP:
            msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY_RELOAD, 0);
            // Modules count from 1 in this model but from 0 in the message, so module 1 is sent as
            // 0.
            msgBroadpostThreadMsgEx(BROAD_MSG_CONFIG_CHANGE, ST_EXPKEY, module - 1, size, changed);
            break;
        // Only memory and line keys arrive here, since ValidModel has already turned away other
        // values.
        default:
            msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY_RELOAD, 0);
            msgBroadpostThreadMsgEx(BROAD_MSG_CONFIG_CHANGE, ST_DSSKEY, 0, size, changed);
            break;
    }
    return true;
}

// Reads the factory section as it stands: the type is not checked against the module, enabled
// flags and choice lists stay unset, and a missing setting becomes an empty text, even for the
// line.
bool DssKey_Model_Base::GetFactoryDsskey(DssKey* key, DSSK_MODEL_TYPE model, int module) {
    if (key == nullptr) return false;
    _HREGISTRY_* handle = GetRegistryHandle(model, key->index, module, true);
    if (handle == nullptr) {
        WebDebug::warn("Open factory config file(ziRazod.ini) error!");
        return false;
    }
    // The type has to be read before the settings because it decides which ini key holds the line.
    // Text that is not a number gives type 0.
    key->type =
        static_cast<int>(std::strtol(ORV_SubClass::registryGetString(handle, "DKtype", "0").c_str(), nullptr, 10));
    const bool groupLine = IsLineWithGroupList(key->type);
    for (DSSK_PARA_TYPE para : {DSSK_PARA_VALUE, DSSK_PARA_LINE, DSSK_PARA_LABEL, DSSK_PARA_EXT})
        key->attr(para).text = ORV_SubClass::registryGetString(handle, IniKey(para, key->type, groupLine), "");
    return true;
}

// Works like GetDsskeyList but on the factory files. One section that cannot be opened makes the
// whole call fail.
bool DssKey_Model_Base::GetFactoryData(VeskList<DssKey>* list, DSSK_MODEL_TYPE model, Key_Display* display,
                                       int module) {
    if (list == nullptr || display == nullptr) return false;
    return ForEachNumber(*display, [&](int number) {
        DssKey key;
        key.index = number;
        if (!GetFactoryDsskey(&key, model, module)) return false;
        list->push_back(key);
        return true;
    });
}

// Restores the program keys by sending the factory values through the normal save path, so they
// pass the same page and line-break checks as posted keys and are announced in the same way.
bool DssKey_Model_Base::SetFactoryDsskeyList(DSSK_MODEL_TYPE model) {
    if (model != DSSK_PROGRAM) return false;
    Key_Display display;
    GetKeyIndexList(&display, DSSK_PROGRAM, 1);
    VeskList<DssKey> list;
    // All factory keys are read before the first one is written, so an incomplete factory file
    // leaves the current keys alone.
    if (!GetFactoryData(&list, DSSK_PROGRAM, &display, 1)) return false;
    return SetDsskeyList(DSSK_PROGRAM, &list, 1, true);
}
