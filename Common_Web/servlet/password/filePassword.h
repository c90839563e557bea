#pragma once
// The web and phone users' password file ("/config/data/htpasswd"): one "name:hash" line per
// user, the hash made of 13-character DES crypt(3) blocks, one per 8 characters of the
// password, all under the user's two salt characters. The whole file is read at construction
// and written whole by SaveToFile; nothing is cached between objects.
#include "ORVLib/_chList.h"
#include "ORVLib/_chString.h"

class filePassword {
public:
    using Text = ORV_StringHelper::chReferenceStringT<char>;

    // Reads the file (a logical path); a missing or unreadable file gives no users.
    explicit filePassword(const char* path);
    ~filePassword();
    filePassword(const filePassword&) = delete;
    filePassword& operator=(const filePassword&) = delete;

    // Whether the first line of the user holds the hash of this password. False for an empty
    // or unknown user name.
    bool IsRightUserPassword(const char* user, const char* password);
    // Sets the password of the first line of the user, keeping its place and salt, or appends
    // the user with a new salt. False when the password is already the user's, when the name
    // is empty or holds ':', CR or LF (the file could not hold it), or when no hash could be
    // made. Memory only.
    bool SetUserPassword(const char* user, const char* password);
    // Removes the first line of the user; false when there is none. Memory only.
    bool RemoveUser(const char* user);
    // Replaces the file's content with the users in order; false when it could not be written
    // (the former content then stays).
    bool SaveToFile(const char* path);
    // The hash of the password under the salt of `reference` (a stored hash), or under new
    // random salt characters when the reference is null or empty. Empty when no hash could
    // be made.
    Text GetEncryptedText(const char* password, const char* reference);

private:
    using UserList = ORV_ListHelper::chPairList_dynamic<Text, Text, 16>;

    UserList::iterator find(const char* user);

    UserList m_users;
};
