// The sanity checks of incoming INVITEs and OPTIONS (RFC 4475 torture cases) on the driven stack.
#include <gtest/gtest.h>

#include <string>

#include "incoming_fixture.h"
#include "stack/context/ecore_context.h"
#include "support/sipua_fakes.h"

namespace calltest {
namespace {

// Changes the first match only. A text that lacks the searched part comes back unchanged, so a
// case whose pattern is not in the INVITE would offer the plain INVITE.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The status of the phone's first final or refusing answer, 180 when it rang.
class Rfc4475Test : public IncomingTest {
protected:
    // Gives 0 when no answer above 101 was sent. mark() has to come before the offer, otherwise
    // the answers to an earlier INVITE would be read as the verdict on this one.
    int verdict(const std::string& text) {
        mark();
        offer_call(text);
        for (const std::string& answer : answers()) {
            // The status line begins with "SIP/2.0 ", eight characters, so the three digits at
            // index 8 are the status: "SIP/2.0 415 ..." gives 415.
            const int status = std::stoi(answer.substr(8, 3));
            // A 100 or 101 says nothing about acceptance and is passed over; 100 followed by 180
            // gives 180.
            if (status > 101) return status;
        }
        return 0;
    }
    int sequence_ = 0;
    std::string invite(const std::string& extra = "") {
        return peer_invite(extra, audio_offer(), "s" + std::to_string(++sequence_) + "@192.0.2.5");
    }
};

TEST_F(Rfc4475Test, RequireTagsAreCheckedAlways) {
    ecore_context_get()->options.rfc4475 = 0;
    mark();
    // Two Require headers, the first with a list: foo and bar are unknown, 100rel between them is
    // supported.
    offer_call(invite("Require: foo, 100rel\r\nRequire: bar\r\n"));
    const std::vector<std::string> refused = answers(420);
    ASSERT_EQ(refused.size(), 1u);
    // One 420 names each unknown tag in an Unsupported header of its own, so both the list and the
    // second header were read.
    EXPECT_NE(refused[0].find("\r\nUnsupported: foo\r\n"), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find("\r\nUnsupported: bar\r\n"), std::string::npos) << refused[0];
    EXPECT_EQ(refused[0].find("Unsupported: 100rel"), std::string::npos) << refused[0];
    EXPECT_TRUE(support::log_contains("check rfc4475_3_3_5_001 fail"));
    EXPECT_EQ(verdict(invite("Require: 100rel\r\nRequire: timer\r\n")), 180);
    // The other checks are off.
    EXPECT_EQ(verdict(replaced(invite(), "Max-Forwards: 70", "Max-Forwards: 300")), 180);
}

TEST_F(Rfc4475Test, TortureCasesWithTheChecksOn) {
    ecore_context_get()->options.rfc4475 = 1;
    // Each case swaps one piece of a good INVITE. Where a header is added, Max-Forwards serves as
    // the anchor and is written back in front of the new line.
    const struct {
        const char* name;
        const char* from;
        const char* to;
        int status;
        const char* log;
    } cases[] = {
        {"max-forwards 255", "Max-Forwards: 70", "Max-Forwards: 255", 180, nullptr},
        {"max-forwards 256", "Max-Forwards: 70", "Max-Forwards: 256", 400, "rfc4475_3_3_8_004"},
        {"two max-forwards", "Max-Forwards: 70", "Max-Forwards: 70\r\nMax-Forwards: 69", 400, "rfc4475_3_3_8_004"},
        {"accept text", "Max-Forwards: 70", "Max-Forwards: 70\r\nAccept: text/plain", 400, "rfc4475_3_3_15_001"},
        {"cseq largest", "CSeq: 1 INVITE", "CSeq: 4294967295 INVITE", 180, nullptr},
        {"cseq past 32 bits", "CSeq: 1 INVITE", "CSeq: 4294967296 INVITE", 400, "rfc4475_3_1_2_4_001"},
        {"cseq eleven digits", "CSeq: 1 INVITE", "CSeq: 10000000000 INVITE", 400, "rfc4475_3_1_2_4_001"},
        {"expires overlarge", "Max-Forwards: 70", "Max-Forwards: 70\r\nExpires: 99999999999", 400,
         "rfc4475_3_1_2_4_003"},
        {"unknown format", "application/sdp", "application/unknownformat", 415,
         "rfc4475_3_3_6_001 and rfc4475_3_3_6_002"},
        {"from http", "From: \"Bob\" <sip:bob@192.0.2.5>", "From: <http://example.com/bob>", 400,
         "rfc4475_3_3_4_002"},
        {"to isbn", "To: <sip:alice@192.0.2.10>", "To: <urn:isbn:2983792873>", 400, "rfc4475_3_3_4_001"},
        {"soap.beep", "INVITE sip:alice@192.0.2.10", "INVITE soap.beep://192.0.2.10:5060", 416, "rfc4475_3_3_3_001"},
        {"unknown scheme", "INVITE sip:alice@192.0.2.10", "INVITE nobodyKnowsThisScheme:totallyopaquecontent", 416,
         "rfc4475_3_3_2_001"},
        {"no contact", "Contact: <sip:bob@192.0.2.5>\r\n", "", 400, "rfc4475_3_1_2_13_001"},
        {"cseq method", "CSeq: 1 INVITE", "CSeq: 1 ACK", 400, "rfc4475_3_1_2_17_001"},
        {"via 2.1", "Via: SIP/2.0/UDP", "Via: SIP/2.1/UDP", 505, "rfc4475_3_1_2_16_002"},
        {"sip 2.1", "192.0.2.10 SIP/2.0\r\n", "192.0.2.10 SIP/2.1\r\n", 505, "rfc4475_3_1_2_16_001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases share rfc4475_3_3_8_004 and two share rfc4475_3_1_2_4_001; without clearing,
        // the second would pass on the line logged by the first.
        support::clear_log();
        EXPECT_EQ(verdict(replaced(invite(), c.from, c.to)), c.status);
        if (c.log != nullptr) {
            EXPECT_TRUE(support::log_contains(std::string("check ") + c.log + " fail"));
        }
    }
    // No Content-Type passes that check.
    support::clear_log();
    // Neither extra headers nor a body, and the checks are still on from the start of the test.
    EXPECT_EQ(verdict(peer_invite("", "", "s-none@192.0.2.5")), 180);
    EXPECT_TRUE(support::log_contains("rfc4475 content null"));
}

}  // namespace
}  // namespace calltest
