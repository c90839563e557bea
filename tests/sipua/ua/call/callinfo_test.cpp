// The identity and call-information readers: caller identity by CIDSource, parties of tel: and
// sip: URIs, Alert-Info, DS-CALL, picture URLs in the 1200-byte caller record, auto answer,
// Diversion, and the call-information reports.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "incoming_fixture.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/core/sipua_msg_ids.h"

namespace calltest {
namespace {

// A request of the peer with the header lines and an optional body of that type.
std::string request(const std::string& headers, const std::string& from = "\"Bob\" <sip:bob@192.0.2.5>",
                    const std::string& body = "", const std::string& type = "") {
    // Builds the message by plain joining, so every line in headers must end with its own CRLF.
    // The tag is appended to from, which therefore must not bring one. The type is used only with
    // a non-empty body, whose size gives the Content-Length. The skillname parameter in the
    // request URI is what the skill name report reads.
    return std::string("INVITE sip:alice@192.0.2.10;skillname=sales SIP/2.0\r\n") +
           "Via: SIP/2.0/UDP 192.0.2.5;branch=z9hG4bKci\r\nFrom: " + from + ";tag=1\r\n" +
           "To: <sip:alice@192.0.2.10>\r\nCall-ID: ci@x\r\nCSeq: 1 INVITE\r\n" + headers +
           (body.empty() ? "Content-Length: 0\r\n\r\n"
                         : "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                               body);
}

// Owns the message from parsing to the end of the scope. Anything read from it must be copied out
// before that, as the helpers below do.
struct parsed {
    explicit parsed(const std::string& text) : message(support::parse_sip(text)) {}
    ~parsed() { core_message_free(message); }
    core_message_t* message;
};

struct party_text {
    std::string display, user, host;
};

// Copies the three texts into strings, so the result can be compared after the party record is
// gone.
party_text texts(const sipua_user_info_t& party) { return {party.display_name, party.user, party.host}; }

// Gives the tests two ways to read a header set: the whole caller record, or only the caller
// identity. Both parse a fresh request on each call, so a test can change the line settings
// between two reads.
class CallInfoTest : public IncomingTest {
protected:
    // The record is returned by value after the message is freed. With trusted at 0 the same
    // headers are read as coming from a source that is no server.
    sipua_ext_user_info_t record_of(const std::string& headers, int trusted = 1) {
        parsed invite(request(headers));
        sipua_ext_user_info_t record;
        sipua_callinfo_get_user_info(invite.message, &record, trusted);
        return record;
    }
    // The party is filled even when the result is -1, so the texts are returned in either case. A
    // test that cares about the result passes rc.
    party_text caller(const std::string& headers, const std::string& from = "\"Bob\" <sip:bob@192.0.2.5>",
                      int* rc = nullptr) {
        parsed message(request(headers, from));
        sipua_user_info_t party;
        const int result = sipua_callinfo_get_caller_id(message.message, &party);
        if (rc != nullptr) *rc = result;
        return texts(party);
    }
};

TEST_F(CallInfoTest, CallerIdentityFollowsCidSource) {
    // Both headers and the default From name different users, so the user that comes back shows
    // which source was read.
    const std::string all = "P-Asserted-Identity: \"Pat\" <sip:pai@pbx>\r\nRemote-Party-ID: \"Rita\" <sip:rpid@pbx>\r\n";
    // Indexed by CIDSource. For example, 0 reads the From and gives bob, 3 gives rpid although a
    // P-Asserted-Identity is present, and 6 gives anonymous although all three identities are
    // there.
    const char* expected[] = {"bob", "pai", "pai", "rpid", "pai", "rpid", "anonymous"};
    for (int source = 0; source <= 6; ++source) {
        SCOPED_TRACE(source);
        line().cid_source = source;
        EXPECT_EQ(caller(all).user, expected[source]);
    }
    // CIDSource 1 with only a From falls back to anonymous.
    line().cid_source = 1;
    int rc = 0;
    const party_text fallback = caller("", "\"Bob\" <sip:bob@192.0.2.5>", &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(fallback.display, "anonymous");
    EXPECT_EQ(fallback.user, "anonymous");
    // A From user beginning with "anonymous" is taken as it is; a P-Preferred-Identity wins; a Privacy
    // other than none hides the caller.
    EXPECT_EQ(caller(all, "<sip:Anonymous.x@h>").user, "Anonymous.x");
    line().cid_source = 2;
    EXPECT_EQ(caller(all + "P-Preferred-Identity: <sip:ppi@pbx>\r\n").user, "ppi");
    EXPECT_EQ(caller(all + "Privacy: id\r\n").user, "anonymous");
    EXPECT_EQ(caller(all + "Privacy: none\r\n").user, "pai");
}

TEST_F(CallInfoTest, TelIdentityWinsInEitherOrderAndRemotePartyPrivacyApplies) {
    line().cid_source = 1;
    const std::string tel = "P-Asserted-Identity: \"Tom\" <tel:+4930123;phone-context=x>\r\n";
    const std::string sip = "P-Asserted-Identity: <sip:sipper@pbx>\r\n";
    // With CIDSource 1 the tel: identity is taken whether it stands before or after the sip: one,
    // so position in the message does not decide.
    for (const std::string& headers : {tel + sip, sip + tel}) {
        const party_text party = caller(headers);
        EXPECT_EQ(party.display, "Tom");
        EXPECT_EQ(party.user, "+4930123");
        // A tel: URI has no host part. The reader gives a single space here, not an empty text,
        // and it leaves the phone-context parameter out of the user.
        EXPECT_EQ(party.host, " ");
    }
    // CIDSource 5 reads the Remote-Party-ID, whose own privacy parameter is tested next.
    line().cid_source = 5;
    struct privacy_case {
        const char* privacy;
        party_text expected;
    };
    // The value full replaces name and user by anonymous but keeps the host. The value uri empties
    // user and host and keeps the name, and name empties only the display name.
    for (const privacy_case& c : {privacy_case{"full", {"anonymous", "anonymous", "pbx"}},
                                  privacy_case{"uri", {"Rita", "", ""}}, privacy_case{"name", {"", "rpid", "pbx"}}}) {
        SCOPED_TRACE(c.privacy);
        const party_text party = caller(std::string("Remote-Party-ID: \"Rita\" <sip:rpid@pbx>;privacy=") + c.privacy + "\r\n");
        EXPECT_EQ(party.display, c.expected.display);
        EXPECT_EQ(party.user, c.expected.user);
        EXPECT_EQ(party.host, c.expected.host);
    }
    // A URI without user gives its host as user.
    sipua_user_info_t party;
    ASSERT_EQ(sipua_callinfo_get_party("<sip:pbx.example>", &party), 0);
    EXPECT_EQ(texts(party).user, "pbx.example");
    // Text that cannot be parsed as an address gives -1.
    EXPECT_EQ(sipua_callinfo_get_party("<<<", &party), -1);
}

TEST_F(CallInfoTest, AlertInfoRingTypesAndUrls) {
    struct alert_case {
        const char* headers;
        const char* ring_type;
        const char* source;
        const char* url;
    };
    const alert_case cases[] = {
        {"Alert-Info: <http://127.0.0.1/Bellcore-dr3>\r\n", "Bellcore-dr3", "", ""},
        {"Alert-Info: <http://192.0.2.9/Bellcore-dr3>\r\n", "", "Alert-Info", "http://192.0.2.9/Bellcore-dr3"},
        {"Alert-Info: <ringtone-5.wav>\r\n", "ringtone-5", "", ""},
        {"Alert-Info: <http://192.0.2.9/tone.wav>;info=alert-group\r\n", "", "Alert-Info", "http://192.0.2.9/tone.wav"},
        {"DS-CALL: type = emergency\r\n", "type = emergency", "", ""},
        {"DS-CALL: type=normal\r\n", "", "", ""},
    };
    for (const alert_case& c : cases) {
        SCOPED_TRACE(c.headers);
        const sipua_ext_user_info_t record = record_of(c.headers);
        EXPECT_STREQ(record.ring_tone, c.ring_type);
        EXPECT_STREQ(record.ring_tone_source, c.source);
        EXPECT_STREQ(record.urls, c.url);
    }
    EXPECT_STREQ(record_of("Alert-Info: <http://192.0.2.9/t.wav>;info=alert-group\r\n").ring_tone_info, "alert-group");
    // The setting suppresses the URL of a remote host, which the cases above store.
    line().disable_alert_info_url = 1;
    EXPECT_STREQ(record_of("Alert-Info: <http://192.0.2.9/tone.wav>\r\n").urls, "");
}

TEST_F(CallInfoTest, PictureUrlFollowsTheRingUrlAndNeverPassesItsField) {
    // Pictures are read only with this setting on, so it must come before the first record is
    // read.
    line().picture_info = 1;
    // 17 characters of prefix and 400 of filler make 417, more than the URL field takes in either
    // of the uses below.
    const std::string long_url = "http://192.0.2.9/" + std::string(400, 'p');
    sipua_ext_user_info_t record =
        record_of("Alert-Info: <http://192.0.2.9/r.wav>\r\nCaller-Image: <http://192.0.2.9/me.png>\r\n");
    EXPECT_STREQ(record.urls, "http://192.0.2.9/r.wav");
    // The field holds two texts back to back, each with its NUL. The ring URL is 22 characters
    // long, so the picture URL starts at offset 23. Code that reads the picture has to step over
    // the ring URL first.
    EXPECT_STREQ(record.urls + std::strlen(record.urls) + 1, "http://192.0.2.9/me.png");
    EXPECT_EQ(record.picture, 1);
    // A ring URL that fills the field leaves no room: the picture is left out.
    record = record_of("Alert-Info: <" + long_url + ">\r\nCaller-Image: <http://192.0.2.9/me.png>\r\n");
    // The ring URL is cut from 417 to 258 characters. The picture flag stays 0, so a reader does
    // not look for a second text behind it.
    EXPECT_EQ(std::strlen(record.urls), 258u);
    EXPECT_EQ(record.picture, 0);
    // Alone, a long picture URL is cut before offset 899; the last Call-Info icon replaces Caller-Image.
    record = record_of("Caller-Image: <" + long_url + ">\r\n");
    EXPECT_EQ(std::strlen(record.urls), 259u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&record)[899], 0);
    EXPECT_EQ(record.picture, 1);
    record = record_of("Caller-Image: <http://a/1.png>\r\nCall-Info: <http://a/2.png>;purpose=icon\r\n"
                       "Call-Info: <http://a/3.png>;purpose=icon\r\n");
    EXPECT_STREQ(record.urls, "http://a/3.png");
    // Without EnablePictureInfo nothing is stored.
    line().picture_info = 0;
    EXPECT_EQ(record_of("Caller-Image: <http://a/1.png>\r\n").picture, 0);
}

TEST_F(CallInfoTest, AutoAnswerFormsFromTrustedHeadersOnly) {
    struct auto_case {
        const char* headers;
        const char* expected;
    };
    // The text after answer-after= is kept together with device and force as they were written,
    // including a force without a value. An alert-autoanswer alone gives 0. When several headers
    // ask for it, P-Auto-answer wins over Call-Info, and Call-Info wins over Alert-Info: the last
    // case gives 7, not 0.
    const auto_case cases[] = {
        {"Alert-Info: <http://x/>;info=alert-autoanswer\r\n", "0"},
        {"Alert-Info: info=alert-autoanswer\r\n", "0"},
        {"Call-Info: <sip:x>;answer-after=5\r\n", "5"},
        {"Call-Info: <sip:x>;answer-after=2;device=spk;force=true\r\n", "2;device=spk;force=true"},
        {"Call-Info: <sip:x>;answer-after=2;device=spk;force=false\r\n", "2;device=spk;force=false"},
        {"Call-Info: <sip:x>;answer-after=2;force=yes\r\n", "2;force=yes"},
        {"Call-Info: <sip:x>;answer-after=2;force\r\n", "2;force"},
        {"Call-Info: <sip:x>;answer-after=5\r\nP-Auto-answer: normal\r\n", "normal"},
        {"Alert-Info: <http://x/>;info=alert-autoanswer\r\nCall-Info: <sip:x>;answer-after=7\r\n", "7"},
    };
    for (const auto_case& c : cases) {
        SCOPED_TRACE(c.headers);
        EXPECT_STREQ(record_of(c.headers).auto_answer, c.expected);
        // The log is cleared between the two reads, so the message checked below must come from
        // the read with trusted at 0.
        support::clear_log();
        EXPECT_STREQ(record_of(c.headers, 0).auto_answer, "");
        EXPECT_TRUE(support::log_contains("source is no server"));
    }
    // The two Event headers are joined by a comma behind one Event: prefix, in the order they
    // arrived.
    const sipua_ext_user_info_t mode = record_of("Event: Mic=on\r\nEvent: speaker=on\r\n");
    EXPECT_STREQ(sipua_callinfo_answer_mode(&mode), "Event:Mic=on,speaker=on");
    // A long auto answer stays below the answer mode.
    EXPECT_EQ(std::strlen(record_of("P-Auto-answer: " + std::string(80, 'a') + "\r\n").auto_answer), 39u);
}

TEST_F(CallInfoTest, UcapServerAnswersAutomaticallyOnlyForItsAlertTexts) {
    // With this server type an answer-after is not enough by itself: the Alert-Info must also hold
    // an accepted text. The word page is refused at first, and so is a message with no Alert-Info,
    // while SIPXPAGE is accepted without any configuration.
    line().server_type = 6;
    const std::string call_info = "Call-Info: <sip:x>;answer-after=0\r\n";
    support::clear_log();
    EXPECT_STREQ(record_of(call_info + "Alert-Info: <page>\r\n").auto_answer, "");
    EXPECT_TRUE(support::log_contains("alertinfo no match for ucap server"));
    EXPECT_STREQ(record_of(call_info).auto_answer, "");
    EXPECT_STREQ(record_of(call_info + "Alert-Info: <SIPXPAGE>\r\n").auto_answer, "0");
    // Adds page to the accepted texts. The next read already uses it, with no reload call in
    // between, and the request refused above now gives 0.
    root_.write("/config/user/user.ini", "[AlertInfo1]\nText = page\n");
    EXPECT_STREQ(record_of(call_info + "Alert-Info: <page>\r\n").auto_answer, "0");
}

TEST_F(CallInfoTest, DiversionFillsTheLastPartyWithItsPrivacy) {
    struct diversion_case {
        const char* headers;
        party_text expected;
    };
    // A reason leaves the party whole. The privacy values empty the fields they cover, and full
    // empties all three, unlike the Remote-Party-ID, where full gives anonymous and keeps the
    // host. The last case shows a History-Info filling the party when there is no Diversion.
    const diversion_case cases[] = {
        {"Diversion: \"Dan\" <sip:dan@pbx>;reason=busy\r\n", {"Dan", "dan", "pbx"}},
        {"Diversion: \"Dan\" <sip:dan@pbx>;privacy=uri\r\n", {"Dan", "", ""}},
        {"Diversion: \"Dan\" <sip:dan@pbx>;privacy=name\r\n", {"", "dan", "pbx"}},
        {"Diversion: \"Dan\" <sip:dan@pbx>;privacy=full\r\n", {"", "", ""}},
        {"History-Info: <sip:hugo@pbx>;index=1\r\n", {"", "hugo", "pbx"}},
    };
    for (const diversion_case& c : cases) {
        SCOPED_TRACE(c.headers);
        const party_text party = texts(record_of(c.headers).diverter);
        EXPECT_EQ(party.display, c.expected.display);
        EXPECT_EQ(party.user, c.expected.user);
        EXPECT_EQ(party.host, c.expected.host);
    }
}

TEST_F(CallInfoTest, CallInformationReportsByKind) {
    const std::string xml = "<call-center>q1</call-center>";
    // The call-center document is the second part of the body, behind an SDP part, so the report
    // has to search the parts by type.
    const std::string body = "--b\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n--b\r\n"
                             "Content-Type: application/x-broadworks-call-center+xml\r\n\r\n" + xml + "\r\n--b--\r\n";
    parsed invite(request("PHONE_DISPLAY_TEXT: Sales line\r\n", "\"Bob\" <sip:bob@192.0.2.5>", body,
                          "multipart/mixed;boundary=b"));
    // One call posts three updates, in this order: the skill name from the request URI, the
    // call-center document from the body, and the display text from its header.
    sipua_callinfo_report_call_info(invite.message, 7);
    parsed reason(request("Reason: Q.850;cause=17;text=\"User busy\"\r\nCaller-Image: <http://a/p.png>\r\n"));
    sipua_callinfo_report_reason(7, reason.message);
    // Needed before the picture report, which is expected to post its URL. The message is the one
    // already used for the reason.
    line().picture_info = 1;
    sipua_callinfo_report_picture(7, reason.message);
    // A cause of 16 posts nothing, while the 17 above does. This is why five updates are expected
    // below and not six.
    parsed other(request("Reason: Q.850;cause=16;text=\"Normal\"\r\n"));
    sipua_callinfo_report_reason(7, other.message);

    const auto updates = app_messages(PHONE_MSG_CALL_INFORMATION_UPDATE);
    ASSERT_EQ(updates.size(), 5u);
    EXPECT_EQ(updates[0].lparam, SIPUA_CALLINFO_SKILL_NAME);
    // The extra data includes the closing NUL, so the five letters of sales make six bytes. The
    // other text reports below count the same way.
    EXPECT_EQ(updates[0].extra, std::string("sales", 6));
    EXPECT_EQ(updates[1].lparam, SIPUA_CALLINFO_CALL_CENTER);
    EXPECT_NE(updates[1].extra.find(xml), std::string::npos);
    EXPECT_EQ(updates[2].lparam, SIPUA_CALLINFO_DISPLAY);
    EXPECT_EQ(updates[2].extra, std::string("Sales line", 11));
    EXPECT_EQ(updates[3].lparam, SIPUA_CALLINFO_REASON);
    EXPECT_EQ(updates[3].extra, std::string("User busy", 10));
    // The picture URL is sent under the same kind as the display text, so only the content tells
    // the two apart. Its 14 characters and the NUL make 15 bytes.
    EXPECT_EQ(updates[4].lparam, SIPUA_CALLINFO_DISPLAY);
    EXPECT_EQ(updates[4].extra, std::string("http://a/p.png", 15));
    EXPECT_EQ(updates[4].wparam, 7);
}

}  // namespace
}  // namespace calltest
