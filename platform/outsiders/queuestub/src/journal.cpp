#include "journal.h"

#include <cstdio>

namespace queuestub {

namespace {

// Queue names are 1 to 31 characters of [A-Za-z0-9_.-]: nothing in them needs escaping.
std::string hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

}  // namespace

std::string journal_line(const JournalEntry& entry) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%X", entry.id);
    return "{\"queue\":\"" + entry.queue + "\",\"id\":\"" + id +
           "\",\"wParam\":" + std::to_string(entry.wparam) + ",\"lParam\":" + std::to_string(entry.lparam) +
           ",\"size\":" + std::to_string(entry.size) + ",\"extra\":\"" + hex(entry.extra, entry.size) +
           "\",\"answer\":" + std::to_string(entry.answer) + "}\n";
}

bool append_to_journal(const std::string& dir, const JournalEntry& entry) {
    const std::string path = dir + "/" + entry.queue + ".jsonl";
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return false;
    const std::string line = journal_line(entry);
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace queuestub
