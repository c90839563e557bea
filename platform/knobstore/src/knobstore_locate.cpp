// Key names to files: the row look-up, per-account names and the fallback for unlisted names.
#include "knobstore_locate.h"

#include <mutex>
#include <set>
#include <string_view>

#include "knobstore.h"
#include "orv_trace.h"

namespace knobstore {
namespace {

constexpr std::size_t kKeyNameMax = 128;
constexpr std::size_t kReportedUnknownMax = 1024;  // names remembered for their one report
constexpr char kAccountMark = '@';

void trace(const std::string& text) { orvWarningMessage("knobstore", text.c_str()); }

// Printable, without blanks around it, nothing that would read as another ini line or split the
// key from its value.
bool usable_name(std::string_view name) {
    if (name.empty() || name.size() > kKeyNameMax || name == "*") return false;
    for (char c : name)
        if (c < 0x20 || c > 0x7e || c == '=') return false;
    return name.front() != ' ' && name.back() != ' ' && name.front() != '[' && name.front() != ';' &&
           name.front() != '#';
}

// The account index of a name ending in "@<index>" (canonical decimal below the limit); -1 else.
int account_index(std::string_view suffix) {
    if (suffix.empty() || suffix.size() > 2 || (suffix.size() > 1 && suffix[0] == '0')) return -1;
    int index = 0;
    for (char c : suffix) {
        if (c < '0' || c > '9') return -1;
        index = index * 10 + (c - '0');
    }
    return index < KNOBSTORE_ACCOUNT_LIMIT ? index : -1;
}

std::string account_file(const char* pattern, int index) {
    std::string file = pattern;
    file.replace(file.find("%d"), 2, std::to_string(index));
    return file;
}

void report_unknown_once(const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    static bool full = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.count(name) != 0) return;
    if (reported.size() == kReportedUnknownMax) {
        if (!full) trace("more keys that the key table does not list are no longer reported");
        full = true;
        return;
    }
    reported.insert(name);
    const KnobRow& fallback = fallback_row();
    trace("key " + name + " is not in the key table: it reads as 0 or \"\" and is kept in [" + fallback.section +
          "] of " + fallback.file);
}

}  // namespace

Location locate(const char* key) {
    std::string_view name = key ? key : "";
    if (!usable_name(name)) {
        trace("unusable key name of " + std::to_string(name.size()) + " characters");
        return {};
    }
    auto mark = name.rfind(kAccountMark);
    if (mark == std::string_view::npos) {
        const KnobRow* row = find_row(name);
        if (row && !row->per_account()) return {row, row->file, row->ini_key};
    } else if (int index = account_index(name.substr(mark + 1)); index >= 0) {
        const KnobRow* row = find_row(name.substr(0, mark));
        if (row && row->per_account()) return {row, account_file(row->file, index), row->ini_key};
    }
    report_unknown_once(std::string(name));
    return {&fallback_row(), fallback_row().file, std::string(name)};
}

std::string account_key_name(const char* base, int index) {
    return std::string(base ? base : "") + kAccountMark + std::to_string(index);
}

}  // namespace knobstore
