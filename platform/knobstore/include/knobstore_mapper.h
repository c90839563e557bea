#pragma once
// The key table seen as ini locations, for tools that work on the configuration files themselves
// (the migration tool's password switch).
#include <list>

#include "knobstore.h"

// One key of the table: where it is kept and how.
struct CIniConfigInfo {
    configParser_String m_strConfigName;  // the key's name, as the configParser_* calls take it
    configParser_String m_strDefault;     // what a read gives while the file holds no value
    configParser_String m_strIniFile;     // logical path; per-account keys hold "%d" for the account
    configParser_String m_strSection;
    configParser_String m_strKey;
    unsigned char m_bAccount;  // 1: one copy per account, in each account's file
    unsigned char m_bEncrypt;  // 1: held enciphered while "EnLock" is nonzero
};

class CConfigMapper {
public:
    // Appends every key held enciphered to `configs`, in table order; true on success. The records
    // belong to the store and live as long as the process.
    static bool GetAllEncryptConfig(std::list<const CIniConfigInfo*>& configs);
};
