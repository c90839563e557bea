// Incoming calls end to end with the user at the phone: the test plays the user through guiapp's
// control socket (answer, screen actions) while sipp calls through kamailio; the wire, the voice
// engine's requests and the stand-ins' journal show the result.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "CallScenario.h"
#include "support/env.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using call_peer::TracedMessage;
using std::chrono::milliseconds;

// The talk screens' actions.
constexpr int kActionRefuse = 9;
constexpr int kActionHold = 12;
constexpr int kActionResume = 13;
constexpr int kActionFlash = 45;
constexpr int kActionDoorCamera = 27;  // wParam the control, 4 OK

bool peers_available() {
    return support::in_test_namespace() && support::sipp_available() && support::KamailioRegistrar::available();
}

#define REQUIRE_PEERS() SUPPORT_REQUIRE(peers_available(), "needs netns-run, sipp and kamailio")

const auto kPlain = call_peer::header("Subject: plain");

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string action(int type) { return "action " + std::to_string(type) + "\n"; }

// The user answers a ringing call: 200 with SDP; the media starts with the call's record; the far
// end's BYE stops it and shows the finished screen with the busy tone; the history has the call.
TEST(UserCallPeer, TheUserAnswersAndTheFarEndHangsUp) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"BusytoneDelay", "1"}, {"SaveCallLogSwitch", "1"}}));
    auto call = phone.call_in("uac_call_auto_answered.xml", {kPlain});
    ASSERT_TRUE(phone.rings(0, milliseconds(10000))) << phone.diagnostics();
    EXPECT_TRUE(phone.voice_requests(call_peer::kVoiceTalk).empty()) << "no media before the answer";
    EXPECT_EQ(phone.control("answer"), "ok\n");
    const support::SippResult result = call.get();
    ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    const auto oks = call_peer::traced(result.messages, "SIP/2.0 200 ");
    ASSERT_FALSE(oks.empty());
    EXPECT_NE(oks.front().body().find("m=audio "), std::string::npos);
    const auto media = phone.media_start(milliseconds(5000));
    ASSERT_TRUE(media);
    EXPECT_EQ(media->audio_remote_ip, call_peer::kCallerAddress);
    EXPECT_TRUE(support::wait_until(
        [&] { return !phone.voice_requests(call_peer::kVoiceTalk, 0).empty() &&
                     !phone.voice_requests(call_peer::kVoiceTone).empty() &&
                     phone.voice_requests(call_peer::kVoiceTone).back().wparam == 3; },
        milliseconds(5000)))
        << phone.diagnostics();
    EXPECT_TRUE(phone.showed("CDlgFinishedUI", milliseconds(5000)));
    ASSERT_TRUE(support::wait_until([&] { return !phone.journal("calllog", "CallLog_AddLog").empty(); },
                                    milliseconds(5000)));
    EXPECT_EQ(phone.journal("calllog", "CallLog_AddLog").front().field("type"), "2");
}

// The user's refusal gives the caller one final response with the refusal code, and sipua gets
// one refusal request.
TEST(UserCallPeer, TheUsersRefusalIsOneFinalResponse) {
    REQUIRE_PEERS();
    CallPhone phone(call_peer::settings({{"NormalRefuseCode", "486"}}));
    auto call = phone.call_in("uac_call_refused_once.xml", {kPlain});
    ASSERT_TRUE(phone.rings(0, milliseconds(10000))) << phone.diagnostics();
    EXPECT_EQ(phone.control(action(kActionRefuse)), "ok\n");
    const support::SippResult result = call.get();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    int finals = 0;
    for (const TracedMessage& message : call_peer::read_trace(result.messages))
        if (message.received && message.first_line.rfind("SIP/2.0 ", 0) == 0 && message.first_line[8] >= '2') ++finals;
    EXPECT_EQ(finals, 1) << result.messages;
    EXPECT_EQ(count(phone.sipua_output(), "App event:[0x00040008]"), 1) << phone.sipua_output();
}

// Hold sends a re-INVITE that stops the media flowing from the phone; two resumes in one control
// write, handled back to back, send one re-INVITE that brings it back.
TEST(UserCallPeer, HoldThenTwoResumesInOneWriteSendOneResume) {
    REQUIRE_PEERS();
    CallPhone phone;
    auto call = phone.call_in("uac_call_answered_loop.xml", {kPlain});
    ASSERT_TRUE(phone.rings(0, milliseconds(10000))) << phone.diagnostics();
    EXPECT_EQ(phone.control("answer"), "ok\n");
    ASSERT_TRUE(phone.media_start(milliseconds(5000))) << phone.diagnostics();
    EXPECT_EQ(phone.control(action(kActionHold)), "ok\n");
    ASSERT_TRUE(phone.voice().wait_for(call_peer::kVoiceHold, milliseconds(5000))) << phone.diagnostics();
    EXPECT_EQ(phone.control(action(kActionResume) + action(kActionResume)), "ok\nok\n");
    const support::SippResult result = call.get();
    ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    int holds = 0, resumes = 0;
    for (const TracedMessage& invite : call_peer::traced(result.messages, "INVITE ")) {
        const std::string body = invite.body();
        if (body.find("a=sendonly") != std::string::npos || body.find("a=inactive") != std::string::npos)
            ++holds;
        else
            ++resumes;
    }
    EXPECT_EQ(holds, 1) << result.messages;
    EXPECT_EQ(resumes, 1) << result.messages;
}

// In a call, the flash action sends one INFO with the flash-hook event, and a digit on an account
// that sends its digits as INFO (DTMF type 2, INFO type 1) one INFO with the digit.
TEST(UserCallPeer, FlashAndADigitInACallEachSendOneInfo) {
    REQUIRE_PEERS();
    CallPhone::Options options;
    options.sections = "[DTMF]\nDTMFInbandTransfer=2\nInfoType=1\n";
    CallPhone phone(options);
    auto call = phone.call_in("uac_call_answered_loop.xml", {kPlain});
    ASSERT_TRUE(phone.rings(0, milliseconds(10000))) << phone.diagnostics();
    EXPECT_EQ(phone.control("answer"), "ok\n");
    ASSERT_TRUE(phone.media_start(milliseconds(5000))) << phone.diagnostics();
    EXPECT_EQ(phone.control(action(kActionFlash)), "ok\n");
    EXPECT_EQ(phone.control("key 53"), "ok\n");  // '5'
    const support::SippResult result = call.get();
    ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
    const auto infos = call_peer::traced(result.messages, "INFO ");
    ASSERT_EQ(infos.size(), 2u) << result.messages;
    int flashes = 0, digits = 0;
    for (const TracedMessage& info : infos) {
        if (info.header("Content-Type") == "application/broadsoft") {
            ++flashes;
            EXPECT_NE(info.body().find("event flashhook"), std::string::npos) << info.text;
        } else if (info.header("Content-Type") == "application/dtmf-relay") {
            ++digits;
            EXPECT_NE(info.body().find("Signal=5"), std::string::npos) << info.text;
        }
    }
    EXPECT_EQ(flashes, 1) << result.messages;
    EXPECT_EQ(digits, 1) << result.messages;
    EXPECT_TRUE(phone.voice_requests(call_peer::kVoiceDTMF).empty()) << "the digit is not sent in the media";
}

// In a call, two presses of a record key send an INFO with "Record: on", then one with "off"; the
// door-station control sends an INFO with the key event "Signal=OK" to a caller that is a door
// station of the door-phone list, and nothing to any other caller.
TEST(UserCallPeer, TheRecordKeyAndTheDoorStationControlSendTheirInfos) {
    REQUIRE_PEERS();
    CallPhone::Options options;
    options.files = {{"/config/data/linekey.xml",
                      "<dsskey><item type=\"0\"/><item type=\"0\"/><item type=\"0\"/>"
                      "<item type=\"25\"><itemdata label=\"Record\"/></item></dsskey>\n"},
                     {"/config/data/doorphonedata.xml",
                      "<DoorPhone><item display_name=\"Gate\" phone_number=\"2001\" unlock_pin=\"*1\"/></DoorPhone>\n"}};
    CallPhone phone(options);
    struct Case {
        const char* caller;
        bool door_station;
    };
    for (const Case c : {Case{"2001", true}, Case{"2002", false}}) {
        SCOPED_TRACE(c.caller);
        const size_t rings = phone.voice_requests(call_peer::kVoiceRing, 1).size();
        auto call = phone.call_in("uac_call_answered_loop.xml", {kPlain, {"caller", c.caller}});
        ASSERT_TRUE(phone.rings(rings, milliseconds(10000))) << phone.diagnostics();
        EXPECT_EQ(phone.control("answer"), "ok\n");
        ASSERT_TRUE(phone.shows("CDlgTalkingUI", milliseconds(5000))) << phone.diagnostics();
        EXPECT_EQ(phone.control("dsskey 3\ndsskey 3\naction " + std::to_string(kActionDoorCamera) + " 4\n"),
                  "ok\nok\nok\n");
        const support::SippResult result = call.get();
        ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
        std::vector<std::string> records;
        int key_events = 0;
        for (const TracedMessage& info : call_peer::in_cseq_order(call_peer::traced(result.messages, "INFO "))) {
            if (!info.header("Record").empty()) records.push_back(info.header("Record"));
            if (info.header("Content-Type") == "application/gs-key-event") {
                ++key_events;
                EXPECT_EQ(info.body(), "Signal=OK") << info.text;
            }
        }
        EXPECT_EQ(records, (std::vector<std::string>{"on", "off"})) << result.messages;
        EXPECT_EQ(key_events, c.door_station ? 1 : 0) << result.messages;
    }
}

// Where intercom calls are refused, the caller's auto-answer requests leave the call ringing until
// the user answers it.
TEST(UserCallPeer, WithoutIntercomTheCallersAutoAnswerWaitsForTheUser) {
    REQUIRE_PEERS();
    struct Case {
        const char* header;
        int wait_ms;  // beyond the request's delay
    };
    const Case cases[] = {
        {"P-Auto-answer: silent", 1000},
        {"Call-Info: <sip:127.0.0.2>;answer-after=5", 5500},
    };
    CallPhone phone(call_peer::settings({{"IntercomAllowance", "0"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const size_t rung = phone.voice_requests(call_peer::kVoiceRing, 1).size();
        const size_t started = phone.voice_requests(call_peer::kVoiceTalk, 1).size();
        auto call = phone.call_in("uac_call_auto_answered.xml", {call_peer::header(c.header)});
        ASSERT_TRUE(phone.rings(rung, milliseconds(10000))) << phone.diagnostics();
        std::this_thread::sleep_for(milliseconds(c.wait_ms));
        EXPECT_EQ(phone.voice_requests(call_peer::kVoiceTalk, 1).size(), started) << "not answered yet";
        EXPECT_EQ(phone.control("answer"), "ok\n");
        const support::SippResult result = call.get();
        ASSERT_EQ(result.exit_code, 0) << result.errors << result.messages << phone.diagnostics();
        EXPECT_EQ(phone.voice_requests(call_peer::kVoiceTalk, 1).size(), started + 1);
        // The call is over before the next one rings.
        ASSERT_TRUE(support::wait_until(
            [&] { return phone.voice_requests(call_peer::kVoiceTalk, 0).size() > started; }, milliseconds(5000)));
    }
}

}  // namespace
