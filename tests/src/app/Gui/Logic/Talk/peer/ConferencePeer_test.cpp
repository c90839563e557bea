// A network conference end to end: on an account whose conferences are held on a server
// ("AccountConfType" 2) the phone, with two answered calls, calls the conference URI (kamailio
// gives it to a sipp focus) under a new Call-ID and, once the focus answered, asks each party with
// one REFER in its call to call the focus (the focus's Contact in Refer-To); a conference URI
// that names no host sends nothing to the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "CallScenario.h"
#include "support/env.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using call_peer::TracedMessage;
using std::chrono::milliseconds;

constexpr int kActionConference = 17;

// The Call-IDs of the calls the far end answered (ACKed INVITEs).
std::set<std::string> answered_calls(const std::string& trace) {
    std::set<std::string> ids;
    for (const TracedMessage& ack : call_peer::traced(trace, "ACK ")) ids.insert(ack.header("Call-ID"));
    return ids;
}

TEST(ConferencePeer, TwoCallsAreMovedToTheServersConferenceWithOneReferEach) {
    SUPPORT_REQUIRE(support::in_test_namespace() && support::sipp_available() &&
                        support::KamailioRegistrar::available(),
                    "needs netns-run, sipp and kamailio");
    struct Case {
        const char* what;
        const char* uri;
        bool usable;
    };
    const Case cases[] = {
        {"usable", "sip:1290@127.0.1.1", true},
        {"no host", "sip:1290", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallPhone::Options options;
        options.account_lines = std::string("conf-type=2\nconf-uri=") + c.uri + "\n";
        CallPhone phone(options);
        auto parties = phone.far_end("uas_conference_party_routed.xml", call_peer::kOtherAddress, {}, 2);
        auto focus = phone.far_end("uas_conference_focus_routed.xml", call_peer::kFarEndAddress);
        EXPECT_EQ(phone.control("dial 2004"), "ok\n");
        ASSERT_TRUE(support::wait_until([&] { return answered_calls(parties->messages()).size() == 1; },
                                        milliseconds(10000)))
            << phone.diagnostics();
        ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
        EXPECT_EQ(phone.control("dial 2005"), "ok\n");
        ASSERT_TRUE(support::wait_until([&] { return answered_calls(parties->messages()).size() == 2; },
                                        milliseconds(10000)))
            << parties->messages() << phone.diagnostics();
        ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000)));
        EXPECT_EQ(phone.control("action " + std::to_string(kActionConference)), "ok\n");
        if (!c.usable) {
            EXPECT_TRUE(support::wait_until(
                [&] { return phone.sipua_output().find("unk conf uri format") != std::string::npos; },
                milliseconds(5000)))
                << phone.sipua_output();
            EXPECT_TRUE(call_peer::traced(focus->messages(), "INVITE ").empty());
            while (phone.control("hangup") == "ok\n") {
            }
            continue;
        }
        ASSERT_TRUE(support::wait_until([&] { return call_peer::traced(parties->messages(), "REFER ").size() >= 2; },
                                        milliseconds(10000)))
            << parties->messages() << focus->messages() << phone.diagnostics();
        const std::string trace = focus->messages();
        const auto invites = call_peer::traced(trace, "INVITE ");
        ASSERT_FALSE(invites.empty());
        EXPECT_EQ(invites.front().first_line.rfind("INVITE sip:1290@", 0), 0u) << invites.front().first_line;
        const std::set<std::string> calls = answered_calls(parties->messages());
        EXPECT_EQ(calls.count(invites.front().header("Call-ID")), 0u) << "a call of its own";
        std::this_thread::sleep_for(milliseconds(500));
        const auto refers = call_peer::traced(parties->messages(), "REFER ");
        EXPECT_EQ(refers.size(), 2u) << parties->messages();
        std::set<std::string> referred;
        for (const TracedMessage& refer : refers) {
            referred.insert(refer.header("Call-ID"));
            EXPECT_NE(refer.header("Refer-To").find("sip:focus@"), std::string::npos) << refer.text;
        }
        EXPECT_EQ(referred, calls) << "one in each call";
        // The parties leave the phone's calls; the phone ends its call to the focus.
        EXPECT_TRUE(parties->wait(milliseconds(10000))) << parties->messages();
        while (phone.control("hangup") == "ok\n") {
        }
        EXPECT_TRUE(focus->wait(milliseconds(10000))) << focus->messages();
    }
}

}  // namespace
