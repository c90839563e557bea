#pragma once
// Shared pieces of the board calls: recording a call and counting in the state file.
#include <string>
#include <string_view>
#include <vector>

#include "boardctl_sim.h"

namespace boardctl_detail {

// A number field and a text field of a journal entry.
boardx::JournalField number_field(const char* name, long long value);
boardx::JournalField text_field(const char* name, std::string value);

// Keeps the call in the journal (and its file when [log] journal=1).
void record(const char* call, std::vector<boardx::JournalField> fields);

// Writes one value of a section of the state file; false for a value holding a line break or
// when the file cannot be written.
bool write_state(const char* section, std::string_view name, std::string_view value);

// Adds one to a number in the state file (atomic within this process).
void increment_state(const char* key);

}  // namespace boardctl_detail
