// Incoming calls end to end, with no user at the phone: sipp calls the phone's account through
// kamailio; the phone (sipua and guiapp's call logic) answers by itself where the caller or the
// settings ask for it, refuses by its settings, or rings until the caller gives up. The wire
// (sipp's trace), the voice engine's requests and the stand-ins' journal show what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "CallScenario.h"
#include "knobstore.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using call_peer::TracedMessage;
using call_peer::audio_port;
using std::chrono::milliseconds;

bool peers_available() {
    return support::in_test_namespace() && support::sipp_available() && support::KamailioRegistrar::available();
}

#define REQUIRE_PEERS() SUPPORT_REQUIRE(peers_available(), "needs netns-run, sipp and kamailio")

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What the wire shows of one answered call: the INVITE sent, the 200 received.
struct AnsweredCall {
    TracedMessage invite;
    TracedMessage ok;
    double delay_ms() const { return (ok.at - invite.at) * 1000; }
};
std::optional<AnsweredCall> answered(const support::SippResult& result) {
    const auto invites = call_peer::traced(result.messages, "INVITE ", false);
    const auto oks = call_peer::traced(result.messages, "SIP/2.0 200 ");
    if (invites.empty() || oks.empty()) return std::nullopt;
    return AnsweredCall{invites.front(), oks.front()};
}

// ---- Auto answer as the caller asks ----

// Each caller's request answers the call by itself, not before its delay, with or without the
// answer tone; the media starts with the call's negotiated record after the ACK and stops with
// the caller's BYE, and the call goes to the history as received.
TEST(IncomingCallPeer, TheCallersAutoAnswerRequestsAnswerAfterTheirDelays) {
    REQUIRE_PEERS();
    struct Case {
        const char* what;
        const char* header;
        double at_least_ms;
        bool tone;
    };
    const Case cases[] = {
        {"intercom, answer-after=0", "Call-Info: <sip:127.0.0.2>;answer-after=0", 300, true},
        {"answer-after=5", "Call-Info: <sip:127.0.0.2>;answer-after=5", 5000, true},
        {"P-Auto-answer silent", "P-Auto-answer: silent", 100, false},
    };
    CallPhone phone(call_peer::settings({{"IntercomAllowance", "1"}, {"SaveCallLogSwitch", "1"}}));
    size_t history = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t starts_before = phone.voice_requests(call_peer::kVoiceTalk, 1).size();
        const size_t stops_before = phone.voice_requests(call_peer::kVoiceTalk, 0).size();
        const size_t tones_before = phone.voice_requests(call_peer::kVoiceTone).size();
        auto call = phone.call_in("uac_call_auto_answered.xml", {call_peer::header(c.header)});
        const support::SippResult result = call.get();
        ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
        const auto wire = answered(result);
        ASSERT_TRUE(wire) << result.messages;
        EXPECT_GE(wire->delay_ms(), c.at_least_ms);
        EXPECT_NE(wire->ok.header("Content-Type").find("application/sdp"), std::string::npos);

        // The media of this call: started once with its record, stopped once by the BYE.
        ASSERT_TRUE(support::wait_until(
            [&] { return phone.voice_requests(call_peer::kVoiceTalk, 0).size() > stops_before; }, milliseconds(5000)))
            << phone.diagnostics();
        const auto starts = phone.voice_requests(call_peer::kVoiceTalk, 1);
        ASSERT_EQ(starts.size(), starts_before + 1);
        const auto& start = starts.back();
        ASSERT_EQ(start.extra.size(), support::kVoiceParamSize);
        const support::VoiceParamFields media = support::decode_voice_param(start.extra.data(), start.extra.size());
        EXPECT_EQ(media.audio_remote_ip, call_peer::kCallerAddress);
        EXPECT_EQ(media.audio_remote_port, audio_port(wire->invite));
        EXPECT_EQ(media.audio_local_port, audio_port(wire->ok));
        EXPECT_EQ(media.audio_enc_payload, 0);
        const auto stops = phone.voice_requests(call_peer::kVoiceTalk, 0);
        EXPECT_EQ(stops.back().wparam, start.wparam) << "the same call's media stops";

        // The answer tone, requested or not.
        bool answer_tone = false;
        const auto tones = phone.voice_requests(call_peer::kVoiceTone);
        for (size_t i = tones_before; i < tones.size(); ++i)
            answer_tone |= tones[i].wparam == call_peer::kEngineAutoAnswer && tones[i].lparam != 0;
        EXPECT_EQ(answer_tone, c.tone);

        ASSERT_TRUE(support::wait_until(
            [&] { return phone.journal("calllog", "CallLog_AddLog").size() > history; }, milliseconds(5000)));
        const auto entries = phone.journal("calllog", "CallLog_AddLog");
        EXPECT_EQ(entries.size(), history + 1);
        EXPECT_EQ(entries.back().field("type"), "2");
        EXPECT_EQ(entries.back().field("remote_number"), "2001");
        EXPECT_EQ(entries.back().field("remote_name"), "Carol");
        history = entries.size();
    }
}

// The far end's BYE of an answered call shows the finished screen with the busy tone while
// "BusytoneDelay" keeps it, and the history has the call.
TEST(IncomingCallPeer, TheFarEndsByeShowsTheFinishedScreenWithTheBusyTone) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"IntercomAllowance", "1"}, {"BusytoneDelay", "1"}, {"SaveCallLogSwitch", "1"}}));
    auto call = phone.call_in("uac_call_auto_answered.xml",
                              {call_peer::header("Call-Info: <sip:127.0.0.2>;answer-after=0")});
    const support::SippResult result = call.get();
    ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    ASSERT_TRUE(support::wait_until(
        [&] { return !phone.voice_requests(call_peer::kVoiceTone).empty() &&
                     phone.voice_requests(call_peer::kVoiceTone).back().wparam == call_peer::kEngineBusy; },
        milliseconds(5000)))
        << phone.diagnostics();
    // The busy tone comes after the media stopped.
    const auto requests = phone.voice().messages();
    size_t stop = requests.size(), busy = requests.size();
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].id == call_peer::kVoiceTalk && requests[i].lparam == 0 && !call_peer::is_engine_reset(requests[i]) &&
            stop == requests.size())
            stop = i;
        if (requests[i].id == call_peer::kVoiceTone && requests[i].wparam == call_peer::kEngineBusy && busy == requests.size())
            busy = i;
    }
    EXPECT_LT(stop, busy);
    EXPECT_TRUE(phone.showed("CDlgFinishedUI", milliseconds(5000)));
    // The screen leaves after its delay: the tone stops.
    EXPECT_TRUE(support::wait_until(
        [&] { const auto tones = phone.voice_requests(call_peer::kVoiceTone);
              return tones.back().wparam == 0 && tones.back().lparam == 0; },
        milliseconds(5000)));
    const auto entries = phone.journal("calllog", "CallLog_AddLog");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].field("type"), "2");
}

// ---- Refusals by the settings ----

// An intercom call where intercom calls are not allowed gets one final response, the refusal
// code, and sipua is asked for no refusal on top; it rings nowhere.
TEST(IncomingCallPeer, AnIntercomCallThatIsNotAllowedIsRefusedOnce) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"IntercomAllowance", "0"}, {"NormalRefuseCode", "486"}}));
    auto call = phone.call_in("uac_call_refused_once.xml",
                              {call_peer::header("Call-Info: <sip:127.0.0.2>;answer-after=0")});
    const support::SippResult result = call.get();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    int finals = 0;
    for (const TracedMessage& message : call_peer::read_trace(result.messages))
        if (message.received && message.first_line.rfind("SIP/2.0 ", 0) == 0 && message.first_line[8] >= '2')
            ++finals;
    EXPECT_EQ(finals, 1) << result.messages;
    ASSERT_NE(phone.sipua_output().find("App event:[0x"), std::string::npos) << "sipua logs the requests it gets";
    EXPECT_EQ(count(phone.sipua_output(), "App event:[0x00040008]"), 0) << phone.sipua_output();
    EXPECT_TRUE(phone.voice_requests(call_peer::kVoiceRing).empty());
    EXPECT_TRUE(phone.voice_requests(call_peer::kVoiceTalk).empty());
}

// A caller whose number the local phone book keeps in its blacklist is refused with the refusal
// code: the book is read from its file when guiapp starts, and nothing rings.
TEST(IncomingCallPeer, ABlacklistedCallerIsRefused) {
    REQUIRE_PEERS();
    CallPhone::Options options = call_peer::settings({{"NormalRefuseCode", "486"}});
    options.files.push_back({"/config/data/contact_list.xml",
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_contact>\n"
                             "<contact display_name=\"Pest\" mobile_number=\"" +
                                 std::string(call_peer::kCallerNumber) +
                                 "\" group_id_name=\"1\"/>\n</root_contact>\n"});
    CallPhone phone(options);
    auto call = phone.call_in("uac_call_refused_once.xml", {call_peer::header("Subject: blacklisted")});
    const support::SippResult result = call.get();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    EXPECT_TRUE(phone.voice_requests(call_peer::kVoiceRing).empty());
    EXPECT_TRUE(phone.voice_requests(call_peer::kVoiceTalk).empty());
}

// A forward-always rule answers the call with one 302 whose Contact is the target, and nothing
// after it: the call never rings, sipua is asked for no refusal, and the history has the call as
// forwarded to the target.
TEST(IncomingCallPeer, AForwardedCallGetsOne302WithTheTarget) {
    REQUIRE_PEERS();
    CallPhone::Options options = call_peer::settings({{"SaveCallLogSwitch", "1"}});
    options.files = {{"/config/user/fwdx_forward.ini", "[Always]\nTarget=1299\n"}};
    CallPhone phone(options);
    auto call = phone.call_in("uac_call_forwarded.xml", {call_peer::header("Subject: forwarded")});
    const support::SippResult result = call.get();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    std::vector<TracedMessage> finals;
    for (TracedMessage& message : call_peer::read_trace(result.messages))
        if (message.received && message.first_line.rfind("SIP/2.0 ", 0) == 0 && message.first_line[8] >= '2')
            finals.push_back(std::move(message));
    ASSERT_EQ(finals.size(), 1u) << result.messages;
    EXPECT_TRUE(finals[0].is_response(302)) << finals[0].first_line;
    EXPECT_NE(finals[0].header("Contact").find("sip:1299@"), std::string::npos) << finals[0].text;
    EXPECT_EQ(count(phone.sipua_output(), "App event:[0x00040009]"), 1) << phone.sipua_output();
    EXPECT_EQ(count(phone.sipua_output(), "App event:[0x00040008]"), 0);
    EXPECT_TRUE(phone.voice_requests(call_peer::kVoiceRing).empty());
    ASSERT_TRUE(support::wait_until([&] { return !phone.journal("calllog", "CallLog_AddLog").empty(); },
                                    milliseconds(5000)));
    const auto entries = phone.journal("calllog", "CallLog_AddLog");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].field("type"), "4");
    EXPECT_EQ(entries[0].field("forward_number"), "1299");
    EXPECT_EQ(entries[0].field("remote_number"), "2001");
}

// With "AutoRefuseTime" 0 an unanswered call rings until the caller cancels it: the caller sees
// no final response but the 487 of its CANCEL, and the ring stops.
TEST(IncomingCallPeer, WithoutAnAutoRefuseTimeTheCallRingsUntilTheCallerCancels) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"AutoRefuseTime", "0"}}));
    auto call = phone.call_in("uac_call_cancelled.xml", {call_peer::header("Subject: ringing")});
    const support::SippResult result = call.get();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    EXPECT_EQ(call_peer::traced(result.messages, "SIP/2.0 487 ").size(), 1u);
    EXPECT_TRUE(call_peer::traced(result.messages, "SIP/2.0 486 ").empty());
    const auto rings = phone.voice_requests(call_peer::kVoiceRing, 1);
    ASSERT_EQ(rings.size(), 1u) << phone.diagnostics();
    EXPECT_TRUE(support::wait_until([&] { return !phone.voice_requests(call_peer::kVoiceRing, 0).empty(); },
                                    milliseconds(5000)));
    EXPECT_TRUE(phone.voice_requests(call_peer::kVoiceTalk).empty());
}

// ---- The ring from the caller's Alert-Info ----

// A caller's Alert-Info names a ring file on lighttpd. Where the account rings such URLs the
// phone downloads the file and rings it, and no other ring starts before the download reports;
// elsewhere it rings its own ring and leaves the URL alone.
TEST(IncomingCallPeer, AnAlertInfoRingURLRingsTheDownloadedFileWhereTheAccountAsks) {
    REQUIRE_PEERS();
    SUPPORT_REQUIRE(support::Lighttpd::available(), "needs lighttpd");
    const std::string setting = configParser_GetAccountConfigName("AccountDisableAlertInfoURL", 0);
    // Set before the SIP program starts, as a configured phone has it.
    CallPhone phone(call_peer::settings({{setting, "1"}}));
    support::Lighttpd server(phone.root(), support::Lighttpd::Options());
    const std::string wave = "RIFF\x24\0\0\0WAVEfmt ring of the caller";
    support::write_file(server.document_root() + "/r.wav", wave);
    const std::string alert_info = "Alert-Info: <" + server.url("/r.wav") + ">";
    struct Case {
        const char* ring_url;  // the account's setting
        bool downloaded;
    };
    for (const Case c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(std::string("AccountDisableAlertInfoURL ") + c.ring_url);
        configParser_SetConfigString(setting, c.ring_url);
        const size_t before = phone.voice_requests(call_peer::kVoiceRing, 1).size();
        auto call = phone.call_in("uac_call_cancelled.xml", {call_peer::header(alert_info)});
        const support::SippResult result = call.get();
        ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
        const auto rings = phone.voice_requests(call_peer::kVoiceRing, 1);
        ASSERT_EQ(rings.size(), before + 1) << phone.diagnostics();
        const std::string path = rings.back().extra.c_str();
        if (c.downloaded) {
            ASSERT_EQ(path.rfind("/tmp/fetchkit-ring/", 0), 0u) << path;
            EXPECT_EQ(phone.root().read(path), wave);
        } else {
            EXPECT_EQ(path.find("fetchkit-ring"), std::string::npos) << path;
        }
    }
}

// ---- Transferred by the far end ----

// The caller transfers the phone to a number that the proxy gives to another far end: the phone
// calls the Refer-To target, holds the old call only once the target answered, reports the
// target's 200 to the transferor, and after the transferor's BYE the new call is the only one
// with media.
TEST(IncomingCallPeer, TheFarEndsTransferCallsTheTargetAndThenHoldsTheOldCall) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"IntercomAllowance", "1"}}));
    auto target = phone.far_end("uas_call_answered.xml", call_peer::kFarEndAddress);
    auto call = phone.call_in("uac_transferor_routed.xml",
                              {call_peer::header("Call-Info: <sip:127.0.0.2>;answer-after=0"),
                               {"target", std::string("1299@") + call_peer::kProxyAddress}},
                              std::chrono::seconds(30));
    const support::SippResult result = call.get();
    ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();

    const std::string target_trace = target->messages();
    const auto target_invites = call_peer::traced(target_trace, "INVITE sip:1299@");
    ASSERT_EQ(target_invites.size(), 1u) << target_trace << phone.diagnostics();
    const auto target_answers = call_peer::traced(target_trace, "SIP/2.0 200 ", false);
    ASSERT_FALSE(target_answers.empty());

    // The old call's hold comes after the target's answer.
    std::vector<TracedMessage> holds;
    for (const TracedMessage& invite : call_peer::traced(result.messages, "INVITE ")) {
        const std::string body = invite.body();
        if (body.find("a=sendonly") != std::string::npos || body.find("a=inactive") != std::string::npos)
            holds.push_back(invite);
    }
    ASSERT_EQ(holds.size(), 1u) << result.messages;
    EXPECT_GE(holds[0].at, target_answers.front().at);
    bool reported = false;
    for (const TracedMessage& notify : call_peer::traced(result.messages, "NOTIFY "))
        reported |= notify.body().find("SIP/2.0 200") != std::string::npos;
    EXPECT_TRUE(reported) << result.messages;

    // Media: the old call's stopped, the new call's running with the target's address.
    const auto starts = phone.voice_requests(call_peer::kVoiceTalk, 1);
    ASSERT_GE(starts.size(), 2u) << phone.diagnostics();
    const WPARAM old_call = starts.front().wparam;
    const WPARAM new_call = starts.back().wparam;
    EXPECT_NE(old_call, new_call);
    const auto media = support::decode_voice_param(starts.back().extra.data(), starts.back().extra.size());
    EXPECT_EQ(media.audio_remote_ip, call_peer::kFarEndAddress);
    EXPECT_EQ(media.audio_remote_port, audio_port(target_answers.front()));
    EXPECT_TRUE(support::wait_until(
        [&] {
            for (const auto& stop : phone.voice_requests(call_peer::kVoiceTalk, 0))
                if (stop.wparam == old_call) return true;
            return false;
        },
        milliseconds(5000)));
    for (const auto& stop : phone.voice_requests(call_peer::kVoiceTalk, 0)) EXPECT_NE(stop.wparam, new_call);
}

}  // namespace
