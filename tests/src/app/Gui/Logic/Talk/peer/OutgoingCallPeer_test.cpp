// Outgoing calls end to end: the test dials through guiapp's control socket, sipua sends the
// INVITE to kamailio, which gives numbers from 12 to a sipp far end on 127.0.0.4; the wire, the
// voice engine's requests and the stand-ins' journal show the dial rules, the progress tones, the
// media and the automatic redial.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "CallScenario.h"
#include "knobstore.h"
#include "support/env.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using call_peer::TracedMessage;
using std::chrono::milliseconds;

constexpr int kActionRedial = 3;       // the prompt accepted; while counting down: redial now
constexpr int kActionRedialAlso = 36;  // the screen's countdown ended

bool peers_available() {
    return support::in_test_namespace() && support::sipp_available() && support::KamailioRegistrar::available();
}

#define REQUIRE_PEERS() SUPPORT_REQUIRE(peers_available(), "needs netns-run, sipp and kamailio")

size_t invites(const support::SippServer& far_end) { return call_peer::traced(far_end.messages(), "INVITE ").size(); }

// Waits for the far end's n-th INVITE.
bool invited(const support::SippServer& far_end, size_t n) {
    return support::wait_until([&] { return invites(far_end) >= n; }, milliseconds(10000));
}

// Hangs the focused call up and waits for the far end's 200 to the BYE.
void hang_up(CallPhone& phone, support::SippServer& far_end) {
    EXPECT_EQ(phone.control("hangup"), "ok\n");
    EXPECT_TRUE(far_end.wait(milliseconds(10000))) << far_end.messages() << phone.diagnostics();
    // The media stop comes through the voice queue after the far end has gone: wait for it, so
    // that the next case's requests begin with its own call.
    EXPECT_TRUE(support::wait_until(
        [&] {
            const auto requests = phone.voice().messages();
            for (auto it = requests.rbegin(); it != requests.rend(); ++it)
                if (it->id == call_peer::kVoiceTalk) return it->lparam == 0;
            return true;
        },
        milliseconds(5000)))
        << "the media stops with the call";
}

// A tone request to play the tone after the n-th voice request.
bool tone_after(const CallPhone& phone, size_t from, int tone) {
    const auto requests = phone.voice().messages();
    for (size_t i = from; i < requests.size(); ++i)
        if (requests[i].id == call_peer::kVoiceTone && requests[i].wparam == tone && requests[i].lparam != 0) return true;
    return false;
}

// The fields in which the media starts of the list differ, for failure messages.
std::string media_differences(const std::vector<support::QueueMessage>& talk) {
    std::vector<const support::QueueMessage*> starts;
    for (const auto& request : talk)
        if (request.lparam == 1 && request.extra.size() == support::kVoiceParamSize) starts.push_back(&request);
    std::string text;
    for (size_t i = 1; i < starts.size(); ++i)
        for (const support::RecordField& field : support::voice_param_table())
            if (starts[0]->extra.compare(field.offset, field.width, starts[i]->extra, field.offset, field.width) != 0)
                text += std::string(field.name) + " differs in start " + std::to_string(i + 1) + "\n";
    return text;
}

// ---- The dial rules ----

// A replace rule and the area code rewrite the request-URI's user part; a blocked number sends no
// INVITE and ends on the finished screen.
TEST(OutgoingCallPeer, DialRulesRewriteTheNumberAndABlockedNumberIsNotCalled) {
    REQUIRE_PEERS();
    CallPhone::Options options = call_peer::settings(
        {{"AreaCode", "12"}, {"AreaCodeMinLen", "4"}, {"AreaCodeMaxLen", "4"}});
    options.files = {{"/config/data/DialPlan.xml", R"(<dialrule><Data Prefix="777" Replace="1277"/></dialrule>)"},
                     {"/config/data/DialBlock.xml", R"(<dialblock><data rule="666"/></dialblock>)"}};
    CallPhone phone(options);
    const struct {
        const char* dialled;
        const char* user;
    } cases[] = {{"777", "1277"}, {"3456", "123456"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialled);
        auto far_end = phone.far_end("uas_call_answered.xml", call_peer::kFarEndAddress);
        EXPECT_EQ(phone.control(std::string("dial ") + c.dialled), "ok\n");
        ASSERT_TRUE(invited(*far_end, 1)) << phone.diagnostics();
        const auto invite = call_peer::traced(far_end->messages(), "INVITE ");
        EXPECT_EQ(invite.front().first_line.rfind(std::string("INVITE sip:") + c.user + "@", 0), 0u)
            << invite.front().first_line;
        ASSERT_TRUE(support::wait_until([&] { return !call_peer::traced(far_end->messages(), "ACK ").empty(); },
                                        milliseconds(10000)));
        hang_up(phone, *far_end);
    }
    auto far_end = phone.far_end("uas_call_answered.xml", call_peer::kFarEndAddress);
    auto other = phone.far_end("uas_call_answered.xml", call_peer::kOtherAddress);
    EXPECT_EQ(phone.control("dial 666"), "ok\n");
    EXPECT_TRUE(support::wait_until(
        [&] { return phone.guiapp_output().find("CallOut Forbidden Number") != std::string::npos; },
        milliseconds(5000)))
        << phone.guiapp_output();
    EXPECT_TRUE(phone.showed("CDlgFinishedUI", milliseconds(5000)));
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(invites(*far_end) + invites(*other), 0u);
    EXPECT_EQ(phone.proxy().log().find("routed: INVITE source=127.0.1.1:5062 ruri=sip:666"), std::string::npos);
}

// ---- Directed pickup ----

// A pick-up key without a value opens a dialling screen on the key; the number typed there goes
// out behind the account's directed-pickup code.
TEST(OutgoingCallPeer, APickUpKeyDialsTheTypedNumberBehindThePickupCode) {
    REQUIRE_PEERS();
    CallPhone::Options options =
        call_peer::settings({{configParser_GetAccountConfigName("AccountDPickupCode", 0), "*97"}});
    options.files = {{"/config/data/linekey.xml",
                      "<dsskey><item type=\"0\"/><item type=\"0\"/><item type=\"0\"/><item type=\"25\"/>"
                      "<item type=\"0\"/><item type=\"9\"><itemdata line=\"0\"/></item></dsskey>\n"}};
    CallPhone phone(options);
    auto far_end = phone.far_end("uas_call_busy.xml", call_peer::kOtherAddress);
    // No key at the index; a record key without a call does nothing.
    EXPECT_EQ(phone.control("dsskey 6\ndsskey 3\n"), "error no key\nerror not taken\n");
    EXPECT_EQ(phone.control("dsskey 5"), "ok\n");
    ASSERT_TRUE(phone.shows("CDlgDialingUI", milliseconds(5000))) << phone.diagnostics();
    EXPECT_EQ(phone.control("key 51\nkey 52\nkey 53\nkey 35\n"), "ok\nok\nok\nok\n");  // 3 4 5, then # sends
    ASSERT_TRUE(invited(*far_end, 1)) << phone.diagnostics();
    const auto invite = call_peer::traced(far_end->messages(), "INVITE ");
    EXPECT_EQ(invite.front().first_line.rfind("INVITE sip:*97345@", 0), 0u) << invite.front().first_line;
    EXPECT_TRUE(far_end->wait(milliseconds(10000))) << far_end->messages();
    EXPECT_EQ(invites(*far_end), 1u);
}

// ---- Progress ----

// The far end's provisional response chooses the tone: 180 the ringback tone, 182 the queued
// ringback tone; the answer starts the media.
TEST(OutgoingCallPeer, TheProvisionalResponseChoosesTheRingbackTone) {
    REQUIRE_PEERS();
    const struct {
        const char* scenario;
        int tone;
    } cases[] = {{"uas_call_ringing.xml", 1}, {"uas_call_queued_answered.xml", 14}};
    CallPhone phone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const size_t from = phone.voice().messages().size();
        auto far_end = phone.far_end(c.scenario, call_peer::kFarEndAddress);
        EXPECT_EQ(phone.control("dial 1201"), "ok\n");
        ASSERT_TRUE(support::wait_until([&] { return !call_peer::traced(far_end->messages(), "ACK ").empty(); },
                                        milliseconds(10000)))
            << far_end->messages() << phone.diagnostics();
        EXPECT_TRUE(tone_after(phone, from, c.tone));
        // The answer's media, with the far end's address: the preview started at the call's start
        // takes it over.
        std::this_thread::sleep_for(milliseconds(200));
        const auto updates = phone.voice_requests(call_peer::kVoiceNetwork);
        ASSERT_FALSE(updates.empty()) << phone.diagnostics();
        const auto media = support::decode_voice_param(updates.back().extra.data(), updates.back().extra.size());
        EXPECT_EQ(media.audio_remote_ip, call_peer::kFarEndAddress);
        hang_up(phone, *far_end);
    }
}

// Early media of a 183 keeps running into the call when the 200 brings the same SDP, and starts
// anew when it brings another.
TEST(OutgoingCallPeer, EarlyMediaRestartsOnlyForAnotherAnswer) {
    REQUIRE_PEERS();
    const struct {
        const char* what;
        const char* answer_port;
        size_t starts;
    } cases[] = {{"the same SDP", "40000", 1}, {"another SDP", "40002", 2}};
    CallPhone phone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = phone.voice().messages().size();
        auto far_end = phone.far_end("uas_call_early_media.xml", call_peer::kFarEndAddress,
                                     {{"early_port", "40000"}, {"answer_port", c.answer_port}});
        EXPECT_EQ(phone.control("dial 1202"), "ok\n");
        ASSERT_TRUE(support::wait_until([&] { return !call_peer::traced(far_end->messages(), "ACK ").empty(); },
                                        milliseconds(10000)))
            << far_end->messages() << phone.diagnostics();
        std::vector<support::QueueMessage> talk;
        size_t started = 0;
        const auto collect = [&] {
            talk.clear();
            started = 0;
            const auto requests = phone.voice().messages();
            for (size_t i = from; i < requests.size(); ++i)
                if (requests[i].id == call_peer::kVoiceTalk) talk.push_back(requests[i]);
            for (const auto& request : talk) started += request.lparam == 1;
            return started >= c.starts;
        };
        // The media requests of the answer, and time for any that should not come.
        support::wait_until(collect, milliseconds(5000));
        std::this_thread::sleep_for(milliseconds(300));
        collect();
        EXPECT_EQ(started, c.starts) << media_differences(talk);
        if (c.starts == 2) {
            ASSERT_EQ(talk.size(), 3u);
            EXPECT_EQ(talk[1].lparam, 0) << "the early media stops before the new start";
            const auto media = support::decode_voice_param(talk[2].extra.data(), talk[2].extra.size());
            EXPECT_EQ(media.audio_remote_port, std::stoi(c.answer_port));
        }
        hang_up(phone, *far_end);
    }
}

// ---- Automatic redial ----

// A busy far end with automatic redial twice: each prompt accepted and counted down (the screen's
// part) sends one more INVITE, two in all, then the phone stops.
TEST(OutgoingCallPeer, AutoRedialSendsExactlyTheConfiguredInvites) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"AutoRedialSwitch", "1"}, {"AutoRedialTimes", "2"}}));
    auto far_end = phone.far_end("uas_call_busy.xml", call_peer::kFarEndAddress, {}, 3);
    EXPECT_EQ(phone.control("dial 1203"), "ok\n");
    for (size_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(invited(*far_end, n)) << phone.diagnostics();
        ASSERT_TRUE(support::wait_until([&] { return call_peer::traced(far_end->messages(), "ACK ").size() >= n; },
                                        milliseconds(10000)));
        std::this_thread::sleep_for(milliseconds(300));  // the prompt
        EXPECT_EQ(phone.control("action " + std::to_string(kActionRedial)), "ok\n");
        EXPECT_EQ(invites(*far_end), n) << "counting down";
        EXPECT_EQ(phone.control("action " + std::to_string(kActionRedialAlso)), "ok\n");
    }
    ASSERT_TRUE(invited(*far_end, 3)) << phone.diagnostics();
    EXPECT_TRUE(far_end->wait(milliseconds(10000)));
    phone.control("action " + std::to_string(kActionRedial) + "\naction " + std::to_string(kActionRedialAlso));
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(invites(*far_end), 3u) << far_end->messages();
}

}  // namespace
