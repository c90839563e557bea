// The passwords emptied in a copy of the configuration folder (the exported configuration).
#include <string>

#include "knobstore.h"
#include "knobstore_table.h"
#include "orv_registry.h"

namespace {

// The text without the slashes at its end ("/" stays "/": it is nothing but its slash).
std::string without_final_slashes(const char* text) {
    std::string path = text;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// `file` of the table taken from under `configRoot` to under `copyRoot`; empty when the file does
// not lie below `configRoot`.
std::string copied_file(const std::string& file, const std::string& copyRoot, const std::string& configRoot) {
    const std::string prefix = configRoot == "/" ? std::string("/") : configRoot + "/";
    if (file.compare(0, prefix.size(), prefix) != 0) return {};
    return (copyRoot == "/" ? std::string() : copyRoot) + "/" + file.substr(prefix.size());
}

// Empties `key` of `section` when the file holds a value for it (a missing file stays missing).
int empty_value(const std::string& file, const char* section, const char* key) {
    if (ORV_SubClass::orvGetRegistryString(file.c_str(), section, key, "").empty()) return 0;
    return orvSetRegistryString(file.c_str(), section, key, "") != 0 ? 1 : 0;
}

}  // namespace

int configParser_CleanPassword(const char* copyRoot, const char* configRoot) {
    if (copyRoot == nullptr || configRoot == nullptr || *copyRoot == '\0' || *configRoot == '\0') return -1;
    const std::string copy = without_final_slashes(copyRoot);
    const std::string config = without_final_slashes(configRoot);
    int emptied = 0;
    for (const knobstore::KnobRow& row : knobstore::all_rows()) {
        if (!row.enciphered()) continue;
        const std::string file = copied_file(row.file, copy, config);
        if (file.empty()) continue;
        if (!row.per_account()) {
            emptied += empty_value(file, row.section, row.ini_key);
            continue;
        }
        for (int index = 0; index < KNOBSTORE_ACCOUNT_LIMIT; ++index) {
            std::string account = file;
            account.replace(account.find("%d"), 2, std::to_string(index));
            emptied += empty_value(account, row.section, row.ini_key);
        }
    }
    return emptied;
}
