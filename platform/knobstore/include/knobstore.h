#pragma once
// The configuration store: named configuration keys, each kept at a fixed file, section and key
// of the phone's ini files (the key table, src/knobstore_keys.inc). Reads and writes go straight
// to the files, so every process, the SIP program included, sees a value as soon as a set returns.
//
// - Get returns the stored value, or the table's default while the file holds none.
// - Set returns nonzero only when what Get returns changed: setting the value that is already
//   there (or the default, while nothing is stored) writes nothing and returns 0, so callers
//   announce a change only when there was one. A write that fails returns 0 and leaves a trace.
// - Every value is stored on one line: CR and LF are removed (with a trace) before it is written.
// - A per-account key is named through configParser_GetAccountConfigName and lives in that
//   account's file.
// - A key that the table does not list reads as 0 or "" and is kept in the table's fallback
//   section; each such key is reported once per process.
// - Keys held enciphered (account passwords) are stored in pw_data_encrypt's form while "EnLock"
//   is nonzero and plain while it is 0; Get always returns the plain text. No value is ever traced.
//
// Everything works without configParser_Init, from any thread and in any process.
#include <cstddef>
#include <string>

// The string type of configuration texts throughout the project.
using configParser_String = std::string;

// Account indexes 0 .. KNOBSTORE_ACCOUNT_LIMIT - 1 have per-account keys.
constexpr int KNOBSTORE_ACCOUNT_LIMIT = 16;
// Longest value (in characters) the store writes; longer ones are refused.
constexpr std::size_t KNOBSTORE_VALUE_MAX = 8192;

// Start and end of the store in the phone application. Init checks the key table and reports
// problems as traces; values are written at each set, so Uninit has nothing left to close.
void configParser_Init();
void configParser_Uninit();

int configParser_GetConfigInt(const char* key);
configParser_String configParser_GetConfigString(const char* key);
int configParser_SetConfigInt(const char* key, int value);
int configParser_SetConfigString(const char* key, const char* value);

// The name of account `index`'s copy of a per-account key ("AccountEnable", 2 gives
// "AccountEnable@2"), for the calls above.
configParser_String configParser_GetAccountConfigName(const char* baseKey, int index);

// Empties the values of the enciphered keys (the passwords) in a copy of the configuration folder:
// `copyRoot` holds what `configRoot` holds ("/tmp/factory/" for "/config"), and each listed file
// of the copy, every account's file for a per-account key, loses those values. Files that the copy
// lacks are not created; the files under `configRoot` stay as they are. Returns the number of
// values emptied, or -1 when a root is missing or empty.
int configParser_CleanPassword(const char* copyRoot, const char* configRoot);

inline int configParser_GetConfigInt(const configParser_String& key) { return configParser_GetConfigInt(key.c_str()); }
inline configParser_String configParser_GetConfigString(const configParser_String& key) {
    return configParser_GetConfigString(key.c_str());
}
inline int configParser_SetConfigInt(const configParser_String& key, int value) {
    return configParser_SetConfigInt(key.c_str(), value);
}
inline int configParser_SetConfigString(const configParser_String& key, const configParser_String& value) {
    return configParser_SetConfigString(key.c_str(), value.c_str());
}
