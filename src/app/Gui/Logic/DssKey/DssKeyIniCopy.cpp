// The INI copy of a key record (see DssKeyIniCopy.h).
#include "DssKeyIniCopy.h"

#include <algorithm>
#include <cstdio>

#include "DssKeyLog.h"
#include "orv_registry.h"

// Maps a module type to an INI file and section, then writes three entries there and flushes them.
// The location is found first, so a type without a copy never reaches the registry. Line and
// memory keys share one file and ignore the expansion index.
bool DssKeyIni_Location(DSSKEY_MODULE_TYPE type, int keyIndex, int expIndex, std::string& file, std::string& section) {
    char name[64];
    if (type == DMT_LINEKEY_MODULE || type == DMT_MEMKEY_MODULE) {
        file = "/config/user/ziRazod.ini";
        std::snprintf(name, sizeof name, "memory%d", keyIndex + 1);
    } else if (DSSKEYINFO::IsEXPModule(type)) {
        char path[64];
        std::snprintf(path, sizeof path, "/config/user/ExtPavo_%014d.cfg", expIndex + 1);
        file = path;
        // Counts from 0, while the file name counts from 1: key 0 of module 0 is Key0 in the file
        // ending in 01.
        std::snprintf(name, sizeof name, "Key%d", keyIndex);
    } else {
        // Both output strings stay as the caller passed them.
        return false;
    }
    section = name;
    return true;
}

bool DssKeyIni_WriteRecord(DSSKEY_MODULE_TYPE type, int expIndex, const DssKeyLogicData& record) {
    std::string file;
    std::string name;
    if (!DssKeyIni_Location(type, record.iKeyIndex, expIndex, file, name)) return false;
    _HREGISTRY_* section = registryCreate(file.c_str(), name.c_str());
    if (section == nullptr) {
        DSSKEY_LOG(LOGSINK_WARNING, "create section failed\n");
        return false;
    }
    std::string value = record.strValue;
    std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    registrySetInt(section, "DKtype", record.eDKType);
    registrySetString(section, "Value", value.c_str());
    registrySetString(section, "Line", std::to_string(record.iLineID).c_str());
    return registryFlush(section) != 0;
}
