// The journal of the recorded board calls: in memory, and as JSON lines with [log] journal=1.
#include <chrono>
#include <deque>
#include <mutex>

#include "boardctl_internal.h"
#include "stubjournal.h"

namespace {

// Holds recorded calls in a bounded queue and passes each one on as a JSON line. record adds the
// time field, renders the line, then stores the entry; journal hands out a copy, so callers can
// walk it without the lock. The queue and the state counter have separate mutexes.
std::mutex g_mutex;
std::deque<boardx::JournalEntry> g_entries;

}  // namespace

namespace boardx {

std::string JournalEntry::field(std::string_view name) const {
    // The first field with the name wins; a missing field and an empty one both give "".
    for (const JournalField& entry : fields)
        if (entry.name == name) return entry.value;
    return {};
}

std::string JournalEntry::json() const {
    std::string line = "{\"call\":" + stubjournal::json_text(call);
    // Number fields go out bare and text fields as JSON strings, in the order they were added.
    for (const JournalField& entry : fields)
        line += "," + stubjournal::json_text(entry.name) + ":" + (entry.number ? entry.value : stubjournal::json_text(entry.value));
    return line + "}";
}

std::vector<JournalEntry> journal() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return {g_entries.begin(), g_entries.end()};
}

void clear_journal() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.clear();
}

}  // namespace boardx

namespace boardctl_detail {

boardx::JournalField number_field(const char* name, long long value) {
    return {name, std::to_string(value), true};
}

boardx::JournalField text_field(const char* name, std::string value) { return {name, std::move(value), false}; }

void record(const char* call, std::vector<boardx::JournalField> fields) {
    const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
    fields.push_back(number_field(boardx::kJournalTimeField,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count()));
    boardx::JournalEntry entry{call, std::move(fields)};
    // Rendered before the entry is moved into the queue, which empties it.
    const std::string line = entry.json();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Drops the oldest entry at the limit, so the queue stops growing there.
        if (g_entries.size() == boardx::kJournalLimit) g_entries.pop_front();
        g_entries.push_back(std::move(entry));
    }
    stubjournal::append_line("boardctl", line);
}

void increment_state(const char* key) {
    static std::mutex counting;
    // Covers the read and the write together; otherwise two threads could both read 4 and both
    // store 5.
    std::lock_guard<std::mutex> lock(counting);
    boardx::state_set(key, std::to_string(boardx::state_get_int(key) + 1));
}

}  // namespace boardctl_detail
