// Incoming INVITEs: admission, the phone application's reply and the alerting answer it selects,
// reliable provisional answers, preconditions and the check of the offer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "incoming_fixture.h"
#include "support/sipua_fakes.h"
#include "stack/context/ecore_events.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_util.h"
#include "ua/sub/sipua_blf_served.h"
#include "stack/context/ecore_context.h"

namespace calltest {
namespace {

// Checks how an incoming INVITE is admitted, answered and reported to the phone application. Each
// test sets account or phone options, sends an INVITE through offer_call() and compares the SIP
// answers with the messages the application stub received. The transport record and the
// application's messages both grow during a test, so loops call mark() before a new call and
// either compare counts or look at the last message. Calls within one test use different Call-IDs
// to stay separate transactions.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One row of the admission table. The setup changes the options before the INVITE arrives, and a
// null log means that no log line is checked.
struct admission_case {
    const char* name;
    std::function<void(LineContext&, PhoneContext&)> setup;
    std::string headers;  // extra INVITE lines
    std::string from;     // replaces the From line when not empty
    int status;           // 180: admitted
    const char* log;
};

TEST_F(IncomingTest, AdmissionChecksInTheirOrder) {
    // Rows come in groups that show a refusal next to what lifts it. With firmware_variant 82, for
    // example, the plain call gets 486, while server_type 82 or direct_ip 1 lets the same INVITE
    // ring with 180.
    const admission_case cases[] = {
        {"tml other agent", [](LineContext&, PhoneContext& p) { p.only_register_pbx = 1; }, "User-Agent: Other/1.0\r\n",
         "", 486, "tml call not allow!"},
        {"tml without agent", [](LineContext&, PhoneContext& p) { p.only_register_pbx = 1; }, "", "", 486,
         "tml call not allow!"},
        {"tml any case", [](LineContext&, PhoneContext& p) { p.only_register_pbx = 1; }, "User-Agent: tormel pbx\r\n",
         "", 180, nullptr},
        {"kvr", [](LineContext&, PhoneContext& p) { p.firmware_variant = 82; }, "", "", 486, "kvr call not allow"},
        {"kvr server", [](LineContext& l, PhoneContext& p) { p.firmware_variant = 82; l.server_type = 82; }, "", "",
         180, nullptr},
        {"kvr direct ip", [](LineContext& l, PhoneContext& p) { p.firmware_variant = 82; l.direct_ip = 1; }, "", "",
         180, nullptr},
        {"anonymous display", [](LineContext& l, PhoneContext&) { l.reject_anonymous_call = 1; }, "",
         "From: Anonymous <sip:x@192.0.2.5>;tag=p1\r\n", 433, nullptr},
        {"anonymous quoted", [](LineContext& l, PhoneContext&) { l.reject_anonymous_call = 1; }, "",
         "From: \"ANONYMOUS\" <sip:x@192.0.2.5>;tag=p1\r\n", 433, nullptr},
        {"anonymous user", [](LineContext& l, PhoneContext&) { l.reject_anonymous_call = 1; }, "",
         "From: <sip:anonymous@anonymous.invalid>;tag=p1\r\n", 433, nullptr},
        {"anonymous while locked",
         [](LineContext& l, PhoneContext& p) {
             // The caller is as anonymous as in the row before, yet with phone_lock at 4 the call
             // is admitted instead of getting 433.
             l.reject_anonymous_call = 1;
             p.phone_lock = 4;
         },
         "", "From: <sip:anonymous@anonymous.invalid>;tag=p1\r\n", 180, nullptr},
        {"cid check to user", [](LineContext& l, PhoneContext&) { l.cid_check = 1; }, "", "", 180, nullptr},
        {"cid check no match",
         [](LineContext& l, PhoneContext&) {
             // The INVITE is addressed to alice, so renaming the account to carol makes the check
             // fail with 603. The previous row keeps alice and passes the same check.
             l.cid_check = 1;
             std::snprintf(l.user_name, sizeof l.user_name, "%s", "carol");
         },
         "", "", 603, "incoming user name is decline"},
    };
    int n = 0;
    for (const admission_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the phone options of the previous row, such as only_register_pbx or
        // firmware_variant, which would otherwise refuse the next call as well.
        sipua_phone_context_discard();
        // The account is not covered by the discard above, so it is copied here and put back at
        // the end of the round.
        LineContext saved = line();
        c.setup(line(), phone());
        mark();
        support::clear_log();
        // The application's messages add up over the rows, so only the difference to this count
        // belongs to the current call.
        const int before = static_cast<int>(app_messages(PHONE_MSG_CALL_INCOME).size());
        std::string text = peer_invite(c.headers, "", "adm-" + std::to_string(++n) + "@192.0.2.5");
        if (!c.from.empty()) {
            const size_t from = text.find("From:");
            // The length includes the CRLF of the old From line, because the replacement brings
            // its own.
            text.replace(from, text.find("\r\n", from) + 2 - from, c.from);
        }
        offer_call(text);
        ASSERT_EQ(answers(c.status).size(), 1u);
        if (c.log != nullptr) {
            EXPECT_TRUE(support::log_contains(c.log));
        }
        // A refused caller must never reach the application; an admitted one is reported exactly
        // once.
        EXPECT_EQ(static_cast<int>(app_messages(PHONE_MSG_CALL_INCOME).size()) - before, c.status == 180 ? 1 : 0);
        line() = saved;
    }
}

TEST_F(IncomingTest, ReplyOfThePhoneApplicationSelectsTheAnswer) {
    struct reply_case {
        LRESULT reply;  // -2: a 486 that comes after the time-out
        int answer;     // 0: none sent
        int state;
    };
    // Replies 0 and 1 both ring with 180, and 182 is passed on as the answer; these calls stay in
    // state 3. 486 is sent to the peer and ends in state 7. 300 also ends in state 7, but none of
    // the statuses checked below goes out.
    const reply_case cases[] = {{0, 180, 3}, {1, 180, 3}, {182, 182, 3}, {486, 486, 7}, {300, 0, 7}, {-2, 180, 3}};
    int n = 0;
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.reply);
        if (c.reply == -2)
            app_.answer(PHONE_MSG_CALL_INCOME, [](const support::QueueMessage&, int) -> LRESULT {
                // The sleep outlasts the time the handler waits for a reply, so the 486 comes too
                // late and the call rings with 180 as if the reply had been 0. It stays well under
                // the five seconds that app_messages() allows for its marker.
                std::this_thread::sleep_for(std::chrono::milliseconds(1300));
                return 486;
            });
        else
            reply(c.reply);
        mark();
        offer_call(peer_invite("", audio_offer(), "reply-" + std::to_string(++n) + "@192.0.2.5"));
        // The statuses that were not selected are checked as well. For reply 300 the expected
        // answer is 0, which matches none of them, so all four lists must be empty.
        for (int status : {180, 182, 486, 200})
            EXPECT_EQ(answers(status).size(), status == c.answer ? 1u : 0u) << status;
        EXPECT_EQ(status(), c.state);
        if (c.answer == 180) {
            const std::string ringing = answers(180)[0];
            EXPECT_TRUE(has(ringing, "Allow-Events: talk,hold,conference,refer,check-sync\r\n")) << ringing;
            EXPECT_TRUE(has(ringing, "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, "
                                     "REFER, PUBLISH, UPDATE, MESSAGE")) << ringing;
            // The INVITE did not mention 100rel, so the ringing must not be numbered as a reliable
            // answer.
            EXPECT_FALSE(has(ringing, "RSeq") || has(ringing, "rseq")) << ringing;
        }
    }
    // The caller record went with each INVITE: 1200 bytes, lParam the account index.
    const auto incomes = app_messages(PHONE_MSG_CALL_INCOME);
    ASSERT_EQ(incomes.size(), 6u);
    EXPECT_EQ(incomes[0].extra.size(), 1200u);
    // The caller's user part starts at offset 100 of the record. The explicit length 4 brings the
    // terminating NUL into the comparison.
    EXPECT_EQ(incomes[0].extra.substr(100, 4), std::string("bob\0", 4));
}

TEST_F(IncomingTest, ReliableRingingCarriesThePhonesOfferForALateOffer) {
    // Without a body the INVITE leaves the offer to the phone. As the peer requires 100rel, the
    // 180 is reliable and can already carry that offer.
    offer_call(peer_invite("Require: 100rel\r\n"));
    ASSERT_EQ(answers(180).size(), 1u);
    const std::string ringing = answers(180)[0];
    EXPECT_TRUE(has(ringing, "Require: 100rel\r\n")) << ringing;
    EXPECT_TRUE(has(ringing, "100rel")) << ringing;
    EXPECT_TRUE(has(ringing, "\r\nm=audio ")) << ringing;
    // The offer is also kept with the call, where the peer's later SDP can be matched against it.
    EXPECT_NE(sipua_call_get_offer(invite_->call_id), nullptr);

    // "Enable 100Rel" answers a Supported 100rel reliably too, and not without it.
    for (int enabled : {1, 0}) {
        SCOPED_TRACE(enabled);
        line().rel_100 = enabled;
        mark();
        offer_call(peer_invite("Supported: timer, 100rel\r\n", audio_offer(), "rel-" + std::to_string(enabled) + "@x"));
        ASSERT_EQ(answers(180).size(), 1u);
        // The peer only lists 100rel as supported here, so the account option decides: 1 gives a
        // reliable 180, 0 a plain one.
        EXPECT_EQ(has(answers(180)[0], "Require: 100rel"), enabled == 1) << answers(180)[0];
        EXPECT_FALSE(has(answers(180)[0], "m=audio"));  // the INVITE carried the offer
    }
}

TEST_F(IncomingTest, PreconditionsGetAnImmediate183AndNoIncomingCallYet) {
    line().precondition = 1;
    // The lines describe a reservation that is still open: nothing is reserved on either side, yet
    // both directions are mandatory.
    const std::string qos = "a=curr:qos local none\r\na=curr:qos remote none\r\n"
                            "a=des:qos mandatory local sendrecv\r\na=des:qos mandatory remote sendrecv\r\n";
    offer_call(peer_invite("Require: precondition\r\nSupported: 100rel\r\n", audio_offer(qos)));
    ASSERT_EQ(answers(183).size(), 1u);
    const std::string progress = answers(183)[0];
    // The INVITE merely supports 100rel, but the 183 requires it, so the peer has to confirm this
    // answer with a PRACK.
    EXPECT_TRUE(has(progress, "Require: 100rel, precondition\r\n")) << progress;
    EXPECT_TRUE(has(progress, "RSeq: ")) << progress;
    EXPECT_TRUE(has(progress, "a=des:qos mandatory local sendrecv")) << progress;
    // The user is not alerted while the precondition is open; the call is only flagged as pending.
    EXPECT_TRUE(app_messages(PHONE_MSG_CALL_INCOME).empty());
    EXPECT_EQ(sipua_call_get_ext(invite_->call_id)->precondition_pending, 1);
}

TEST_F(IncomingTest, AnOfferWithoutUsableAudioIsRefusedWith488) {
    // H264 with payload 99 is in the account's codec list, so this offer is refused for its lack
    // of audio and not for an unknown codec.
    const std::string video_only = "v=0\r\no=p 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                                   "m=video 40002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\n";
    // The audio line is well formed, but G729 is not among the codecs that SetUp() gives the
    // account.
    const std::string no_codec = "v=0\r\no=p 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                                 "m=audio 40000 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n";
    const std::string no_media = "v=0\r\no=p 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n";
    // A watcher of the phone's dialogs.
    ASSERT_EQ(driver_.receive("SUBSCRIBE sip:alice@192.0.2.10 SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKwatch\r\n"
                              "From: <sip:watcher@192.0.2.5>;tag=w\r\nTo: <sip:alice@192.0.2.10>\r\n"
                              "Call-ID: watch@192.0.2.5\r\nCSeq: 1 SUBSCRIBE\r\n"
                              "Contact: <sip:watcher@192.0.2.5>\r\nEvent: dialog\r\nMax-Forwards: 70\r\n"
                              "Content-Length: 0\r\n\r\n"),
              0);
    // Taking the events does not run their handlers, so the new subscription is passed on by hand.
    // Without that there would be no watcher to notify below.
    for (ecore_event_t* event : driver_.take_events())
        if (event->type == ECORE_IN_SUBSCRIPTION_NEW) sipua_blf_in_on_new(event);
    // What the subscription itself causes to be sent goes out here, before the first mark(), and
    // so stays out of the NOTIFY counts.
    driver_.run();
    int n = 0;
    for (const std::string& sdp : {video_only, no_codec, no_media, std::string("this is no sdp\r\n")}) {
        SCOPED_TRACE(sdp);
        mark();
        EXPECT_EQ(offer_call(peer_invite("", sdp, "media-" + std::to_string(++n) + "@x")), -1);
        ASSERT_EQ(answers(488).size(), 1u);
        EXPECT_TRUE(answers(180).empty());
        // The served busy-lamp dialog rang and ended: the watcher heard of both.
        size_t notifies = 0;
        const std::vector<support::TransportCall>& sent = driver_.transport().calls();
        // Only transport calls since the mark are counted, so each refused offer has to produce
        // its own two NOTIFYs.
        for (size_t i = mark_; i < sent.size(); ++i) notifies += sent[i].method == "NOTIFY" ? 1 : 0;
        EXPECT_EQ(notifies, 2u);
    }
    EXPECT_TRUE(app_messages(PHONE_MSG_CALL_INCOME).empty());
    // Audio with video passes, the record says video.
    mark();
    // The extra text opens a video section behind the audio one. The audio makes the call
    // acceptable, and the video shows up as 1 at offset 500 of the caller record.
    offer_call(peer_invite("", audio_offer("m=video 40002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\n"), "av@x"));
    ASSERT_EQ(answers(180).size(), 1u);
    const auto incomes = app_messages(PHONE_MSG_CALL_INCOME);
    // Exactly one record also confirms that the four refused offers left none behind.
    ASSERT_EQ(incomes.size(), 1u);
    EXPECT_EQ(incomes[0].extra[500], 1);
}

TEST_F(IncomingTest, AfterTheAnswerTheToPartyAndTheRingTypeArePosted) {
    phone().disp_in_call_to_info = 1;
    offer_call(peer_invite("Alert-Info: <http://127.0.0.1/Bellcore-dr3>\r\n"));
    const auto to = app_messages(PHONE_MSG_IN_COME_CALL_TO_INFO);
    ASSERT_EQ(to.size(), 1u);
    ASSERT_EQ(to[0].extra.size(), 300u);
    // The record has fixed fields: the user of the To header begins at offset 100 and its host at
    // 200, each read up to its NUL.
    EXPECT_EQ(std::string(to[0].extra.c_str() + 100), "alice");
    EXPECT_EQ(std::string(to[0].extra.c_str() + 200), "192.0.2.10");
    const auto ring = app_messages(PHONE_MSG_INCOME_RINGTYPE_MESSAGE);
    ASSERT_EQ(ring.size(), 1u);
    ASSERT_EQ(ring[0].extra.size(), 100u);
    // Only the last part of the Alert-Info address is posted as the ring type, without the host.
    EXPECT_EQ(std::string(ring[0].extra.c_str()), "Bellcore-dr3");
    EXPECT_EQ(ring[0].wparam, invite_->call_id);
}

TEST_F(IncomingTest, AutoAnswerIsTakenOnlyFromAServerOfTheAccount) {
    const std::string headers = "Call-Info: <sip:192.0.2.5>;answer-after=0\r\n";
    offer_call(peer_invite(headers, "", "peer@x"));
    std::string record = app_messages(PHONE_MSG_CALL_INCOME).back().extra;
    EXPECT_EQ(record[300], '\0');
    EXPECT_TRUE(support::log_contains("source is no server"));
    EXPECT_EQ(answers(180).size(), 1u);  // rings as any call

    // An address kept for a registration of the account counts as its server, as does a configured
    // host; never on a direct-IP account.
    std::snprintf(ecore_context_get()->registered[1].address, sizeof ecore_context_get()->registered[1].address,
                  "%s", support::kDriverPeerHost);
    offer_call(peer_invite(headers, "", "registered@x"));
    record = app_messages(PHONE_MSG_CALL_INCOME).back().extra;
    EXPECT_EQ(std::string(record.c_str() + 300), "0");
    // Clearing the address makes the next call depend on the configured registrar host alone.
    ecore_context_get()->registered[1].address[0] = '\0';

    std::snprintf(line().registrars[0].host, sizeof line().registrars[0].host, "%s", support::kDriverPeerHost);
    offer_call(peer_invite(headers, "", "server@x"));
    record = app_messages(PHONE_MSG_CALL_INCOME).back().extra;
    EXPECT_EQ(std::string(record.c_str() + 300), "0");
    EXPECT_EQ(sipua_util_source_is_server(invite_), 1);
    // The registrar host still matches the peer, so the change from 1 to 0 comes from direct_ip
    // alone.
    line().direct_ip = 1;
    EXPECT_EQ(sipua_util_source_is_server(invite_), 0);
}

}  // namespace
}  // namespace calltest
