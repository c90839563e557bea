// Content-Length framing and reassembly of the TCP transport over plain buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stack/engine/core_port.h"
#include "stack/transport/ecore_tcp.h"
#include "support/sip_clock_hook.h"
#include "support/sipua_fakes.h"

namespace {

// Checks how a TCP byte stream is cut into SIP messages, without any socket. The helpers build
// texts with a chosen length header, and the fixture's feed plays the part of one socket read: it
// puts the bytes held in state_ before the new ones and calls tcp_frame_received, which reports
// each whole message to collect. What remains incomplete stays in state_ for the next feed, so the
// order of feeds within a test matters. Tests compare delivered_ with the expected messages and
// look at the held bytes, the count of incomplete reads and the stall clock.
std::string message(const std::string& start_line, const std::string& length_header, const std::string& body,
                    const std::string& extra = "") {
    return start_line + "\r\nVia: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK1\r\nCall-ID: a@b\r\n" + extra +
           length_header + "\r\n\r\n" + body;
}

// Derives the header from the body, so the two cannot disagree; the tests that need a wrong or
// missing length call message or write the text out.
std::string with_length(const std::string& start_line, const std::string& body, const std::string& extra = "") {
    return message(start_line, "Content-Length: " + std::to_string(body.size()), body, extra);
}

// The body is 5 + 26 = 31 bytes, so the header reads Content-Length: 31.
const std::string kInvite = with_length("INVITE sip:bob@127.0.0.1 SIP/2.0", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n");
const std::string kOk = with_length("SIP/2.0 200 OK", "");
// The body is itself a SIP status line, so a framer that looked for the next start line instead of
// counting 16 body bytes would cut here.
const std::string kSipfrag = with_length("NOTIFY sip:bob@127.0.0.1 SIP/2.0", "SIP/2.0 200 OK\r\n",
                                         "Content-Type: message/sipfrag\r\n");
// The body holds a Content-Length line that must not frame the message.
const std::string kLengthInBody =
    with_length("MESSAGE sip:bob@127.0.0.1 SIP/2.0", "Content-Length: 2\r\n\r\nxx", "Content-Type: text/plain\r\n");
// The one-letter header name must frame the message just as the long one does.
const std::string kCompact = message("INFO sip:bob@127.0.0.1 SIP/2.0", "l: 5", "hello");
// Upper case, a blank before the colon, a tab after it and a trailing blank must all still give 5.
const std::string kMixedCase = message("OPTIONS sip:bob@127.0.0.1 SIP/2.0", "CONTENT-length :\t5 ", "hello");

class TcpFramingTest : public ::testing::Test {
protected:
    void SetUp() override { support::reset_sipua_fakes(); }
    // Drops bytes that a test left held, as several end with an incomplete message.
    void TearDown() override { tcp_reassembly_clear(&state_); }

    // Feeds one read as the transport does: the held bytes, then the new ones, zero-ended.
    int feed(const std::string& bytes) {
        // Copied out first, because the call below may replace or drop the held text while it
        // works on the buffer.
        std::string held = state_.held_text ? std::string(state_.held_text, state_.held_length) : "";
        // One byte more than the largest read, so the closing zero fits even when the buffer is
        // full.
        std::vector<char> buffer(ECORE_TCP_BUFFER_SIZE + 1);
        // Anything beyond the buffer size is cut off here and never reaches the framing.
        std::string all = (held + bytes).substr(0, ECORE_TCP_BUFFER_SIZE);
        std::copy(all.begin(), all.end(), buffer.begin());
        buffer[all.size()] = '\0';
        // The length passed covers the held bytes as well as the new ones, so the framing sees the
        // unfinished message from its first byte.
        return tcp_frame_received(&state_, buffer.data(), static_cast<int>(all.size()), &TcpFramingTest::collect,
                                  this);
    }

    // Each message must be zero-ended at its own length, even when the next one follows directly
    // in the same buffer. The text is copied by length because the buffer is gone once feed
    // returns.
    static void collect(const char* text, int length, void* user) {
        auto* self = static_cast<TcpFramingTest*>(user);
        EXPECT_EQ(text[length], '\0');
        self->delivered_.emplace_back(text, length);
    }

    // Counts log lines, not occurrences: a line that has the fragment twice counts once.
    static int count_logged(const std::string& fragment) {
        int n = 0;
        for (const support::log_line& line : support::logged_lines())
            if (line.text.find(fragment) != std::string::npos) ++n;
        return n;
    }

    ecore_tcp_reassembly_t state_{};
    std::vector<std::string> delivered_;
};

struct StreamCase {
    const char* name;
    std::string stream;
    std::vector<std::string> messages;
};

// Each stream is fed whole, and split in two at every offset: the same messages leave, in order.
TEST_F(TcpFramingTest, StreamsFrameAtEverySplitPoint) {
    const std::vector<StreamCase> cases = {
        {"request with body", kInvite, {kInvite}},
        {"response without body", kOk, {kOk}},
        {"two messages", kInvite + kOk, {kInvite, kOk}},
        {"keep-alives around and between", "\r\n\r\n" + kOk + "\r\n\r\n" + kInvite + "\r\n", {kOk, kInvite}},
        {"sipfrag body is one message", kSipfrag, {kSipfrag}},
        {"sipfrag then response", kSipfrag + kOk, {kSipfrag, kOk}},
        {"length line in the body", kLengthInBody + kOk, {kLengthInBody, kOk}},
        {"compact form", kCompact, {kCompact}},
        {"any letter case, blanks around the colon", kMixedCase + kCompact, {kMixedCase, kCompact}},
        {"three messages", kOk + kInvite + kSipfrag, {kOk, kInvite, kSipfrag}},
    };
    for (const StreamCase& c : cases) {
        // Split 0 skips the first feed and passes the stream whole. The state is not cleared
        // between rounds, so each round relies on the one before having left nothing held, which
        // the checks at the end of the loop confirm.
        for (size_t split = 0; split < c.stream.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
            delivered_.clear();
            if (split > 0) feed(c.stream.substr(0, split));
            feed(c.stream.substr(split));
            EXPECT_EQ(delivered_, c.messages);
            EXPECT_EQ(state_.held_text, nullptr);
            EXPECT_EQ(state_.composite_count, 0);
        }
    }
}

TEST_F(TcpFramingTest, TwoMessagesInOneReadLogOneSplit) {
    feed(kInvite + kOk);
    EXPECT_EQ(delivered_, (std::vector<std::string>{kInvite, kOk}));
    // Two messages in one read give one split line, not one for each message.
    EXPECT_EQ(count_logged("@@@@@@@@@@ Split received TCP message @@@@@@@@@@"), 1);
    EXPECT_EQ(count_logged("@@@@@@@@@@ Success to handle all TCP message @@@@@@@@@@"), 1);
}

TEST_F(TcpFramingTest, BodyOverTwoReadsIsHeldThenDelivered) {
    // The header block is complete and 26 of the 31 body bytes are there, so only the length shows
    // that the message is unfinished.
    feed(kInvite.substr(0, kInvite.size() - 5));
    EXPECT_TRUE(delivered_.empty());
    EXPECT_TRUE(support::log_contains("@@@@@@@@@@ Must composite the TCP message @@@@@@@@@@"));
    EXPECT_EQ(state_.held_length, static_cast<int>(kInvite.size() - 5));
    EXPECT_EQ(state_.composite_count, 1);
    feed(kInvite.substr(kInvite.size() - 5));
    EXPECT_EQ(delivered_, std::vector<std::string>{kInvite});
    EXPECT_EQ(state_.held_length, 0);
}

TEST_F(TcpFramingTest, SeveralHeldMessagesLeaveInStreamOrder) {
    const std::string stream = kInvite + kOk + kSipfrag;
    // The cut falls inside the first start line, so the second read completes the held message and
    // brings two more behind it.
    feed(stream.substr(0, 20));
    feed(stream.substr(20));
    EXPECT_EQ(delivered_, (std::vector<std::string>{kInvite, kOk, kSipfrag}));
}

TEST_F(TcpFramingTest, EightIncompleteReadsDropTheHeldBytes) {
    const std::string stream = kInvite;
    // Seven reads of 5 bytes hold 35 bytes without completing a message; the eighth reaches the
    // limit, and its own bytes are dropped along with the held ones.
    for (int read = 0; read < 7; ++read) feed(stream.substr(static_cast<size_t>(read) * 5, 5));
    EXPECT_EQ(state_.composite_count, 7);
    EXPECT_EQ(state_.held_length, 35);
    feed(stream.substr(35, 5));
    EXPECT_EQ(state_.held_text, nullptr);
    EXPECT_EQ(state_.composite_count, 0);
    EXPECT_TRUE(delivered_.empty());
}

TEST_F(TcpFramingTest, MoreThanTheHeldLimitIsDropped) {
    const std::string big = message("MESSAGE sip:bob@127.0.0.1 SIP/2.0", "Content-Length: 50000", "");
    // The announced body of 50000 bytes keeps the message incomplete while padding fills the held
    // text to exactly the limit, which is still accepted.
    EXPECT_EQ(feed(big + std::string(ECORE_TCP_HELD_LIMIT - big.size(), 'x')), ECORE_TCP_FRAMED);
    EXPECT_EQ(state_.held_length, ECORE_TCP_HELD_LIMIT);
    // One byte over the limit drops everything. The buffer must be larger than the held limit for
    // this, or feed would cut the extra byte off.
    EXPECT_EQ(feed("y"), ECORE_TCP_UNFRAMED_OVERFLOW);
    EXPECT_EQ(state_.held_text, nullptr);
    EXPECT_EQ(state_.held_length, 0);
    EXPECT_TRUE(delivered_.empty());
}

// The stall clock starts with the first unframed byte, survives further reads and the composite
// drop, and stops once a message is framed; past 64 x T1 (T1 500 ms) the stream counts as stalled.
TEST_F(TcpFramingTest, UnframedBytesStartTheStallClockUntilAMessageIsFramed) {
    support::SipClockHook clock(1000);
    const int64_t start = core_getsystemtime_ms();
    feed(kInvite.substr(0, 10));
    EXPECT_EQ(state_.unframed_since_ms, start);
    clock.advance(31000);
    // With the first feed these seven make eight incomplete reads. The bytes are not consecutive
    // in the message; only the number of reads counts here.
    for (int read = 1; read < 8; ++read) feed(kInvite.substr(static_cast<size_t>(read) * 10, 1));
    EXPECT_EQ(state_.held_text, nullptr);  // dropped at the composite limit
    EXPECT_EQ(state_.unframed_since_ms, start);
    // 64 x 500 ms is 32000 ms: exactly that age is not yet stalled, one millisecond more is.
    EXPECT_FALSE(tcp_reassembly_stalled(&state_, start + 32000));
    EXPECT_TRUE(tcp_reassembly_stalled(&state_, start + 32001));

    feed(kOk + kInvite.substr(0, 10));
    EXPECT_EQ(delivered_, std::vector<std::string>{kOk});
    // The framed response stopped the old clock, and the ten bytes behind it started a new one at
    // the current time.
    EXPECT_EQ(state_.unframed_since_ms, core_getsystemtime_ms());
    feed(kInvite.substr(10));
    EXPECT_EQ(state_.unframed_since_ms, 0);
    // Zero means that no clock runs, so no later time can count as stalled.
    EXPECT_FALSE(tcp_reassembly_stalled(&state_, start + 100000));
}

// The datagram cases of udp_test over a stream: a length beyond the bytes waits for more, a
// negative or unreadable one is a framing error; neither is delivered.
TEST_F(TcpFramingTest, ContentLengthBeyondTheBytesIsNotDelivered) {
    for (const char* length : {"100", "-5", "5x"}) {
        // The length of 100 leaves its text held, which would otherwise be put before the next
        // case.
        tcp_reassembly_clear(&state_);
        feed(message("INFO sip:bob@127.0.0.1 SIP/2.0", std::string("Content-Length: ") + length, "hello"));
        EXPECT_TRUE(delivered_.empty()) << length;
    }
    EXPECT_EQ(state_.held_length, 0);  // the unreadable length dropped the text
}

TEST_F(TcpFramingTest, GarbageAfterAMessageDropsTheRestOfTheRead) {
    // The blank line is skipped as a keep-alive, but "xyzINVITE" begins no message. The good
    // request behind it is lost too, since nothing marks where a message starts again.
    feed(kOk + "\r\nxyz" + kInvite);
    EXPECT_EQ(delivered_, std::vector<std::string>{kOk});
    EXPECT_TRUE(support::log_contains("@@@@@@@@@@ Error happen in test_pkt_full() function @@@@@@@@@@"));
    EXPECT_EQ(state_.held_text, nullptr);
    // Nothing of the bad read is left over, so the next read is framed from its own first byte.
    feed(kInvite);
    EXPECT_EQ(delivered_, (std::vector<std::string>{kOk, kInvite}));
}

// A bad value is a framing error: nothing delivered, nothing held, the held text of an earlier
// read dropped with it.
TEST_F(TcpFramingTest, BadContentLengthIsAFramingError) {
    const char* const values[] = {"-5", "5a", "abc", "", "1234567890", "0x10", "+5", "5 5"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const std::string bad = message("MESSAGE sip:bob@127.0.0.1 SIP/2.0", std::string("Content-Length: ") + value,
                                        "hello");
        // Holding part of a good message first shows that it is still completed and delivered
        // before the bad one behind it is refused.
        feed(kOk.substr(0, 10));
        ASSERT_NE(state_.held_text, nullptr);
        feed(kOk.substr(10) + bad);
        EXPECT_EQ(delivered_, std::vector<std::string>{kOk});
        EXPECT_EQ(state_.held_text, nullptr);
        int length = 0;
        int next = 0;
        // The same text given straight to the check returns -1, so the error does not depend on
        // the reassembly around it.
        EXPECT_EQ(test_pkt_full(bad.data(), bad.size(), &length, &next), -1);
        delivered_.clear();
    }
}

TEST_F(TcpFramingTest, MissingContentLengthIsHeld) {
    const std::string bare = "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\nCall-ID: a@b\r\n\r\n";
    // Without a length the end of the message is unknown, so the text is kept as incomplete
    // instead of being refused as an error.
    feed(bare);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_TRUE(support::log_contains("can no find content-length header!"));
    EXPECT_EQ(state_.held_length, static_cast<int>(bare.size()));
}

TEST_F(TcpFramingTest, LengthOfTheFirstMessageOnly) {
    // The first message's header block has no length: a later message's header is not used.
    const std::string first = "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\nCall-ID: a@b\r\n\r\n";
    const std::string stream = first + kOk;
    // A result of 0 means that no length can be given, both for a missing header and for a header
    // block still arriving.
    EXPECT_EQ(tcp_message_length(stream.data(), stream.size()), 0);
    // The length covers the whole message, header block and body, not just the Content-Length
    // value.
    EXPECT_EQ(tcp_message_length(kInvite.data(), kInvite.size()), static_cast<int>(kInvite.size()));
    // A header block still arriving has no length yet.
    EXPECT_EQ(tcp_message_length(kInvite.data(), 40), 0);
    // "l" names only the compact header, not a longer name that begins with it.
    const std::string lines = message("INFO sip:b@127.0.0.1 SIP/2.0", "Content-Length: 0", "", "Line: 7\r\n");
    EXPECT_EQ(tcp_message_length(lines.data(), lines.size()), static_cast<int>(lines.size()));
}

}  // namespace
