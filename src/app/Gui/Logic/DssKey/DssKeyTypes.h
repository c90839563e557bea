#pragma once
// The key types, the module kinds and the remote-status codes of the programmable keys.

// The key type stored in the key files and reported by each key.
enum DssKey_Type : int {
    DT_NA = 0,
    DT_CONFERENCE = 1,
    DT_FORWARD = 2,
    DT_TRANSFER = 3,
    DT_HOLD = 4,
    DT_DND = 5,
    DT_REDIAL = 6,
    DT_CALLRETURN = 7,
    DT_SMS = 8,
    DT_PICKUP = 9,
    DT_CALLPARK = 10,
    DT_CUSTOM = 11,  // DTMF
    DT_VOICEMAIL = 12,
    DT_SPEEDDIAL = 13,
    DT_INTERCOM = 14,
    DT_LINE = 15,
    DT_BLF = 16,
    DT_URL = 17,
    DT_GROUPLISTEN = 18,
    DT_PUBLICHOLD = 19,
    DT_PRIVATEHOLD = 20,
    DT_BLA = 21,  // ShareLine
    DT_XMLGROUP = 22,
    DT_GROUP_PICKUP = 23,
    DT_PAGING = 24,
    DT_RECORD = 25,
    DT_XMLBROWSER = 27,
    DT_HOTDESKING = 34,
    DT_URL_RECORD = 35,
    DT_LDAP = 38,
    DT_BLFLIST = 39,
    DT_PREFIX = 40,
    DT_ZERO = 41,  // Quick-Setup
    DT_ACD = 42,
    DT_LOCALGROUP = 45,
    DT_BSGROUP = 46,
    DT_KEYGUARD = 50,
    DT_MEET_ME_CONFERENCE = 55,
    DT_RETRIEVE_PARK = 56,
    DT_HOTELING = 57,
    DT_ACD_TRACE = 58,
    DT_DISPCODE = 59,
    DT_EMERGENCY = 60,
    DT_FAVORITES = 61,  // Directories
    DT_LAST = 65,       // the highest type the key-file loader keeps
    DT_TYPE_END = 66,   // ends the name table
};

// The kind of a key module, and the first byte of a key identifier.
enum DSSKEY_MODULE_TYPE : int {
    DMT_LINEKEY_MODULE = 0,  // /config/data/linekey.xml
    DMT_MEMKEY_MODULE = 1,   // /config/data/memkey.xml
    DMT_EXP_PAVO = 38,       // expansion modules, /config/data/expkey<N>.xml
    DMT_EXP_LYRA = 39,
    DMT_EXP_VELA = 40,
    DMT_EXP_EHS = 41,  // wireless-headset adapter on the expansion port; no keys
    DMT_NON = 255,
};

// The remote state of what a key watches (one byte from the SIP program or a parsed list body).
enum BLF_STATUS_CODE : int {
    CN_BLF_STATUS_IDLE = 0,
    CN_BLF_STATUS_RINGING = 1,
    CN_BLF_STATUS_BUSY = 2,
    CN_BLF_STATUS_UNKOWN = 3,
    CN_BLA_STATUS_IDLE = 4,
    CN_BLA_STATUS_SEIZED = 5,
    CN_BLA_STATUS_PROGRESSING = 6,
    CN_BLA_STATUS_ALERTING = 7,
    CN_BLA_STATUS_ACTIVE = 8,
    CN_BLA_STATUS_HELD = 9,
    CN_BLA_STATUS_HELD_PRIVATE = 10,
    CN_BLA_STATUS_BRIDGE_ACITVE = 11,
    CN_BLA_STATUS_BRIDGE_HELD = 12,
    CN_BLA_STATUS_UNKOWN = 13,
    CN_BLF_STATUS_HOLD = 19,
    CN_BLF_STATUS_CALLOUT = 20,
    CN_BLF_STATUS_PARKED = 21,
};

// One row of the name-to-type table; the table ends with the row of type DT_TYPE_END (no name).
struct DssKeyTypeName {
    const char* name;
    DssKey_Type type;
};
// The 42 named types in lookup order, then the end row.
extern const DssKeyTypeName kDssKeyTypeNames[];
