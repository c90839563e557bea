#pragma once
// The records of the presence library: one contact, its address-book attributes, a contact group,
// the presence types and the notifications the library sends.
#include <list>
#include <map>
#include <string>

#include "orv_msg.h"

enum _PRESENCE_TYPE {
    PRESENCE_TYPE_NONE = -1,
    PRESENCE_TYPE_ONLINE = 0,
    PRESENCE_TYPE_CHATTY = 1,
    PRESENCE_TYPE_AWAY = 2,
    PRESENCE_TYPE_EXTENDED_AWAY = 3,
    PRESENCE_TYPE_BUSY = 4,
    PRESENCE_TYPE_OFFLINE = 5,
    PRESENCE_TYPE_UNKNOWN = 6,
};

constexpr MSGID PRESENCE_INFO_CHANGED = 0xA6A;    // extra: the user's id with its zero
constexpr MSGID PRESENCE_ALL_REFRESH = 0xA6B;
constexpr MSGID PRESENCE_AVATAR_CHANGED = 0xA6C;  // extra: the contact id
constexpr MSGID PRESENCE_LIST_CHANGED = 0xA6D;
constexpr MSGID PRESENCE_PUSH = 0xA6F;            // extra: a roster (or other) push
constexpr MSGID PRESENCE_PUSH_PRESENCE = 0xA70;   // extra: a presence stanza
constexpr MSGID PRESENCE_GROUPS_CHANGED = 0xA71;

// Module number of the library's log lines.
constexpr int PRESENCE_LOG_MODULE = 64;

struct Attribute {
    std::string strName;
    std::string strValue;
    int nType = 0;  // 0 ordinary, 2 phone number
};

struct PresenceInfo {
    std::string strContactID;  // bare JID, normalised
    std::string strName;
    std::string strAvatar;     // file name under /tmp/
    std::string strSignature;  // avatar hash announced in presence
    int eType = PRESENCE_TYPE_NONE;
    std::string strStatus;
    std::list<Attribute> listAttr;
    bool bCardPending = true;  // the card has not been requested yet

    PresenceInfo() = default;
    PresenceInfo(const PresenceInfo&) = default;  // every field
    // Takes id, name, avatar, signature, type and attributes; keeps the status text and the
    // card-pending flag.
    PresenceInfo& operator=(const PresenceInfo& other);
    // Card pending, no type, no id, name, avatar, signature or attributes; keeps the status text.
    void Reset();
};

struct GroupItem {
    std::string strName;
    std::list<std::string> listMembers;  // contact ids
    void ReSet() {
        strName.clear();
        listMembers.clear();
    }
};

typedef std::map<std::string, PresenceInfo> PresenceMap;

// Puts a whole copy of the contact into the map, replacing the entry of its id.
void PresenceMap_Put(PresenceMap& map, const PresenceInfo& contact);
