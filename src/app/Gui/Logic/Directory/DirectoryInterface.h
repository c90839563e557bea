#pragma once
// Flat functions of the contacts directory for the other libraries. Each reaches the directory's
// models and answers a neutral value (empty, 0, or -1 for counts and ids) for a missing model or a
// null argument. Main thread only.
#include <list>
#include <string>

#include "ContactData.h"

namespace NS_TA {
class CTaskActionCallbackBase;
}

// Icon types of the directory's default icons.
enum EDirectoryDefaultIconType : int {
    DIRECTORY_ICON_CONTACT = 0,
    DIRECTORY_ICON_GROUP = 1,
    DIRECTORY_ICON_DEFAULT_PHOTO = 2,
};

// The functions that plain-name callers find under undecorated names.
extern "C" {
// Creates the network and local contact models; whether the local model exists.
bool Directory_PreLoadConfigureFile();
// Registers the directory handlers of BROAD_MSG_CONFIG_CHANGE and TM_TIMER; 1.
int Directory_RegisterMessage();
// Saves the contact groups and contacts (only what has unsaved changes); whether the model exists.
bool Directory_UnInit();
// Reads the group file and then the contact file again; 1 when both were read.
int Directory_ReloadConfigureFile();
// The number belongs to a blacklisted local contact.
bool Directory_IsBlackContact(const char* number);
// The LDAP directory is switched on.
bool Directory_IsLdapContactConfigured();
// The network directory is active with at least one directory named.
int Directory_IsBroadSoftContactConfigured();
// At least one remote phone book is configured.
int Directory_IsRemoteContactConfigured();
// A remote phone book, the network directory or LDAP is configured.
int Directory_IsOtherLocalContactConfigured();
// The local groups (the blacklist included) into `list`; 0 for null or without the model.
int Directory_GetGroupList(NS_DIRECTORY::ContactGroupListData* list);
}

// Stores the path of a default icon.
void Directory_SetDefaultIcon(EDirectoryDefaultIconType eType, const std::string& strPath);
// The path stored for the icon; empty when none is. Main thread only, like the setter.
std::string Directory_GetDefaultIcon(EDirectoryDefaultIconType eType);
std::string Directory_GetGroupGeneralImage();
std::string Directory_GetContactGeneralImage();

// The name of the local contact with that number; empty when none.
std::string Directory_GetContactNameByNumber(const char* number);
// The name from the remote XML phone books; empty when none.
std::string Directory_GetRemoteContactNameByNumber(const std::string& number);
// The name found in the network directory; empty when none.
std::string Directory_GetBstContactNameByNumber(const std::string& number);
// The ring of the local contact with that number when its file exists, else its group's ring;
// empty without a match.
std::string Directory_GetContactRingByNumber(const char* number, const char* defaultRing);
// The photo of the contact with that number when its file exists, else the default contact image.
std::string Directory_GetContactImageByNumber(const std::string& number, const std::string& name);
// The record of the first contact with that number, or of the contact with that display name; 1
// when found.
int Directory_GetContactDataByNumber(NS_DIRECTORY::ContactGeneralItemData* data, const std::string& number);
int Directory_GetContactDataByName(NS_DIRECTORY::ContactGeneralItemData* data, const std::string& name);

// Local groups: the count (-1 without the model), a name by position, an id by name (-1 when
// none), and whether the position is the blacklist's (the last).
int Directory_GetLocalGroupCount();
std::string Directory_GetGroupNameByIndex(int index);
int Directory_GetGIdByGName(const std::string& name);
int Directory_IsBlacklistIndex(int index);

// Network directory: names by slot, among the named slots, its display name, the personal test.
std::string Directory_GetBroadSoftGroupName(int index);
std::string Directory_GetBroadSoftConfiguredItemNameInConfigured(int index);
std::string Directory_GetBroadSoftDisplayName();
int Directory_IsBroadSoftPersonal(const std::string& name);

// Remote phone books: a name by index, every configured name (0, list untouched, for null), the
// display name.
std::string Directory_GetRemoteGroupName(int index);
int Directory_GetAllConfiguredItemName(std::list<std::string>* names);
std::string Directory_GetRemoteDisplayName();

// Starts the background search of the local group named by `groupName` for `key`, the page taken
// from `list`; the job comes back to `callback` on the main thread. 0 for a null argument, without
// the model or when the search is refused.
int Directory_SearchWithMutlNumberAsync(NS_DIRECTORY::ContactGeneralSearchItemListData* list, const char* groupName,
                                        const char* key, NS_TA::CTaskActionCallbackBase* callback);
