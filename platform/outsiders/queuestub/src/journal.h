#pragma once
// The journal of one queue: a JSON line per message received, appended to
// <dir>/<queue>.jsonl, e.g.
//   {"queue":"voRerizi","id":"0x70008","wParam":1,"lParam":-1,"size":3,"extra":"0a0b0c","answer":-1}
// "extra" is the extra data in hex; "answer" is what a synchronous sender gets back. The lines of
// the voice engine's queue "voRerizi" add what its requests carry: the ring file of 0x70008 as
// text ("ring"), and from the 1124-byte VOICE_PARAM of 0x70001 and 0x70016 the audio payload type
// sent, the remote RTP address and port and the audio direction ("payload", "remote_ip",
// "remote_port", "send_recv").
#include <cstddef>
#include <cstdint>
#include <string>

namespace queuestub {

struct JournalEntry {
    std::string queue;
    uint32_t id = 0;
    int64_t wparam = 0;
    int64_t lparam = 0;
    const void* extra = nullptr;
    std::size_t size = 0;
    int64_t answer = 0;
};

std::string journal_line(const JournalEntry& entry);

// Appends the entry's line to <dir>/<queue>.jsonl; false when it cannot.
bool append_to_journal(const std::string& dir, const JournalEntry& entry);

}  // namespace queuestub
