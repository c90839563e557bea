/*
 * Turns one received message into a line of JSON and appends it to the file of its queue. The line
 * is built completely in memory, with the extra data in hex and, for one queue, some decoded
 * fields, before the file is opened. The file is opened and closed for each entry, so no state is
 * kept between calls.
 */
#include "journal.h"

#include <cstdio>
#include <cstring>

#include "stubjournal.h"
#include "ua/core/sipua_records.h"

namespace queuestub {

namespace {

// Queue names are 1 to 31 characters of [A-Za-z0-9_.-]: nothing in them needs escaping.
std::string hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 0x0a gives "0", then "a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

// What the voice engine's requests carry, decoded: the ring file's path (up to its NUL) and the
// fields of a media record that say where the call's audio goes.
constexpr char kVoiceEngine[] = "voRerizi";
constexpr uint32_t kTalk = 0x70001;
constexpr uint32_t kRing = 0x70008;
constexpr uint32_t kNetwork = 0x70016;

// The result starts with a comma because journal_line puts it right after the answer; for other
// ids or sizes it is empty and the object stays valid JSON.
std::string voice_engine_fields(const JournalEntry& entry) {
    if (entry.id == kRing && entry.size > 0) {
        // The text may lack a terminator, so its length is limited by the entry's size.
        const auto* text = static_cast<const char*>(entry.extra);
        return ",\"ring\":" + stubjournal::json_text(std::string(text, strnlen(text, entry.size)));
    }
    // Only an exact size match is decoded, so the copy fills the whole structure and reads nothing
    // beyond the extra data. Other sizes still appear in the hex field.
    if ((entry.id == kTalk || entry.id == kNetwork) && entry.size == sizeof(VOICE_PARAM)) {
        VOICE_PARAM media;
        // Copying into a local avoids relying on the alignment of the extra data.
        std::memcpy(&media, entry.extra, sizeof media);
        const char* ip = media.szAudioRemoteIP;
        return ",\"payload\":" + std::to_string(media.iAudioEncPayload) + ",\"remote_ip\":" +
               stubjournal::json_text(std::string(ip, strnlen(ip, sizeof media.szAudioRemoteIP))) +
               ",\"remote_port\":" + std::to_string(media.iAudioRemotePort) +
               ",\"send_recv\":" + std::to_string(media.iAudioSendRecv);
    }
    return {};
}

}  // namespace

std::string journal_line(const JournalEntry& entry) {
    // "0x", at most eight digits and the terminator take 11 bytes.
    char id[16];
    std::snprintf(id, sizeof id, "0x%X", entry.id);
    return "{\"queue\":\"" + entry.queue + "\",\"id\":\"" + id +
           "\",\"wParam\":" + std::to_string(entry.wparam) + ",\"lParam\":" + std::to_string(entry.lparam) +
           ",\"size\":" + std::to_string(entry.size) + ",\"extra\":\"" + hex(entry.extra, entry.size) +
           "\",\"answer\":" + std::to_string(entry.answer) +
           (entry.queue == kVoiceEngine ? voice_engine_fields(entry) : std::string()) + "}\n";
}

bool append_to_journal(const std::string& dir, const JournalEntry& entry) {
    const std::string path = dir + "/" + entry.queue + ".jsonl";
    // Append mode creates a missing file but not a missing directory.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return false;
    const std::string line = journal_line(entry);
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered data may only reach the file then.
    return std::fclose(file) == 0 && written;
}

}  // namespace queuestub
