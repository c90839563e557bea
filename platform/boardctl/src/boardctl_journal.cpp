// The journal of the recorded board calls: in memory, and as JSON lines with [log] journal=1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <mutex>

#include "boardctl_internal.h"
#include "platform_settings.h"
#include "rootfs.h"

namespace {

std::mutex g_mutex;
std::deque<boardx::JournalEntry> g_entries;

constexpr const char* kJournalDir = "/run/journal";

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void append_to_file(const std::string& line) {
    if (platform_settings::get_int("log", "journal", 0) == 0) return;
    if (rootfs_mkdir_p(kJournalDir, 0755) != 0) return;
    const int fd = rootfs_open(boardx::kJournalFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::fprintf(stderr, "boardctl: cannot write the journal %s\n", boardx::kJournalFile);
    close(fd);
}

}  // namespace

namespace boardx {

std::string JournalEntry::field(std::string_view name) const {
    for (const JournalField& entry : fields)
        if (entry.name == name) return entry.value;
    return {};
}

std::string JournalEntry::json() const {
    std::string line = "{\"call\":" + json_string(call);
    for (const JournalField& entry : fields)
        line += "," + json_string(entry.name) + ":" + (entry.number ? entry.value : json_string(entry.value));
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
    boardx::JournalEntry entry{call, std::move(fields)};
    const std::string line = entry.json();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_entries.size() == boardx::kJournalLimit) g_entries.pop_front();
        g_entries.push_back(std::move(entry));
    }
    append_to_file(line);
}

void increment_state(const char* key) {
    static std::mutex counting;
    std::lock_guard<std::mutex> lock(counting);
    boardx::state_set(key, std::to_string(boardx::state_get_int(key) + 1));
}

}  // namespace boardctl_detail
