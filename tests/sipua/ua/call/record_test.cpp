// The call record on an account's stack context of the test thread: its life beside the stack
// call, states and flags, saved offer and answer, the reports to the phone application, the
// held-back ESTABLISHED message and the forward-loop check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/transport/ecore_transport.h"
#include "support/sip_records.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_util.h"

namespace {

using support::QueueMessage;
using CallRecordTest = support::UaTest;

// Logged lines equal to the text (without their line end).
int lines_equal(const std::string& text) {
    int count = 0;
    for (const support::log_line& line : support::logged_lines()) {
        // Works on a copy, since the trimming must not change the stored log.
        std::string logged = line.text;
        while (!logged.empty() && logged.back() == '\n') logged.pop_back();
        // Compares whole lines, so the [001] prefix is checked as well.
        if (logged == text) ++count;
    }
    return count;
}

// Counts lines that merely contain the fragment. Together with lines_equal() it shows that a
// message was logged once and in no other wording.
int log_count(const std::string& fragment) {
    int count = 0;
    for (const support::log_line& line : support::logged_lines())
        if (line.text.find(fragment) != std::string::npos) ++count;
    return count;
}

// Keeps the order of posting, so back() is the latest message of that id.
std::vector<QueueMessage> of_id(const std::vector<QueueMessage>& messages, MSGID id) {
    std::vector<QueueMessage> found;
    for (const QueueMessage& message : messages)
        if (message.id == id) found.push_back(message);
    return found;
}

// Shares Call-ID, branch, From tag and CSeq number with response(), so the two read as one
// transaction.
const std::string kInvite =
    "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKin1\r\n"
    "From: <sip:bob@127.0.0.2>;tag=b1\r\n"
    "To: <sip:alice@127.0.0.1>\r\n"
    "Call-ID: in1@127.0.0.2\r\n"
    "CSeq: 1 INVITE\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 0\r\n\r\n";

// The method goes into CSeq, which is how a response tells what it answers; with the status it
// decides whether a parked message is let go.
std::string response(int status, const std::string& method) {
    return "SIP/2.0 " + std::to_string(status) +
           " X\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKin1\r\n"
           "From: <sip:bob@127.0.0.2>;tag=b1\r\n"
           "To: <sip:alice@127.0.0.1>;tag=a1\r\n"
           "Call-ID: in1@127.0.0.2\r\n"
           "CSeq: 1 " +
           method + "\r\nContent-Length: 0\r\n\r\n";
}

// The transports' step after a message has been written.
void sent(const std::string& text) {
    // The message stays with this helper, which frees it after the transport step.
    core_message_t* message = support::parse_sip(text);
    ecore_transport_sent(message);
    core_message_free(message);
}

// Owns a parsed URI for one scope. A parse error is recorded with EXPECT because ASSERT cannot be
// used in a constructor.
struct Uri {
    explicit Uri(const std::string& text) {
        core_uri_init(&uri);
        EXPECT_EQ(core_uri_parse(uri, text.c_str()), 0) << text;
    }
    ~Uri() { core_uri_free(uri); }
    core_uri_t* uri = nullptr;
};

// The record is made on first request, not with the call: application is null after add_call(),
// the first sipua_call_get_ext() fills it, and the next one returns the same pointer.
TEST_F(CallRecordTest, MadeOnlyForCallsTheStackKnowsWithItsInitialValues) {
    // A call id the stack does not know gets no record, only a log line.
    EXPECT_EQ(sipua_call_get_ext(42), nullptr);
    EXPECT_EQ(lines_equal("[001] can't find call:42!"), 1);
    ecore_call_t* call = add_call(101);
    EXPECT_EQ(call->application, nullptr);

    sipua_call_ext_t* ext = sipua_call_get_ext(101);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(call->application, ext);
    EXPECT_EQ(sipua_call_get_ext(101), ext);
    EXPECT_EQ(ext->status, 0);
    // A record that was merely zeroed would fail here: video, dtmf_payload, pending_hold,
    // session_interval, session_refresher and the conference slots start at other values.
    EXPECT_EQ(ext->video, 1);
    EXPECT_EQ(ext->dtmf_payload, -1);
    EXPECT_EQ(ext->pending_hold, 2);
    EXPECT_EQ(ext->session_interval, -1);
    EXPECT_EQ(ext->session_refresher, -1);
    EXPECT_EQ(ext->session_min_se, 0);
    for (int32_t slot : ext->conference_slots) EXPECT_EQ(slot, -1);
    EXPECT_EQ(ext->forward_list.count, 0);
    EXPECT_EQ(ext->offer, nullptr);
    EXPECT_EQ(ext->answer, nullptr);
    EXPECT_EQ(ext->conference_members, nullptr);
    EXPECT_EQ(ext->invite_options.target, nullptr);
    EXPECT_EQ(support::decode_voice_param(&ext->media, sizeof ext->media), support::VoiceParamFields{});
}

// Gives every kind of owned data something to free: both messages, a forward target, the member
// list and the invite options. A new owning field in the record should be filled here too.
TEST_F(CallRecordTest, FreedWithTheStackCallWithEverythingItOwns) {
    ecore_call_t* call = add_call(101);
    core_message_t* invite = support::parse_sip(kInvite);
    // One message is saved in both roles and then freed, so the record must hold two copies
    // independent of it.
    ASSERT_EQ(sipua_call_save_offer(101, invite), 0);
    ASSERT_EQ(sipua_call_save_answer(101, invite), 0);
    core_message_free(invite);
    Uri target("sip:carol@127.0.0.3");
    // Called only to put an entry into the forward list; -1 means that no loop was found.
    EXPECT_EQ(sipua_call_check_forward_loop(call, target.uri), -1);
    sipua_call_ext_t* ext = sipua_call_get_ext(101);
    // The list and its strings pass to the record, which frees them. They come from the core_util
    // allocator to match that, and the test must not free them.
    ext->conference_members = static_cast<core_list_t*>(core_util_malloc(sizeof(core_list_t)));
    core_list_init(ext->conference_members);
    core_list_add(ext->conference_members, core_util_strdup("sip:dave@127.0.0.4"), -1);
    ext->invite_options.target = core_util_strdup("sip:carol@127.0.0.3");
    ext->invite_options.replaces = core_util_strdup("a;to-tag=b;from-tag=c");

    // Takes the call out of the context before freeing it, so that the context is not left
    // pointing at freed memory. Null is enough because this is the only call.
    context_->calls = nullptr;
    ecore_call_free(call);  // the leak check sees anything left behind
}

TEST_F(CallRecordTest, RtpPortsGoBackToTheAllocatorWithTheRecord) {
    // The range holds exactly two ports, since allocation goes in steps of two: 13000 for audio
    // and 13002 for video.
    sipua_util_set_rtp_range(13000, 13002);
    ecore_call_t* call = add_call(101);
    sipua_call_ext_t* ext = sipua_call_get_ext(101);
    ext->audio_rtp_port = static_cast<uint16_t>(sipua_util_next_rtp_port());
    ext->video_rtp_port = static_cast<uint16_t>(sipua_util_next_rtp_port());
    EXPECT_EQ(ext->audio_rtp_port, 13000);
    EXPECT_EQ(ext->video_rtp_port, 13002);
    context_->calls = nullptr;
    ecore_call_free(call);
    // Narrowed to a single port, the allocator can give 13000 only if freeing the record returned
    // it.
    sipua_util_set_rtp_range(13000, 13000);
    const int again = sipua_util_next_rtp_port();
    EXPECT_EQ(again, 13000);
    // The allocator is not tied to a call or fixture, so the port and the range are put right here
    // for the tests that follow.
    sipua_util_release_rtp_port(again);
    sipua_util_set_rtp_range(11780, 11800);
}

TEST_F(CallRecordTest, StatesAndFlags) {
    // For an unknown call the getters give 0 and do not fail, so a caller cannot tell it from a
    // call in state 0. It also counts as not finished.
    EXPECT_EQ(sipua_call_get_status(7), 0);
    EXPECT_EQ(lines_equal("[001] cs get call ext err!"), 1);
    EXPECT_EQ(sipua_util_call_is_finished(7), 0);
    EXPECT_EQ(lines_equal("[001] get call status fail"), 1);
    EXPECT_EQ(sipua_call_get_remote_hold(7), 0);
    EXPECT_EQ(lines_equal("[001] rhs get call ext err!"), 1);
    EXPECT_EQ(sipua_call_get_local_hold(7), 0);
    EXPECT_EQ(lines_equal("[001] lhs get call ext err!"), 1);
    // Here 0 differs from the value of a new record, whose video flag starts at 1.
    EXPECT_EQ(sipua_call_get_video(7), 0);

    add_call(101);
    sipua_call_set_status(101, SIPUA_CALL_ESTABLISHED);
    // Setting the state it already has must not log again: one line, 0 to 4, for two calls.
    sipua_call_set_status(101, SIPUA_CALL_ESTABLISHED);
    EXPECT_EQ(lines_equal("[001] call status change 0 to 4"), 1);
    EXPECT_EQ(log_count("call status change"), 1);
    EXPECT_EQ(sipua_call_get_status(101), 4);
    EXPECT_EQ(sipua_util_call_is_finished(101), 0);
    sipua_call_set_status(101, SIPUA_CALL_FINISHED);
    EXPECT_EQ(sipua_util_call_is_finished(101), 1);

    // Remote and local hold are separate flags, each with its own log line.
    sipua_call_set_remote_hold(101, 1);
    sipua_call_set_local_hold(101, 1);
    EXPECT_EQ(lines_equal("[001] set remote hold:1"), 1);
    EXPECT_EQ(lines_equal("[001] set local hold:1"), 1);
    EXPECT_EQ(sipua_call_get_remote_hold(101), 1);
    EXPECT_EQ(sipua_call_get_local_hold(101), 1);
    sipua_call_set_video(101, 0);
    EXPECT_EQ(sipua_call_get_video(101), 0);
}

TEST_F(CallRecordTest, OfferAndAnswerCopiesKeepTheLastRole) {
    add_call(101);
    core_message_t* invite = support::parse_sip(kInvite);
    core_message_t* answer = support::parse_sip(response(200, "INVITE"));
    // Saving for an unknown call fails with -1, and the message remains the caller's.
    EXPECT_EQ(sipua_call_save_offer(9, invite), -1);

    ASSERT_EQ(sipua_call_save_offer(101, invite), 0);
    // The pointer is fetched once and read after later saves, because the record stays in place
    // while its messages are replaced.
    const sipua_call_ext_t* ext = sipua_call_get_ext(101);
    EXPECT_EQ(ext->last_sdp_role, SIPUA_SDP_ROLE_OFFER);
    ASSERT_NE(sipua_call_get_offer(101), nullptr);
    EXPECT_NE(sipua_call_get_offer(101), invite);  // a copy of its own
    EXPECT_STREQ(sipua_call_get_offer(101)->method, "INVITE");
    EXPECT_EQ(sipua_call_get_answer(101), nullptr);

    ASSERT_EQ(sipua_call_save_answer(101, answer), 0);
    EXPECT_EQ(ext->last_sdp_role, SIPUA_SDP_ROLE_ANSWER);
    EXPECT_EQ(sipua_call_get_answer(101)->status_code, 200);
    ASSERT_EQ(sipua_call_save_offer(101, invite), 0);  // replaces the first copy
    EXPECT_EQ(ext->last_sdp_role, SIPUA_SDP_ROLE_OFFER);

    // Dropping the offer leaves the answer alone, and the role falls back to the one message that
    // remains.
    sipua_call_drop_offer(101);
    EXPECT_EQ(sipua_call_get_offer(101), nullptr);
    EXPECT_NE(sipua_call_get_answer(101), nullptr);
    EXPECT_EQ(ext->last_sdp_role, SIPUA_SDP_ROLE_ANSWER);
    core_message_free(invite);
    core_message_free(answer);
}

TEST_F(CallRecordTest, RingbackReportsMediaUnlessTheRemoteAudioIsTheNullAddress) {
    const struct {
        const char* address;
        LPARAM lparam;
        bool media;
    } cases[] = {{"0.0.0.0", 0, false}, {"192.0.2.7", 1, true}};
    int call_id = 101;
    for (const auto& c : cases) {
        add_call(call_id);
        sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
        std::strcpy(ext->media.szAudioRemoteIP, c.address);
        // The RTCP port is left unset; the report has to derive it as the audio port plus one,
        // 40001.
        ext->media.iAudioRemotePort = 40000;
        support::clear_log();
        sipua_call_report_ringback(call_id);
        EXPECT_EQ(sipua_call_get_status(call_id), SIPUA_CALL_EARLY_MEDIA) << c.address;
        EXPECT_EQ(lines_equal("[001] remote aud 0.0.0.0"), c.media ? 0 : 1) << c.address;
        const std::vector<QueueMessage> posted = of_id(phone_messages(), PHONE_MSG_CALL_RINGBACK);
        // The posted messages are not cleared between cases, so the expected count grows with the
        // id: one after call 101, two after call 102.
        ASSERT_EQ(posted.size(), static_cast<size_t>(call_id - 100)) << c.address;
        const QueueMessage& last = posted.back();
        EXPECT_EQ(last.wparam, call_id);
        EXPECT_EQ(last.lparam, c.lparam);
        if (!c.media) {
            EXPECT_TRUE(last.extra.empty());
        } else {
            ASSERT_EQ(last.extra.size(), SIPUA_VOICE_PARAM_SIZE);
            const support::VoiceParamFields fields = support::decode_voice_param(last.extra.data(), last.extra.size());
            EXPECT_EQ(fields.audio_remote_ip, "192.0.2.7");
            EXPECT_EQ(fields.audio_remote_rtcp_port, 40001);  // completed before it was posted
        }
        ++call_id;
    }
}

// Covers each hold type and two cases that must stay silent: off hold for a call that was not
// held, and type 3, which is none of the named types and leaves a held call held.
TEST_F(CallRecordTest, RemoteHoldReports) {
    const struct {
        int type;
        int held_before;
        // When false, neither a message nor a change of the flag is expected, and line is not
        // looked at.
        bool posted;
        LPARAM lparam;
        bool media;
        const char* line;
        int held_after;
    } cases[] = {
        {SIPUA_HOLD_PLAIN, 0, true, 1, false, "[001] call held", 1},
        {SIPUA_HOLD_WITH_MEDIA, 0, true, 1, true, "[001] call held with m", 1},
        {SIPUA_HOLD_NONE, 1, true, 0, false, "[001] call off held", 0},
        {SIPUA_HOLD_NONE, 0, false, 0, false, nullptr, 0},
        {3, 1, false, 0, false, nullptr, 1},
    };
    int call_id = 101;
    for (const auto& c : cases) {
        add_call(call_id);
        // Written straight into the record, so the state before the report does not depend on the
        // code under test.
        sipua_call_get_ext(call_id)->remote_hold = c.held_before;
        std::strcpy(sipua_call_get_ext(call_id)->media.szAudioRemoteIP, "192.0.2.7");
        support::clear_log();
        sipua_call_report_remote_hold(call_id, c.type);
        std::vector<QueueMessage> posted;
        // Filtered by call, since some cases post nothing and a running total would not follow the
        // call id.
        for (const QueueMessage& message : of_id(phone_messages(), PHONE_MSG_CALL_REMOTE_HOLD))
            if (message.wparam == call_id) posted.push_back(message);
        ASSERT_EQ(posted.size(), c.posted ? 1u : 0u) << c.type << " " << c.held_before;
        if (c.posted) {
            EXPECT_EQ(posted[0].lparam, c.lparam);
            // Only a hold with media carries the voice parameters; the other reports have no data
            // at all.
            EXPECT_EQ(posted[0].extra.size(), c.media ? SIPUA_VOICE_PARAM_SIZE : 0u);
            EXPECT_EQ(lines_equal(c.line), 1) << c.line;
        }
        EXPECT_EQ(sipua_call_get_remote_hold(call_id), c.held_after);
        ++call_id;
    }
}

// The message is held back only if the account's setting and the caller's argument both ask for
// it. Either one alone posts at once.
TEST_F(CallRecordTest, EstablishedIsPostedAtOnceUnlessItWaitsForThe200) {
    const struct {
        int setting;
        int sync;
        bool parked;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}};
    int call_id = 101;
    for (const auto& c : cases) {
        line_->internal_message_sync = c.setting;
        add_call(call_id);
        std::strcpy(sipua_call_get_ext(call_id)->media.szAudioRemoteIP, "192.0.2.7");
        support::clear_log();
        sipua_call_report_established(call_id, c.sync);
        // The state changes immediately, even while the message to the application is still
        // parked.
        EXPECT_EQ(sipua_call_get_status(call_id), SIPUA_CALL_ESTABLISHED);
        EXPECT_EQ(lines_equal("[001] pending ESTABLISHED msg!"), c.parked ? 1 : 0);
        // Id 0 marks the parking place as empty.
        EXPECT_EQ(context_->pending_msg.id, c.parked ? PHONE_MSG_CALL_ESTABLISHED : 0u);
        if (c.parked) {
            EXPECT_EQ(context_->pending_msg.time, 300);  // engine seconds when it was parked
            EXPECT_EQ(of_id(phone_messages(), PHONE_MSG_CALL_ESTABLISHED).size(), 2u);  // the earlier two only
            // A provisional answer to the INVITE and a 200 to another method must both leave the
            // message parked; only status and method together release it.
            sent(response(180, "INVITE"));
            sent(response(200, "BYE"));
            EXPECT_EQ(context_->pending_msg.id, PHONE_MSG_CALL_ESTABLISHED);
            sent(response(200, "INVITE"));
            // A retransmitted 200 finds nothing parked, so the message is not posted twice; the
            // count of three below would show it.
            sent(response(200, "INVITE"));
            EXPECT_EQ(context_->pending_msg.id, 0u);
            EXPECT_EQ(context_->pending_msg.extra, nullptr);
        }
        const std::vector<QueueMessage> posted = of_id(phone_messages(), PHONE_MSG_CALL_ESTABLISHED);
        // Holds for posted and parked cases alike: by now each call has reported exactly once.
        ASSERT_EQ(posted.size(), static_cast<size_t>(call_id - 100));
        EXPECT_EQ(posted.back().wparam, call_id);
        EXPECT_EQ(posted.back().lparam, 1);  // the account index
        ASSERT_EQ(posted.back().extra.size(), SIPUA_VOICE_PARAM_SIZE);
        EXPECT_EQ(support::decode_voice_param(posted.back().extra.data(), posted.back().extra.size()).audio_remote_ip,
                  "192.0.2.7");
        ++call_id;
    }
}

// The context has room for one parked message. The report for 102 overwrites the one for 101,
// which is then never posted.
TEST_F(CallRecordTest, ANewerParkedEstablishedReplacesTheOlderOne) {
    add_call(101);
    add_call(102);
    sipua_call_report_established(101, 1);
    sipua_call_report_established(102, 1);
    // A 200 to UPDATE releases the message just as one to INVITE does.
    sent(response(200, "UPDATE"));
    const std::vector<QueueMessage> posted = of_id(phone_messages(), PHONE_MSG_CALL_ESTABLISHED);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wparam, 102);
}

// Reports the same call twice with only the line's settings changed in between, so the move of
// bla_state from 0 to 4 is due to share_line and the number.
TEST_F(CallRecordTest, EstablishedOnABridgedLineSeizesIt) {
    add_call(101);
    sipua_call_report_established(101, 0);
    EXPECT_EQ(line_->bla_state, 0);
    line_->share_line = 2;
    std::strcpy(line_->bla_number, "4001");
    sipua_call_report_established(101, 0);
    EXPECT_EQ(line_->bla_state, 4);
}

// Mind the results: -1 means the target is new and may be followed, while 0 means a loop was found
// and the call has been reported as failed.
TEST_F(CallRecordTest, ForwardLoopFailsTheCallWith482) {
    ecore_call_t* call = add_call(101);
    Uri carol("sip:carol@127.0.0.3");
    // Differs from the first target in case and host, yet counts as the same: only the user part
    // is compared, without regard to case.
    Uri shouting("sip:CAROL@127.0.0.9");
    Uri hostonly("sip:127.0.0.9");
    EXPECT_EQ(sipua_call_check_forward_loop(call, carol.uri), -1);
    EXPECT_EQ(sipua_call_check_forward_loop(call, hostonly.uri), -1);  // no user: followed, not kept
    EXPECT_EQ(sipua_call_get_ext(101)->forward_list.count, 1);
    EXPECT_TRUE(of_id(phone_messages(), PHONE_MSG_CALL_FAIL).empty());

    EXPECT_EQ(sipua_call_check_forward_loop(call, shouting.uri), 0);
    EXPECT_EQ(lines_equal("[001] call forward loop"), 1);
    const std::vector<QueueMessage> failed = of_id(phone_messages(), PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].wparam, 101);
    EXPECT_EQ(failed[0].lparam, 482);
    // The text shows the user as spelled in the repeated target, not in the stored one. sizeof
    // counts the terminating zero, giving 19 bytes.
    EXPECT_EQ(failed[0].extra, std::string("FORWARD LOOP CAROL", sizeof "FORWARD LOOP CAROL"));
}

TEST_F(CallRecordTest, ForwardLoopTextIsCutAndTheTargetsAreBounded) {
    ecore_call_t* call = add_call(101);
    // Longer than the text can hold. The user is cut to 255 characters, so the data is 13 for the
    // prefix, 255 for the user and 1 for the zero, 269 bytes in all.
    const std::string user(300, 'u');
    Uri longest("sip:" + user + "@127.0.0.3");
    EXPECT_EQ(sipua_call_check_forward_loop(call, longest.uri), -1);
    EXPECT_EQ(sipua_call_check_forward_loop(call, longest.uri), 0);
    std::vector<QueueMessage> failed = of_id(phone_messages(), PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].extra, "FORWARD LOOP " + std::string(255, 'u') + std::string(1, '\0'));

    // The long user already takes the first place, so starting at 1 fills the list exactly to
    // SIPUA_CALL_FORWARD_TARGETS.
    for (int n = 1; n < SIPUA_CALL_FORWARD_TARGETS; ++n) {
        // This URI is freed at the end of each pass, so the list must not depend on it afterwards.
        Uri next("sip:user" + std::to_string(n) + "@127.0.0.3");
        EXPECT_EQ(sipua_call_check_forward_loop(call, next.uri), -1) << n;
    }
    Uri one_more("sip:another@127.0.0.3");
    // The target is new, but with the list full it is treated like a loop: the call fails and the
    // count stays at the limit. This bounds a chain of ever different targets.
    EXPECT_EQ(sipua_call_check_forward_loop(call, one_more.uri), 0);
    EXPECT_EQ(sipua_call_get_ext(101)->forward_list.count, SIPUA_CALL_FORWARD_TARGETS);
    failed = of_id(phone_messages(), PHONE_MSG_CALL_FAIL);
    // The first failure, from the repeated long user, is still in the list, so the new one is at
    // index 1.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1].extra, std::string("FORWARD LOOP another", sizeof "FORWARD LOOP another"));
}

}  // namespace
