/*
 * Checks the text made from SIP messages: start line, header order and names, body framing, the
 * cached copy of the text, and message fragments. Messages are built with setters on the fixture's
 * message or parsed from complete texts, then written and compared. A successful write leaves its
 * text cached in the message with message_property at 1, and later writes hand that text out until
 * a change or core_message_force_update makes it stale. Tests that alter something the message
 * cannot notice therefore have to force an update first.
 */
#include "msg/serializer.h"

#include <gtest/gtest.h>

#include <string>

#include "msg/body.h"
#include "msg/media_type.h"
#include "msg/parser.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "test_helpers.h"

namespace {

class SerializerTest : public msgtest::HookedTest {
protected:
    // The parser is set up before the message, since the setters parse header values. If one of
    // these checks fails, GoogleTest skips the test body but still runs TearDown.
    void SetUp() override {
        HookedTest::SetUp();
        ASSERT_EQ(0, core_parser_init());
        ASSERT_EQ(0, core_message_init(&message));
    }
    void TearDown() override {
        core_message_free(message);
        HookedTest::TearDown();
    }
    // Sets the headers in exactly the reverse of the order they are written in, Max-Forwards first
    // and Via last. The expected texts thus prove that the order comes from the serializer and not
    // from the calls.
    void make_request() {
        core_uri_t* uri = nullptr;
        core_uri_init(&uri);
        core_uri_parse(uri, "sip:bob@biloxi.com");
        core_message_set_method(message, core_util_strdup("INVITE"));
        // The URI is handed over to the message, as is the allocated method string above; nothing
        // here frees them afterwards.
        core_message_set_req_uri(message, uri);
        core_message_set_header(message, "Max-Forwards", "70");
        core_message_set_contact(message, "<sip:alice@pc33.atlanta.com>");
        core_message_set_cseq(message, "314159 INVITE");
        core_message_set_call_id(message, "a84b4c76e66710");
        core_message_set_to(message, "<sip:bob@biloxi.com>");
        core_message_set_from(message, "<sip:alice@atlanta.com>;tag=1928301774");
        core_message_set_via(message, "SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bKnashds8");
    }
    // Returns the written text, or an empty string when none was made, and frees the library's
    // buffer. The string is built from the reported length, so a wrong length shows up in the
    // comparison. Pass rc to see the result code, and sipfrag to write a fragment.
    std::string write(int* rc = nullptr, bool sipfrag = false) {
        char* text = nullptr;
        size_t length = 0;
        int result = sipfrag ? core_message_to_str_sipfrag(message, &text, &length)
                             : core_message_to_str(message, &text, &length);
        if (rc != nullptr) *rc = result;
        std::string out = text == nullptr ? "" : std::string(text, length);
        core_util_free(text);
        return out;
    }
    core_message_t* message = nullptr;
};

TEST_F(SerializerTest, FixedOrderAndCompactNames) {
    make_request();
    EXPECT_EQ("INVITE sip:bob@biloxi.com SIP/2.0\r\n"
              "Via: SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bKnashds8\r\n"
              "From: <sip:alice@atlanta.com>;tag=1928301774\r\n"
              "To: <sip:bob@biloxi.com>\r\n"
              "Call-ID: a84b4c76e66710\r\n"
              "CSeq: 314159 INVITE\r\n"
              "Contact: <sip:alice@pc33.atlanta.com>\r\n"
              "Max-Forwards: 70\r\n"
              "Content-Length: 0\r\n\r\n",
              write());
    EXPECT_EQ(1, message->message_property);
    // The compact setting is not part of the message, so without this call the next write would
    // return the cached text with the long names. CSeq and Max-Forwards keep their names in both
    // forms.
    core_message_force_update(message);
    support::set_compact_headers(1);
    EXPECT_EQ("INVITE sip:bob@biloxi.com SIP/2.0\r\n"
              "v: SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bKnashds8\r\n"
              "f: <sip:alice@atlanta.com>;tag=1928301774\r\n"
              "t: <sip:bob@biloxi.com>\r\n"
              "i: a84b4c76e66710\r\n"
              "CSeq: 314159 INVITE\r\n"
              "m: <sip:alice@pc33.atlanta.com>\r\n"
              "Max-Forwards: 70\r\n"
              "l: 0\r\n\r\n",
              write());
}

// Walks one message through the start line errors, each giving -2: neither method nor status code,
// a status code without a reason phrase, and the code 700. The message is repaired between the
// steps, so each write fails for one reason only.
TEST_F(SerializerTest, StartLineErrors) {
    int rc = 0;
    write(&rc);
    EXPECT_EQ(-2, rc);
    EXPECT_TRUE(support::log_contains("ERROR method has no value or status code is 0!"));
    core_message_set_status_code(message, 200);
    write(&rc);
    EXPECT_EQ(-2, rc);
    core_message_set_reason_phrase(message, core_util_strdup("OK"));
    EXPECT_EQ("SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n", write(&rc));
    // Drops the text cached by the successful 200 write, so that the next write has to build a
    // start line from 700.
    core_message_force_update(message);
    core_message_set_status_code(message, 700);
    write(&rc);
    EXPECT_EQ(-2, rc);
    EXPECT_EQ(nullptr, message->cached_text);
    // Makes the start line valid again, which leaves the From header as the only cause of the last
    // failure.
    core_message_set_status_code(message, 180);
    core_from_t* from = nullptr;
    core_from_init(&from);
    // An empty From without a URI is put straight into the field. It belongs to the message from
    // here on and is freed with it.
    message->from = from;
    EXPECT_EQ("", write(&rc));
    EXPECT_EQ(-2, rc);
}

TEST_F(SerializerTest, ContentLengthCountsBodies) {
    make_request();
    core_message_set_body(message, "123456789", 9);
    std::string text = write();
    EXPECT_NE(std::string::npos, text.find("\r\nContent-Length: 9\r\n\r\n123456789"));
    // The second body is added after a write has cached its text, and no update is forced. The
    // length must still become 9 + 111 = 120, so adding a body has to make the cached text stale.
    core_message_set_body(message, std::string(111, 'x').c_str(), 111);
    text = write();
    EXPECT_NE(std::string::npos, text.find("\r\nContent-Length: 120\r\n\r\n"));
}

TEST_F(SerializerTest, MultipartFraming) {
    make_request();
    core_message_set_content_type(message, "multipart/mixed;boundary=\"unique\"");
    core_message_set_body(message, "123456789", 9);
    core_message_set_body(message, "ab", 2);
    // Each part is preceded by a line end and the delimiter line, and the closing delimiter has
    // two more dashes.
    const std::string framed =
        "\r\n--unique\r\n123456789\r\n--unique\r\nab\r\n--unique--\r\n";
    std::string text = write();
    // Without a Mime-Version header the bodies are written one after the other even though the
    // type is multipart, which gives 9 + 2 = 11 bytes.
    EXPECT_NE(std::string::npos, text.find("Content-Length: 11\r\n\r\n123456789ab")) << text;
    char* bodies = nullptr;
    size_t length = 0;
    // Asked for the bodies alone, the library frames them by the boundary, with or without
    // Mime-Version. The quotes around the boundary parameter are not part of the delimiter.
    ASSERT_EQ(0, core_message_body_to_str(message, &bodies, &length));
    EXPECT_EQ(framed, std::string(bodies, length));
    core_util_free(bodies);

    core_message_force_update(message);
    core_message_free(message);
    core_message_init(&message);
    make_request();
    core_message_set_content_type(message, "multipart/mixed;boundary=\"unique\"");
    core_message_set_body(message, "123456789", 9);
    ASSERT_EQ(0, core_message_set_mime_version(message, "1.0"));
    // A second Mime-Version is refused with -5, while an empty value is accepted and changes
    // nothing: 1.0 is still written below.
    EXPECT_EQ(-5, core_message_set_mime_version(message, "1.0"));
    EXPECT_EQ(0, core_message_set_mime_version(message, ""));
    text = write();
    EXPECT_NE(std::string::npos, text.find("Mime-Version: 1.0\r\n"));
    // With Mime-Version set, the framing counts towards the length: 12 bytes for the line end and
    // the delimiter line, 9 for the body, 2 for the line end after it and 12 for the closing
    // delimiter line make 35.
    EXPECT_NE(std::string::npos, text.find("Content-Length: 35\r\n\r\n\r\n--unique\r\n123456789\r\n--unique--\r\n"))
        << text;

    core_message_free(message);
    core_message_init(&message);
    make_request();
    core_message_set_mime_version(message, "1.0");
    // RFC 2046 limits a boundary to 70 characters. This one has 71, and the write fails with -5.
    core_message_set_content_type(message, ("multipart/mixed;boundary=" + std::string(71, 'b')).c_str());
    core_message_set_body(message, "x", 1);
    int rc = 0;
    write(&rc);
    EXPECT_EQ(-5, rc);
}

TEST_F(SerializerTest, WithoutMimeVersionOnlyBodyTextIsFramed) {
    make_request();
    core_message_set_content_type(message, "multipart/mixed;boundary=b");
    core_message_set_body(message, "abc", 3);
    // The same rule with a single body: the length is that of the three letters, with no delimiter
    // around them.
    EXPECT_NE(std::string::npos, write().find("Content-Length: 3\r\n\r\nabc"));
}

TEST_F(SerializerTest, CacheAndForceUpdate) {
    make_request();
    std::string first = write();
    ASSERT_EQ(1, message->message_property);
    // The cached text is handed out as it stands.
    message->cached_text[0] = 'X';
    // The marker put into the cached text comes out again, which proves that this write did not
    // build the text anew.
    EXPECT_EQ('X', write()[0]);
    core_message_force_update(message);
    // Forcing an update discards the altered text, and the message's own fields give the first
    // text again.
    EXPECT_EQ(first, write());
    core_message_t* copy = nullptr;
    ASSERT_EQ(0, core_message_clone(message, &copy));
    // The copy starts with the source's cached text and state, so it can be written without being
    // built again.
    EXPECT_EQ(1, copy->message_property);
    EXPECT_EQ(std::string(message->cached_text), std::string(copy->cached_text));
    core_message_free(copy);

    char* bodies = nullptr;
    // Starts at 5 so that the 0 expected below must have been stored by the call. A message
    // without bodies gives an empty string, not a null pointer, and it still has to be freed.
    size_t length = 5;
    ASSERT_EQ(0, core_message_body_to_str(message, &bodies, &length));
    EXPECT_EQ(0u, length);
    EXPECT_STREQ("", bodies);
    core_util_free(bodies);
    // Writing only the bodies leaves the cached text of the whole message valid.
    EXPECT_EQ(1, message->message_property);
}

TEST_F(SerializerTest, ValuesStayOnOneLine) {
    make_request();
    // The header is built by hand and added to the list directly, so the line break reaches the
    // serializer without passing through a setter. The message frees it later.
    core_header_t* header = nullptr;
    core_header_init(&header);
    header->name = core_util_strdup("X-Inject");
    header->value = core_util_strdup("a\r\nVia: evil");
    core_list_add(&message->header_list, header, -1);
    std::string text = write();
    // CR and LF each become one blank, hence the two blanks. The text after them stays part of the
    // X-Inject value and does not turn into a second Via header.
    EXPECT_NE(std::string::npos, text.find("X-Inject: a  Via: evil\r\n"));
}

// A fragment has no Content-Length line and may lack a start line. With neither method nor status
// code it begins at the first header, where a full message would fail with -2.
TEST_F(SerializerTest, Sipfrag) {
    core_message_set_status_code(message, 200);
    core_message_set_reason_phrase(message, core_util_strdup("OK"));
    core_message_set_cseq(message, "1 INVITE");
    EXPECT_EQ("SIP/2.0 200 OK\r\nCSeq: 1 INVITE\r\n\r\n", write(nullptr, true));
    core_message_free(message);
    core_message_init(&message);
    core_message_set_cseq(message, "1 INVITE");
    EXPECT_EQ("CSeq: 1 INVITE\r\n\r\n", write(nullptr, true));
}

// Parses, writes, parses again and compares the two texts.
void expect_round_trip(const std::string& text) {
    // The two written texts are compared with each other and not with the input, because the
    // serializer puts headers in its own order. In the REGISTER, for example, Max-Forwards comes
    // before To in the input but is written after Contact.
    core_message_t* first = nullptr;
    core_message_init(&first);
    ASSERT_EQ(0, core_message_parse(first, text.data(), text.size())) << text;
    char* written = nullptr;
    size_t length = 0;
    ASSERT_EQ(0, core_message_to_str(first, &written, &length)) << text;
    core_message_t* second = nullptr;
    core_message_init(&second);
    ASSERT_EQ(0, core_message_parse(second, written, length)) << written;
    char* again = nullptr;
    size_t again_length = 0;
    ASSERT_EQ(0, core_message_to_str(second, &again, &again_length));
    EXPECT_EQ(std::string(written, length), std::string(again, again_length));
    // A header or body dropped by the first write would be missing from both texts and go
    // unnoticed there. The counts of the two parsed messages reveal it.
    EXPECT_EQ(first->via_list.count, second->via_list.count);
    EXPECT_EQ(first->header_list.count, second->header_list.count);
    EXPECT_EQ(first->body_list.count, second->body_list.count);
    core_util_free(written);
    core_util_free(again);
    core_message_free(first);
    core_message_free(second);
}

TEST_F(SerializerTest, RfcMessagesRoundTrip) {
    // The Content-Length values must match the bodies when a message is edited: 20 is the 18
    // characters of "SIP/2.0 100 Trying" plus CR LF, and the SDP body has 151 bytes. The set also
    // covers a Digest challenge with an empty quoted value and a Refer-To that is not a URI.
    const char* messages[] = {
        // RFC 3261 section 24.2, the REGISTER and its answer.
        "REGISTER sip:registrar.biloxi.com SIP/2.0\r\n"
        "Via: SIP/2.0/UDP bobspc.biloxi.com:5060;branch=z9hG4bKnashds7\r\n"
        "Max-Forwards: 70\r\nTo: Bob <sip:bob@biloxi.com>\r\nFrom: Bob <sip:bob@biloxi.com>;tag=456248\r\n"
        "Call-ID: 843817637684230@998sdasdh09\r\nCSeq: 1826 REGISTER\r\nContact: <sip:bob@192.0.2.4>\r\n"
        "Expires: 7200\r\nContent-Length: 0\r\n\r\n",
        "SIP/2.0 200 OK\r\n"
        "Via: SIP/2.0/UDP bobspc.biloxi.com:5060;branch=z9hG4bKnashds7;received=192.0.2.4\r\n"
        "To: Bob <sip:bob@biloxi.com>;tag=2493k59kd\r\nFrom: Bob <sip:bob@biloxi.com>;tag=456248\r\n"
        "Call-ID: 843817637684230@998sdasdh09\r\nCSeq: 1826 REGISTER\r\nContact: <sip:bob@192.0.2.4>\r\n"
        "Expires: 7200\r\nContent-Length: 0\r\n\r\n",
        // RFC 3665 section 3.1, an INVITE with SDP through a proxy.
        "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
        "Via: SIP/2.0/TCP client.atlanta.example.com:5060;branch=z9hG4bK74bf9\r\nMax-Forwards: 70\r\n"
        "From: Alice <sip:alice@atlanta.example.com>;tag=9fxced76sl\r\nTo: Bob <sip:bob@biloxi.example.com>\r\n"
        "Call-ID: 3848276298220188511@atlanta.example.com\r\nCSeq: 1 INVITE\r\n"
        "Contact: <sip:alice@client.atlanta.example.com;transport=tcp>\r\nContent-Type: application/sdp\r\n"
        "Content-Length: 151\r\n\r\n"
        "v=0\r\no=alice 2890844526 2890844526 IN IP4 client.atlanta.example.com\r\ns=-\r\n"
        "c=IN IP4 192.0.2.101\r\nt=0 0\r\nm=audio 49172 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n",
        "SIP/2.0 407 Proxy Authorization Required\r\n"
        "Via: SIP/2.0/TCP client.atlanta.example.com:5060;branch=z9hG4bK74bf9;received=192.0.2.101\r\n"
        "From: Alice <sip:alice@atlanta.example.com>;tag=9fxced76sl\r\n"
        "To: Bob <sip:bob@biloxi.example.com>;tag=3flal12sf\r\nCall-ID: 3848276298220188511@atlanta.example.com\r\n"
        "CSeq: 1 INVITE\r\nProxy-Authenticate: Digest realm=\"atlanta.example.com\", qop=\"auth\", "
        "nonce=\"f84f1cec41e6cbe5aea9c8e88d359\", opaque=\"\", stale=FALSE, algorithm=MD5\r\n"
        "Content-Length: 0\r\n\r\n",
        // RFC 3515 REFER and a NOTIFY with a message/sipfrag body (RFC 3420).
        "REFER sip:b@atlanta.example.com SIP/2.0\r\nVia: SIP/2.0/UDP agenta.atlanta.example.com;branch=z9hG4bK2293940223\r\n"
        "To: <sip:b@atlanta.example.com>\r\nFrom: <sip:a@atlanta.example.com>;tag=193402342\r\n"
        "Call-ID: 898234234@agenta.atlanta.example.com\r\nCSeq: 93809823 REFER\r\nMax-Forwards: 70\r\n"
        "Refer-To: (whatever URI)\r\nContact: sip:a@atlanta.example.com\r\nContent-Length: 0\r\n\r\n",
        "NOTIFY sip:a@atlanta.example.com SIP/2.0\r\nVia: SIP/2.0/UDP agentb.atlanta.example.com;branch=z9hG4bK9922ef992-25\r\n"
        "To: <sip:a@atlanta.example.com>;tag=193402342\r\nFrom: <sip:b@atlanta.example.com>;tag=4992881234\r\n"
        "Call-ID: 898234234@agenta.atlanta.example.com\r\nCSeq: 1993402 NOTIFY\r\nMax-Forwards: 70\r\n"
        "Event: refer\r\nSubscription-State: active;expires=(depends on Refer-To URI)\r\n"
        "Contact: sip:b@atlanta.example.com\r\nContent-Type: message/sipfrag;version=2.0\r\nContent-Length: 20\r\n\r\n"
        "SIP/2.0 100 Trying\r\n",
    };
    for (const char* text : messages) expect_round_trip(text);
}

TEST_F(SerializerTest, SipfragBodyParses) {
    // Ends right after the last header line. The parser accepts this without an empty line, and
    // the writer adds one, so the text below is two bytes longer than the input.
    const std::string fragment = "SIP/2.0 603 Declined\r\nCSeq: 1 INVITE\r\n";
    core_message_t* frag = nullptr;
    core_message_init(&frag);
    ASSERT_EQ(0, core_message_parse_sipfrag(frag, fragment.data(), fragment.size()));
    EXPECT_EQ(603, frag->status_code);
    ASSERT_NE(nullptr, frag->cseq);
    char* text = nullptr;
    size_t length = 0;
    ASSERT_EQ(0, core_message_to_str_sipfrag(frag, &text, &length));
    EXPECT_EQ("SIP/2.0 603 Declined\r\nCSeq: 1 INVITE\r\n\r\n", std::string(text, length));
    core_util_free(text);
    core_message_free(frag);
}

TEST_F(SerializerTest, AllocationFailures) {
    // The source is built once, before the failure runs, and is never written, so it has no cached
    // text. Two bodies with Mime-Version and a boundary bring the multipart framing into the runs.
    make_request();
    core_message_set_content_type(message, "multipart/mixed;boundary=b");
    core_message_set_mime_version(message, "1.0");
    core_message_set_body(message, "abc", 3);
    core_message_set_body(message, "defg", 4);
    msgtest::expect_clean_failures(
        [&] {
            core_message_t* copy = nullptr;
            int rc = core_message_clone(message, &copy);
            char* text = nullptr;
            size_t length = 0;
            if (rc == 0) rc = core_message_to_str(copy, &text, &length);
            core_util_free(text);
            core_message_t* cached = nullptr;
            // The write above may have cached its text in the copy, so this second clone also
            // covers the copying of cached text, which the first one could not.
            if (rc == 0) rc = core_message_clone(copy, &cached);
            if (rc != 0) {
                EXPECT_EQ(nullptr, cached);
            }
            core_message_free(cached);
            core_message_free(copy);
            return rc;
        },
        {-4, 0});  // 0: the text is handed out even when its cached copy cannot be kept
}

}  // namespace
