// Session timers: headers of requests and answers, learning from a 2xx, the check on the engine
// clock, the refresh of normal and held calls and the 422 adaptation.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "msg/message_copy.h"
#include "msg/records.h"
#include "outgoing_fixture.h"
#include "stack/context/ecore_objects.h"
#include "stack/ecore_ua_services.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_util.h"

namespace calltest {
namespace {

constexpr int kCall = 701;
const std::string kBob = "sip:bob@192.0.2.5";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The value of the first header of that name in the message text, empty when absent.
std::string header_of(const std::string& text, const std::string& name) {
    // The leading line break ties the match to the start of a line; a search for "Expires"
    // therefore does not stop inside "Session-Expires".
    const size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // The 4 stands for the line break before the name and the colon and space after it, two
    // characters each.
    const size_t start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
}

// The same lookup on a parsed message. A missing header also becomes an empty string, so the tests
// can compare both forms alike.
std::string header_of(const core_message_t* message, const std::string& name) {
    const char* value = sipua_util_get_header_value(message, name.c_str());
    return value != nullptr ? value : "";
}

// Runs the session timer on a clock the test moves itself. establish() brings a call up with
// chosen timer headers in the 200, and pass_seconds() then plays the periodic check for one call.
class TimerTest : public OutgoingTest {
protected:
    void SetUp() override {
        OutgoingTest::SetUp();
        // The tests rely on these two numbers: 3600 is the interval the phone asks for, and 90 is
        // the floor to which shorter intervals are raised.
        line().session_expires = 3600;  // the account file's defaults
        line().session_min_se = 90;
    }
    // An outgoing call answered by a 200 with the extra headers.
    void establish(int call_id, const std::string& extra) {
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_EQ(dial(call_id, kBob), 0);
        peer_answer(call_id, 200, answer_sdp(), extra);
        ASSERT_EQ(status_of(call_id), SIPUA_CALL_ESTABLISHED);
    }
    // Moves the engine clock on and runs the check of the call.
    void pass_seconds(int call_id, int seconds) {
        // The order matters: the clock moves first, the check then judges the elapsed time, and
        // only afterwards are the stack run and the posted messages delivered. Another call that
        // needs checking at the same moment needs its own direct call of the check.
        driver_.advance_ms(seconds * 1000LL);
        sipua_call_session_timer_check(call_id);
        driver_.run();
        dispatch();
    }
    // Counts first INVITEs and re-INVITEs of the whole test, so tests compare it with an earlier
    // count.
    int invites() const { return static_cast<int>(driver_.sent_texts("INVITE").size()); }
};

// Arming needs a named refresher. As the caller, this phone is the uac: with refresher=uac it arms
// at once, with refresher=uas only if the 200 also has Require: timer. The first case also shows
// the floor, where an offered 30 becomes 90.
TEST_F(TimerTest, TwoHundredArmsTheTimerByRefresherAndRequire) {
    const struct {
        const char* extra;
        int interval;   // -1: not armed
        int refresher;  // who refreshes when armed
        const char* log;
    } cases[] = {
        {"Session-Expires: 30;refresher=uac\r\n", 90, 1, "local perform session refresh after 90"},
        {"Session-Expires: 1800\r\n", -1, 0, "no refresher header here"},
        {"Session-Expires: 120;refresher=uas\r\n", -1, 0, "remote perform session refresh after 120"},
        {"Session-Expires: 120;refresher=uas\r\nRequire: timer\r\n", 120, 0, "remote perform session refresh after 120"},
        {"", -1, 0, "session-expires no found"},
    };
    // Raised before each use, so the cases run on calls 702 to 706 and no case sees the timer
    // state of another.
    int call_id = kCall;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        support::clear_log();
        establish(++call_id, c.extra);
        const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
        EXPECT_TRUE(support::log_contains(c.log));
        // session_armed_at holds 0 while the timer is not armed; the interval and refresher are
        // compared only for an armed one.
        EXPECT_EQ(ext->session_armed_at != 0, c.interval > 0);
        if (c.interval > 0) {
            EXPECT_EQ(ext->session_interval, c.interval);
            EXPECT_EQ(ext->session_refresher, c.refresher);
        }
    }
}

TEST_F(TimerTest, ThisPhoneRefreshesAfterHalfTheInterval) {
    // The 30 from the peer is raised to 90, so the refresh is due after more than 45 seconds, not
    // after 15.
    establish(kCall, "Session-Expires: 30;refresher=uac\r\n");
    const int before = invites();
    pass_seconds(kCall, 45);
    EXPECT_EQ(invites(), before);  // not more than half of 90 s yet
    pass_seconds(kCall, 1);
    ASSERT_EQ(invites(), before + 1);
    EXPECT_TRUE(support::log_contains("send session refresh request"));
    const std::string refresh = last_invite();
    EXPECT_TRUE(has(refresh, "a=sendrecv"));
    // The refresh asks for the account's 3600 again, not the 90 in force, and now names the
    // refresher that was negotiated.
    EXPECT_EQ(header_of(refresh, "Session-Expires"), "3600;refresher=uac");
    // Sending the refresh disarms the timer, so a further check does not send a second one while
    // the answer is outstanding.
    EXPECT_EQ(sipua_call_get_ext(kCall)->session_armed_at, 0);
    // The refresh's 2xx arms the timer again.
    peer_answer(kCall, 200, answer_sdp(), "Session-Expires: 90;refresher=uac\r\n");
    EXPECT_NE(sipua_call_get_ext(kCall)->session_armed_at, 0);
}

TEST_F(TimerTest, PeerRefresherEndsTheCallOnlyWithRequireTimer) {
    // Both calls name the peer as refresher, but without Require: timer this first one is never
    // armed and cannot expire.
    establish(kCall, "Session-Expires: 90;refresher=uas\r\n");
    establish(kCall + 1, "Session-Expires: 90;refresher=uas\r\nRequire: timer\r\n");
    mark_app();
    pass_seconds(kCall, 90);
    // The clock already stands at 90 seconds for both calls, so the second is checked without
    // moving it again.
    sipua_call_session_timer_check(kCall + 1);
    EXPECT_TRUE(since_mark(PHONE_MSG_CALL_FINISHED).empty());  // exactly the interval: still alive
    // At 91 seconds the interval of 90 is exceeded and the armed call ends; the first call is then
    // checked at the same time and must survive.
    pass_seconds(kCall + 1, 1);
    sipua_call_session_timer_check(kCall);
    const auto finished = since_mark(PHONE_MSG_CALL_FINISHED);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(static_cast<int>(finished[0].wparam), kCall + 1);
    EXPECT_TRUE(support::log_contains("Session timer expires, Call " + std::to_string(kCall + 1) + " terminated!"));
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_ESTABLISHED);
    pass_seconds(kCall, 10000);
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_ESTABLISHED);
}

TEST_F(TimerTest, HeldCallIsRefreshedWithItsLastSdp) {
    establish(kCall, "Session-Expires: 90;refresher=uac\r\n");
    ASSERT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 1), 0);
    // The answer to the hold carries the timer headers again, which arms the timer for the held
    // call.
    peer_answer(kCall, 200, answer_sdp("a=recvonly\r\n"), "Session-Expires: 90;refresher=uac\r\n");
    ASSERT_EQ(status_of(kCall), SIPUA_CALL_HELD);
    const std::string hold = last_invite();
    // Kept for comparison with the refresh: everything after the blank line that ends the headers.
    const std::string held_sdp = hold.substr(hold.find("\r\n\r\n") + 4);
    pass_seconds(kCall, 46);
    const std::string refresh = last_invite();
    // Without this, a refresh that was not sent would go unnoticed, because last_invite() would
    // return the hold itself and the next comparison would hold trivially.
    ASSERT_NE(refresh, hold);
    // The body must match byte for byte, so the version in the SDP origin line does not move
    // either.
    EXPECT_EQ(refresh.substr(refresh.find("\r\n\r\n") + 4), held_sdp);
    EXPECT_TRUE(has(refresh, "a=sendonly"));
    EXPECT_EQ(header_of(refresh, "Allow-Events"), "talk,hold,conference,refer,check-sync");
    EXPECT_EQ(header_of(refresh, "Session-Expires"), "3600;refresher=uac");
    // The refresh must not resume the call or change its state.
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_HELD);
}

TEST_F(TimerTest, RequestHeaders) {
    line().session_timer = 1;
    ASSERT_EQ(dial(kCall, kBob), 0);
    const std::string invite = last_invite();
    EXPECT_TRUE(has(header_of(invite, "Supported"), "timer"));
    EXPECT_EQ(header_of(invite, "Min-SE"), "90");
    EXPECT_EQ(header_of(invite, "Session-Expires"), "3600");  // refresher not negotiated yet
    EXPECT_LT(invite.find("Min-SE:"), invite.find("Session-Expires:"));
    // Other requests get Supported timer only, and only with the setting on.
    for (int enabled : {1, 0}) {
        line().session_timer = enabled;
        core_message_t* options = support::parse_sip(support::driver_request_text("OPTIONS"));
        ASSERT_NE(options, nullptr);
        // The id -1 stands for a request that belongs to no call.
        sipua_call_add_session_timer(options, -1);
        EXPECT_EQ(sipua_util_supported_has(options, "timer"), enabled);
        EXPECT_EQ(header_of(options, "Session-Expires"), "");
        core_message_free(options);
    }
}

TEST_F(TimerTest, FourTwentyTwoRaisesTheNextInterval) {
    line().session_min_se = 90;
    ASSERT_EQ(dial(kCall, kBob), 0);
    // The INVITE to be sent again, built by hand with an interval of 30 and parameters after it,
    // so the test can see which parts of the header are rewritten.
    core_message_t* resend = support::parse_sip(support::driver_request_text(
        "INVITE", "c422@192.0.2.10", 2, "Session-Expires: 30;refresher=uac;x=1\r\nMin-SE: 30\r\n"));
    core_message_t* answer = support::parse_sip(
        support::StackDriver::response_text(outgoing_invite(kCall), 422, "p", "Min-SE: 60\r\n"));
    ASSERT_NE(resend, nullptr);
    ASSERT_NE(answer, nullptr);
    sipua_call_session_timer_on_422(answer, resend, kCall);
    // The peer asks for at least 60, the account for at least 90, and the larger one replaces the
    // 30. Only the number changes; refresher=uac and the unknown x=1 stay in place.
    EXPECT_EQ(header_of(resend, "Session-Expires"), "90;refresher=uac;x=1");
    // The raised minimum is also kept with the call, where the next INVITE picks it up.
    EXPECT_EQ(sipua_call_get_ext(kCall)->session_min_se, 90);
    // A 422 without Min-SE changes nothing.
    core_message_t* bare = support::parse_sip(support::StackDriver::response_text(outgoing_invite(kCall), 422, "p"));
    sipua_call_session_timer_on_422(bare, resend, kCall);
    EXPECT_EQ(header_of(resend, "Session-Expires"), "90;refresher=uac;x=1");
    // The next INVITE of the call asks for the learnt minimum.
    sipua_call_add_session_timer(resend, kCall);
    EXPECT_EQ(header_of(resend, "Min-SE"), "90");
    // The learnt 90 is used instead of the account's 3600, and the header is written afresh,
    // without the earlier parameters.
    EXPECT_EQ(header_of(resend, "Session-Expires"), "90");
    core_message_free(bare);
    core_message_free(answer);
    core_message_free(resend);
}

// A 422 to the first INVITE: the call goes on and the INVITE is sent again with the raised
// interval, until the resends run out and the call fails.
TEST_F(TimerTest, FourTwentyTwoToTheFirstInviteResendsIt) {
    line().session_timer = 1;
    // Starts below the 120 that the peer will demand, so each resend shows whether the interval
    // was raised.
    line().session_expires = 90;
    ASSERT_EQ(dial(kCall, kBob), 0);
    mark_app();
    // The bound is inclusive, so the INVITE is resent one time more than the constant says: a
    // limit of 3 would give four resends. The 422 after the loop is the one that finds none left.
    for (int resend = 0; resend <= ECORE_MAX_CREDENTIAL_RETRIES; ++resend) {
        SCOPED_TRACE(resend);
        // Counted before the 422 arrives, so that the comparison below sees exactly the one
        // resend.
        const size_t invites = driver_.sent_texts("INVITE").size();
        peer_answer(kCall, 422, "", "Min-SE: 120\r\n");
        EXPECT_TRUE(since_mark(PHONE_MSG_CALL_FAIL).empty());
        EXPECT_EQ(status_of(kCall), SIPUA_CALL_INVITING);
        // The resend comes from the stack's automatic action; until it runs, the call simply stays
        // in the inviting state.
        driver_.automatic_action();
        ASSERT_EQ(driver_.sent_texts("INVITE").size(), invites + 1);
        EXPECT_EQ(header_of(last_invite(), "Session-Expires"), "120");
    }
    peer_answer(kCall, 422, "", "Min-SE: 120\r\n");
    const auto fails = since_mark(PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(fails.size(), 1u);
    // The failure reported to the application carries the status that ended the attempts.
    EXPECT_EQ(fails[0].lparam, 422);
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_FINISHED);
}

// Covers the headers put into an answer. A Session-Expires in the request is honoured even with
// the setting off, and a missing refresher becomes uac. Without one, the setting must be on and
// the account's 3600 is used. A status of 486 or the method BYE adds nothing.
TEST_F(TimerTest, AnswerHeaders) {
    const struct {
        int enabled;
        int refresher_setting;
        const char* method;
        const char* request_extra;
        int status;
        // Require follows the peer: it is expected when the request names timer in Supported or
        // Require and an interval is set, but not when the phone offers the interval on its own.
        const char* require;  // expected values, empty: absent
        // The request's Min-SE counts too: 60 with Min-SE: 120 gives 120. An interval too large
        // for an int is capped, so 99999999999 gives 2147483647.
        const char* expires;
        const char* log;
    } cases[] = {
        {0, 0, "INVITE", "Supported: timer\r\nSession-Expires: 1800;refresher=uac\r\n", 200, "timer", "1800;refresher=uac", ""},
        {0, 0, "INVITE", "Supported: timer\r\nSession-Expires: 60\r\nMin-SE: 120\r\n", 200, "timer", "120;refresher=uac", ""},
        {1, 1, "UPDATE", "Supported: timer\r\n", 200, "timer", "3600;refresher=uas", ""},
        {1, 0, "INVITE", "", 200, "", "3600;refresher=uas", ""},
        {0, 0, "INVITE", "", 200, "", "", ""},
        {0, 0, "INVITE", "Supported: timer\r\n", 200, "", "", "c2bsr session timer disable"},
        {1, 0, "INVITE", "Supported: timer\r\n", 486, "", "", "c2bsr msg is not for INVITE or UPDATE"},
        {1, 0, "BYE", "Supported: timer\r\n", 200, "", "", "c2bsr msg is not for INVITE or UPDATE"},
        {0, 0, "INVITE", "Require: timer\r\nSession-Expires: 99999999999;refresher=uas\r\n", 200, "timer",
         "2147483647;refresher=uas", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.request_extra + std::to_string(c.status));
        line().session_timer = c.enabled;
        line().session_refresher = c.refresher_setting;
        support::clear_log();
        core_message_t* request = support::parse_sip(support::driver_request_text(c.method, "a@b", 1, c.request_extra));
        // Written out by hand without Supported, Require or Session-Expires, so whatever is found
        // afterwards was added by the function under test.
        const std::string reply = "SIP/2.0 " + std::to_string(c.status) +
                                  " X\r\nVia: SIP/2.0/UDP 192.0.2.5;branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\n"
                                  "To: <sip:c@d>;tag=2\r\nCall-ID: a@b\r\nCSeq: 1 " + c.method +
                                  "\r\nContent-Length: 0\r\n\r\n";
        core_message_t* answer = support::parse_sip(reply);
        ASSERT_NE(request, nullptr);
        ASSERT_NE(answer, nullptr);
        sipua_call_session_timer_answer(request, answer);
        EXPECT_EQ(header_of(answer, "Require"), c.require);
        EXPECT_EQ(header_of(answer, "Session-Expires"), c.expires);
        // Supported: timer goes with Session-Expires, also in the case where Require stays absent.
        EXPECT_EQ(sipua_util_supported_has(answer, "timer"), c.expires[0] != '\0' ? 1 : 0);
        if (c.log[0] != '\0') {
            EXPECT_TRUE(support::log_contains(c.log));
        }
        core_message_free(answer);
        core_message_free(request);
    }
    // Numbers outside the int range stop at its ends instead of wrapping, reading ends at the
    // first character that is no digit, and a null text counts as 0.
    EXPECT_EQ(sipua_call_session_leading_number("99999999999"), INT_MAX);
    EXPECT_EQ(sipua_call_session_leading_number("-99999999999;x"), INT_MIN);
    EXPECT_EQ(sipua_call_session_leading_number(nullptr), 0);
}

}  // namespace
}  // namespace calltest
