#pragma once
// Text helpers of the pages: replacing, quoting, trimming, splitting, ring and file names, the
// escaped read of an account-file value and the piecewise password hash.
#include <list>
#include <string>

#include "ORVLib/_chString.h"
#include "VeskList.h"
#include "orv_registry.h"

// Replaces every occurrence of `from`, the search going on after each inserted text; an empty
// `from` changes nothing. 1.
int ReplaceStrByStr(std::string& text, const std::string& from, const std::string& to);

// For ch '"': appends source to target with a backslash before every double quote; any other
// ch writes nothing. target must be large enough. 1.
int restructureString(char ch, const char* source, char* target);

// Removes leading and trailing spaces (tabs stay).
void removeSpace(std::string& text);

// Splits text at every separator: each piece before a separator is appended, even when empty,
// the piece after the last one only when it is not. 1, or 0 for an empty text (the list kept).
int String2List(VeskList<std::string>& list, std::string& text, char separator);

// A copy of the element at the 0-based index, "" when there is none.
std::string GetStringListByIndex(std::list<std::string>& list, int index);

// The key's value in an open section (1023 characters at most), the default when it is empty,
// escaped for a page.
ORV_StringHelper::chReferenceStringT<char> GetStringAndReplaceChar(_HREGISTRY_* handle, const char* key,
                                                                    const char* defaultValue);

// The name after the first ":" of a ring value ("Config:x.wav" gives "x.wav"), the part before
// it (255 characters at most) into prefix when that is not null; "" and prefix untouched for a
// null value or one without ":".
std::string GetRealRingName(const char* value, char* prefix);

// Writes the part of path after its last "/" or "\" into name (large enough). 1, 0 for a null
// argument.
int GetSimpleUpdateFileName(const char* path, char* name);

// Hashes text in pieces of 8 characters with crypt and the salt, the hashes joined (255
// characters at most), into result (256 bytes); result, empty when a piece cannot be hashed.
char* EncryptString(const char* text, char* result, const char* salt);

// Cuts text to at most `length` bytes, never inside a UTF-8 character.
void CutUtf8(std::string& text, std::size_t length);
// A text as a query value: letters, digits, "-", ".", "_", "~" and ":" stay, every other byte
// becomes "%XX".
std::string PercentEncoded(const std::string& text);
