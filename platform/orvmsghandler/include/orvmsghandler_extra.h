#pragma once
// Reading the extra data of a delivered message within its size, for the phone's libraries: a
// sender's text need not be terminated and a record may come shorter than expected, so nothing
// is read past GetExtraSize().
#include <cstddef>
#include <string>

#include "orv_msg.h"

// The extra data as text: up to its first NUL, or all of it when there is none; empty without
// extra data.
std::string orvx_msg_extra_text(const ORV_MsgQueueHelper::msgObject& msg);

// Copies the start of the extra data into `record` (`size` bytes): at most the extra data's size,
// the rest of the record zeroed. The number of bytes copied (0 without extra data).
std::size_t orvx_msg_extra_record(const ORV_MsgQueueHelper::msgObject& msg, void* record, std::size_t size);
