// Bounded reads of a message's extra data.
#include "orvmsghandler_extra.h"

#include <algorithm>
#include <cstring>

namespace {

// A null pointer or a size of zero or less counts as no extra data; the sign is checked before the
// cast, since a negative int would become a huge size_t.
std::size_t extra_size(const ORV_MsgQueueHelper::msgObject& msg) {
    const int size = msg.GetExtraSize();
    return msg.GetExtraData() != nullptr && size > 0 ? static_cast<std::size_t>(size) : 0;
}

}  // namespace

std::string orvx_msg_extra_text(const ORV_MsgQueueHelper::msgObject& msg) {
    const std::size_t size = extra_size(msg);
    if (size == 0) return std::string();
    const char* text = static_cast<const char*>(msg.GetExtraData());
    // The search is bounded by the size, so unterminated text is taken whole.
    const void* end = std::memchr(text, '\0', size);
    return std::string(text, end != nullptr ? static_cast<const char*>(end) - text : size);
}

std::size_t orvx_msg_extra_record(const ORV_MsgQueueHelper::msgObject& msg, void* record, std::size_t size) {
    if (record == nullptr || size == 0) return 0;
    const std::size_t copied = std::min(size, extra_size(msg));
    if (copied > 0) std::memcpy(record, msg.GetExtraData(), copied);
    // With a 12-byte record and 8 bytes of extra data, 8 are copied, the last 4 zeroed and 8
    // returned.
    std::memset(static_cast<char*>(record) + copied, 0, size - copied);
    return copied;
}
