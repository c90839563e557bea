// The baresip fixture: two instances call each other through their control interfaces (events
// and SIP trace read back), a call is refused, an unknown command is refused, and an account
// registers with the kamailio registrar (and fails with a wrong password).
#include "support/baresip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/phone_root.h"

namespace support {
namespace {

using std::chrono::milliseconds;

// Drives baresip instances by commands and checks the events they report and the SIP messages they
// trace. Commands take effect asynchronously, so a test waits for the event that proves one step
// before it sends a command that builds on it. Instances are built on the fixture's root, with a
// registrar only where registration is tested. kWait is the upper limit of a single wait, not a
// delay: a wait that is met ends earlier.
constexpr milliseconds kWait(10000);

class BaresipFixtureTest : public ::testing::Test {
protected:
    void SetUp() override { SUPPORT_REQUIRE(Baresip::available(), "baresip is not installed"); }

    // With "manual" an incoming call stays unanswered until the test sends "accept" or "hangup";
    // with "auto" no such command is needed.
    static Baresip::Options named(const std::string& user, const std::string& answer_mode = "auto") {
        Baresip::Options options;
        options.user = user;
        options.answer_mode = answer_mode;
        return options;
    }

    // Outlives the instances, which are locals of the test bodies and gone before the fixture's
    // members are destroyed.
    PhoneRoot root_;
};

TEST_F(BaresipFixtureTest, CallsAnotherOneAndTracesWhatWentOverTheWire) {
    Baresip bob(root_, named("bob"));
    Baresip carol(root_, named("carol", "manual"));
    ASSERT_NE(bob.port(), carol.port());
    // Without a registrar the address of record names the instance's own endpoint, so the two can
    // dial each other directly.
    EXPECT_EQ(bob.aor(), "sip:bob@" + bob.endpoint());

    bob.command("dial " + carol.uri());
    const auto incoming = carol.wait_for_event("CALL_INCOMING", kWait);
    // An assertion that ends the test, because the lines below dereference the result, which is
    // empty after a timeout.
    ASSERT_TRUE(incoming) << carol.output();
    EXPECT_EQ(incoming->peer_uri, bob.aor());
    EXPECT_EQ(incoming->account_aor, carol.aor());
    EXPECT_EQ(incoming->direction, "incoming");
    carol.command("accept");
    const auto established = bob.wait_for_event("CALL_ESTABLISHED", kWait);
    ASSERT_TRUE(established) << bob.output();
    // Both sides report the same Call-ID, which ties the two events to one call.
    EXPECT_EQ(established->call_id, incoming->call_id);
    EXPECT_TRUE(carol.wait_for_event("CALL_ESTABLISHED", kWait));
    EXPECT_NE(bob.command("listcalls").find("ESTABLISHED"), std::string::npos);
    EXPECT_EQ(carol.count_events("CALL_INCOMING"), 1);

    bob.command("hangup");
    const auto closed = carol.wait_for_event("CALL_CLOSED", kWait);
    ASSERT_TRUE(closed) << carol.output();
    EXPECT_EQ(closed->call_id, incoming->call_id);
    // Events arrive in order; those read so far are there without a wait (RTCP reports left out).
    std::vector<std::string> calls;
    // The number of RTCP reports depends on how long the call lasts, so they would make the exact
    // comparison below vary.
    for (const BaresipEvent& event : carol.events())
        if (event.event_class == "call" && event.type != "CALL_RTCP") calls.push_back(event.type);
    EXPECT_EQ(calls, (std::vector<std::string>{"CALL_INCOMING", "CALL_ESTABLISHED", "CALL_CLOSED"}));

    // Both sides of each message, in order, with their direction, headers and body.
    const auto invite = carol.wait_for_sip(sip_request("INVITE", false), kWait);
    ASSERT_TRUE(invite) << carol.output();
    EXPECT_EQ(invite->start_line, "INVITE " + carol.uri() + " SIP/2.0");
    EXPECT_EQ(invite->source, bob.endpoint());
    EXPECT_EQ(invite->destination, carol.endpoint());
    // SIP header names ignore case, so the lower-case spelling must find the header too.
    EXPECT_EQ(invite->header("call-id"), incoming->call_id);
    EXPECT_EQ(invite->cseq_method(), "INVITE");
    EXPECT_EQ(invite->header("Content-Type"), "application/sdp");
    // A search backwards from position 0 can match only at the start, so 0 means that the body
    // begins with the SDP version line.
    EXPECT_EQ(invite->body.rfind("v=0\r\n", 0), 0u) << invite->body;
    EXPECT_NE(invite->body.find("c=IN IP4 127.0.0.1\r\n"), std::string::npos) << invite->body;  // media on loopback
    // The last argument tells sent (true) from received (false): bob sends the INVITE and receives
    // the 200, and carol's trace shows the reverse.
    EXPECT_TRUE(bob.wait_for_sip(sip_request("INVITE", true), kWait));
    EXPECT_TRUE(bob.wait_for_sip(sip_response(200, "INVITE", false), kWait));
    EXPECT_TRUE(carol.wait_for_sip(sip_response(200, "INVITE", true), kWait));
    EXPECT_TRUE(carol.wait_for_sip(sip_request("BYE", false), kWait));
    std::vector<std::string> sent;
    // A response has no method, so its status line is listed instead and would show up as an extra
    // entry.
    for (const BaresipSipMessage& message : bob.sip_messages())
        if (message.sent) sent.push_back(message.method().empty() ? message.start_line : message.method());
    // Bob starts and ends the call, so he sends all three requests: the ACK confirms the 200 to
    // his INVITE, and the BYE comes from his hangup.
    EXPECT_EQ(sent, (std::vector<std::string>{"INVITE", "ACK", "BYE"})) << bob.output();
}

TEST_F(BaresipFixtureTest, ACallRefusedByHangupGets486) {
    Baresip bob(root_, named("bob"));
    Baresip carol(root_, named("carol", "manual"));
    bob.command("dial " + carol.uri());
    ASSERT_TRUE(carol.wait_for_event("CALL_INCOMING", kWait)) << carol.output();
    // Sent before any "accept", so it refuses the call with a final response; after an accept it
    // would end the call with a BYE.
    carol.command("hangup");
    EXPECT_TRUE(bob.wait_for_event("CALL_CLOSED", kWait)) << bob.output();
    // Provisional answers such as 180 and successes such as 200 lie below 300, so the first
    // received message that matches is the refusal.
    const auto refusal = bob.wait_for_sip(
        [](const BaresipSipMessage& message) { return !message.sent && message.status() >= 300; }, kWait);
    ASSERT_TRUE(refusal) << bob.output();
    EXPECT_EQ(refusal->status(), 486) << refusal->text;
}

TEST_F(BaresipFixtureTest, ATakenPortIsReported) {
    Baresip bob(root_, named("bob"));
    Baresip::Options options = named("carol");
    // Bob is still running and holds this port, so carol's constructor has to throw.
    options.port = bob.port();
    EXPECT_THROW(Baresip(root_, options), std::runtime_error);
}

TEST_F(BaresipFixtureTest, AnUnknownCommandIsRefused) {
    Baresip bob(root_);
    // try_command() hands a refusal back in the reply, while command() turns the same refusal into
    // an exception.
    const Baresip::Reply reply = bob.try_command("no-such-command");
    EXPECT_FALSE(reply.ok);
    EXPECT_THROW(bob.command("no-such-command"), std::runtime_error);
    // A valid command still works, so the refusals did not break the control connection.
    EXPECT_TRUE(bob.try_command("listcalls").ok);
}

TEST_F(BaresipFixtureTest, RegistersWithTheRegistrarOnlyWithTheRightPassword) {
    SUPPORT_REQUIRE(KamailioRegistrar::available(), "kamailio is not installed");
    // Has to exist before alice, whose constructor waits for her registration, and it outlives
    // both clients as it is declared first.
    KamailioRegistrar registrar(root_);
    Baresip::Options options = named(registrar.account().user);
    options.registrar = registrar.address() + ":" + std::to_string(registrar.port());
    options.password = registrar.account().password;
    options.register_interval = 300;
    Baresip alice(root_, options);  // returns once registered
    EXPECT_EQ(alice.aor(), "sip:alice@" + options.registrar);
    // Asks the registrar for its own bindings, so the check does not rest on the client's word
    // alone; the contact must carry alice's endpoint.
    const std::string bindings = registrar.control("ul.dump");
    EXPECT_NE(bindings.find("AoR: alice"), std::string::npos) << bindings;
    EXPECT_NE(bindings.find("@" + alice.endpoint()), std::string::npos) << bindings;
    const auto registered = alice.wait_for_sip(sip_response(200, "REGISTER", false), kWait);
    ASSERT_TRUE(registered) << alice.output();
    EXPECT_EQ(registered->source, options.registrar);

    options.password = "not-the-password";
    // The constructor would otherwise wait for a registration that cannot succeed.
    options.wait_registered = false;
    Baresip intruder(root_, options);
    const auto failed = intruder.wait_for_event("REGISTER_FAIL", kWait);
    ASSERT_TRUE(failed) << intruder.output();
    // A 401 is also the normal first challenge of digest authentication, so it is looked for in
    // the failure event and not in the SIP trace.
    EXPECT_NE(failed->param.find("401"), std::string::npos) << failed->json;
}

}  // namespace
}  // namespace support
