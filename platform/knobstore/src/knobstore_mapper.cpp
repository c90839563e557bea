// The enciphered rows of the key table as ini location records.
#include "knobstore_mapper.h"

#include <vector>

#include "knobstore_table.h"

namespace {

// Copies the enciphered rows of the key table into records and hands out pointers to them.
std::vector<CIniConfigInfo> enciphered_rows() {
    std::vector<CIniConfigInfo> records;
    for (const knobstore::KnobRow& row : knobstore::all_rows()) {
        if (!row.enciphered()) continue;
        records.push_back({row.name, row.fallback, row.file, row.section, row.ini_key,
                           static_cast<unsigned char>(row.per_account() ? 1 : 0), 1});
    }
    return records;
}

}  // namespace

bool CConfigMapper::GetAllEncryptConfig(std::list<const CIniConfigInfo*>& configs) {
    // Built once, at the first call, and const from then on: adding records later could move the
    // elements and leave the pointers in callers' lists dangling.
    static const std::vector<CIniConfigInfo> records = enciphered_rows();
    for (const CIniConfigInfo& record : records) configs.push_back(&record);
    return true;
}
