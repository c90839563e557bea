#pragma once
// The datagram of a message between processes: a fixed header, then the extra data inline, or
// in a sealed memfd passed with SCM_RIGHTS. A send's reply descriptor travels the same way, first.
#include <cstdint>

namespace orv_ipc {

constexpr uint32_t kWireMagic = 0x4f525631;  // "ORV1"
constexpr uint16_t kWireVersion = 1;

enum WireKind : uint16_t { kWirePost = 1, kWireSend = 2, kWireBroadcast = 3 };
enum WireExtra : uint32_t { kExtraInline = 0, kExtraMemfd = 1 };

struct WireHeader {
    uint32_t magic;
    uint16_t version;
    uint16_t kind;
    uint32_t id;
    uint32_t extra_mode;
    int64_t wparam;
    int64_t lparam;
    uint32_t extra_size;
    int32_t sender_pid;
    int32_t sender_tid;
    char sender_queue[32];  // for traces; "" for a thread without a queue
    uint32_t reserved;
};
static_assert(sizeof(WireHeader) == 80, "the header is part of the wire format");

}  // namespace orv_ipc
