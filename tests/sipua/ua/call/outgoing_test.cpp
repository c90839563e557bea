// Outgoing calls: the INVITE's options, URI rules and headers, the preview, ringing, the 2xx
// with its ACK, and music on hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "outgoing_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/core/sipua_msg_ids.h"

namespace calltest {
namespace {

// Dials through the phone application's handlers, lets the peer answer through the event table,
// and checks three outcomes: the SIP text sent, the call's stored state, and the messages posted
// back to the phone application. Line and phone settings are written before the dial or hold whose
// messages they shape, and they stay in force for later calls of the same test. Tests with several
// calls use a new call id for each, because the earlier calls still exist. Sent texts and
// application messages pile up during a test, so later steps compare against a count or mark taken
// just before.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string first_line(const std::string& text) { return text.substr(0, text.find("\r\n")); }
// Gives npos when the part is missing. That is the largest size_t, so an order check must rule it
// out first or a missing later header would pass as coming last.
size_t at(const std::string& text, const std::string& part) { return text.find(part); }
// Reads the text that starts at a byte offset of a message's fixed-layout extra and ends at the
// first NUL. The offset must lie within the extra.
std::string field(const std::string& extra, size_t offset) { return std::string(extra.c_str() + offset); }
// Copies the four bytes with memcpy because an offset into character data need not be aligned for
// an int32_t. The caller has to know that offset + 4 fits in the extra, as nothing is checked
// here.
int32_t number(const std::string& extra, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, extra.data() + offset, sizeof value);
    return value;
}

constexpr int kCall = 501;
// Carries no port, so a port that shows up in a request line comes from the line's server_port.
const std::string kBob = "sip:bob@192.0.2.5";

using OutgoingCallTest = OutgoingTest;

// The same bit 0x4 asks for auto answer in two forms chosen by server_type: 5 gives an Alert-Info
// header, 0 gives Call-Info plus intercom=true on the request URI. The absent lists prove that one
// form does not bring the other along. 0x21 turns on video and pickup without either form.
TEST_F(OutgoingCallTest, OptionBitsShapeTheInvite) {
    const struct {
        LPARAM bits;
        int server_type;
        std::vector<std::string> present, absent;
        int video, pickup;
    } cases[] = {
        {0x21, 0, {"\r\nm=video "}, {"intercom=true", "answer-after"}, 1, 1},
        {0x4, 5, {"\r\nAlert-Info: <\\>;info=alert-autoanswer\r\n"}, {"intercom=true", "answer-after"}, 0, 0},
        {0x4, 0, {"\r\nCall-Info: <sip:192.0.2.5>; answer-after=0\r\n", ";intercom=true SIP/2.0"}, {"Alert-Info"}, 0, 0},
    };
    int call_id = kCall;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        line().server_type = c.server_type;
        // The id is raised before use, so the cases run as calls 502, 503 and 504. Nobody answers
        // them, which is why each one is still SIPUA_CALL_INVITING at the end of its pass.
        ASSERT_EQ(dial(++call_id, kBob, c.bits), 0);
        const std::string invite = last_invite();
        for (const std::string& part : c.present) {
            EXPECT_TRUE(has(invite, part)) << invite;
        }
        for (const std::string& part : c.absent) {
            EXPECT_FALSE(has(invite, part)) << invite;
        }
        // Video and pickup are read from the call itself, since the option bits must also be
        // remembered there and not just change the INVITE text.
        EXPECT_EQ(sipua_call_get_video(call_id), c.video);
        EXPECT_EQ(sipua_call_get_ext(call_id)->invite_options.pickup, c.pickup);
        EXPECT_EQ(status_of(call_id), SIPUA_CALL_INVITING);
    }
}

// A target's own parts win over the line's settings. With user_equal_phone set, the user 100 gains
// ;user=phone but bob does not. A server port of 5070 is appended to a target without a port,
// while 5060 and 0 add nothing. The words local_number and Event are instructions to the handler:
// with bits 0x80 and 0x40 they leave the request line and their values move into a header.
TEST_F(OutgoingCallTest, TargetRules) {
    // A 400 character user has to reach the request line whole; any shortening on the way would
    // break the exact comparison.
    const std::string long_user(400, '7');
    const struct {
        std::string target;
        LPARAM bits;
        int user_equal_phone, port;
        std::string request_line, header;
    } cases[] = {
        {kBob + ";user=phone", 0, 0, 5060, "INVITE sip:bob@192.0.2.5;user=phone SIP/2.0", ""},
        {"sip:100@192.0.2.5", 0, 1, 5060, "INVITE sip:100@192.0.2.5;user=phone SIP/2.0", ""},
        {kBob, 0, 1, 5060, "INVITE sip:bob@192.0.2.5 SIP/2.0", ""},
        {kBob, 0, 0, 5070, "INVITE sip:bob@192.0.2.5:5070 SIP/2.0", ""},
        {kBob, 0, 0, 0, "INVITE sip:bob@192.0.2.5 SIP/2.0", ""},
        // A dialled address: its user and its own port stay.
        {"sip:192.0.2.7@192.0.2.7:5062", 0, 0, 5070, "INVITE sip:192.0.2.7@192.0.2.7:5062 SIP/2.0",
         "\r\nTo: <sip:192.0.2.7@192.0.2.7:5062>"},
        {"sip:" + long_user + "@192.0.2.5", 0, 0, 5060, "INVITE sip:" + long_user + "@192.0.2.5 SIP/2.0", ""},
        {kBob + ";local_number=1234", 0x80, 0, 5060, "INVITE sip:bob@192.0.2.5 SIP/2.0",
         "\r\nRemote-Party-ID: <sip:1234@192.0.2.5>;party=calling;privacy=off;screen=yes\r\n"},
        {kBob + ";local_number=1234", 0x80, 0, 5070, "INVITE sip:bob@192.0.2.5:5070 SIP/2.0",
         "\r\nRemote-Party-ID: <sip:1234@192.0.2.5:5070>;party=calling;privacy=off;screen=yes\r\n"},
        {kBob + ";Event=talk", 0x40, 0, 5060, "INVITE sip:bob@192.0.2.5 SIP/2.0", "\r\nEvent: talk\r\n"},
        // The word ends the target: an empty value, nothing read past it.
        {kBob + ";Event", 0x40, 0, 5060, "INVITE sip:bob@192.0.2.5 SIP/2.0", ""},
    };
    int call_id = kCall;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Both settings are written in every pass, so no case inherits the port or the phone flag
        // of the one before it.
        line().user_equal_phone = c.user_equal_phone;
        line().server_port = static_cast<uint16_t>(c.port);
        ASSERT_EQ(dial(++call_id, c.target, c.bits), 0);
        EXPECT_EQ(first_line(last_invite()), c.request_line);
        // An empty header column means that the case checks its request line only.
        if (!c.header.empty()) {
            EXPECT_TRUE(has(last_invite(), c.header)) << last_invite();
        }
        // Matters for the target ending in ;Event, where the value is empty: no Event header with
        // an empty value may go out. The other cases hold to it as well.
        EXPECT_FALSE(has(last_invite(), "\r\nEvent: \r\n"));
    }
}

// The failure is found while the INVITE is being built, so the stack holds no call under this id
// afterwards. The application still learns of it through exactly one PHONE_MSG_CALL_FAIL with code
// 416, besides the -1 returned to the caller.
TEST_F(OutgoingCallTest, TargetWithoutSchemeFailsWithoutAStackCall) {
    EXPECT_EQ(dial(kCall, "100"), -1);
    EXPECT_TRUE(last_invite().empty());
    ecore_call_t* call = nullptr;
    EXPECT_NE(ecore_call_find(kCall, &call), 0);
    const auto fails = app_messages(PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].lparam, 416);
    // The extra includes the text's terminating NUL. sizeof counts it too, which makes 19 bytes
    // for 18 characters; comparing with the bare literal would fail on the length.
    EXPECT_EQ(fails[0].extra, std::string("Unknown URI scheme", sizeof "Unknown URI scheme"));
    EXPECT_TRUE(support::log_contains("Start new call: Build invite fail!"));
}

TEST_F(OutgoingCallTest, EmergencyCallWhileUnregisteredGoesOutAnonymous) {
    std::snprintf(phone().emergency_numbers, sizeof phone().emergency_numbers, "%s", "911");
    line().line_state = LS_REGISTER_FAIL;
    ASSERT_EQ(dial(kCall, "sip:911@192.0.2.5"), 0);
    const std::string invite = last_invite();
    core_transaction_t* tr = outgoing_invite(kCall);
    ASSERT_NE(tr, nullptr);
    core_uri_param_t* tag = nullptr;
    // The From tag differs from call to call, so it is taken from the request kept in the
    // transaction and put into the expected header. That allows the whole header to be compared,
    // tag included.
    ASSERT_EQ(core_uri_param_get_by_name(&tr->orig_request->from->params, "tag", &tag), 0);
    EXPECT_TRUE(has(invite, "\r\nFrom: \"Anonymous\" <sip:anonymous@anonymous.invalid>;tag=" + std::string(tag->value)))
        << invite;
    EXPECT_TRUE(has(invite, "\r\nPrivacy: id\r\n")) << invite;
    EXPECT_TRUE(has(invite, "\r\nPriority: emergency\r\n")) << invite;

    // Same number, other line state: only the anonymous identity depends on the registration, the
    // emergency priority does not.
    line().line_state = LS_REGISTERED;  // registered: the identity stays
    ASSERT_EQ(dial(kCall + 1, "sip:911@192.0.2.5"), 0);
    EXPECT_FALSE(has(last_invite(), "Anonymous"));
    EXPECT_TRUE(has(last_invite(), "\r\nPriority: emergency\r\n"));
}

// The flags set first each add something to the INVITE: precondition and rel_100 extend Supported,
// early_media brings P-Early-Media, and forking picks the Request-Disposition. With
// call_preview_optional set, each dial also posts a preview that describes the media before the
// peer has answered.
TEST_F(OutgoingCallTest, HeadersComeInTheirOrderAndThePreviewIsReceiveOnly) {
    line().precondition = 1;
    line().rel_100 = 1;
    line().cp_source = 2;
    line().early_media = 1;
    line().forking = 2;
    phone().firmware_variant = 23;
    phone().call_preview_optional = 1;
    ASSERT_EQ(dial(kCall, kBob), 0);
    const std::string invite = last_invite();
    EXPECT_TRUE(has(invite, "\r\nSupported: replaces,from-change,precondition,100rel\r\n")) << invite;
    EXPECT_TRUE(has(invite, "\r\nRequire: precondition\r\n")) << invite;
    const std::vector<std::string> order = {"\r\nSupported: ",         "\r\nP-Early-Media: supported\r\n",
                                            "\r\nRequest-Disposition: proxy,fork,parallel\r\n",
                                            "\r\nExpires: 360\r\n",
                                            "\r\nAllow-Events: talk,hold,conference,refer,check-sync\r\n"};
    // (Allow is written among the headers the library knows, wherever it was added.)
    EXPECT_TRUE(has(invite, "\r\nAllow: INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, "
                            "REFER, PUBLISH, UPDATE, MESSAGE\r\n"));
    // Comparing each header with its predecessor is enough to prove the whole order: five headers,
    // four comparisons.
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_NE(at(invite, order[i]), std::string::npos) << order[i] << invite;
        if (i > 0) {
            EXPECT_LT(at(invite, order[i - 1]), at(invite, order[i])) << order[i];
        }
    }
    // The first INVITE covered forking 2 (fork,parallel). These two use ids 503 and 505, clear of
    // the first call's 501.
    for (int forking : {1, 3}) {
        line().forking = forking;
        ASSERT_EQ(dial(kCall + forking + 1, kBob), 0);
        EXPECT_TRUE(has(last_invite(), forking == 1 ? "proxy,no-fork\r\n" : "proxy,fork,sequential\r\n"));
    }

    const auto previews = app_messages(PHONE_MSG_CALL_ESTABLISHED_PREVIEW);
    // One preview for each of the three dials; the first belongs to kCall and is the one examined.
    ASSERT_EQ(previews.size(), 3u);
    const std::string& media = previews[0].extra;
    // Has to stop the test on a wrong size, because the reads below go by fixed offsets as far as
    // byte 723.
    ASSERT_EQ(media.size(), static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE));
    EXPECT_EQ(previews[0].wparam, kCall);
    // The local port is already reserved when the preview is posted, whereas the remote address
    // and ports are still empty or zero because no answer has arrived.
    EXPECT_EQ(number(media, 48), sipua_call_get_ext(kCall)->audio_rtp_port);  // local audio port
    EXPECT_NE(number(media, 48), 0);
    EXPECT_EQ(field(media, 64), "");              // remote audio address
    EXPECT_EQ(number(media, 160), 0);             // remote audio port
    EXPECT_EQ(number(media, 164), 0);             // remote video port
    // Without an answer there is no negotiated decode side, so the preview shows the encode
    // payload and codec there too.
    EXPECT_EQ(number(media, 180), number(media, 176));  // decode payload = encode payload
    EXPECT_EQ(field(media, 200), field(media, 184));    // decode codec = encode codec
    EXPECT_EQ(field(media, 184), "PCMU");
    EXPECT_EQ(number(media, 716), 2);  // audio direction: receive only
    EXPECT_EQ(number(media, 720), 2);
}

// The ringback's lparam tells the application what to play or show: 1 for an answer with SDP, 2
// for a 182, 0 for a plain 180. Only the SDP cases move the call to early media, and only an
// answer that requires 100rel is acknowledged with a PRACK.
TEST_F(OutgoingCallTest, RingingReportsByMediaAndAcknowledgesReliableAnswers) {
    const struct {
        int status;
        bool sdp;
        std::string extra;
        LPARAM lparam;
        int state;
        bool prack;
    } cases[] = {
        {183, true, "", 1, SIPUA_CALL_EARLY_MEDIA, false},
        {182, false, "", 2, SIPUA_CALL_INVITING, false},
        {180, false, "", 0, SIPUA_CALL_INVITING, false},
        {183, true, "Require: 100rel\r\nRSeq: 7\r\n", 1, SIPUA_CALL_EARLY_MEDIA, true},
    };
    int call_id = kCall;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(dial(++call_id, kBob), 0);
        // Set after the dial so that only what the answer raises is counted. The PRACK count is
        // likewise taken now, as it runs on across the cases.
        mark_app();
        const int pracks = driver_.sent_count("PRACK");
        peer_answer(call_id, c.status, c.sdp ? answer_sdp() : "", c.extra);
        const auto ringbacks = since_mark(PHONE_MSG_CALL_RINGBACK);
        ASSERT_EQ(ringbacks.size(), 1u);
        EXPECT_EQ(ringbacks[0].lparam, c.lparam);
        // The voice parameters travel only with lparam 1; the other ringbacks have no media to
        // describe and an empty extra.
        EXPECT_EQ(ringbacks[0].extra.size(), c.lparam == 1 ? static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE) : 0u);
        EXPECT_EQ(status_of(call_id), c.state);
        ASSERT_EQ(driver_.sent_count("PRACK"), pracks + (c.prack ? 1 : 0));
        if (c.prack) {
            const std::string prack = driver_.sent_texts("PRACK").back();
            EXPECT_TRUE(has(prack, "\r\nSupported: 100rel\r\n")) << prack;
            // RAck repeats the answer's RSeq (7), then the number and method of the INVITE's CSeq
            // (1 INVITE).
            EXPECT_TRUE(has(prack, "\r\nRAck: 7 1 INVITE\r\n")) << prack;
        }
    }
}

// The phone's INVITE carried the offer, so SDP in the 2xx can only be the answer and the ACK needs
// no body. The call keeps both messages by role: the request as offer, the response as answer.
TEST_F(OutgoingCallTest, AnswerToTheOfferIsAcknowledgedAndEstablished) {
    ASSERT_EQ(dial(kCall, kBob), 0);
    peer_answer(kCall, 200, answer_sdp());
    ASSERT_EQ(driver_.sent_count("ACK"), 1);
    EXPECT_FALSE(has(driver_.sent_texts("ACK")[0], "m=audio"));
    EXPECT_TRUE(support::log_contains("200OK is answer"));
    const sipua_call_ext_t* ext = sipua_call_get_ext(kCall);
    ASSERT_NE(ext->answer, nullptr);
    EXPECT_EQ(ext->answer->status_code, 200);  // the 2xx is the answer
    EXPECT_EQ(std::string(ext->offer->method), "INVITE");
    const auto established = app_messages(PHONE_MSG_CALL_ESTABLISHED);
    ASSERT_EQ(established.size(), 1u);
    // Offset 64 is the remote audio address, now filled from the peer's SDP; in a preview it is
    // still empty.
    EXPECT_EQ(field(established[0].extra, 64), "192.0.2.5");
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_ESTABLISHED);
}

TEST_F(OutgoingCallTest, OfferInThe2xxOfALateOfferIsAnsweredInTheAck) {
    ASSERT_EQ(dial(kCall, kBob), 0);
    // What a late-offer INVITE looks like to the answer: no body.
    core_message_t* invite = outgoing_invite(kCall)->orig_request;
    // The INVITE has already gone out, so this changes just the stored request that the 2xx
    // handling looks at to decide who made the offer.
    core_list_free_as(&invite->body_list, core_body_free);
    core_content_type_free(invite->content_type);
    // The request lives on in its transaction, so the freed content type must not stay reachable
    // through it.
    invite->content_type = nullptr;
    peer_answer(kCall, 200, answer_sdp());
    EXPECT_TRUE(support::log_contains("200OK is offer"));
    ASSERT_EQ(driver_.sent_count("ACK"), 1);
    const std::string ack = driver_.sent_texts("ACK")[0];
    EXPECT_TRUE(has(ack, "\r\nm=audio ")) << ack;
    // The roles are swapped against a normal call: the response is now the offer, and the phone's
    // SDP in the ACK is the answer.
    EXPECT_EQ(sipua_call_get_ext(kCall)->offer->status_code, 200);
    EXPECT_EQ(app_messages(PHONE_MSG_CALL_ESTABLISHED).size(), 1u);
}

// Three answers that do not lead to an established call. An inactive stream counts as a hold by
// the peer. An SDP without a common codec ends the call, but the report depends on when it comes:
// in a 200 the application gets PHONE_MSG_CALL_FINISHED, in a 183 it gets PHONE_MSG_CALL_FAIL with
// lparam 0.
TEST_F(OutgoingCallTest, HoldingAnswerAndMissingCodec) {
    ASSERT_EQ(dial(kCall, kBob), 0);
    peer_answer(kCall, 200, answer_sdp("a=inactive\r\n"));
    const auto held = app_messages(PHONE_MSG_CALL_REMOTE_HOLD);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].lparam, 1);
    EXPECT_EQ(status_of(kCall), SIPUA_CALL_HELD);
    EXPECT_TRUE(app_messages(PHONE_MSG_CALL_ESTABLISHED).empty());

    // Offers payload 18 alone, so the negotiation finds no codec to share with the phone.
    const std::string g729 = "v=0\r\no=peer 1 2 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                             "m=audio 40000 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n";
    ASSERT_EQ(dial(kCall + 1, kBob), 0);
    mark_app();
    peer_answer(kCall + 1, 200, g729);
    EXPECT_TRUE(support::log_contains("neg media fail, terminated"));
    EXPECT_EQ(since_mark(PHONE_MSG_CALL_FINISHED).size(), 1u);
    EXPECT_TRUE(since_mark(PHONE_MSG_CALL_FAIL).empty());
    EXPECT_EQ(status_of(kCall + 1), SIPUA_CALL_FINISHED);

    ASSERT_EQ(dial(kCall + 2, kBob), 0);
    mark_app();
    peer_answer(kCall + 2, 183, g729);
    const auto fails = since_mark(PHONE_MSG_CALL_FAIL);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].lparam, 0);
    EXPECT_EQ(fails[0].extra, std::string("Invalid Codec Infomation", sizeof "Invalid Codec Infomation"));
}

// Two calls are tied together so that the music server and the held peer exchange media directly.
// The peer's offer from the hold's 200 is passed on in a new INVITE to the music server, and the
// server's answer is passed back in the hold's ACK.
TEST_F(OutgoingCallTest, MusicOnHoldHandsThePeersOfferToTheMusicServer) {
    std::snprintf(line().music_server_uri, sizeof line().music_server_uri, "%s", "192.0.2.7");
    line().music_on_hold_type = 0;
    ASSERT_EQ(dial(kCall, kBob), 0);
    peer_answer(kCall, 200, answer_sdp());
    ASSERT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 1), 0);
    // The hold goes without SDP so that the peer offers.
    const std::string hold = last_invite();
    EXPECT_EQ(outgoing_invite(kCall)->orig_request->app_type, SIPUA_APP_TYPE_MOH_HOLD);
    EXPECT_FALSE(has(hold, "m=audio")) << hold;
    peer_answer(kCall, 200, answer_sdp());
    EXPECT_TRUE(support::log_contains("MOH first in 200OK"));
    // The one ACK so far is that of the original call.
    EXPECT_EQ(driver_.sent_count("ACK"), 1);  // the hold's ACK waits for the music server

    const sipua_call_ext_t* held = sipua_call_get_ext(kCall);
    ASSERT_NE(held->moh_call, 0);
    // Copied because the resume sets moh_call back to 0, while the music call's state is still
    // checked after that.
    const int music = held->moh_call;
    const std::string to_music = last_invite();
    EXPECT_EQ(first_line(to_music), "INVITE sip:music@192.0.2.7 SIP/2.0");
    EXPECT_TRUE(has(to_music, "\r\ns=SDP data\r\n")) << to_music;
    EXPECT_TRUE(has(to_music, "a=recvonly")) << to_music;
    EXPECT_TRUE(has(to_music, "m=audio 40000 ")) << to_music;  // the peer's own media
    EXPECT_EQ(sipua_call_get_ext(music)->moh_origin_call, kCall);

    const std::string music_sdp = "v=0\r\no=moh 1 1 IN IP4 192.0.2.7\r\ns=-\r\nc=IN IP4 192.0.2.7\r\nt=0 0\r\n"
                                  "m=audio 42000 RTP/AVP 0\r\na=sendonly\r\n";
    peer_answer(music, 200, music_sdp);
    EXPECT_TRUE(support::log_contains("MOH second in 200OK"));
    const std::vector<std::string> acks = driver_.sent_texts("ACK");
    // One ACK each for the original call, the hold and the music call.
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_TRUE(has(acks[1], "m=audio 42000 ")) << acks[1];  // the held call's ACK: the music server's SDP
    EXPECT_EQ(status_of(music), SIPUA_CALL_ESTABLISHED);

    // Resume ends the music call.
    ASSERT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 0), 0);
    EXPECT_EQ(status_of(music), SIPUA_CALL_FINISHED);
    EXPECT_EQ(sipua_call_get_ext(kCall)->moh_call, 0);
    // The single BYE ends the music call; the held call stays up and gets a re-INVITE with
    // a=sendrecv instead.
    EXPECT_EQ(driver_.sent_count("BYE"), 1);
    EXPECT_TRUE(has(last_invite(), "a=sendrecv")) << last_invite();
}

// With type 1 the hold carries its own SDP, so the peer's 200 completes the exchange and nothing
// has to wait for the music server. The two ACKs are those of the original call and of the hold,
// both sent before the music server answers. The angle brackets around the configured address do
// not reach the request line.
TEST_F(OutgoingCallTest, MusicOnHoldType1AcknowledgesTheHoldAtOnce) {
    std::snprintf(line().music_server_uri, sizeof line().music_server_uri, "%s", "<192.0.2.7>");
    line().music_on_hold_type = 1;
    ASSERT_EQ(dial(kCall, kBob), 0);
    peer_answer(kCall, 200, answer_sdp());
    ASSERT_EQ(request(SIP_MSG_CALL_HOLD, kCall, 1), 0);
    EXPECT_TRUE(has(last_invite(), "a=sendonly")) << last_invite();
    peer_answer(kCall, 200, answer_sdp("a=recvonly\r\n"));
    EXPECT_EQ(driver_.sent_count("ACK"), 2);
    EXPECT_EQ(first_line(last_invite()), "INVITE sip:music@192.0.2.7 SIP/2.0");
}

}  // namespace
}  // namespace calltest
