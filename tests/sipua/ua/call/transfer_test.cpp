// Call transfer on the driven stack: the transferor's REFER and NOTIFY handling, the transferee's
// checks, new call and sipfrag reports, the INVITE with Replaces, and the REFER outside calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "outgoing_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_dialog.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_transfer.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_records.h"

namespace calltest {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The value of the first header line of that name.
std::string header(const std::string& text, const std::string& name) {
    // Matching from the line break on keeps a name from being found inside a longer one, such as
    // "Event" in a line that only contains it further along.
    const size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
}

// Needs a text with the blank line that ends the headers; the 4 skips its two line breaks.
std::string body_of(const std::string& text) { return text.substr(text.find("\r\n\r\n") + 4); }

constexpr int kCall = 5;
// The second call of an attended transfer, the one the first is to be joined with.
constexpr int kTarget = 6;
const std::string kBob = "sip:bob@192.0.2.5";

// Lets the phone act as the transferor: it holds the calls, sends the REFER and follows the peer's
// NOTIFYs. The helpers that start something mark the application queue first, so results() sees
// only what that step posted.
class TransferTest : public OutgoingTest {
protected:
    void SetUp() override {
        OutgoingTest::SetUp();
        // These settings are fixed because the expected texts depend on them: Refer-To in angle
        // brackets, an Event header in the REFER, and a hangup once the transfer has succeeded.
        line().refer_to_brackets = 1;
        line().refer_event_header = 1;
        line().refer_to_use_contact = 0;
        phone().hangup_after_transfer = 1;
        phone().refer_by_auto_build = 0;
        phone().transfer_no_check_state = 0;
    }
    void establish(int call_id, const std::string& target = kBob) {
        ASSERT_EQ(dial(call_id, target), 0);
        peer_answer(call_id, 200, answer_sdp());
        ASSERT_EQ(status_of(call_id), SIPUA_CALL_ESTABLISHED);
    }
    // A target_call of 0 makes a blind transfer; another id makes an attended one with that call.
    int transfer(int call_id, int target_call, const std::string& target) {
        mark_app();
        return request(SIP_MSG_REQUEST_TRANSFER, call_id, target_call, &target);
    }
    // The peer's NOTIFY of the REFER's progress with the sipfrag line.
    void notify(int call_id, const std::string& sipfrag) {
        mark_app();
        // The subscription stays "active" even when the sipfrag line is final, so the outcome has
        // to come from the status in the body.
        peer_request(call_id, "NOTIFY", sipfrag + "\r\n", "Event: refer\r\nSubscription-State: active\r\n",
                     "message/sipfrag");
    }
    std::vector<std::string> sent(const std::string& method) { return driver_.sent_texts(method); }
    // Takes the call's first dialog and gives nullptr for an unknown call or one without a dialog.
    // The dialog stays with the stack and must not be freed by the test.
    const core_dialog_t* dialog_of(int call_id) {
        ecore_call_t* call = nullptr;
        if (ecore_call_find(call_id, &call) != 0 || call->dialogs == nullptr) return nullptr;
        return call->dialogs->dialog;
    }
    // The transfer results posted since the mark, as (call, failed) pairs.
    std::vector<std::pair<WPARAM, LPARAM>> results() {
        std::vector<std::pair<WPARAM, LPARAM>> pairs;
        // A second value of 0 means success and 1 failure: {kCall, 0} is a completed transfer of
        // kCall.
        for (const support::QueueMessage& m : since_mark(PHONE_MSG_TRANSFER_RESULT)) pairs.emplace_back(m.wparam, m.lparam);
        return pairs;
    }
};

using Results = std::vector<std::pair<WPARAM, LPARAM>>;

TEST_F(TransferTest, BlindTransferRefersInTheCallsDialogAndFollowsTheSipfragStatus) {
    const struct {
        int server_port;
        // The target has no port, so the account's server port is added to it, except 5060, which
        // is the SIP default and is left out.
        const char* refer_to;
    } ports[] = {{5060, "<sip:carol@192.0.2.7>"}, {5070, "<sip:carol@192.0.2.7:5070>"}};
    int call = kCall;
    for (const auto& p : ports) {
        line().server_port = p.server_port;
        // Both calls stay up after the loop; the first is later used for the successful outcome,
        // the second for the failed one.
        establish(call);
        ASSERT_EQ(transfer(call, 0, "sip:carol@192.0.2.7"), 0);
        const std::vector<std::string> refers = sent("REFER");
        ASSERT_FALSE(refers.empty());
        const std::string& refer = refers.back();
        EXPECT_EQ(header(refer, "Refer-To"), p.refer_to) << refer;
        EXPECT_EQ(header(refer, "Call-ID"), header(last_invite(), "Call-ID")) << "in the call's dialog";
        std::string from = header(refer, "From");
        // Referred-By repeats the address of the From header; the tag is cut off because it
        // belongs to the dialog and not to the identity.
        from = from.substr(0, from.find(";tag="));
        EXPECT_EQ(header(refer, "Referred-By"), from) << refer;
        EXPECT_EQ(header(refer, "Event"), "refer") << refer;
        ++call;
    }

    notify(kCall, "SIP/2.0 180 Ringing");
    EXPECT_TRUE(results().empty()) << "a provisional status is ignored";
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_ESTABLISHED);
    const size_t byes = sent("BYE").size();
    notify(kCall, "SIP/2.0 200 OK");
    EXPECT_EQ(results(), (Results{{kCall, 0}}));
    EXPECT_EQ(sent("BYE").size(), byes + 1) << "the transferred call hangs up";
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_FINISHED);

    // After a failed transfer the original call must remain usable, so there is a failure report
    // but no hangup.
    notify(kCall + 1, "SIP/2.0 486 Busy Here");
    EXPECT_EQ(results(), (Results{{kCall + 1, 1}}));
    EXPECT_EQ(status_of(kCall + 1), SIPUA_CALL_ESTABLISHED);
    // Three NOTIFYs were received above, and the ignored provisional one needs its 200 as well.
    EXPECT_GE(answers(200).size(), 3u) << "each NOTIFY is answered";
}

TEST_F(TransferTest, RefusedReferAndAnEmptyTargetReport) {
    establish(kCall);
    // An empty target fails at once through the return value, and nothing is posted, unlike a
    // REFER refused by the peer.
    EXPECT_EQ(transfer(kCall, 0, ""), -1);
    EXPECT_TRUE(results().empty()) << "no REFER tried";
    ASSERT_EQ(transfer(kCall, 0, "sip:carol@192.0.2.7"), 0);
    mark_app();
    ecore_call_t* call = nullptr;
    ASSERT_EQ(ecore_call_find(kCall, &call), 0);
    // The response is built from the REFER's own transaction so that the stack can match it to the
    // request.
    core_transaction_t* refer = ecore_find_last_out_transaction(call, call->dialogs, "REFER");
    ASSERT_NE(refer, nullptr);
    ASSERT_EQ(driver_.receive(support::StackDriver::response_text(refer, 403, "peer5")), 0);
    dispatch();
    // A refused REFER is reported in the same way as a NOTIFY with a failure status: the call's id
    // with 1.
    EXPECT_EQ(results(), (Results{{kCall, 1}}));
}

TEST_F(TransferTest, AttendedTransferToARingingTargetCancelsIt) {
    establish(kCall);
    ASSERT_EQ(dial(kTarget, "sip:carol@192.0.2.5"), 0);
    // With nothing more than a 180 the target is not established, which is what separates this
    // case from the next test.
    peer_answer(kTarget, 180);
    const size_t refers = sent("REFER").size();
    ASSERT_EQ(transfer(kCall, kTarget, "sip:carol@192.0.2.5"), 0);
    const std::vector<std::string> cancels = sent("CANCEL");
    ASSERT_EQ(cancels.size(), 1u);
    // The reason tells the ringing party that the call was taken elsewhere, so that it need not be
    // shown as missed.
    EXPECT_EQ(header(cancels[0], "Reason"), "SIP;cause=200;text=\"Call completed elsewhere\"");
    const auto finished = since_mark(PHONE_MSG_CALL_FINISHED);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].wparam, static_cast<WPARAM>(kTarget));
    // The result is reported for the call to be transferred, as a failure, while the finished
    // message above names the target.
    EXPECT_EQ(results(), (Results{{kCall, 1}}));
    EXPECT_EQ(sent("REFER").size(), refers) << "no REFER";
}

TEST_F(TransferTest, AttendedTransferToAnEstablishedTargetCarriesItsReplaces) {
    establish(kCall);
    establish(kTarget, "sip:carol@192.0.2.5");
    ASSERT_EQ(transfer(kCall, kTarget, "sip:carol@192.0.2.5"), 0);
    const core_dialog_t* target = dialog_of(kTarget);
    ASSERT_NE(target, nullptr);
    // The tags are written from the view of the party that will receive the Replaces. What this
    // phone sees as the remote tag of the target call is that party's own tag, hence the to-tag.
    const std::string value =
        std::string(target->call_id) + ";to-tag=" + target->remote_tag + ";from-tag=" + target->local_tag;
    // The value travels inside a URI, so its semicolons and equals signs must be escaped or they
    // would be read as parts of the URI. The escaped copy is freed below with the library's own
    // function.
    char* escaped = core_uri_escape_header(value.c_str());
    const std::string expected = "<sip:carol@192.0.2.5?Replaces=" + std::string(escaped) + ">";
    core_util_free(escaped);
    ASSERT_FALSE(sent("REFER").empty());
    EXPECT_EQ(header(sent("REFER").back(), "Refer-To"), expected);
    // The expected text was made with the library's escaping, so this checks on its own that the
    // escaping took place: ";to-tag=" must have become "%3Bto-tag%3D".
    EXPECT_TRUE(has(expected, "%3Bto-tag%3D")) << expected;
    // The call remembers its partner once the REFER is sent.
    EXPECT_EQ(sipua_call_get_ext(kCall)->transfer_peer_call, kTarget);

    // An anonymous target user: the transferred call hangs up instead, reported for the target.
    const size_t refers = sent("REFER").size();
    // Counted anew because the first transfer has already sent a REFER, and this one must add
    // none.
    const size_t byes = sent("BYE").size();
    ASSERT_EQ(transfer(kCall, kTarget, "sip:anonymous@192.0.2.5"), 0);
    EXPECT_EQ(sent("REFER").size(), refers);
    EXPECT_EQ(sent("BYE").size(), byes + 1);
    EXPECT_EQ(results(), (Results{{kTarget, 1}}));
}

// Turns the roles round: the peer sends the REFER, and the phone places the new call and reports
// its progress. The accepted REFER is seen by the application as a message with the old call in
// wparam and the new one in lparam.
class TransfereeTest : public TransferTest {
protected:
    // The peer's REFER in the call with extra header lines; the new call id posted (0: none).
    int refer(int call_id, const std::string& lines) {
        mark_app();
        // Both marks are needed: one limits the SIP answers and the other the application messages
        // to this REFER.
        mark();
        peer_request(call_id, "REFER", "", lines);
        const auto posted = since_mark(PHONE_MSG_CALL_BE_TRANSFERED);
        return posted.empty() ? 0 : static_cast<int>(posted.back().lparam);
    }
    std::vector<std::string> notify_bodies() {
        std::vector<std::string> bodies;
        // Takes the NOTIFYs of the whole test in the order sent, not just those since the last
        // mark.
        for (const std::string& text : sent("NOTIFY")) bodies.push_back(body_of(text));
        return bodies;
    }
};

TEST_F(TransfereeTest, ReferPlacesTheNewCallAndReportsItsProgress) {
    establish(kCall);
    const size_t invites = sent("INVITE").size();
    // Read before the REFER arrives, because afterwards last_invite() returns the INVITE of the
    // new call.
    const std::string call_id = header(last_invite(), "Call-ID");
    // The part after "?" holds headers for the new INVITE, separated by "&" and escaped:
    // abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2 must arrive as abc@h;to-tag=1;from-tag=2.
    const int new_call = refer(kCall,
                               "Refer-To: \"Carol\" <sip:carol@192.0.2.5?Replaces=abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2"
                               "&Rcid=r1&X-sipX-Authidentity=id1>\r\nReferred-By: <sip:bob@192.0.2.5>\r\n");
    EXPECT_EQ(answers(202).size(), 1u);
    ASSERT_GT(new_call, 0);
    const auto posted = since_mark(PHONE_MSG_CALL_BE_TRANSFERED);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wparam, static_cast<WPARAM>(kCall));
    // The size is checked before the bytes are read as a structure; with a shorter payload the
    // cast below would read past its end.
    ASSERT_EQ(posted[0].extra.size(), sizeof(sipua_user_info_t));
    const auto* party = reinterpret_cast<const sipua_user_info_t*>(posted[0].extra.data());
    EXPECT_STREQ(party->display_name, "Carol");
    EXPECT_STREQ(party->user, "carol");
    ASSERT_EQ(sent("INVITE").size(), invites + 1);
    const std::string invite = last_invite();
    // The request URI must be the bare address, since the escaped headers have moved into the
    // INVITE itself.
    EXPECT_TRUE(has(invite, "INVITE sip:carol@192.0.2.5 SIP/2.0\r\n")) << invite;
    EXPECT_EQ(header(invite, "Replaces"), "abc@h;to-tag=1;from-tag=2");
    EXPECT_EQ(header(invite, "Referred-By"), "<sip:bob@192.0.2.5>");
    EXPECT_EQ(header(invite, "Rcid"), "r1");
    EXPECT_EQ(header(invite, "X-sipX-Authidentity"), "id1");
    EXPECT_EQ(status_of(new_call), SIPUA_CALL_INVITING);

    // Each of the three answers to the new call produces one NOTIFY with the same status line,
    // which makes three bodies in this order.
    peer_answer(new_call, 100);
    peer_answer(new_call, 180);
    peer_answer(new_call, 200, answer_sdp());
    const std::vector<std::string> notifies = sent("NOTIFY");
    ASSERT_EQ(notifies.size(), 3u);
    EXPECT_EQ(notify_bodies(), (std::vector<std::string>{"SIP/2.0 100 Trying\r\n", "SIP/2.0 180 Ringing\r\n",
                                                         "SIP/2.0 200 OK\r\n"}));
    for (const std::string& text : notifies) {
        EXPECT_EQ(header(text, "Call-ID"), call_id) << "in the REFER's dialog";
        EXPECT_EQ(header(text, "Event"), "refer");
        EXPECT_EQ(header(text, "Content-Type"), "message/sipfrag");
    }
    // A provisional status leaves the REFER's subscription open; the final one closes it with the
    // same NOTIFY that reports it.
    EXPECT_TRUE(has(header(notifies[1], "Subscription-State"), "active"));
    EXPECT_TRUE(has(header(notifies[2], "Subscription-State"), "terminated"));
    // With the dialog reset to -1, later events of the new call have nowhere to report to.
    EXPECT_EQ(sipua_call_get_ext(new_call)->refer_notify_dialog, -1) << "no NOTIFY after the final one";
}

TEST_F(TransfereeTest, NewCallWithoutAnswerReportsTemporarilyUnavailable) {
    establish(kCall);
    // No Referred-By here, so the new INVITE has to take the referrer from elsewhere.
    const int new_call = refer(kCall, "Refer-To: <sip:carol@192.0.2.5>\r\n");
    ASSERT_GT(new_call, 0);
    EXPECT_EQ(header(last_invite(), "Referred-By"), "<sip:bob@192.0.2.5>") << "the REFER's From";
    // The event is made by hand instead of waiting for the stack to give up on the call. Only the
    // call id is filled in, which is enough to find the dialog to be notified.
    ecore_event_t* event = nullptr;
    ASSERT_EQ(ecore_event_init(&event, ECORE_CALL_NOANSWER), 0);
    event->call_id = new_call;
    sipua_transfer_notify_progress(event);
    // The event still belongs to the test after the report and is freed here.
    ecore_event_free(event);
    // The NOTIFY is queued in the stack, so it is run once before the sent messages are read.
    driver_.run();
    ASSERT_EQ(sent("NOTIFY").size(), 1u);
    EXPECT_EQ(body_of(sent("NOTIFY")[0]), "SIP/2.0 480 Temporarily Unavailable\r\n");
    // 480 is a final status, so it closes the subscription just as the 200 does.
    EXPECT_TRUE(has(header(sent("NOTIFY")[0], "Subscription-State"), "terminated"));
}

// The status tells the reason: 400 for a missing Refer-To, 416 for a scheme that cannot be called,
// also in the compact form "r", and 403 for a method other than INVITE, inside or outside angle
// brackets. An explicit method=INVITE is accepted.
TEST_F(TransfereeTest, BadReferToIsRefusedBeforeAnyAcceptance) {
    establish(kCall);
    const struct {
        const char* lines;
        int status;
    } cases[] = {
        {"", 400},
        {"Refer-To: <mailto:carol@192.0.2.5>\r\n", 416},
        {"r: <http://192.0.2.5/x>\r\n", 416},
        {"Refer-To: <sip:carol@192.0.2.5;method=BYE>\r\n", 403},
        {"Refer-To: sip:carol@192.0.2.5;method=BYE\r\n", 403},
        {"Refer-To: <sip:carol@192.0.2.5;method=INVITE>\r\n", 202},
    };
    for (const auto& c : cases) {
        // Counted per case, because the accepted one adds an INVITE of its own.
        const size_t invites = sent("INVITE").size();
        const int new_call = refer(kCall, c.lines);
        EXPECT_EQ(answers(c.status).size(), 1u) << c.lines;
        if (c.status == 202) {
            EXPECT_GT(new_call, 0);
            // The checks below are for refusals: no 202, no new call and no INVITE.
            continue;
        }
        EXPECT_TRUE(answers(202).empty()) << c.lines;
        EXPECT_EQ(new_call, 0) << c.lines;
        EXPECT_EQ(sent("INVITE").size(), invites) << c.lines;
    }
}

TEST(ReferToParse, TargetsAndRefusals) {
    const struct {
        const char* refer_to;  // nullptr: no header
        int rc;
        // The SIP status for refusing the REFER, or 0 when the target is usable.
        int refusal;
        const char* callee;
        const char* replaces;
    } cases[] = {
        {nullptr, -1, 400, "", ""},
        {"<sips:carol@example.com:5061;transport=tls>", 0, 0, "sips:carol@example.com:5061", ""},
        {"sip:carol@example.com", 0, 0, "sip:carol@example.com", ""},
        {"<tel:+123;Replaces=a%3Bto-tag%3D1>", 0, 0, "tel:+123", "a;to-tag=1"},
        {"<tel:+123;method=BYE>", -1, 403, "", ""},
        {"<urn:service:sos>", -1, 416, "", ""},
        {"<sip:carol@example.com?Replaces=x%3Bto-tag%3D1%3Bfrom-tag%3D2>", 0, 0, "sip:carol@example.com",
         "x;to-tag=1;from-tag=2"},
    };
    for (const auto& c : cases) {
        std::string text = "REFER sip:alice@192.0.2.10 SIP/2.0\r\nCall-ID: r@x\r\nCSeq: 1 REFER\r\n";
        if (c.refer_to != nullptr) text += std::string("Refer-To: ") + c.refer_to + "\r\n";
        text += "Content-Length: 0\r\n\r\n";
        core_message_t* message = support::parse_sip(text);
        sipua_refer_target_t target;
        sipua_user_info_t party{};
        EXPECT_EQ(sipua_transfer_parse_refer_to(message, &target, &party), c.rc) << text;
        // Compared for accepted targets too, so a successful parse has to leave 0 here and a
        // refused one an empty callee.
        EXPECT_EQ(target.refusal, c.refusal) << text;
        EXPECT_EQ(target.callee, c.callee) << text;
        EXPECT_EQ(target.replaces, c.replaces) << text;
        core_message_free(message);
    }
}

// Covers the third role: the phone holds a call, and a new INVITE asks to take its place by naming
// its dialog.
class ReplacesTest : public TransferTest {
protected:
    // The Replaces value naming the call's dialog as the transferee would send it.
    std::string replaces_of(int call_id) {
        const core_dialog_t* dialog = dialog_of(call_id);
        if (dialog == nullptr) return "";
        // The phone is now the receiver of the Replaces, so its own local tag is the to-tag, the
        // reverse of the value it sends in an attended transfer.
        return std::string(dialog->call_id) + ";to-tag=" + dialog->local_tag + ";from-tag=" + dialog->remote_tag;
    }
    int offer_replacing(const std::string& value) {
        mark();
        mark_app();
        // The running number gives rep-1, then rep-2, so a second offer in the same test is a new
        // call.
        const int rc =
            offer_call(peer_invite("Replaces: " + value + "\r\n", audio_offer(), "rep-" + std::to_string(++n_) + "@192.0.2.5"));
        dispatch();
        return rc;
    }
    int n_ = 0;
};

TEST_F(ReplacesTest, InviteReplacingAnEstablishedCallIsAnsweredAndEndsIt) {
    establish(kCall);
    const size_t byes = sent("BYE").size();
    ASSERT_EQ(offer_replacing(replaces_of(kCall)), 0);
    const int new_call = invite_->call_id;
    // The replacing call is answered straight away with an SDP body; no user action comes between
    // the offer and the 200.
    const std::vector<std::string> oks = answers(200);
    ASSERT_EQ(oks.size(), 1u);
    EXPECT_TRUE(has(oks[0], "Content-Type: application/sdp")) << oks[0];
    const auto replaced = since_mark(PHONE_MSG_CALL_REPLACED);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].wparam, static_cast<WPARAM>(kCall));
    EXPECT_EQ(replaced[0].lparam, static_cast<LPARAM>(new_call));
    EXPECT_EQ(replaced[0].extra.size(), sizeof(sipua_ext_user_info_t));
    EXPECT_STREQ(reinterpret_cast<const sipua_ext_user_info_t*>(replaced[0].extra.data())->caller.user, "bob");
    // The old call is ended by the phone itself with a BYE, once the new one has taken over.
    EXPECT_EQ(sent("BYE").size(), byes + 1);
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_FINISHED);
    // No incoming-call message may appear, or the user would be asked about a call that is already
    // answered.
    EXPECT_TRUE(since_mark(PHONE_MSG_CALL_INCOME).empty());
}

TEST_F(ReplacesTest, HeldCallPassesItsHoldAndUnknownDialogIsAnOrdinaryCall) {
    establish(kCall);
    // State and hold flag are set directly instead of through a hold request, so the test covers
    // just their transfer to the new call.
    sipua_call_set_status(kCall, SIPUA_CALL_HELD);
    sipua_call_set_local_hold(kCall, 1);
    ASSERT_EQ(offer_replacing(replaces_of(kCall)), 0);
    EXPECT_EQ(sipua_call_get_status(invite_->call_id), SIPUA_CALL_HELD);
    EXPECT_EQ(sipua_call_get_local_hold(invite_->call_id), 1);

    // The dialog named here does not exist. The helper sets new marks first, so the checks below
    // do not see the replacement made above.
    offer_replacing("nothing@192.0.2.5;to-tag=a;from-tag=b");
    EXPECT_TRUE(since_mark(PHONE_MSG_CALL_REPLACED).empty());
    EXPECT_EQ(since_mark(PHONE_MSG_CALL_INCOME).size(), 1u) << "presented as a new call";
    EXPECT_EQ(answers(180).size(), 1u);
}

TEST_F(TransferTest, ReferOutsideCallsOnlyFromTheAccountsServers) {
    const struct {
        const char* registrar;
        int direct_ip;
        const char* refer_to;
        int status;  // 0: not answered by the account
    } cases[] = {
        {"192.0.2.5", 0, "<sip:carol@192.0.2.7>", 202},
        {"192.0.2.99", 0, "<sip:carol@192.0.2.7>", 403},
        {"192.0.2.5", 0, "<mailto:carol@192.0.2.7>", 416},
        {"192.0.2.5", 1, "<sip:carol@192.0.2.7>", -1},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::snprintf(line().registrars[0].host, sizeof line().registrars[0].host, "%s", c.registrar);
        line().direct_ip = c.direct_ip;
        mark();
        mark_app();
        // Goes into branch, tag and Call-ID, so that no case looks like a retransmission of the
        // one before.
        const std::string id = std::to_string(++n);
        ASSERT_EQ(driver_.receive(std::string("REFER sip:alice@192.0.2.10 SIP/2.0\r\n") +
                                  "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK-ood" + id + "\r\n" +
                                  "From: <sip:pbx@192.0.2.5>;tag=o" + id + "\r\nTo: <sip:alice@192.0.2.10>\r\n" +
                                  "Call-ID: ood-" + id + "@192.0.2.5\r\nCSeq: 1 REFER\r\nMax-Forwards: 70\r\n" +
                                  "Refer-To: " + c.refer_to + "\r\nContent-Length: 0\r\n\r\n"),
                  0);
        dispatch();
        const auto posted = since_mark(PHONE_MSG_CALL_CONTROL_CMD);
        // The value -1 expects no particular answer; for that case only the absence of a 202 and
        // of a message is checked.
        if (c.status > 0) {
            EXPECT_EQ(answers(c.status).size(), 1u) << c.registrar << c.refer_to;
        }
        if (c.status != 202) {
            EXPECT_TRUE(answers(202).empty()) << c.registrar << c.refer_to;
            EXPECT_TRUE(posted.empty()) << c.registrar << c.refer_to;
            continue;
        }
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].wparam, static_cast<WPARAM>(ecore_context_line_index()));
        EXPECT_EQ(posted[0].lparam, 1);
        // The address has 19 characters; the length of 20 takes in the terminating zero, which is
        // part of the posted data.
        EXPECT_EQ(posted[0].extra, std::string("sip:carol@192.0.2.7", 20));
    }
    // The last case leaves direct_ip at 1, so it is switched back before the test ends.
    line().direct_ip = 0;
}

}  // namespace
}  // namespace calltest
