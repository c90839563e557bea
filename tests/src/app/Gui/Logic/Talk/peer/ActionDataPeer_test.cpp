// Screen actions that carry data, given through guiapp's control socket: the control command
// builds what the focused screen takes for the action (a text, or a number and a name), refuses a
// text where the action takes none or takes no text, and guiapp places, parks and forwards by it;
// sipp is the far end and the caller behind kamailio.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "CallScenario.h"
#include "support/env.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using call_peer::TracedMessage;
using std::chrono::milliseconds;

bool peers_available() {
    return support::in_test_namespace() && support::sipp_available() && support::KamailioRegistrar::available();
}

#define REQUIRE_PEERS() SUPPORT_REQUIRE(peers_available(), "needs netns-run, sipp and kamailio")

// The audio remote address in the 1124-byte media record: its offset and width.
constexpr std::size_t kAudioRemoteIPAt = 64;
constexpr std::size_t kAudioRemoteIPWidth = 48;

bool invited(const support::SippServer& far_end) {
    return support::wait_until([&] { return !call_peer::traced(far_end.messages(), "INVITE ").empty(); },
                               milliseconds(10000));
}

// The dialling screen opened by a digit ('2'), then the actions: the number called is the
// entry's, the name its rest.
TEST(ActionDataPeer, DialScreenActionsTakeANumberAndAName) {
    REQUIRE_PEERS();
    const struct {
        const char* actions;
        const char* called;
    } cases[] = {
        {"action 3 0 0 1204 Far End\n", "1204"},     // send, with the entry's number and name
        {"action 4 0 0 1205 Far End\n", "1205"},     // the entry of a contact
        {"action 2 0 0 1206\naction 3\n", "1206"},  // typed, then sent without data
    };
    CallPhone phone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        auto far_end = phone.far_end("uas_call_answered.xml", call_peer::kFarEndAddress);
        EXPECT_EQ(phone.control("key 50"), "ok\n");
        ASSERT_TRUE(phone.shows("CDlgDialingUI", milliseconds(5000))) << phone.diagnostics();
        std::string oks;
        for (const char* at = c.actions; (at = std::strchr(at, '\n')) != nullptr; ++at) oks += "ok\n";
        EXPECT_EQ(phone.control(c.actions), oks);
        ASSERT_TRUE(invited(*far_end)) << phone.diagnostics();
        const TracedMessage invite = call_peer::traced(far_end->messages(), "INVITE ").front();
        EXPECT_EQ(invite.first_line.rfind(std::string("INVITE sip:") + c.called + "@", 0), 0u) << invite.first_line;
        ASSERT_TRUE(support::wait_until([&] { return !call_peer::traced(far_end->messages(), "ACK ").empty(); },
                                        milliseconds(10000)));
        EXPECT_EQ(phone.control("hangup"), "ok\n");
        EXPECT_TRUE(far_end->wait(milliseconds(10000))) << far_end->messages();
    }
}

// A talking call: the park entry takes a typed text and the park action a text; an action that
// takes no data refuses a text, and the video windows cannot be given as one.
TEST(ActionDataPeer, TalkScreenActionsTakeATextOrRefuseIt) {
    REQUIRE_PEERS();
    CallPhone phone;
    auto far_end = phone.far_end("uas_call_answered.xml", call_peer::kFarEndAddress);
    EXPECT_EQ(phone.control("dial 1204"), "ok\n");
    ASSERT_TRUE(support::wait_until([&] { return !call_peer::traced(far_end->messages(), "ACK ").empty(); },
                                    milliseconds(10000)))
        << phone.diagnostics();
    ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action 3"), "ok\n");  // the park entry
    ASSERT_TRUE(phone.shows("CDlgDialingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action 2 0 0 5000\naction 42 0 0 5001\n"), "ok\nok\n");
    EXPECT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
    EXPECT_EQ(phone.control("action 12 0 0 now"), "error the action takes no text\n");
    EXPECT_EQ(phone.control("action 19 0 0 0 0 320 240"), "error the action's data is no text\n");
    EXPECT_EQ(phone.control("hangup"), "ok\n");
    EXPECT_TRUE(far_end->wait(milliseconds(10000))) << far_end->messages();
    // The media records given to the voice engine hold nothing after a text's end (the first is
    // the preview's, whose remote address the SIP program cleared).
    const auto starts = phone.voice_requests(call_peer::kVoiceTalk, 1);
    ASSERT_FALSE(starts.empty());
    for (const auto& start : starts) {
        ASSERT_EQ(start.extra.size(), 1124u);
        const std::string remote = start.extra.substr(kAudioRemoteIPAt, kAudioRemoteIPWidth);
        EXPECT_EQ(remote.find_first_not_of('\0', remote.find('\0')), std::string::npos) << remote;
    }
}

// A ringing call forwarded by the forward action to the number of its text: one 302 to it.
TEST(ActionDataPeer, TheRingingScreensForwardTakesTheTarget) {
    REQUIRE_PEERS();
    CallPhone phone;
    auto call = phone.call_in("uac_call_forwarded.xml", {call_peer::header("Subject: forwarded")});
    ASSERT_TRUE(phone.rings(0, milliseconds(10000))) << phone.diagnostics();
    EXPECT_EQ(phone.control("action 3 0 0 1299"), "ok\n");
    const support::SippResult result = call.get();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    const auto redirects = call_peer::traced(result.messages, "SIP/2.0 302 ");
    ASSERT_EQ(redirects.size(), 1u) << result.messages;
    EXPECT_NE(redirects[0].header("Contact").find("sip:1299@"), std::string::npos) << redirects[0].text;
}

}  // namespace
