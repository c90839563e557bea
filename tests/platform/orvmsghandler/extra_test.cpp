// Bounded reads of a message's extra data: texts without NUL, short records, no extra data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orvmsghandler_extra.h"

namespace {

using ORV_MsgQueueHelper::msgObject;

msgObject message_with(const void* data, std::size_t size) { return msgObject(0x10006, 0, 0, data, size, nullptr); }

TEST(MessageExtra, TextStopsAtTheFirstNulOrAtTheEndOfTheData) {
    // Eight bytes with the closing NUL; the text ends at index 3 and "def" is not looked at.
    const char terminated[] = "abc\0def";
    EXPECT_EQ(orvx_msg_extra_text(message_with(terminated, sizeof terminated)), "abc");
    const char unterminated[] = {'x', 'y', 'z'};
    EXPECT_EQ(orvx_msg_extra_text(message_with(unterminated, sizeof unterminated)), "xyz");
    EXPECT_EQ(orvx_msg_extra_text(message_with(nullptr, 0)), "");
    // A size of 0 wins over a valid pointer.
    EXPECT_EQ(orvx_msg_extra_text(message_with(terminated, 0)), "");
}

TEST(MessageExtra, RecordCopiesAtMostTheDataAndZeroesTheRest) {
    const int data[3] = {7, 9, 11};
    // Filled with -1 so that zeroed fields can be told from untouched ones.
    int record[4] = {-1, -1, -1, -1};
    // Six bytes are one and a half ints: the first is whole, the second gets its low half, and the
    // other ten bytes become zero.
    EXPECT_EQ(orvx_msg_extra_record(message_with(data, 6), record, sizeof record), 6u);
    EXPECT_EQ(record[0], 7);
    int second = 0;
    std::memcpy(&second, &record[1], sizeof second);
    EXPECT_EQ(second & 0xffff, 9);
    EXPECT_EQ(second >> 16, 0);
    EXPECT_EQ(record[2], 0);
    EXPECT_EQ(record[3], 0);

    int small[2] = {-1, -1};
    // Twelve bytes into a record of eight: the copy stops at the record's size and returns that.
    EXPECT_EQ(orvx_msg_extra_record(message_with(data, sizeof data), small, sizeof small), sizeof small);
    EXPECT_EQ(small[1], 9);
    // Nothing is copied, yet the old content is still cleared.
    EXPECT_EQ(orvx_msg_extra_record(message_with(nullptr, 0), small, sizeof small), 0u);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(orvx_msg_extra_record(message_with(data, sizeof data), nullptr, 4), 0u);
}

}  // namespace
