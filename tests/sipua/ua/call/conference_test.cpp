// Network conference on the driven stack: the focus URI of conf-uri, the focus call and the
// REFERs moving calls in one at a time, the conference subscription and its conference-info
// NOTIFYs, adding and removing users, the listed call ids, and the end of the focus call.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msg/from.h"
#include "msg/list.h"
#include "msg/records.h"
#include "msg/single_value.h"
#include "msg/util.h"
#include "outgoing_fixture.h"
#include "stack/api/ecore_call.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "support/stack_driver.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_msg_ids.h"

namespace calltest {
namespace {

// Kept apart from the ids 1 and 2 that the tests dial, so a message about the focus cannot be
// taken for one about a party.
constexpr int kFocus = 9;
constexpr const char* kFocusContact = "Contact: <sip:focus@192.0.2.7>;isfocus\r\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The header line's value in a message text, empty when absent.
std::string header(const std::string& text, const std::string& name) {
    // Searching from the preceding CRLF makes the name match only at the start of a line.
    // Otherwise Event could be found in the middle of another header.
    const size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // The 4 covers the CRLF, the colon and the space. For Event the value begins 5 + 4 = 9
    // characters after the match.
    const size_t begin = at + name.size() + 4;
    return text.substr(begin, text.find("\r\n", begin) - begin);
}

std::string request_line(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// Takes over a text that the message library allocated and frees it, so the pointer must not be
// used afterwards. Null gives an empty string.
std::string text_of(char* text) {
    std::string copy = text != nullptr ? text : "";
    core_util_free(text);
    return copy;
}

// The extra data of SIP_MSG_CALL_CONFERENCE: the ids, then -1 up to `bytes` bytes.
std::string id_list(const std::vector<int32_t>& ids, size_t bytes = 48) {
    // Twelve slots of four bytes make the default 48. No more than twelve ids may be passed, and
    // bytes must not exceed 48, since the copy reads straight from this array. A smaller count can
    // cut an id in the middle.
    std::vector<int32_t> slots(12, -1);
    for (size_t i = 0; i < ids.size(); ++i) slots[i] = ids[i];
    return std::string(reinterpret_cast<const char*>(slots.data()), bytes);
}

// Adds the conference steps to the outgoing-call fixture. The usual order is to establish the
// parties, start the conference with their ids, let the focus answer, and then answer each REFER
// to see the next one.
class ConferenceTest : public OutgoingTest {
protected:
    // The defaults are a bare user as conf-uri and conf-type 1. Tests for other types change the
    // line before they start the conference.
    void SetUp() override {
        OutgoingTest::SetUp();
        std::snprintf(line().conf_uri, sizeof line().conf_uri, "%s", "conf");
        line().conf_type = 1;
    }
    // An established call of this phone to bob.
    void established(int call_id) {
        ASSERT_EQ(dial(call_id, "sip:bob@192.0.2.5"), 0);
        peer_answer(call_id, 200, answer_sdp());
        ASSERT_EQ(status_of(call_id), SIPUA_CALL_ESTABLISHED);
    }
    // The focus call id travels in wparam and the list of party ids in the extra data.
    int conference(const std::string& ids) { return request(SIP_MSG_CALL_CONFERENCE, kFocus, 0, &ids); }
    // The focus answers its INVITE with a plain Contact first and the focus Contact second.
    void focus_answers() {
        mark();
        peer_answer(kFocus, 200, answer_sdp(), kFocusContact);
    }
    std::vector<std::string> refers() const { return driver_.sent_texts("REFER"); }
    // The peer answers the newest request of the method (with a to-tag).
    void peer_answers(const std::string& method, int status, const std::string& extra = "") {
        core_transaction_t* tr = last_sent(method);
        ASSERT_NE(tr, nullptr);
        // Marked just before the answer arrives, so a later look at the posted messages covers
        // only what this answer caused.
        mark_app();
        ASSERT_EQ(driver_.receive(support::StackDriver::response_text(tr, status, "f1", extra)), 0);
        dispatch();
    }
    // The Replaces value of the call's dialog as the Refer-To carries it.
    static std::string escaped_replaces(int call_id) {
        // A failed lookup is only an EXPECT here because ASSERT cannot be used in a function that
        // returns a value. The call must therefore exist and have a dialog.
        ecore_call_t* call = nullptr;
        EXPECT_EQ(ecore_call_find(call_id, &call), 0);
        const core_dialog_t* dialog = call->dialogs->dialog;
        std::string escaped;
        // The tags are given from the side of the party that will receive the INVITE: its own tag
        // is this phone's remote tag, so that one goes into to-tag. Swapped tags would not match
        // the party's dialog.
        const std::string plain =
            std::string(dialog->call_id) + ";to-tag=" + dialog->remote_tag + ";from-tag=" + dialog->local_tag;
        // The unsigned type keeps bytes above 127 from reaching isalnum as negative values, which
        // it does not allow.
        for (const unsigned char c : plain) {
            // Letters, digits, dot and hyphen stay as they are, and everything else becomes a
            // percent sign with two hex digits. A semicolon gives %3B, an equals sign %3D and an
            // at sign %40.
            if (std::isalnum(c) != 0 || c == '.' || c == '-') {
                escaped += static_cast<char>(c);
            } else {
                // Room for the percent sign, two digits and the NUL.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                escaped += hex;
            }
        }
        return escaped;
    }
};

TEST_F(ConferenceTest, FocusRequestUriOfTheConfUri) {
    // A bare user is completed with the server's host, and with its port only when that is neither
    // 0 nor 5060. A conf-uri that names its own host keeps it and takes nothing from the server.
    const struct {
        const char* conf_uri;
        int port;
        const char* request_uri;
    } cases[] = {
        {"conf", 5070, "sip:conf@192.0.2.5:5070"},
        {"conf", 5060, "sip:conf@192.0.2.5"},
        {"conf", 0, "sip:conf@192.0.2.5"},
        {"conf@example.org", 5060, "sip:conf@example.org"},
        {"sip:room@192.0.2.8", 5060, "sip:room@192.0.2.8"},
    };
    int call_id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf_uri + std::string(" ") + std::to_string(c.port));
        std::snprintf(line().conf_uri, sizeof line().conf_uri, "%s", c.conf_uri);
        line().server_port = static_cast<uint16_t>(c.port);
        // Each case gets a fresh call id, from 21 on, because the earlier focus calls are still
        // inviting. Without a list the focus is called all the same.
        ASSERT_EQ(request(SIP_MSG_CALL_CONFERENCE, ++call_id, 0, nullptr), 0);
        EXPECT_EQ(request_line(last_invite()), std::string("INVITE ") + c.request_uri + " SIP/2.0");
        EXPECT_EQ(status_of(call_id), SIPUA_CALL_INVITING);
    }
}

TEST_F(ConferenceTest, AConfUriThatIsNoUriHangsTheListedCallsUp) {
    established(1);
    for (const char* bad : {"sip:conf", ""}) {
        SCOPED_TRACE(bad);
        std::snprintf(line().conf_uri, sizeof line().conf_uri, "%s", bad);
        const int invites = driver_.sent_count("INVITE");
        const int byes = driver_.sent_count("BYE");
        // Each pass counts only its own failure message, so a second report from the first pass
        // cannot hide in the total.
        mark_app();
        EXPECT_EQ(conference(id_list({1})), -1);
        EXPECT_EQ(driver_.sent_count("INVITE"), invites);
        // The first pass hangs call 1 up with one BYE. On the second pass it has already ended, so
        // the count must not move.
        EXPECT_EQ(driver_.sent_count("BYE"), byes + (bad[0] == 's' ? 1 : 0));  // the call ends once
        const auto fails = since_mark(PHONE_MSG_CALL_FAIL);
        ASSERT_EQ(fails.size(), 1u);
        EXPECT_EQ(fails[0].wparam, kFocus);
        EXPECT_EQ(fails[0].lparam, 403);
        // The text has 30 characters, and the NUL that is sent along makes 31.
        EXPECT_EQ(fails[0].extra, std::string("Unknown conference uri format!", 31));
        EXPECT_TRUE(support::log_contains("unk conf uri format"));
    }
    EXPECT_EQ(status_of(1), SIPUA_CALL_FINISHED);
}

TEST_F(ConferenceTest, TwoCallsMoveInOneReferAtATime) {
    established(1);
    established(2);
    const int invites = driver_.sent_count("INVITE");
    ASSERT_EQ(conference(id_list({1, 2})), 0);
    // The calls are marked held without a re-INVITE; only the focus is called.
    EXPECT_EQ(driver_.sent_count("INVITE"), invites + 1);
    for (int call_id : {1, 2}) {
        EXPECT_EQ(status_of(call_id), SIPUA_CALL_HELD);
        EXPECT_EQ(sipua_call_get_local_hold(call_id), 1);
    }
    // Nothing can be referred yet, because the address to send the REFER to comes from the Contact
    // in the focus's answer.
    EXPECT_TRUE(refers().empty());

    focus_answers();
    // Both calls are waiting, but only the first is sent. The second goes out after this REFER has
    // been answered.
    ASSERT_EQ(refers().size(), 1u);
    const std::string first = refers()[0];
    EXPECT_EQ(request_line(first), "REFER sip:focus@192.0.2.7 SIP/2.0");
    EXPECT_EQ(header(first, "Refer-To"), "<sip:bob@192.0.2.5;method=INVITE?Replaces=" + escaped_replaces(1) + ">");
    // Checks the escaped form against literal text too, so a mistake shared by the helper and the
    // code would still show.
    EXPECT_TRUE(has(header(first, "Refer-To"), "%3Bto-tag%3Dpeer1%3Bfrom-tag%3D")) << first;
    // That header belongs to conf-type 3 only, as the long Replaces test shows.
    EXPECT_FALSE(has(first, "P-Preferred-Service")) << first;
    EXPECT_TRUE(has(header(first, "Referred-By"), "sip:alice@")) << first;
    EXPECT_EQ(header(first, "Event"), "refer") << first;
    // The focus call's dialog carries it.
    ecore_call_t* focus = nullptr;
    ASSERT_EQ(ecore_call_find(kFocus, &focus), 0);
    EXPECT_EQ(header(first, "Call-ID"), focus->dialogs->dialog->call_id);
    // The conference subscription follows at once.
    const std::vector<std::string> subscribes = driver_.sent_texts("SUBSCRIBE");
    ASSERT_EQ(subscribes.size(), 1u);
    EXPECT_EQ(header(subscribes[0], "Event"), "conference");
    EXPECT_EQ(request_line(subscribes[0]), "SUBSCRIBE sip:focus@192.0.2.7 SIP/2.0");

    // The 202 releases the second REFER, which carries the Replaces of call 2. A final outcome of
    // the first transfer is not awaited.
    peer_answers("REFER", 202);
    ASSERT_EQ(refers().size(), 2u);
    EXPECT_EQ(header(refers()[1], "Refer-To"),
              "<sip:bob@192.0.2.5;method=INVITE?Replaces=" + escaped_replaces(2) + ">");
    // An error answer still lets the next one go; none is left.
    peer_answers("REFER", 403);
    // The count stays at two after the 403: the refused REFER is not sent again and the list is
    // used up.
    EXPECT_EQ(refers().size(), 2u);
}

// With conf-type 1 the focus is subscribed to only when a second call waits to be joined.
TEST_F(ConferenceTest, TheFocusIsSubscribedOnlyWithTwoCallsToJoin) {
    const struct {
        size_t calls;
        int subscribes;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}};
    // The ids run on across the cases, so the one-call case uses call 1 and the two-call case uses
    // 2 and 3. The focus ids start above 20 to stay clear of them.
    int next_call = 1;
    int focus = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        std::vector<int32_t> ids;
        for (size_t i = 0; i < c.calls; ++i) {
            established(next_call);
            ids.push_back(next_call++);
        }
        // The driver keeps everything sent since the test began, so each case compares against the
        // counts taken before it.
        const int before = driver_.sent_count("SUBSCRIBE");
        const size_t refers_before = refers().size();
        const std::string listed = id_list(ids);
        ASSERT_EQ(request(SIP_MSG_CALL_CONFERENCE, ++focus, 0, &listed), 0);
        peer_answer(focus, 200, answer_sdp(), kFocusContact);
        // One REFER is expected even with two calls, because the second waits for the answer to
        // the first. With no calls there is none.
        EXPECT_EQ(refers().size() - refers_before, ids.empty() ? 0u : 1u);
        EXPECT_EQ(driver_.sent_count("SUBSCRIBE") - before, c.subscribes);
    }
}

// An incoming call with a long Call-ID: the whole escaped Replaces is carried, and the party is
// the caller (the dialog's remote end), not this phone.
TEST_F(ConferenceTest, ALongReplacesIsCarriedWhole) {
    line().conf_type = 3;
    const std::string call_text = std::string(300, 'a') + "@192.0.2.5";
    reply(1);
    offer_call(peer_invite("", audio_offer(), call_text));
    // An incoming call gets its id from the stack, not from the test, so it is read from the
    // event.
    const int caller = invite_->call_id;
    ASSERT_EQ(request(SIP_MSG_ANSWER_CALL, caller, 0), 0);
    established(2);
    ASSERT_EQ(conference(id_list({caller, 2})), 0);
    // conf-type 3 leaves the calls' hold alone.
    EXPECT_EQ(sipua_call_get_local_hold(2), 0);
    focus_answers();
    ASSERT_EQ(refers().size(), 1u);
    const std::string refer_to = header(refers()[0], "Refer-To");
    const std::string replaces = escaped_replaces(caller);
    // The 300 letters need no escaping and alone exceed 299. A value cut to a smaller buffer would
    // fail here.
    EXPECT_GT(replaces.size(), 299u);
    EXPECT_EQ(refer_to, "<sip:bob@192.0.2.5;method=INVITE?Replaces=" + replaces + ">");
    // For this incoming call the to-tag is p1, the tag the caller put in its From. The remote tag
    // is used here as for a dialled call, whichever side started it.
    EXPECT_TRUE(has(refer_to, "%40192.0.2.5%3Bto-tag%3Dp1%3Bfrom-tag%3D")) << refer_to;
    EXPECT_EQ(header(refers()[0], "P-Preferred-Service"), "urn:3gpp:mmtel.3pty.version1");
    // No conference subscription for the 3GPP conference.
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 0);
}

TEST_F(ConferenceTest, UsersAreAddedAndRemovedByRefer) {
    ASSERT_EQ(conference(id_list({})), 0);
    const std::string carol = "carol";
    // Before the focus answered nothing is known to send to.
    EXPECT_EQ(request(SIP_MSG_CONF_ADD_USER, kFocus, 1, &carol), -1);
    focus_answers();
    EXPECT_TRUE(refers().empty());
    // With add at 1 the Refer-To asks for an INVITE, and with 0 for a BYE. The bare name carol is
    // completed with the server's host, while a full SIP URI keeps its own.
    const struct {
        LPARAM add;
        std::string user;
        const char* refer_to;
    } cases[] = {
        {1, "carol", "<sip:carol@192.0.2.5;method=INVITE>"},
        {0, "sip:dave@example.org", "<sip:dave@example.org;method=BYE>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const size_t before = refers().size();
        EXPECT_EQ(request(SIP_MSG_CONF_ADD_USER, kFocus, c.add, &c.user), 0);
        ASSERT_EQ(refers().size(), before + 1);
        const std::string refer = refers().back();
        EXPECT_EQ(request_line(refer), "REFER sip:focus@192.0.2.7 SIP/2.0");
        EXPECT_EQ(header(refer, "Refer-To"), c.refer_to);
        EXPECT_EQ(header(refer, "Event"), "refer");
        EXPECT_FALSE(header(refer, "Referred-By").empty());
        // The REFER is answered before the next case sends its own, so none is left open between
        // them.
        peer_answers("REFER", 202);
    }
    support::clear_log();
    // With conf-type 1 a user text is required. Without it the request fails and nothing is sent.
    EXPECT_EQ(request(SIP_MSG_CONF_ADD_USER, kFocus, 1, nullptr), -1);
    EXPECT_TRUE(support::log_contains("sipua_conf_send_refer: param invalid!"));
}

TEST_F(ConferenceTest, ConfType2AsksThePartyToCallTheFocus) {
    line().conf_type = 2;
    established(1);
    established(2);
    // Only call 1 is listed. Call 2 stays outside, so it can be added later.
    ASSERT_EQ(conference(id_list({1})), 0);
    focus_answers();
    ASSERT_EQ(refers().size(), 1u);
    ecore_call_t* party = nullptr;
    ASSERT_EQ(ecore_call_find(1, &party), 0);
    // The direction is reversed compared with conf-type 1. The REFER runs in the party's own
    // dialog, and its Refer-To names the focus without any Replaces, so the party places a call of
    // its own to the conference.
    EXPECT_EQ(header(refers()[0], "Call-ID"), party->dialogs->dialog->call_id);
    EXPECT_EQ(header(refers()[0], "Refer-To"), "<sip:focus@192.0.2.7>");
    // Adding a call later: the same REFER in that call's dialog.
    ASSERT_EQ(request(SIP_MSG_CONF_ADD_USER, kFocus, 2), 0);
    // Here lparam is the id of the call to add, not the add flag used with conf-type 1, and no
    // user text is needed.
    ASSERT_EQ(refers().size(), 2u);
    ecore_call_t* added = nullptr;
    ASSERT_EQ(ecore_call_find(2, &added), 0);
    EXPECT_EQ(header(refers()[1], "Call-ID"), added->dialogs->dialog->call_id);
}

TEST_F(ConferenceTest, ConferenceInfoNotifiesReachThePhone) {
    established(1);
    established(2);
    ASSERT_EQ(conference(id_list({1, 2})), 0);
    focus_answers();
    // The identifiers of the subscription are read from the SUBSCRIBE that was really sent, since
    // the NOTIFYs have to fall into the same dialog.
    core_transaction_t* subscribe = last_sent("SUBSCRIBE");
    ASSERT_NE(subscribe, nullptr);
    peer_answers("SUBSCRIBE", 200, "Expires: 3600\r\n");
    const core_message_t* request = subscribe->orig_request;
    char* text = nullptr;
    core_from_to_str(request->from, &text);
    const std::string subscriber = text_of(text);
    core_to_to_str(request->to, &text);
    // A NOTIFY travels the other way, so the To of the SUBSCRIBE becomes its From and the From
    // becomes its To. The tag f1 is the one peer_answers put into the 200, and without it the
    // dialog would not match.
    const std::string notifier = text_of(text) + ";tag=f1";
    core_call_id_to_str(request->call_id, &text);
    const std::string call_text = text_of(text);
    const std::string document = "<?xml version=\"1.0\"?>\r\n<conference-info entity=\"sip:focus@192.0.2.7\" "
                                 "state=\"full\" version=\"1\"/>\r\n";
    // Counted up for each NOTIFY and used in both the CSeq and the branch, so the stack sees a new
    // request each time and not a repeat.
    int cseq = 0;
    auto notify = [&](const std::string& type, const std::string& body) {
        const std::string number = std::to_string(++cseq);
        std::string message = "NOTIFY sip:alice@" + std::string(support::kDriverLocalHost) + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
                              support::kDriverPeerHost + ":5060;branch=z9hG4bK-cn" + number +
                              "\r\nFrom: " + notifier + "\r\nTo: " + subscriber + "\r\nCall-ID: " + call_text +
                              "\r\nCSeq: " + number + " NOTIFY\r\nContact: <sip:focus@192.0.2.7>\r\n" +
                              "Event: conference\r\nSubscription-State: active;expires=3600\r\nMax-Forwards: 70\r\n";
        if (!type.empty()) message += "Content-Type: " + type + "\r\n";
        message += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        mark_app();
        ASSERT_EQ(driver_.receive(message), 0);
        dispatch();
    };
    notify("application/conference-info+xml", document);
    std::vector<support::QueueMessage> posted = since_mark(PHONE_MSG_CALL_CONFERENCE_STATUS);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wparam, kFocus);
    EXPECT_EQ(posted[0].lparam, 0);
    EXPECT_EQ(posted[0].extra, document);  // its length is the body's, without a NUL
    // A body of another type is accepted by the stack but leads to no status message for the
    // phone.
    notify("application/xml", "<a/>");
    EXPECT_TRUE(since_mark(PHONE_MSG_CALL_CONFERENCE_STATUS).empty());
    notify("", "");
    EXPECT_TRUE(support::log_contains("conf content is null"));

    // One outside any dialog is dropped.
    const std::string stray =
        "NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK-stray\r\n"
        "From: <sip:focus@192.0.2.5>;tag=s1\r\nTo: <sip:alice@192.0.2.10>\r\nCall-ID: stray@192.0.2.5\r\n"
        "CSeq: 1 NOTIFY\r\nContact: <sip:focus@192.0.2.5>\r\nEvent: conference\r\nMax-Forwards: 70\r\n"
        "Content-Type: application/conference-info+xml\r\nContent-Length: " +
        std::to_string(document.size()) + "\r\n\r\n" + document;
    mark_app();
    ASSERT_EQ(driver_.receive(stray), 0);
    dispatch();
    // The stray NOTIFY has the right event, the right type and the same document, so only the
    // missing dialog accounts for nothing being posted.
    EXPECT_TRUE(since_mark(PHONE_MSG_CALL_CONFERENCE_STATUS).empty());
    EXPECT_TRUE(support::log_contains("conf notify discard\n"));
}

// Only whole ids within the extra data are read, at most twelve.
TEST_F(ConferenceTest, TheListedIdsAreTheWholeOnesWithinTheData) {
    established(1);
    established(2);
    // One id and two bytes of the next (with the message's NUL: 7 bytes).
    ASSERT_EQ(conference(id_list({1, 2}, 6)), 0);
    // The cut id must not count: call 2 is neither held nor moved. Seven bytes hold just one whole
    // id of four.
    EXPECT_EQ(status_of(2), SIPUA_CALL_ESTABLISHED);
    sipua_call_ext_t* focus = ecore_call_get_reference(kFocus);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->conference_slots[0], 1);
    // Unused slots hold -1, which is why id_list fills up with the same value.
    for (int i = 1; i < SIPUA_CALL_CONFERENCE_SLOTS; ++i) EXPECT_EQ(focus->conference_slots[i], -1) << i;
    focus_answers();
    EXPECT_EQ(refers().size(), 1u);
    peer_answers("REFER", 202);
    // The answer would release a waiting call, so a count still at one shows that call 2 was never
    // queued.
    EXPECT_EQ(refers().size(), 1u);
}

// The focus call ends before it answered: the pending calls end, each reported finished once,
// and the conference subscriptions go.
TEST_F(ConferenceTest, EndingTheFocusEndsThePendingCalls) {
    established(1);
    established(2);
    ASSERT_EQ(conference(id_list({1, 2, 77})), 0);
    // Taken after the conference has started, so only the BYEs that follow the hang-up are
    // counted.
    const int byes = driver_.sent_count("BYE");
    mark_app();
    ASSERT_EQ(request(SIP_MSG_CALL_HANGUP, kFocus, 0), 0);
    // The two established calls get one BYE each. The focus call was never answered, so it adds
    // none, and neither does 77, which is no call at all.
    EXPECT_EQ(driver_.sent_count("BYE"), byes + 2);
    for (int call_id : {1, 2}) EXPECT_EQ(status_of(call_id), SIPUA_CALL_FINISHED);
    const auto finished = since_mark(PHONE_MSG_CALL_FINISHED);
    // Even 77 is reported finished, although cancelling it failed, so the phone is not left
    // waiting for any id it listed. Counting per id catches a call that is reported twice.
    for (int call_id : {1, 2, 77, kFocus}) {
        SCOPED_TRACE(call_id);
        int count = 0;
        for (const auto& message : finished) count += message.wparam == static_cast<WPARAM>(call_id) ? 1 : 0;
        EXPECT_EQ(count, 1);
    }
    EXPECT_TRUE(support::log_contains("conf related 1 terminated"));
    EXPECT_TRUE(support::log_contains("conf related 77 cancel fail"));
    EXPECT_TRUE(refers().empty());
}

// A redirected focus call keeps the Contacts of the 3xx as its member list.
TEST_F(ConferenceTest, ARedirectedFocusKeepsTheContactsAsMembers) {
    ASSERT_EQ(conference(id_list({})), 0);
    // The response carries its plain Contact first and this one second. Both are expected in the
    // member list, in that order.
    peer_answer(kFocus, 302, "", "Contact: <sip:room2@192.0.2.8>\r\n");
    const sipua_call_ext_t* focus = ecore_call_get_reference(kFocus);
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(focus->conference_members, nullptr);
    // The list keeps plain C strings that belong to the call, so they are copied into strings for
    // the comparison and not freed here.
    std::vector<std::string> members;
    for (int i = 0; i < core_list_size(focus->conference_members); ++i)
        members.push_back(static_cast<const char*>(core_list_get(focus->conference_members, i)));
    EXPECT_EQ(members, (std::vector<std::string>{"sip:bob@192.0.2.5", "sip:room2@192.0.2.8"}));
}

}  // namespace
}  // namespace calltest
