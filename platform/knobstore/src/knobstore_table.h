#pragma once
// The key table (knobstore_keys.inc) and the look-up of its rows by name.
#include <cstddef>
#include <string_view>

namespace knobstore {

enum KnobType { kInt, kText };
enum KnobFlags : unsigned { kPhone = 0, kAccount = 1u << 0, kCipher = 1u << 1 };

struct KnobRow {
    const char* name;
    KnobType type;
    const char* fallback;  // the default
    const char* file;      // logical; "%d" in per-account rows
    const char* section;
    const char* ini_key;
    unsigned flags;

    constexpr bool per_account() const { return (flags & kAccount) != 0; }
    constexpr bool enciphered() const { return (flags & kCipher) != 0; }
};

struct KnobRows {
    const KnobRow* first;
    std::size_t count;
    const KnobRow* begin() const { return first; }
    const KnobRow* end() const { return first + count; }
};

// Every row in table order, the fallback row included.
KnobRows all_rows();

// The row where keys the table does not list are kept.
const KnobRow& fallback_row();

// The row of a key name; null for names the table does not list (and for the fallback's "*").
const KnobRow* find_row(std::string_view name);

// Builds the look-up now instead of at the first find; reports names listed twice as traces.
void index_rows();

}  // namespace knobstore
