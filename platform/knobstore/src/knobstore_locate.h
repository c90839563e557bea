#pragma once
// Where a key name is stored: its row, the account's file and the ini key; per-account names.
#include <string>

#include "knobstore_table.h"

namespace knobstore {

struct Location {
    const KnobRow* row = nullptr;  // the listed row, or the fallback row; null: unusable name
    std::string file;
    std::string ini_key;

    bool usable() const { return row != nullptr; }
    bool enciphered() const { return row->enciphered(); }
    const char* section() const { return row->section; }
    const char* default_text() const { return row->fallback; }
};

// The location of a key name. A name the table does not list is kept in the fallback section
// under its own name and reported once per process; an unusable name (empty, too long, control
// characters, or text an ini key cannot hold) gives no location and is reported at each use.
Location locate(const char* key);

// "<base>@<index>": the name of an account's copy of a per-account key.
std::string account_key_name(const char* base, int index);

}  // namespace knobstore
