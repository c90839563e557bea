// Call control: failures and endings, hang-up, refuse, forward, video, hold and the peer's
// re-INVITEs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msg/records.h"
#include "msg/uri.h"
#include "outgoing_fixture.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/core/sipua_msg_ids.h"

namespace calltest {
namespace {


bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// The terminating NUL is counted in, because the text extras of phone messages are compared byte
// for byte with it: "Busy Here" becomes 10 bytes, not 9.
std::string text_of(const char* text) { return std::string(text, std::strlen(text) + 1); }
// Without a line break find() gives npos, and the whole text comes back.
std::string first_line(const std::string& text) { return text.substr(0, text.find("\r\n")); }

constexpr int kCall = 601;
const std::string kBob = "sip:bob@192.0.2.5";

// Two ways of driving a call meet here. The inherited dial(), request(), peer_answer() and
// peer_request() go through the stack, while handle() and invite_timeout() build one event by hand
// and pass it straight to a handler, for cases that are awkward to provoke from the wire.
class ControlTest : public OutgoingTest {
protected:
    // An outgoing call answered with 200 and acknowledged.
    void establish(int call_id) {
        // A failing ASSERT leaves only this helper, not the test that called it, so the test still
        // runs on with a call that is not established.
        ASSERT_EQ(dial(call_id, kBob), 0);
        peer_answer(call_id, 200, answer_sdp());
        ASSERT_EQ(status_of(call_id), SIPUA_CALL_ESTABLISHED);
    }
    // A stack event of the call built by the test, run by its handler and freed.
    int handle(int (*handler)(ecore_event_t*), int type, int call_id, const std::string& response = "",
               int call_state = 0) {
        ecore_event_t* event = nullptr;
        EXPECT_EQ(ecore_event_init(&event, type), 0);
        event->call_id = call_id;
        event->call_state = call_state;
        // An empty text leaves the event's response as ecore_event_init() made it, which is how a
        // test plays a failure that no answer caused.
        if (!response.empty()) event->response = support::parse_sip(response);
        // The result is taken before the event is freed, and the driver runs only afterwards, so
        // whatever the handler queued is done by the time the caller checks messages and states.
        const int rc = handler(event);
        ecore_event_free(event);
        driver_.run();
        return rc;
    }
    std::vector<std::string> sent(const std::string& method) { return driver_.sent_texts(method); }
    // RedundancyType 0 with the account registered on server 1.
    void registered_on_second_server() {
        line().redundancy_type = 0;
        ecore_reg_t* second = driver_.new_registration();
        // Server 1 is the index the fail-over tests expect the line to move to; the registration
        // must be in state REGISTERED before the time-out is handled.
        second->server_index = 1;
        second->state = ECORE_REG_REGISTERED;
    }
    // The INVITE time-out of the call, with the INVITE as its request when given, handled.
    void invite_timeout(int call_id, const std::string& invite = "") {
        ecore_event_t* event = nullptr;
        ASSERT_EQ(ecore_event_init(&event, ECORE_CALL_INVITE_TIMEOUT), 0);
        event->call_id = call_id;
        // The time-out carries a request, not a response, which is why handle() does not serve
        // here. Without the text the handler gets no INVITE from the event.
        if (!invite.empty()) event->request = support::parse_sip(invite);
        EXPECT_EQ(sipua_call_on_invite_timeout(event), 0);
        ecore_event_free(event);
        driver_.run();
    }
};

TEST_F(ControlTest, FailureAnswersByStatusAndState) {
    // A first INVITE that fails reports CALL_FAIL, and a failed re-INVITE does not: 486 on a new
    // call gives lParam 486 and FINISHED, whereas 488 on the hold's re-INVITE only writes a log
    // line and leaves the call HELD. The two 480 rows differ in conf_type alone: with 2 the call
    // stays INVITING, with 0 it finishes.
    const struct {
        int status;
        bool established;
        int conf_type;
        std::string reason, extra;
        int fail_lparam;  // 0: no PHONE_MSG_CALL_FAIL
        std::string fail_text, log;
        int state;
    } cases[] = {
        {486, false, 0, "", "", 486, "Busy Here", "", SIPUA_CALL_FINISHED},
        {603, false, 0, "Not Today", "", 603, "Not Today", "", SIPUA_CALL_FINISHED},
        {480, false, 2, "", "", 480, "Temporarily not available", "", SIPUA_CALL_INVITING},
        {480, false, 0, "", "", 480, "Temporarily not available", "", SIPUA_CALL_FINISHED},
        {491, true, 0, "", "", 0, "", "491 msg", SIPUA_CALL_HELD},
        {488, true, 0, "", "", 0, "", "re-invite fail", SIPUA_CALL_HELD},
        {422, true, 0, "", "Min-SE: 120\r\n", 0, "", "", SIPUA_CALL_HELD},
    };
    int call_id = kCall;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        line().conf_type = c.conf_type;
        // Each row gets a fresh call, the first one 602. After the loop call_id still names the
        // call of the last row, and the checks below rely on that row being the 422.
        ++call_id;
        if (c.established) {
            establish(call_id);
            // The hold sends a re-INVITE, so the status given by peer_answer() below falls on that
            // and not on the INVITE already answered.
            ASSERT_EQ(request(SIP_MSG_CALL_HOLD, call_id, 1), 0);
        } else {
            ASSERT_EQ(dial(call_id, kBob), 0);
        }
        // Mark and log are reset only after the set-up, since establishing and holding the call
        // leave messages and log lines of their own.
        mark_app();
        support::clear_log();
        peer_answer(call_id, c.status, "", c.extra, c.reason);
        const auto fails = since_mark(PHONE_MSG_CALL_FAIL);
        if (c.fail_lparam == 0) {
            EXPECT_TRUE(fails.empty());
        } else {
            ASSERT_EQ(fails.size(), 1u);
            EXPECT_EQ(fails[0].lparam, c.fail_lparam);
            EXPECT_EQ(fails[0].extra, text_of(c.fail_text.c_str()));
        }
        if (!c.log.empty()) {
            EXPECT_TRUE(support::log_contains(c.log));
        }
        EXPECT_EQ(status_of(call_id), c.state);
    }
    // The 422 on the held call: its Min-SE kept and the session refreshed at once.
    EXPECT_EQ(sipua_call_get_ext(call_id)->session_min_se, 120);
    EXPECT_TRUE(support::log_contains("send session refresh request"));
}

// The same 407 is handled twice. While the call is INVITING the handler leaves it alone, because
// the INVITE may go again with credentials; once the call is FINISHED it posts the one FINISHED
// message.
TEST_F(ControlTest, ChallengeEndsOnlyAFinishedCall) {
    ASSERT_EQ(dial(kCall, kBob), 0);
    const std::string challenge = support::StackDriver::response_text(outgoing_invite(kCall), 407, "x");
    handle(sipua_call_on_global_failure, ECORE_CALL_GLOBALFAILURE, kCall, challenge);
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_INVITING);
    EXPECT_TRUE(app_messages(PHONE_MSG_CALL_FINISHED).empty());
    // The status is forced by hand so that the second pass differs from the first in nothing but
    // the call's state.
    sipua_call_set_status(kCall, SIPUA_CALL_FINISHED);
    handle(sipua_call_on_global_failure, ECORE_CALL_GLOBALFAILURE, kCall, challenge);
    EXPECT_EQ(app_messages(PHONE_MSG_CALL_FINISHED).size(), 1u);
    // A local failure without an answer.
    ASSERT_EQ(dial(kCall + 1, kBob), 0);
    handle(sipua_call_on_request_failure, ECORE_CALL_REQUESTFAILURE, kCall + 1);
    const auto fails = app_messages(PHONE_MSG_CALL_FAIL);
    // No mark was set in this test, so a count of one also proves that neither pass of the 407
    // reported a failure.
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].extra, text_of("Unkown Reason"));
    EXPECT_EQ(handle(sipua_call_on_request_failure, ECORE_CALL_REQUESTFAILURE, 999), -1);
    EXPECT_TRUE(support::log_contains("Call Event dosen't exists!"));
}

// A challenged INVITE goes on while the stack sends it again with credentials, and the first
// INVITE answered with 422 while the stack sends it again with the raised interval; the same
// answer to the last resend fails the call. The worker may run its actions before or after the
// answer's events.
TEST_F(ControlTest, ChallengeFailsTheCallOnceTheResendsAreSpent) {
    // Every status appears twice, once for each order of actions and events, because the outcome
    // must not depend on which the worker runs first.
    const struct {
        int status;
        const char* challenge;
        bool actions_first;
        const char* resent_with;
        const char* reason;
    } cases[] = {
        {401, "WWW-Authenticate: Digest realm=\"h\", nonce=\"n1\"\r\n", false, "Authorization: ", "Unauthorized"},
        {407, "Proxy-Authenticate: Digest realm=\"h\", nonce=\"n1\"\r\n", false, "Proxy-Authorization: ",
         "Proxy Authentication Required"},
        {422, "Min-SE: 120\r\n", false, "Session-Expires: 120", "Session Interval Too Small"},
        {401, "WWW-Authenticate: Digest realm=\"h\", nonce=\"n1\"\r\n", true, "Authorization: ", "Unauthorized"},
        {407, "Proxy-Authenticate: Digest realm=\"h\", nonce=\"n1\"\r\n", true, "Proxy-Authorization: ",
         "Proxy Authentication Required"},
        {422, "Min-SE: 120\r\n", true, "Session-Expires: 120", "Session Interval Too Small"},
    };
    // The realm "h" has to equal the one in the challenges, or there would be no credentials to
    // send the INVITE again with.
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", "", "h"), 0);
    int call_id = kCall;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.actions_first ? " actions first" : " events first"));
        ++call_id;
        line().session_timer = c.status == 422 ? 1 : 0;  // a 422 raises the INVITE's interval
        // 90 lies below the peer's Min-SE of 120, so the resent INVITE must show the raised value,
        // Session-Expires: 120.
        line().session_expires = 90;
        ASSERT_EQ(dial(call_id, kBob), 0);
        mark_app();
        // The answer to the call's newest INVITE, then the worker's actions and events in either order.
        auto challenge = [&] {
            const std::string text =
                support::StackDriver::response_text(outgoing_invite(call_id), c.status, "peer", c.challenge);
            ASSERT_EQ(driver_.receive(text), 0);
            // automatic_action() is the step that sends the INVITE again, and dispatch() hands the
            // queued events to the call handlers. Exactly one of the two conditional lines runs,
            // before or after the events.
            if (c.actions_first) driver_.automatic_action();
            dispatch();
            if (!c.actions_first) driver_.automatic_action();
        };
        // The bound is inclusive: with a limit of N the loop plays N + 1 challenges, each of which
        // must bring exactly one new INVITE, and the challenge after the loop is the first to go
        // unanswered.
        for (int resend = 0; resend <= ECORE_MAX_CREDENTIAL_RETRIES; ++resend) {
            SCOPED_TRACE(resend);
            // sent() counts from the start of the test, over all rows, so each round compares with
            // its own earlier count.
            const size_t invites = sent("INVITE").size();
            challenge();
            EXPECT_TRUE(since_mark(PHONE_MSG_CALL_FAIL).empty());
            EXPECT_EQ(status_of(call_id), SIPUA_CALL_INVITING);
            ASSERT_EQ(sent("INVITE").size(), invites + 1);
            EXPECT_TRUE(has(sent("INVITE").back(), c.resent_with));
        }
        const size_t invites = sent("INVITE").size();
        // One challenge more than the resends allow: no INVITE follows, and the status and reason
        // phrase of this last answer reach the phone application in a single CALL_FAIL.
        challenge();
        EXPECT_EQ(sent("INVITE").size(), invites) << "no further resend";
        const auto fails = since_mark(PHONE_MSG_CALL_FAIL);
        ASSERT_EQ(fails.size(), 1u);
        EXPECT_EQ(fails[0].lparam, c.status);
        EXPECT_EQ(fails[0].extra, text_of(c.reason));
        EXPECT_EQ(status_of(call_id), SIPUA_CALL_FINISHED);
    }
}

// The worker's actions send the first INVITE again after a 401, 407 or 422, and the new INVITE's
// 180 or 200 forms its dialog before the worker handles the first answer's event: the call goes on.
TEST_F(ControlTest, AnAnswerToTheResentInviteBeforeTheFailureEventKeepsTheCall) {
    const struct {
        int status;
        const char* challenge;
        int resend_answer;
        int state;
    } cases[] = {
        {401, "WWW-Authenticate: Digest realm=\"h\", nonce=\"n1\"\r\n", 180, SIPUA_CALL_INVITING},
        {407, "Proxy-Authenticate: Digest realm=\"h\", nonce=\"n1\"\r\n", 180, SIPUA_CALL_INVITING},
        {422, "Min-SE: 120\r\n", 180, SIPUA_CALL_INVITING},
        {401, "WWW-Authenticate: Digest realm=\"h\", nonce=\"n1\"\r\n", 200, SIPUA_CALL_ESTABLISHED},
        {407, "Proxy-Authenticate: Digest realm=\"h\", nonce=\"n1\"\r\n", 200, SIPUA_CALL_ESTABLISHED},
        {422, "Min-SE: 120\r\n", 200, SIPUA_CALL_ESTABLISHED},
    };
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", "", "h"), 0);
    int call_id = kCall;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " then " + std::to_string(c.resend_answer));
        ++call_id;
        line().session_timer = c.status == 422 ? 1 : 0;
        line().session_expires = 90;
        ASSERT_EQ(dial(call_id, kBob), 0);
        mark_app();
        const size_t invites = sent("INVITE").size();
        // This answer is only received here. Its failure event stays queued until dispatch()
        // below, by which time the resent INVITE has its own answer.
        ASSERT_EQ(driver_.receive(support::StackDriver::response_text(outgoing_invite(call_id), c.status, "peer",
                                                                      c.challenge)),
                  0);
        // Sends the INVITE again before any event is handled; this order is what the test is
        // about.
        driver_.automatic_action();
        ASSERT_EQ(sent("INVITE").size(), invites + 1);
        // outgoing_invite() now yields the resent INVITE. The To tag takes in the call id, such as
        // peer602, so the dialog differs from row to row and from the plain "peer" of the first
        // answer.
        const std::string answer = support::StackDriver::response_text(outgoing_invite(call_id), c.resend_answer,
                                                                       "peer" + std::to_string(call_id));
        // Only the 200 carries SDP, since it has to establish the call; the 180 needs none to form
        // the dialog.
        ASSERT_EQ(driver_.receive(c.resend_answer == 200 ? with_sdp(answer, answer_sdp()) : answer), 0);
        // Both waiting events are handled in one go, first the failure and then the 180 or 200.
        // The failure must neither report nor end a call that already has its dialog.
        dispatch();
        EXPECT_TRUE(since_mark(PHONE_MSG_CALL_FAIL).empty());
        EXPECT_TRUE(since_mark(PHONE_MSG_CALL_FINISHED).empty());
        EXPECT_TRUE(sent("BYE").empty());
        EXPECT_EQ(status_of(call_id), c.state);
    }
}

TEST_F(ControlTest, EndingsReportFinishedOrFailed) {
    // BYE of the peer.
    establish(kCall);
    peer_request(kCall, "BYE");
    auto finished = app_messages(PHONE_MSG_CALL_FINISHED);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].lparam, 0);
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_FINISHED);

    // The stack gives up a live call: FINISHED, then the time-out.
    mark_app();
    // No call 777 was ever dialled, so the handler has only the state in the event to go by:
    // ESTABLISHED means a live call was lost, and FINISHED, in the next case, means there is no
    // failure to report.
    handle(sipua_call_on_released, ECORE_CALL_RELEASED, 777, "", SIPUA_CALL_ESTABLISHED);
    const auto all = app_messages();
    // Guards the two indexed reads below, which look at the exact order of the messages after the
    // mark.
    ASSERT_GE(all.size(), app_mark_ + 2);
    EXPECT_EQ(all[app_mark_].id, PHONE_MSG_CALL_FINISHED);
    EXPECT_EQ(all[app_mark_ + 1].id, PHONE_MSG_CALL_FAIL);
    EXPECT_EQ(all[app_mark_ + 1].lparam, 408);
    EXPECT_EQ(all[app_mark_ + 1].extra, text_of("Call Timeout"));
    mark_app();
    handle(sipua_call_on_released, ECORE_CALL_RELEASED, 778, "", SIPUA_CALL_FINISHED);
    EXPECT_TRUE(since_mark(PHONE_MSG_CALL_FAIL).empty());

    // A transaction time-out: 502 means the service is lost.
    ASSERT_EQ(dial(kCall + 1, kBob), 0);
    mark_app();
    handle(sipua_call_on_timeout, ECORE_CALL_TIMEOUT, kCall + 1,
           support::StackDriver::response_text(outgoing_invite(kCall + 1), 502));
    auto fails = since_mark(PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].lparam, 502);
    EXPECT_EQ(fails[0].extra, text_of("Service Lost"));
    EXPECT_EQ(status_of(kCall + 1), SIPUA_CALL_INVITING);  // the release ends it

    // No answer at all on an outgoing call.
    mark_app();
    // Goes on with the call of the step before, which must still be INVITING here; the missing
    // answer then reports 408 and, unlike the transaction time-out, finishes the call itself.
    handle(sipua_call_on_noanswer, ECORE_CALL_NOANSWER, kCall + 1);
    fails = since_mark(PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].lparam, 408);
    EXPECT_EQ(status_of(kCall + 1), SIPUA_CALL_FINISHED);
}

TEST_F(ControlTest, CancelOfAnIncomingCallTellsWhetherItWasAnsweredElsewhere) {
    for (const bool elsewhere : {true, false}) {
        SCOPED_TRACE(elsewhere);
        const std::string call_text = elsewhere ? "in-7@192.0.2.5" : "in-8@192.0.2.5";
        ASSERT_EQ(offer_call(peer_invite("", audio_offer(), call_text)), 0);
        // Read after the offer, because the call id is given by the stack and is not chosen by the
        // test.
        const int call_id = invite_->call_id;
        mark_app();
        // A CANCEL must match its INVITE in Call-ID, Via branch, From and CSeq number, so it is
        // made from the same template and only the method is exchanged. INVITE and CANCEL both
        // have 6 letters, and "CSeq: 1 INVITE" is 14 characters long.
        std::string cancel = peer_invite(elsewhere ? "Reason: SIP;cause=200;text=\"Call completed elsewhere\"\r\n" : "",
                                         "", call_text);
        cancel.replace(0, 6, "CANCEL");
        cancel.replace(cancel.find("CSeq: 1 INVITE"), 14, "CSeq: 1 CANCEL");
        ASSERT_EQ(driver_.receive(cancel), 0);
        dispatch();
        const auto finished = since_mark(PHONE_MSG_CALL_FINISHED);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].wparam, call_id);
        // lParam -1 tells the phone application that another device took the call, which the
        // cause=200 in the Reason header shows; 0 is a plain cancel.
        EXPECT_EQ(finished[0].lparam, elsewhere ? -1 : 0);
        EXPECT_EQ(status_of(call_id), SIPUA_CALL_FINISHED);
    }
}

TEST_F(ControlTest, RedirectionsReportTheContactOrFail) {
    ASSERT_EQ(dial(kCall, kBob), 0);
    peer_answer(kCall, 302, "", "", "");
    const auto forwarded = app_messages(PHONE_MSG_CALL_FORWARDED);
    ASSERT_EQ(forwarded.size(), 1u);
    // The size is asserted first because the next lines read at fixed offsets into the record: the
    // user name at 100 and the host at 200, each up to its NUL.
    ASSERT_EQ(forwarded[0].extra.size(), static_cast<size_t>(SIPUA_USER_INFO_SIZE));
    EXPECT_EQ(std::string(forwarded[0].extra.c_str() + 100), "bob");
    EXPECT_EQ(std::string(forwarded[0].extra.c_str() + 200), "192.0.2.5");

    ASSERT_EQ(dial(kCall + 1, kBob), 0);
    std::string moved = support::StackDriver::response_text(outgoing_invite(kCall + 1), 301, "m");
    // Cuts the whole Contact line with its line break: if it starts at 300 and its CRLF is at 330,
    // then 330 + 2 - 300 = 32 characters go.
    moved.erase(moved.find("Contact: "), moved.find("\r\n", moved.find("Contact: ")) + 2 - moved.find("Contact: "));
    ASSERT_EQ(driver_.receive(moved), 0);
    dispatch();
    EXPECT_TRUE(support::log_contains("301 msg contact null"));
    const auto fails = app_messages(PHONE_MSG_CALL_FAIL);
    // Counted over the whole test, so the 302 with a Contact reported no failure.
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].lparam, 301);
    EXPECT_EQ(fails[0].extra, text_of("3xx Message without contact"));
}

TEST_F(ControlTest, HangUp) {
    EXPECT_EQ(request(SIP_MSG_CALL_HANGUP, 999, 0), -1);
    EXPECT_TRUE(support::log_contains("cth call no found"));

    // Answered elsewhere: CANCEL with the Reason, nothing reported.
    ASSERT_EQ(dial(kCall, kBob), 0);
    // SIP allows a CANCEL only after a provisional answer, so the 180 has to come before the
    // hang-up.
    peer_answer(kCall, 180);
    // lParam 1 marks the call as answered elsewhere, which adds the Reason header and keeps
    // FINISHED from being posted; the hang-up further down passes 0 and is reported.
    ASSERT_EQ(request(SIP_MSG_CALL_HANGUP, kCall, 1), 0);
    ASSERT_EQ(sent("CANCEL").size(), 1u);
    EXPECT_TRUE(has(sent("CANCEL")[0], "\r\nReason: SIP;cause=200;text=\"Call completed elsewhere\"\r\n"))
        << sent("CANCEL")[0];
    EXPECT_TRUE(app_messages(PHONE_MSG_CALL_FINISHED).empty());
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_FINISHED);
    EXPECT_EQ(request(SIP_MSG_CALL_HANGUP, kCall, 0), -1);
    EXPECT_TRUE(support::log_contains("cth call is already end"));

    // An established call: BYE and FINISHED.
    establish(kCall + 1);
    ASSERT_EQ(request(SIP_MSG_CALL_HANGUP, kCall + 1, 0), 0);
    EXPECT_EQ(sent("BYE").size(), 1u);
    const auto finished = app_messages(PHONE_MSG_CALL_FINISHED);
    // Still one over the whole test: neither the silent hang-up nor the rejected second one added
    // a message.
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].wparam, kCall + 1);
    ecore_call_t* call = nullptr;
    // The call can still be found by its id after the BYE was sent.
    ASSERT_EQ(ecore_call_find(kCall + 1, &call), 0);
    EXPECT_EQ(call->retry_count, 10);
}

TEST_F(ControlTest, RefuseAnswersTheStatusOr486) {
    // Statuses from 400 to 699 go out as given, and anything outside falls back to 486: 399 and
    // 700 are the nearest values on either side.
    const struct {
        LPARAM given;
        int sent;
    } cases[] = {{486, 486}, {600, 600}, {699, 699}, {400, 400}, {700, 486}, {0, 486}, {701, 486}, {399, 486}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(offer_call(peer_invite("", audio_offer(), "rf-" + std::to_string(++n) + "@192.0.2.5")), 0);
        // Five of the rows expect a 486, so the mark keeps each count to its own row.
        mark();
        ASSERT_EQ(request(SIP_MSG_REFUSE_CALL, invite_->call_id, c.given), 0);
        EXPECT_EQ(answers(c.sent).size(), 1u);
        EXPECT_EQ(status(), SIPUA_CALL_FINISHED);
    }
}

TEST_F(ControlTest, ForwardAnswers302WithDiversionOr480) {
    ASSERT_EQ(offer_call(peer_invite("", audio_offer(), "fw-1@192.0.2.5")), 0);
    mark();
    const std::string target = "200";
    // lParam 2 selects the reason user-busy in the Diversion header, and the bare number 200 is
    // completed with a host to a full SIP URI in the Contact.
    ASSERT_EQ(request(SIP_MSG_REQUEST_FORWARD, invite_->call_id, 2, &target), 0);
    const auto moved = answers(302);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(has(moved[0], "\r\nContact: <sip:200@192.0.2.5>\r\n")) << moved[0];
    EXPECT_TRUE(has(moved[0], "\r\nDiversion: <sip:alice@192.0.2.10>;reason=user-busy\r\n")) << moved[0];

    // A forward URI that would not fit whole: the call is refused instead.
    ASSERT_EQ(offer_call(peer_invite("", audio_offer(), "fw-2@192.0.2.5")), 0);
    mark();
    const std::string too_long(300, '5');
    // The request returns -1, yet the caller is not left ringing: a 480 goes out in place of the
    // 302.
    EXPECT_EQ(request(SIP_MSG_REQUEST_FORWARD, invite_->call_id, 2, &too_long), -1);
    EXPECT_TRUE(answers(302).empty());
    EXPECT_EQ(answers(480).size(), 1u);
    EXPECT_TRUE(support::log_contains("Call forward fail: cann't build 302 response!"));
    EXPECT_EQ(request(SIP_MSG_REQUEST_FORWARD, 999, 2, &target), -1);
    EXPECT_TRUE(support::log_contains("Call forward fail: Call not found 999!"));
    EXPECT_STREQ(sipua_call_diversion_reason(0), "deflection");
    EXPECT_STREQ(sipua_call_diversion_reason(9), "unknown");
}

TEST_F(ControlTest, VideoHoldAndTheDeferredHold) {
    ASSERT_EQ(dial(kCall, kBob), 0);
    EXPECT_EQ(request(SIP_MSG_CALL_VIDEO_CONTROL, kCall, 1), -1);
    EXPECT_TRUE(support::log_contains("vch try setting while talking."));

    // A hold while the INVITE is unanswered runs after its ACK.
    peer_answer(kCall, 180);
    const size_t invites = driver_.sent_texts("INVITE").size();
    // The -1 means only that nothing was sent now. The wish is kept as pending_hold 1, because a
    // new INVITE may not overlap one that is still unanswered.
    EXPECT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 1), -1);
    EXPECT_EQ(sipua_call_get_ext(kCall)->pending_hold, 1);
    EXPECT_EQ(driver_.sent_texts("INVITE").size(), invites);
    peer_answer(kCall, 200, answer_sdp());
    // The 200 is acknowledged first, then the kept hold goes out by itself as a re-INVITE with
    // a=sendonly. pending_hold moves from 1 to 2, and the call counts as HELD before the peer has
    // answered.
    ASSERT_EQ(driver_.sent_texts("INVITE").size(), invites + 1);
    EXPECT_TRUE(has(last_invite(), "a=sendonly")) << last_invite();
    EXPECT_EQ(sipua_call_get_ext(kCall)->pending_hold, 2);
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_HELD);
    EXPECT_EQ(sipua_call_get_local_hold(kCall), 1);

    // Completes the hold's re-INVITE; recvonly is the peer's counterpart to sendonly. The repeated
    // hold after it returns 0 but sends no INVITE.
    peer_answer(kCall, 200, answer_sdp("a=recvonly\r\n"));
    support::clear_log();
    ASSERT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 1), 0);
    EXPECT_TRUE(support::log_contains("Call is already hold !"));
    EXPECT_EQ(driver_.sent_texts("INVITE").size(), invites + 1);

    // Resume, then a video change in the established call.
    ASSERT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 0), 0);
    EXPECT_TRUE(has(last_invite(), "a=sendrecv")) << last_invite();
    peer_answer(kCall, 200, answer_sdp());
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_ESTABLISHED);
    ASSERT_EQ(request(SIP_MSG_CALL_VIDEO_CONTROL, kCall, 0), 0);
    EXPECT_EQ(sipua_call_get_video(kCall), 0);
    // The three are the deferred hold, the resume and the video change; the repeated hold added
    // none.
    EXPECT_EQ(driver_.sent_texts("INVITE").size(), invites + 3);
}

TEST_F(ControlTest, ReInvitesOfThePeer) {
    // The old form of hold: no direction attribute, only the connection address 0.0.0.0. Its row
    // switches handle_inc_rfc2543_hold on.
    const std::string zero_hold = "v=0\r\no=peer 1 3 IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                                  "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    const struct {
        std::string sdp;
        int rfc2543;
        // With sendonly the peer may still send audio, so the message carries the voice
        // parameters; with inactive or a zero address nothing is received and the extra is empty.
        size_t extra;  // of the REMOTE_HOLD lParam 1
    } holds[] = {
        {answer_sdp("a=sendonly\r\n"), 0, SIPUA_VOICE_PARAM_SIZE},
        {answer_sdp("a=inactive\r\n"), 0, 0},
        {zero_hold, 1, 0},
    };
    int call_id = kCall;
    for (const auto& c : holds) {
        SCOPED_TRACE(c.sdp);
        phone().handle_inc_rfc2543_hold = c.rfc2543;
        establish(++call_id);
        mark_app();
        support::clear_log();
        peer_request(call_id, "INVITE", c.sdp);
        EXPECT_TRUE(support::log_contains("reinvite recv..."));
        const auto held = since_mark(PHONE_MSG_CALL_REMOTE_HOLD);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].lparam, 1);
        EXPECT_EQ(held[0].extra.size(), c.extra);
        EXPECT_EQ(status_of(call_id), SIPUA_CALL_HELD);
    }
    // Off hold: lParam 0, then ESTABLISHED with the new media.
    mark_app();
    // Continues with the call of the last row, held by the zero address; the normal SDP takes it
    // off hold.
    peer_request(call_id, "INVITE", answer_sdp());
    std::vector<support::QueueMessage> reports;
    const std::vector<support::QueueMessage> all = app_messages();
    // Only the two kinds of interest are collected, in queue order, so other messages in between
    // do not upset the check that the hold's end comes first.
    for (size_t i = app_mark_; i < all.size(); ++i)
        if (all[i].id == PHONE_MSG_CALL_REMOTE_HOLD || all[i].id == PHONE_MSG_CALL_ESTABLISHED) reports.push_back(all[i]);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].id, PHONE_MSG_CALL_REMOTE_HOLD);
    EXPECT_EQ(reports[0].lparam, 0);
    EXPECT_EQ(reports[1].id, PHONE_MSG_CALL_ESTABLISHED);
    EXPECT_EQ(status_of(call_id), SIPUA_CALL_ESTABLISHED);

    // Without SDP: 200 with an offer.
    mark();
    peer_request(call_id, "INVITE");
    ASSERT_EQ(answers(200).size(), 1u);
    EXPECT_TRUE(has(answers(200)[0], "\r\nm=audio ")) << answers(200)[0];
    // The offer made in the 200 is kept with the call, since the peer's SDP answer can come only
    // with the ACK.
    EXPECT_EQ(sipua_call_get_ext(call_id)->offer->status_code, 200);

    // An offer without a usable codec: 488.
    mark();
    // G729 is the only codec offered, and it is not one this account can use.
    peer_request(call_id, "INVITE",
                 "v=0\r\no=peer 1 4 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                 "m=audio 40000 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n");
    EXPECT_EQ(answers(488).size(), 1u);
}

TEST_F(ControlTest, InviteTimeoutFailsOverToTheNextServer) {
    std::snprintf(line().registrars[0].host, sizeof line().registrars[0].host, "%s", "192.0.2.5");
    std::snprintf(line().registrars[1].host, sizeof line().registrars[1].host, "%s", "192.0.2.6");
    line().registrars[0].address_family = 2;
    line().registrars[1].address_family = 2;
    registered_on_second_server();
    ASSERT_EQ(dial(kCall, kBob), 0);
    // The text of the INVITE sent last is given to the event as the request that timed out, and
    // the fail-over builds the new INVITE for the second server.
    invite_timeout(kCall, last_invite());
    EXPECT_TRUE(support::log_contains("[Fallback]call timeout"));
    EXPECT_EQ(std::string(line().server_host), "192.0.2.6");
    const std::vector<std::string> invites = driver_.sent_texts("INVITE");
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[1].substr(0, invites[1].find("\r\n")), "INVITE sip:bob@192.0.2.6 SIP/2.0");
    // The same call of the phone application goes on with the new INVITE.
    EXPECT_EQ(std::string(outgoing_invite(kCall)->orig_request->req_uri->host), "192.0.2.6");
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_INVITING);
    EXPECT_EQ(sipua_call_get_ext(kCall)->invite_options.target, nullptr);  // used once

    // Nothing kept any more: the call fails.
    invite_timeout(kCall);
    const auto fails = app_messages(PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].lparam, 408);
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_FINISHED);
}

// Two servers on one host: the INVITE goes again to the port of the server that took over.
TEST_F(ControlTest, InviteTimeoutFailsOverToAnotherPortOfTheSameHost) {
    for (int s : {0, 1}) {
        std::snprintf(line().registrars[s].host, sizeof line().registrars[s].host, "%s", "192.0.2.5");
        // Gives port 5070 to server 0 and 5080 to server 1. With equal hosts the port alone shows
        // which server the INVITE went to.
        line().registrars[s].port = 5070 + 10 * s;
        line().registrars[s].address_family = 2;
    }
    // The line starts on server 0, so the first INVITE names port 5070 and the change to 5080 can
    // be seen.
    line().server_port = 5070;
    registered_on_second_server();
    ASSERT_EQ(dial(kCall, kBob), 0);
    EXPECT_EQ(first_line(last_invite()), "INVITE sip:bob@192.0.2.5:5070 SIP/2.0");
    invite_timeout(kCall, last_invite());
    EXPECT_EQ(line().server_index, 1);
    EXPECT_EQ(first_line(last_invite()), "INVITE sip:bob@192.0.2.5:5080 SIP/2.0");
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_INVITING);
}

TEST_F(ControlTest, OverlargeCseqOfA1xxEndsTheCallWhenChecked) {
    line().rfc4475 = 1;
    const struct {
        // A CSeq number must fit in 32 bits: 4294967295 is the largest and passes, and one more
        // ends the call, as does the longer 12345678901. The 999 differs from the INVITE's number
        // 1 but is in range, so this check lets it through.
        std::string cseq;
        int state;
    } cases[] = {{"4294967295", SIPUA_CALL_INVITING}, {"4294967296", SIPUA_CALL_FINISHED},
                 {"12345678901", SIPUA_CALL_FINISHED}, {"999", SIPUA_CALL_INVITING}};
    int call_id = kCall;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cseq);
        ASSERT_EQ(dial(++call_id, kBob), 0);
        std::string trying = support::StackDriver::response_text(outgoing_invite(call_id), 100);
        // Exchanges the 8 characters of "CSeq: 1 " for the row's number and leaves the method
        // after it in place.
        trying.replace(trying.find("CSeq: 1 "), 8, "CSeq: " + c.cseq + " ");
        handle(sipua_call_on_proceeding, ECORE_CALL_PROCEEDING, call_id, trying);
        EXPECT_EQ(status_of(call_id), c.state);
    }
}

TEST_F(ControlTest, TerminateAllEndsEveryCallInADialog) {
    establish(kCall);
    establish(kCall + 1);
    ASSERT_EQ(dial(kCall + 2, kBob), 0);  // no dialog yet
    sipua_call_terminate_all();
    driver_.run();
    // Two calls had a dialog and get a BYE and a FINISHED each; the third has had no answer, so it
    // is passed over and stays INVITING.
    EXPECT_EQ(sent("BYE").size(), 2u);
    EXPECT_EQ(app_messages(PHONE_MSG_CALL_FINISHED).size(), 2u);
    EXPECT_EQ(status_of(kCall + 2), SIPUA_CALL_INVITING);
}

}  // namespace
}  // namespace calltest
