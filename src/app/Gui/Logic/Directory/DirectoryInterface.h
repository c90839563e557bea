#pragma once
// Flat functions of the contacts directory for the other libraries.
#include <string>

// Icon types of the directory's default icons.
enum EDirectoryDefaultIconType : int {
    DIRECTORY_ICON_CONTACT = 0,
    DIRECTORY_ICON_GROUP = 1,
    DIRECTORY_ICON_DEFAULT_PHOTO = 2,
};

// Creates the network and local contact models; whether the local model exists.
bool Directory_PreLoadConfigureFile();
// Registers the directory handlers; 1.
int Directory_RegisterMessage();
// Saves the contact groups and contacts; whether both were saved.
bool Directory_UnInit();
// Stores the path of a default icon.
void Directory_SetDefaultIcon(EDirectoryDefaultIconType eType, const std::string& strPath);
// The path stored for the icon; empty when none is. Main thread only, like the setter.
std::string Directory_GetDefaultIcon(EDirectoryDefaultIconType eType);

// The name of the local contact with that number; empty when none.
std::string Directory_GetContactNameByNumber(const char* number);
// The number is in the blacklist.
bool Directory_IsBlackContact(const char* number);
// The LDAP directory is switched on.
bool Directory_IsLdapContactConfigured();
// The name from the remote XML phone books; empty when none.
std::string Directory_GetRemoteContactNameByNumber(const std::string& number);
// The name found in the network directory; empty when none.
std::string Directory_GetBstContactNameByNumber(const std::string& number);

// The ring file set on the local contact with that number, else `defaultRing`; empty while the
// contacts model does not exist.
std::string Directory_GetContactRingByNumber(const char* number, const char* defaultRing);
// The image of the contact with that number (the default contact image when it has none); empty
// without a number.
std::string Directory_GetContactImageByNumber(const std::string& number, const std::string& name);
