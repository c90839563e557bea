#pragma once
// Records of the programmable-key model: key modules, key settings, drop-down entries, keys and
// the key numbers of a page.
#include <string>

#include "VeskList.h"

// The key modules; every operation treats values outside 0 to 3 as invalid.
enum DSSK_MODEL_TYPE : int {
    DSSK_MEMORY = 0,   // memory keys, /config/data/memkey.xml
    DSSK_LINE = 1,     // line keys 1 to 27, three pages of nine, /config/data/linekey.xml
    DSSK_PROGRAM = 2,  // the phone's fixed keys 1 to 14 (no page shows 11), /config/data/programkey.xml
    DSSK_EXP = 3,      // expansion-module keys 0 to 39, /config/data/expkey<module - 1>.xml
};

// The four settings of a key, each stored as text.
enum DSSK_PARA_TYPE : int {
    DSSK_PARA_VALUE = 0,  // number, URL, code or mode
    DSSK_PARA_LINE = 1,   // the account, or the group or list the key acts on
    DSSK_PARA_LABEL = 2,  // the text shown for the key
    DSSK_PARA_EXT = 3,    // pickup code of a BLF key, access code of a Meet-Me key
};

// The key type of the phone's key library, 0 to 61.
using DssKey_Type = int;

// One entry of a drop-down: what the page submits and stores, and the text shown.
struct KeyValue {
    KeyValue() = default;
    KeyValue(int k, const char* text) : key(k), value(text != nullptr ? text : "") {}

    int key = 0;
    std::string value;
};

// One setting of a key: its choices (empty for free text), its text and whether the page lets
// the user edit it for this key.
struct Dsskey_Attr {
    VeskList<KeyValue> valueList;
    std::string text;
    bool enabled = false;
};

// One key: its type, its number within the module and its four settings.
struct DssKey {
    DssKey_Type type = 0;
    int index = 0;
    Dsskey_Attr value;
    Dsskey_Attr line;
    Dsskey_Attr label;
    Dsskey_Attr extension;

    // The setting `para` names (the value for a para outside 0 to 3).
    Dsskey_Attr& attr(DSSK_PARA_TYPE para) {
        switch (para) {
            case DSSK_PARA_LINE: return line;
            case DSSK_PARA_LABEL: return label;
            case DSSK_PARA_EXT: return extension;
            default: return value;
        }
    }
    const Dsskey_Attr& attr(DSSK_PARA_TYPE para) const { return const_cast<DssKey*>(this)->attr(para); }
};

// The key numbers of one page of a module.
struct Key_Display {
    enum Kind { kNone = 0, kRange = 1, kList = 2 };

    int listKind = kNone;  // kRange: keyIndexes holds the first and the last number
    int page = -1;         // the line-key page or expansion module asked for; -1 without keys
    int count = 0;         // line-key pages, attached expansion modules, else 1 (0 without keys)
    VeskList<int> keyIndexes;
};
