#pragma once
// The web and phone users' password file ("/config/data/htpasswd"): one "name:hash" line per
// user. A hash is a SHA-512 crypt(3) text ("$6$", a 16-character salt, "$", the hash), as crypt()
// and htpasswd-style readers check it; lines of earlier files hold 13-character DES crypt(3)
// blocks, one per 8 characters of the password, all under the user's two salt characters, and
// keep verifying. The whole file is read at construction and written whole, for its owner only,
// by SaveToFile; nothing is cached between objects.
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
    // Sets the password of the first line of the user, keeping its place, or appends the user;
    // either way the hash is a SHA-512 crypt text under a new salt. False when the password is
    // already the user's, when the name is empty or holds ':', CR or LF (the file could not hold
    // it), or when no hash could be made. Memory only.
    bool SetUserPassword(const char* user, const char* password);
    // Removes the first line of the user; false when there is none. Memory only.
    bool RemoveUser(const char* user);
    // Replaces the file's content with the users in order, the file's mode 0600; false when it
    // could not be written (the former content then stays).
    bool SaveToFile(const char* path);
    // The hash of the password in the scheme and under the salt of `reference` (a stored hash:
    // DES blocks for a DES text, SHA-512 crypt for a "$6$" one), or a new SHA-512 crypt text
    // under a random salt when the reference is null or empty. Empty when no hash could be made.
    Text GetEncryptedText(const char* password, const char* reference);

private:
    using UserList = ORV_ListHelper::chPairList_dynamic<Text, Text, 16>;

    UserList::iterator find(const char* user);

    UserList m_users;
};
