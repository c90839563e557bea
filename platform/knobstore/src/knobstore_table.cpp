// The key table compiled in, its rules checked while compiling, and the look-up by name.
#include "knobstore_table.h"

#include <string>
#include <unordered_map>

#include "orv_trace.h"

namespace knobstore {
namespace {

// Compiles the key rows into a constant array, checks their form during the build and answers
// look-ups by name from a hash map. The checks run inside the static_assert, so a row that breaks
// a rule stops the build; a name listed twice passes them and is reported when the map is built.
// The map holds views and pointers into the array and does not change once built, so look-ups take
// no lock. The fallback row stays out of the map and is reached through its own function.
constexpr KnobRow kRows[] = {
#include "knobstore_keys.inc"
};

constexpr char kFallbackName[] = "*";

// The loop ends at the first difference or at the end of `a`; for "ab" and "abc" the last
// comparison is '\0' with 'c', so a prefix does not count as equal.
constexpr bool same_text(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

constexpr bool holds(const char* text, char c) {
    for (; *text != '\0'; ++text)
        if (*text == c) return true;
    return false;
}

constexpr bool is_decimal(const char* text) {
    if (*text == '-') ++text;
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Exactly one '%' in the text, and it is "%d".
constexpr bool one_account_slot(const char* text) {
    int slots = 0;
    // A '%' that ends the text has '\0' after it and fails; "/a%d/b%d" fails at its second slot,
    // where slots becomes 2.
    for (; *text != '\0'; ++text)
        if (*text == '%' && (text[1] != 'd' || ++slots > 1)) return false;
    return slots == 1;
}

// A row breaking a rule stops the build; the compiler names the row in its message.
constexpr bool check_row(const KnobRow& row) {
    bool fallback = same_text(row.name, kFallbackName);
    if (*row.name == '\0' || holds(row.name, '@') || holds(row.name, '='))
        throw "a name is not empty and holds no '@' (it marks the account) and no '='";
    if (row.file[0] != '/') throw "the file is a logical absolute path";
    // account_file and configParser_CleanPassword replace the "%d" without testing that find
    // succeeded, so they rely on this rule.
    if (row.per_account() ? !one_account_slot(row.file) : holds(row.file, '%'))
        throw "a per-account row holds \"%d\" once in its file, a phone-wide row no '%'";
    if (*row.section == '\0' || holds(row.section, ']')) throw "the section is not empty and holds no ']'";
    // Only the fallback row has an empty ini key, because locate puts the unlisted name itself in
    // its place.
    if ((*row.ini_key == '\0') != fallback || holds(row.ini_key, '=')) throw "the ini key is set (but in the fallback row)";
    if (row.type == kInt && !is_decimal(row.fallback)) throw "an int row's default is a decimal number";
    if (row.enciphered() && row.type != kText) throw "only text rows are enciphered";
    if (fallback && (row.flags != kPhone || *row.fallback != '\0')) throw "the fallback row is phone-wide, without a default";
    return true;
}

constexpr bool check_table() {
    int fallbacks = 0;
    for (const KnobRow& row : kRows) {
        check_row(row);
        if (same_text(row.name, kFallbackName)) ++fallbacks;
    }
    if (fallbacks != 1) throw "the table has one fallback row \"*\"";
    return true;
}
static_assert(check_table(), "key table");

constexpr const KnobRow& find_fallback() {
    for (const KnobRow& row : kRows)
        if (same_text(row.name, kFallbackName)) return row;
    return kRows[0];  // not reached: check_table found it
}

class Index {
public:
    Index() {
        for (const KnobRow& row : kRows) {
            if (&row == &fallback_row()) continue;
            // emplace keeps the entry already there, so of two rows with one name the first in
            // table order is used.
            if (!rows_.emplace(row.name, &row).second)
                orvWarningMessage("knobstore", (std::string("key table lists ") + row.name + " twice").c_str());
        }
    }
    const KnobRow* find(std::string_view name) const {
        auto it = rows_.find(name);
        return it == rows_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const KnobRow*> rows_;
};

const Index& index() {
    static const Index instance;
    return instance;
}

}  // namespace

KnobRows all_rows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

const KnobRow& fallback_row() {
    static constexpr const KnobRow& row = find_fallback();
    return row;
}

const KnobRow* find_row(std::string_view name) { return index().find(name); }

void index_rows() { index(); }

}  // namespace knobstore
