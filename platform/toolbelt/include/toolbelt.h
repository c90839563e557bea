#pragma once
// String, list and directory helpers shared by the phone application's libraries.
#include <list>
#include <string>

// The text with every occurrence of `from` replaced by `to`, found left to right and not
// overlapping; the inserted text is not searched again. An empty `from` changes nothing.
std::string CommonAPI_TranslateString(const std::string& text, const std::string& from, const std::string& to);

// The text with every character of `characters` removed from its ends: trim type 1 the front,
// 2 the back, 3 both; any other type changes nothing. Each end loses all the leading (trailing)
// characters that are in the set, not just one.
std::string CommonAPI_TrimString(const std::string& text, const std::string& characters, int trimType);

// Appends to `pieces` the parts of `text` between the separators, in order, empty parts included
// ("a,,b" gives "a", "", "b"; "a," gives "a", ""). False, and nothing appended, for an empty text.
bool CommonAPI_ParseStringBySeparator(const std::string& text, char separator, std::list<std::string>& pieces);

// The regular files of a directory (a logical path) whose names end in one of the comma-separated
// suffixes of `filter` (an empty filter takes every file), in the order the directory lists them:
// full paths with `fullPath`, else bare names; with `recursive` the subdirectories are searched
// too (not those reached through a symbolic link). False (and `files` empty) when the directory cannot be read.
bool CommonAPI_FindFilesInDirectory(std::list<std::string>& files, const std::string& directory,
                                    const std::string& filter, bool fullPath, bool recursive);

// The subdirectories of a directory (a logical path), in the order it lists them: full paths with
// `fullPath`, else bare names; a symbolic link is not taken as a subdirectory. False (and
// `directories` empty) when the directory cannot be read.
bool CommonAPI_FindDirectoryInDirectory(std::list<std::string>& directories, const std::string& directory,
                                        bool fullPath);

// The window of `count` positions from `indexFrom` over `total` entries: positions p with
// *from <= p < *to, *to at most `total`. False (nothing set) for null outputs, a negative
// `indexFrom`, a `count` below 1 or an `indexFrom` at or beyond `total`.
bool CommonAPI_GetFromAndToIndex(int* from, int* to, int indexFrom, int count, int total);

// The text converted: type 1 turns the ASCII capital letters into small ones; any other type, and
// every other byte, stays as it is.
std::string CommonAPI_StringConvert(const std::string& text, int type);

// The position a menu click action names: `pattern` is the action's prefix followed by "x", the
// place of a decimal number from 1 ("broadsoft_phonebook_x" for "broadsoft_phonebook_3" gives 2).
// The number minus one; a negative value when the action is not the prefix followed by such a
// number (digits only, at most the largest int).
int CommonAPI_ParseIdByClickAction(const std::string& action, const std::string& pattern);

// A search key of keypad characters only ('0' to '9', '*' and '#'), not empty: the directories
// then match it against numbers and against the keypad-digit form of names.
bool CommonAPI_IsSearchByT9(const std::string& key);

// Whether `text` matches `key`. Type 1: the key occurs somewhere in the text (the empty key in
// every text), so a text that matches a key followed by one more character also matches the key,
// which keeps an incremental search that narrows its last matches exact. Any other type: the two
// are equal. Without `caseSensitive`, ASCII letters match in either case.
bool CommonAPI_StringMatch(const std::string& text, const std::string& key, bool caseSensitive, int type);
// Tests: the number of CommonAPI_StringMatch calls of the process so far.
unsigned long toolbeltx_match_count();

// The factory-test code that the pre-dial screen recognises.
constexpr char COMMONAPI_TEST_MODE_CODE[] = "*#4";
// The text begins the test code (`code`; null: COMMONAPI_TEST_MODE_CODE), the whole code included:
// not empty and not longer than the code. Empty texts and longer ones give false.
bool CommonAPI_IsTestModePrefix(const std::string& text, const char* code);
