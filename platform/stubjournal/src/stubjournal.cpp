// The stand-ins' call journal: memory, observer and JSON lines.
#include "stubjournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform_settings.h"
#include "rootfs.h"

namespace stubjournal {
namespace {

constexpr const char* kJournalDir = "/run/journal";

// Guards g_entries; the observer is atomic instead, so it can be read and called without this
// lock.
std::mutex g_mutex;
std::deque<Entry> g_entries;
std::atomic<Observer> g_observer{nullptr};

}  // namespace

std::string json_text(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not count as negative and fall into the control
    // range; UTF-8 text passes through as it is.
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

void append_line(const std::string& component, const std::string& line) {
    // Looked up on each call, so a reload of the settings switches the journal on or off for the
    // lines that follow.
    if (platform_settings::get_int("log", "journal", 0) == 0) return;
    if (rootfs_mkdir_p(kJournalDir, 0755) != 0) return;
    const std::string path = std::string(kJournalDir) + "/" + component + ".jsonl";
    const int fd = rootfs_open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // With its newline already attached, the line goes out in one write, which O_APPEND places at
    // the current end of the file.
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::fprintf(stderr, "stubjournal: cannot write %s\n", path.c_str());
    close(fd);
}

std::string Entry::field(std::string_view name) const {
    for (const Field& entry : fields)
        if (entry.name == name) return entry.value;
    return {};
}

std::string Entry::json() const {
    std::string line = "{\"call\":" + json_text(call);
    for (const Field& entry : fields)
        line += "," + json_text(entry.name) + ":" + (entry.number ? entry.value : json_text(entry.value));
    return line + "}";
}

Field number(const char* name, long long value) { return {name, std::to_string(value), true}; }
Field text(const char* name, std::string value) { return {name, std::move(value), false}; }

// Stores the entry, then tells the observer, then writes the line, so an observer that calls
// entries() already finds it there.
void record(const char* component, const char* call, std::vector<Field> fields) {
    Entry entry{component, call, std::move(fields)};
    const std::string line = entry.json();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Entries are added only here, one at a time, so equality is enough to hold the limit: the
        // 4097th pushes out the oldest.
        if (g_entries.size() == kLimit) g_entries.pop_front();
        g_entries.push_back(entry);
    }
    // Loaded once into a local, so that set_observer(nullptr) on another thread cannot make it
    // null between the test and the call.
    if (Observer observer = g_observer.load()) observer(entry);
    append_line(entry.component, line);
}

// Returns copies, so the result stays as it is while other threads record or clear.
std::vector<Entry> entries(std::string_view component) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Entry> found;
    for (const Entry& entry : g_entries)
        if (component.empty() || entry.component == component) found.push_back(entry);
    return found;
}

// Empties the memory only; lines already written to the files and the observer remain.
void clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.clear();
}

void set_observer(Observer observer) { g_observer = observer; }

}  // namespace stubjournal
