/*
 * Checks the message parser from the header name table up to whole requests, responses, fragments
 * and bodies. Each test hands text to the fixture, which parses it into a fresh message, and then
 * reads the typed fields, the list of generic headers or the log. Known headers become typed
 * records and fail the message when malformed, save for tolerated ones such as Accept, while
 * unknown headers are kept as name and value. The later tests cover body lengths, multipart parts,
 * the received body, repair of the top Via and failing allocations.
 */
#include "msg/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg/body.h"
#include "msg/media_type.h"
#include "msg/serializer.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "test_helpers.h"

namespace {

using msgtest::take;

// The Content-Length of 4 matches the body "v=0\n" exactly; change both together.
const char kInvite[] =
    "INVITE sip:bob@biloxi.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bK776asdhds\r\n"
    "Max-Forwards: 70\r\n"
    "To: Bob <sip:bob@biloxi.com>\r\n"
    "From: Alice <sip:alice@atlanta.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.atlanta.com\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:alice@pc33.atlanta.com>\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 4\r\n"
    "\r\n"
    "v=0\n";

class ParserTest : public msgtest::HookedTest {
protected:
    void SetUp() override {
        HookedTest::SetUp();
        ASSERT_EQ(0, core_parser_init());
    }
    // The message is freed before the base class undoes its own setup, so it is released under the
    // same conditions in which it was made.
    void TearDown() override {
        core_message_free(message);
        HookedTest::TearDown();
    }
    // Each call frees the message before it, so pointers taken from an earlier parse are dead
    // afterwards. The log is cleared just before parsing, so log checks see only the latest parse.
    int parse(const std::string& text, bool sipfrag = false) {
        core_message_free(message);
        message = nullptr;
        core_message_init(&message);
        support::clear_log();
        return sipfrag ? core_message_parse_sipfrag(message, text.data(), text.size())
                       : core_message_parse(message, text.data(), text.size());
    }
    // The two markers keep a missing header apart from one that is there without a value.
    std::string header(const char* name, int start = 0) {
        core_header_t* found = nullptr;
        if (core_message_get_header_by_name(message, name, start, &found) < 0) return "<none>";
        return found->value == nullptr ? "<null>" : found->value;
    }
    // The lookup returns the position of the match or a negative number, so starting again at pos
    // + 1 visits each header of that name once, in message order. It suits only headers that have
    // a value, since a null one cannot become a string.
    std::vector<std::string> values(const char* name) {
        std::vector<std::string> out;
        core_header_t* found = nullptr;
        for (int pos = core_message_get_header_by_name(message, name, 0, &found); pos >= 0;
             pos = core_message_get_header_by_name(message, name, pos + 1, &found))
            out.push_back(found->value);
        return out;
    }
    // Each header passed in must bring its own line break; the break added after them is the empty
    // line before the body. No Content-Length is added, so tests can leave it out on purpose.
    static std::string request(const std::string& headers, const std::string& body = "") {
        return "OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n" + headers + "\r\n" + body;
    }
    core_message_t* message = nullptr;
};

TEST_F(ParserTest, HeaderTable) {
    // The names are listed in alphabetical order, and each must be found at its own place from 0
    // to 32. A name added to the table shifts all that sort after it, including the two positions
    // checked below.
    std::vector<int> rows;
    for (const char* name : {"accept", "accept-encoding", "accept-language", "alert-info", "allow",
                             "authentication-info", "authorization", "c", "call-id", "call-info", "contact",
                             "content-encoding", "content-length", "content-type", "cseq", "e", "error-info", "f",
                             "from", "i", "l", "m", "mime-version", "proxy-authenticate",
                             "proxy-authentication-info", "proxy-authorization", "record-route", "route", "t", "to",
                             "v", "via", "www-authenticate"})
        rows.push_back(core_parser_find_header(name));
    for (int i = 0; i < 33; ++i) EXPECT_EQ(i, rows[static_cast<size_t>(i)]);
    EXPECT_EQ(31, core_parser_find_header("via"));
    EXPECT_EQ(30, core_parser_find_header("v"));
    // The lookup is case-sensitive and expects a lower-case name, so the caller has to convert it
    // first.
    EXPECT_EQ(-1, core_parser_find_header("Via"));
    // Unlisted short names are not found, and such headers end up among the generic ones, as the
    // test of compact names shows for k and s.
    EXPECT_EQ(-1, core_parser_find_header("k"));
    EXPECT_FALSE(support::log_contains("conflict with current hashtable size"));
}

TEST_F(ParserTest, FullRequest) {
    // Empty lines before the start line are skipped.
    ASSERT_EQ(0, parse(std::string("\r\n\r\n") + kInvite));
    EXPECT_STREQ("INVITE", message->method);
    EXPECT_STREQ("bob", message->req_uri->username);
    EXPECT_STREQ("SIP/2.0", message->version);
    EXPECT_EQ(1, message->via_list.count);
    EXPECT_STREQ("Alice", message->from->displayname);
    EXPECT_STREQ("314159", message->cseq->number);
    // Max-Forwards has no row in the table, so it is found as a generic header under its
    // lower-case name.
    EXPECT_EQ("70", header("max-forwards"));
    ASSERT_EQ(1, message->body_list.count);
    EXPECT_EQ(4, core_list_get_as<core_body_t>(&message->body_list, 0)->length);
}

TEST_F(ParserTest, CompactAndGenericNames) {
    // A one-letter name from the table fills the same typed field as its long form. Other short
    // names are not expanded: k and s stay generic and are found only under the letter.
    ASSERT_EQ(0, parse("MESSAGE sip:h SIP/2.0\r\nv: SIP/2.0/UDP h\r\nf: <sip:a@h>;tag=1\r\nt: <sip:b@h>\r\n"
                       "i: 1@h\r\nm: <sip:a@h>\r\nl: 0\r\nc: text/plain\r\ne: gzip\r\nX-Foo: bar\r\nk: timer\r\n"
                       "s: Hi\r\n\r\n"));
    EXPECT_EQ(1, message->via_list.count);
    ASSERT_NE(nullptr, message->from);
    ASSERT_NE(nullptr, message->to);
    ASSERT_NE(nullptr, message->call_id);
    EXPECT_EQ(1, message->contact_list.count);
    EXPECT_STREQ("0", message->content_length->value);
    EXPECT_STREQ("plain", message->content_type->subtype);
    EXPECT_EQ(1, message->content_encoding_list.count);
    EXPECT_EQ("bar", header("x-foo"));
    EXPECT_STREQ("x-foo", core_list_get_as<core_header_t>(&message->header_list, 0)->name);
    EXPECT_EQ("timer", header("k"));
    EXPECT_EQ("Hi", header("s"));
}

TEST_F(ParserTest, FoldingAndCommaLists) {
    ASSERT_EQ(0, parse(request("Subject: first\r\n\tsecond\r\nAllow: INVITE,ACK , BYE\r\n"
                               "Contact: \"Doe, John\" <sip:j@h>, <sip:k@h>\r\nDate: Sat, 13 Nov 2010 23:29:00 GMT\r\n"
                               "User-Agent: phone, v1\r\nSupported: timer, x\r\nX-Lead: ,a\r\nX-Foo: a,,bc\r\n")));
    // The line break and the tab are three bytes, and each becomes a space.
    EXPECT_EQ("first   second", header("subject"));
    // Blanks around the commas are dropped, so "ACK , BYE" gives two clean entries and BYE is at
    // position 2.
    ASSERT_EQ(3, message->allow_list.count);
    EXPECT_STREQ("BYE", core_list_get_as<core_content_length_t>(&message->allow_list, 2)->value);
    ASSERT_EQ(2, message->contact_list.count);
    EXPECT_STREQ("\"Doe, John\"", core_list_get_as<core_from_t>(&message->contact_list, 0)->displayname);
    // Date and User-Agent hold commas that belong to the value, so they are not split, while
    // Supported and unknown headers are.
    EXPECT_EQ("Sat, 13 Nov 2010 23:29:00 GMT", header("date"));
    EXPECT_EQ("phone, v1", header("user-agent"));
    EXPECT_EQ((std::vector<std::string>{"timer"}), values("supported"));  // a one-character tail is dropped
    EXPECT_EQ((std::vector<std::string>{"a"}), values("x-lead"));
    EXPECT_EQ((std::vector<std::string>{"a", "bc"}), values("x-foo"));
    // An empty element fails a typed list such as Allow, although the same gap in X-Foo above is
    // just skipped.
    EXPECT_EQ(-5, parse(request("Allow: INVITE,,BYE\r\n")));
}

// Each line is unfolded where the header scan reaches it: a line break followed by blanks becomes
// spaces (the start line too, every kind of line break), except within the last three bytes of
// the text, where the continuation line stays and fails the message.
TEST_F(ParserTest, FoldsUnfoldedWhereTheScanReachesThem) {
    // The folds here use four different breaks, and each byte of a fold becomes one space. In
    // Subject, "\r\n " gives three spaces between a and b, while "\n\t" and "\r " give two each.
    ASSERT_EQ(0, parse("SIP/2.0 200 OK\r\n fine\r\nVia: SIP/2.0/UDP h\r\n\t;branch=z9hG4bK1\r\n"
                       "Subject: a\r\n b\n\tc\r d\r\n\r\n"));
    EXPECT_STREQ("OK   fine", message->reason_phrase);
    auto* via = core_list_get_as<core_via_t>(&message->via_list, 0);
    ASSERT_NE(nullptr, via);
    // The spaces left by the fold after the host are not part of it, so the host is still "h" and
    // the branch is still found.
    EXPECT_STREQ("h", via->host);
    core_uri_param_t* branch = nullptr;
    ASSERT_EQ(0, core_uri_param_get_by_name(&via->params, "branch", &branch));
    EXPECT_STREQ("z9hG4bK1", branch->value);
    EXPECT_EQ("a   b  c  d", header("subject"));
    // Without an empty line: a fold four bytes before the end is unfolded, one three bytes before
    // it is not.
    ASSERT_EQ(0, parse("OPTIONS sip:h SIP/2.0\r\nX-Tail: a\n b\n"));
    EXPECT_EQ("a  b", header("x-tail"));
    EXPECT_EQ(-5, parse("OPTIONS sip:h SIP/2.0\r\nX-Tail: a\n \n"));
}

// The split of one value in a pass: commas inside quotes (escapes counted) and angle brackets do
// not split, an unclosed quote or bracket keeps the rest whole, an empty element of an unknown
// header is dropped, a one-character tail too.
TEST_F(ParserTest, CommaSplitTable) {
    // Rows two to four turn on the backslash: in the second it escapes the inner quote, so the
    // quoted text runs on past the comma; in the third it escapes another backslash, so the next
    // quote closes; in the fourth an escaped quote outside quotes opens nothing. Angle brackets
    // inside quotes do not count as brackets.
    const struct {
        const char* value;
        std::vector<std::string> elements;
    } cases[] = {
        {"a, \"b,c\", dd", {"a", "\"b,c\"", "dd"}},
        {"\"a\\\",b\", cc", {"\"a\\\",b\"", "cc"}},
        {"\"a\\\\\",bb", {"\"a\\\\\"", "bb"}},
        {"a\\\",bb", {"a\\\"", "bb"}},
        {"<sip:a;x=1,2>, <sip:b>", {"<sip:a;x=1,2>", "<sip:b>"}},
        {"\"<\", <sip:a,b>, \">\"", {"\"<\"", "<sip:a,b>", "\">\""}},
        {"aa, \"b, c", {"aa", "\"b, c"}},
        {"aa, <b, c", {"aa", "<b, c"}},
        {"a,,bc", {"a", "bc"}},
        {"aa, b", {"aa"}},
    };
    for (const auto& c : cases) {
        // An unknown name is used so that the pieces are stored as they are, with no typed parser
        // to reject them.
        ASSERT_EQ(0, parse(request(std::string("X-List: ") + c.value + "\r\n"))) << c.value;
        EXPECT_EQ(c.elements, values("x-list")) << c.value;
    }
    // Typed headers go through the same split before each piece is parsed: the commas in the
    // quoted name and in "p=1,2" stay, so two contacts result.
    ASSERT_EQ(0, parse(request("m: \"a, b\" <sip:a@h;p=1,2>, <sip:b@h>\r\n"
                               "v: SIP/2.0/UDP h1;branch=z9hG4bK1, SIP/2.0/UDP h2;branch=z9hG4bK2\r\n")));
    EXPECT_EQ(2, message->contact_list.count);
    EXPECT_EQ(3, message->via_list.count);  // the request's own Via first
    EXPECT_EQ(-5, parse(request("m: <sip:a@h>,,<sip:b@h>\r\n")));
}

TEST_F(ParserTest, FailingHeaders) {
    // A bad Via fails the whole message, and each layer adds its own log line on the way out. The
    // header name in the log is already in lower case.
    EXPECT_EQ(-5, parse("OPTIONS sip:h SIP/2.0\r\nVia: garbage\r\n\r\n"));
    EXPECT_TRUE(support::log_contains("Could not set header: via: garbage"));
    EXPECT_TRUE(support::log_contains("End of header Not found"));
    EXPECT_TRUE(support::log_contains("error in msg_headers_parse()"));
    auto lines = support::logged_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(4, lines[0].module);
    EXPECT_EQ(3, lines[0].level);
    // The prefix is the line index padded to three places: -1 gives "[-01]" and 3 gives "[003]".
    EXPECT_EQ(0u, lines[0].text.find("[-01] "));

    support::set_line_index(3);
    EXPECT_EQ(-5, parse("OPTIONS sip:h SIP/2.0\r\nVia: garbage\r\n\r\n"));
    EXPECT_EQ(0u, support::logged_lines()[0].text.find("[003] Could not set header: via: garbage"));
    // The index outlives this test, so it is set back to -1 for the checks that follow.
    support::set_line_index(-1);

    // A malformed Accept is tolerated: only that header is dropped and parsing goes on, in
    // contrast to the Via above.
    ASSERT_EQ(0, parse(request("Accept: bad\r\nAccept: application/sdp\r\n")));
    EXPECT_EQ(1, message->accept_list.count);
    EXPECT_EQ(-5, parse("OPTIONS\r\n\r\n"));
    EXPECT_TRUE(support::log_contains("Could not parse start line of message."));
    // A line needs a colon and a name before it; both of these are errors even though the rest of
    // the request is good.
    EXPECT_EQ(-5, parse(request("NoColon\r\n")));
    EXPECT_EQ(-5, parse(request(": v\r\n")));
    EXPECT_EQ(-5, parse("OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nBroken\r\nX: y\r\n\r\n"));
    EXPECT_TRUE(support::log_contains("Malformed message"));
    // The same complaint must also be logged under module 5, so the loop looks for a line that has
    // both the module and the text.
    bool sdl = false;
    for (const auto& line : support::logged_lines()) sdl = sdl || (line.module == 5 && line.text.find("Malformed") != std::string::npos);
    EXPECT_TRUE(sdl);
}

TEST_F(ParserTest, ThousandsOfHeadersKeepTheirOrder) {
    // A datagram-sized message of tiny headers, with a Route now and then for a typed list.
    std::string headers;
    for (int i = 0; i < 8000; ++i)
        headers += i % 1000 == 999 ? "Route: <sip:r" + std::to_string(i) + "@h>\r\n"
                                   : "X-" + std::to_string(i) + ": " + std::to_string(i * 7) + "\r\n";
    ASSERT_EQ(0, parse(request(headers)));
    // Each thousand holds one Route, at 999, 1999 and so on up to 7999, which makes 8 of them and
    // leaves 7992 generic headers.
    ASSERT_EQ(7992, message->header_list.count);
    ASSERT_EQ(8, message->route_list.count);
    int route = 0;
    // The walk follows the links instead of asking by position, so it checks the chain itself.
    const core_list_node_t* node = message->header_list.first;
    const core_list_node_t* last = nullptr;
    for (int i = 0; i < 8000; ++i) {
        if (i % 1000 == 999) {
            auto* parsed = core_list_get_as<core_from_t>(&message->route_list, route++);
            EXPECT_EQ("r" + std::to_string(i), parsed->url->username);
            continue;
        }
        ASSERT_NE(nullptr, node);
        auto* parsed = static_cast<const core_header_t*>(node->element);
        EXPECT_EQ("x-" + std::to_string(i), parsed->name);
        EXPECT_EQ(std::to_string(i * 7), parsed->value);
        // This trails the walk by one node, so that after the end it can be compared with the
        // list's own last pointer, which appending relies on.
        last = node;
        node = node->next;
    }
    EXPECT_EQ(nullptr, node);
    EXPECT_EQ(last, message->header_list.last);
    // The header at 7999 is a Route, so x-7998 is the last generic one, with the value 7998 * 7 =
    // 55986.
    EXPECT_EQ("55986", header("x-7998"));
}

TEST_F(ParserTest, CallInfoHint) {
    // The value has no address in angle brackets, which Call-Info otherwise needs. The parser
    // supplies one from its own host name and keeps the hint as a parameter, so readers find it in
    // the usual record.
    ASSERT_EQ(0, parse(request("Call-Info: answer-after=0\r\n")));
    ASSERT_EQ(1, message->call_info_list.count);
    auto* info = core_list_get_as<core_call_info_t>(&message->call_info_list, 0);
    EXPECT_EQ(std::string("<sip:") + core_parser_get_call_info_host() + ">", info->element);
    core_uri_param_t* param = nullptr;
    ASSERT_EQ(0, core_uri_param_get_by_name(&info->params, "answer-after", &param));
    EXPECT_STREQ("0", param->value);
    EXPECT_NE(std::string(""), core_parser_get_call_info_host());
    // The allowance is tied to Call-Info: the same hint does not save a malformed From.
    EXPECT_EQ(-5, parse(request("From: x;answer-after=0\r\n")));
    ASSERT_EQ(0, parse(request("Call-Info: PESQ=TRUE;x=1\r\n")));
    EXPECT_EQ(1, message->call_info_list.count);
}

TEST_F(ParserTest, StartLines) {
    // An unexpected version in a request is logged but does not fail the message.
    ASSERT_EQ(0, parse("OPTIONS sip:h SIP/3.0\r\n\r\n"));
    EXPECT_TRUE(support::log_contains("Wrong version number"));
    // The blank after the code is what counts: with it the reason may be empty, while "SIP/2.0
    // 200" without it is rejected below.
    ASSERT_EQ(0, parse("SIP/2.0 180 \r\n\r\n"));
    EXPECT_EQ(180, message->status_code);
    EXPECT_STREQ("", message->reason_phrase);
    // The code must lie from 100 to 699, so 99 and 700 mark the edges. The value 4294967301 is 2
    // to the power 32 plus 5 and does not fit 32 bits. The others lack a part of the start line or
    // its line break, begin with a blank or use an unusable address.
    for (const char* bad : {"SIP/2.0 0 Zero\r\n\r\n", "SIP/2.0 99 Low\r\n\r\n", "SIP/2.0 700 High\r\n\r\n",
                            "SIP/2.0 4294967301 Wrap\r\n\r\n", "SIP/2.0 2000 Long\r\n\r\n", "SIP/2.0 200\r\n\r\n",
                            " OPTIONS sip:h SIP/2.0\r\n\r\n", "OPTIONS sip:h\r\n\r\n", "OPTIONS x:y SIP/2.0\r\n\r\n",
                            "OPTIONS sip:h \r\n\r\n", "SIP/2.0 200 OK"})
        EXPECT_EQ(-5, parse(bad)) << bad;
}

TEST_F(ParserTest, Bodies) {
    std::string ten = "0123456789";
    EXPECT_EQ(-5, parse(request("Content-Type: text/plain\r\nContent-Length: 20\r\n", ten)));
    EXPECT_TRUE(support::log_contains("Message was not receieved enterely. length=10 core_body_len=20"));
    // With more bytes than announced, the length decides: the body is the first 4 of 10 bytes and
    // the rest is ignored.
    ASSERT_EQ(0, parse(request("Content-Type: text/plain\r\nContent-Length: 4\r\n", ten)));
    EXPECT_EQ(4, core_list_get_as<core_body_t>(&message->body_list, 0)->length);
    // A length of 0 means no body at all, despite the Content-Type and the ten bytes, and a
    // message in that state must still clone.
    ASSERT_EQ(0, parse(request("Content-Type: text/plain\r\nContent-Length: 0\r\n", ten)));
    EXPECT_EQ(0, message->body_list.count);
    core_message_t* copy = nullptr;
    ASSERT_EQ(0, core_message_clone(message, &copy));
    core_message_free(copy);
    // This length is 2 to the power 32, which cut to 32 bits would be 0 and pass like the case
    // above; it must fail instead.
    EXPECT_EQ(-5, parse(request("Content-Type: text/plain\r\nContent-Length: 4294967296\r\n", ten)));

    // Without a Content-Length, an SDP body runs to the end of the text and the length is filled
    // in, here 5 for "v=0\r\n". For text/plain the missing length is an error.
    ASSERT_EQ(0, parse(request("Content-Type: application/sdp\r\n", "v=0\r\n")));
    EXPECT_STREQ("5", message->content_length->value);
    EXPECT_EQ(-5, parse(request("Content-Type: text/plain\r\n", "hello")));
    // A request without a body gets a Content-Length of "0", so the field is set after parsing
    // even if the header never came.
    ASSERT_EQ(0, parse(request("")));
    EXPECT_STREQ("0", message->content_length->value);
    // A missing empty line at the end is only logged as long as no body is expected; with a
    // Content-Type the same text fails.
    ASSERT_EQ(0, parse("OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nX-Last: 1\r\n"));
    EXPECT_TRUE(support::log_contains("SIP message does not end with CRLFCRLF"));
    EXPECT_EQ(-5, parse("OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nContent-Type: text/plain\r\n"));
    EXPECT_TRUE(support::log_contains("error in parse body"));
}

// A text that ends before its Content-Length (a datagram cut short) fails with any or no type;
// bytes after the length stay tolerated, and a sipfrag may announce a body it does not carry.
TEST_F(ParserTest, ContentLengthBeyondTheTextFails) {
    struct Case {
        const char* headers;
        const char* body;
        int result;
    };
    // The length must be a plain number no larger than what follows the empty line: for "hello", 6
    // fails, 5 fits and 2 leaves three bytes over.
    const Case cases[] = {
        {"Content-Length: 100\r\n", "hello", -5},
        {"Content-Length: -5\r\n", "hello", -5},
        {"Content-Length: 5x\r\n", "hello", -5},
        {"Content-Length: 6\r\n", "hello", -5},
        {"Content-Type: text/plain\r\nContent-Length: -5\r\n", "hello", -5},
        {"Content-Length: 5\r\n", "hello", 0},
        {"Content-Length: 2\r\n", "hello", 0},
        {"l: 1\r\n", "", -5},
        {"l: 0\r\n", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, parse(request(c.headers, c.body))) << c.headers << c.body;
    // This repeats the first row because each parse clears the log, so the message must be looked
    // for right after the parse that wrote it.
    EXPECT_EQ(-5, parse(request("Content-Length: 100\r\n", "hello")));
    EXPECT_TRUE(support::log_contains("Message was not receieved enterely. length=5 core_body_len=100"));
    ASSERT_EQ(0, parse("OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nContent-Length: 0\r\n"));
    ASSERT_EQ(0, parse("SIP/2.0 200 OK\r\nContent-Length: 100\r\n\r\n", true));
}

TEST_F(ParserTest, Multipart) {
    // Text before the first boundary is skipped. The line break before a boundary belongs to the
    // boundary, so the second part, which ends in two breaks, keeps one and reads "v=0\r\n".
    const std::string parts =
        "preamble\r\n--b1\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--b1\r\nContent-Type: application/sdp\r\n\r\n"
        "v=0\r\n\r\n--b1--\r\n";
    const std::string headers = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;boundary=\"b1\"\r\n";
    ASSERT_EQ(0, parse(request(headers + "Content-Length: " + std::to_string(parts.size()) + "\r\n", parts)));
    ASSERT_EQ(2, message->body_list.count);
    auto* first = core_list_get_as<core_body_t>(&message->body_list, 0);
    EXPECT_EQ("first", std::string(first->body, static_cast<size_t>(first->length)));
    auto* second = core_list_get_as<core_body_t>(&message->body_list, 1);
    EXPECT_EQ("v=0\r\n", std::string(second->body, static_cast<size_t>(second->length)));
    // There is no closing "--b1--" here, so the last part has no proven end and the message fails.
    const std::string open_ended = "\r\n--b1\r\nContent-Type: text/plain\r\n\r\nfirst\r\n";
    EXPECT_EQ(-5, parse(request(headers, open_ended)));
    // Without a boundary parameter the body cannot be split, which is reported as -1, not as the
    // usual syntax error.
    EXPECT_EQ(-1, parse(request("Content-Type: multipart/mixed\r\n", parts)));
}

// The body bytes are kept exactly as received (preamble and part headers as they came, bytes
// beyond the Content-Length left out), follow a clone and are dropped once a body is added.
TEST_F(ParserTest, ReceivedBodyKeptAsItCame) {
    const std::string parts =
        "preamble\r\n--b1\r\nContent-ID: <p1>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nfirst\r\n"
        "--b1--\r\n";
    const std::string headers = "Content-Type: multipart/mixed;boundary=\"b1\"\r\n";
    // The length covers only the parts, so the "junk" after them must not show up in the received
    // body.
    ASSERT_EQ(0, parse(request(headers + "Content-Length: " + std::to_string(parts.size()) + "\r\n", parts + "junk")));
    // Starting at -1 shows that the call really sets the length, which is 0 when it returns null.
    int length = -1;
    const char* received = core_message_get_received_body(message, &length);
    ASSERT_NE(nullptr, received);
    EXPECT_EQ(parts, std::string(received, static_cast<size_t>(length)));
    // A terminator follows the counted bytes, but the length is what marks the end, since a body
    // may hold zero bytes.
    EXPECT_EQ('\0', received[length]);
    char* rewritten = nullptr;
    size_t rewritten_length = 0;
    ASSERT_EQ(0, core_message_body_to_str(message, &rewritten, &rewritten_length));
    EXPECT_NE(parts, take(rewritten)) << "written again, the parts differ from what came";

    core_message_t* copy = nullptr;
    ASSERT_EQ(0, core_message_clone(message, &copy));
    received = core_message_get_received_body(copy, &length);
    ASSERT_NE(nullptr, received);
    EXPECT_EQ(parts, std::string(received, static_cast<size_t>(length)));
    // Once a body is added by hand the received bytes no longer describe the message, so they are
    // dropped.
    ASSERT_EQ(0, core_message_set_body(copy, "x", 1));
    EXPECT_EQ(nullptr, core_message_get_received_body(copy, &length));
    EXPECT_EQ(0, length);
    core_message_free(copy);

    ASSERT_EQ(0, parse(kInvite));
    received = core_message_get_received_body(message, &length);
    ASSERT_NE(nullptr, received);
    EXPECT_EQ("v=0\n", std::string(received, static_cast<size_t>(length)));
    // Null is the answer both for a message that came without a body and for one whose body was
    // made here.
    ASSERT_EQ(0, parse("OPTIONS sip:h SIP/2.0\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(nullptr, core_message_get_received_body(message, &length));
    core_message_t* built = nullptr;
    ASSERT_EQ(0, core_message_init(&built));
    ASSERT_EQ(0, core_message_set_body(built, "x", 1));
    EXPECT_EQ(nullptr, core_message_get_received_body(built, &length)) << "a body built here";
    core_message_free(built);
}

// Part headers fold as message headers do (here the parts of a list NOTIFY): each part is read
// with its headers unfolded, and the received body keeps the folds.
TEST_F(ParserTest, FoldedPartHeaders) {
    // The folds are 3, 3, 5 and 2 bytes long, so a fixed number of replaced bytes would fail in
    // some round.
    for (const std::string fold : {"\r\n ", "\r\n\t", "\r\n \t ", "\n "}) {
        SCOPED_TRACE(::testing::PrintToString(fold));
        const std::string parts =
            "--b2\r\nContent-Transfer-Encoding: binary\r\nContent-ID: <list@h>\r\n"
            "Content-Type: application/rlmi+xml;" + fold + "charset=\"UTF-8\"\r\n\r\n<list/>\r\n"
            "--b2\r\nContent-Type:" + fold + "application/dialog-info+xml\r\nContent-ID:" + fold + "<d1@h>\r\n"
            "X-Note: one" + fold + "two\r\n\r\n<dialog-info/>\r\n--b2--\r\n";
        // The length is computed from the parts because their size changes with the fold.
        const std::string notify =
            "NOTIFY sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nEvent: dialog\r\n"
            "Require: eventlist\r\nContent-Type: multipart/related;type=\"application/rlmi+xml\";boundary=b2\r\n"
            "Content-Length: " + std::to_string(parts.size()) + "\r\n\r\n" + parts;
        ASSERT_EQ(0, parse(notify));
        ASSERT_EQ(2, message->body_list.count);
        auto* list = core_list_get_as<core_body_t>(&message->body_list, 0);
        ASSERT_NE(nullptr, list->content_type);
        EXPECT_STREQ("rlmi+xml", list->content_type->subtype);
        core_uri_param_t* charset = nullptr;
        EXPECT_EQ(0, core_uri_param_get_by_name(&list->content_type->params, "charset", &charset));
        // The part's Content-Type has its own field and is not counted, which leaves
        // Content-Transfer-Encoding and Content-ID.
        EXPECT_EQ(2, list->headers->count);
        EXPECT_EQ("<list/>", std::string(list->body, static_cast<size_t>(list->length)));
        auto* dialog = core_list_get_as<core_body_t>(&message->body_list, 1);
        ASSERT_NE(nullptr, dialog->content_type);
        EXPECT_STREQ("dialog-info+xml", dialog->content_type->subtype);
        ASSERT_EQ(2, dialog->headers->count);
        // A fold right after the colon leaves only leading blanks, which are trimmed, while one
        // inside a value stays as a space for each byte, as the next check shows.
        EXPECT_STREQ("<d1@h>", core_list_get_as<core_header_t>(dialog->headers, 0)->value);
        EXPECT_EQ("one" + std::string(fold.size(), ' ') + "two",
                  core_list_get_as<core_header_t>(dialog->headers, 1)->value);
        EXPECT_EQ("<dialog-info/>", std::string(dialog->body, static_cast<size_t>(dialog->length)));
        int length = -1;
        const char* received = core_message_get_received_body(message, &length);
        ASSERT_NE(nullptr, received);
        EXPECT_EQ(parts, std::string(received, static_cast<size_t>(length)));
    }
}

TEST_F(ParserTest, Sipfrag) {
    // A fragment may stop after the start line without an empty line, or hold headers with no
    // start line at all, in which case method stays null.
    ASSERT_EQ(0, parse("SIP/2.0 200 OK\r\n", true));
    EXPECT_EQ(200, message->status_code);
    ASSERT_EQ(0, parse("From: <sip:a@h>;tag=1\r\nCSeq: 1 INVITE\r\n\r\n", true));
    EXPECT_EQ(nullptr, message->method);
    ASSERT_NE(nullptr, message->from);
    ASSERT_NE(nullptr, message->cseq);
    ASSERT_EQ(0, parse("SIP/2.0 100 Trying\r\n", true));
}

TEST_F(ParserTest, FixLastVia) {
    ASSERT_EQ(0, parse("OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;rport;received=6.6.6.6;branch=z9hG4bK1\r\n"
                       "Via: SIP/2.0/UDP other\r\n\r\n"));
    // The call works on the Via at position 0, the top one. The empty rport gets the port 40000;
    // the old received value is removed and the new address is added at the end, after branch.
    ASSERT_EQ(0, core_message_fix_last_via(message, "192.0.2.7", 40000));
    core_via_t* via = nullptr;
    core_message_get_via(message, 0, &via);
    char* text = nullptr;
    core_via_to_str(via, &text);
    EXPECT_EQ("SIP/2.0/UDP 10.0.0.1:5060;rport=40000;branch=z9hG4bK1;received=192.0.2.7", take(text));
    ASSERT_EQ(0, parse("OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.7;received=6.6.6.6\r\n\r\n"));
    // The Via host already equals the given address, so the stale received is removed and no new
    // one is added. Without an rport in the Via the port is not recorded either, which leaves no
    // parameters.
    ASSERT_EQ(0, core_message_fix_last_via(message, "192.0.2.7", 5060));
    core_message_get_via(message, 0, &via);
    EXPECT_EQ(0, via->params.count);
    ASSERT_EQ(0, parse("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h;rport\r\n\r\n"));
    // A response is left as it is and still gives 0, so rport keeps its missing value.
    EXPECT_EQ(0, core_message_fix_last_via(message, "192.0.2.7", 5060));
    core_message_get_via(message, 0, &via);
    EXPECT_EQ(nullptr, core_list_get_as<core_uri_param_t>(&via->params, 0)->value);
    ASSERT_EQ(0, parse("OPTIONS sip:h SIP/2.0\r\n\r\n"));
    // A request without a Via has nothing to repair and gives -2, the same code as a null message.
    EXPECT_EQ(-2, core_message_fix_last_via(message, "192.0.2.7", 5060));
    EXPECT_EQ(-2, core_message_fix_last_via(nullptr, "192.0.2.7", 5060));
}

TEST_F(ParserTest, AllocationFailures) {
    // This text is made to reach parser paths that kInvite does not: a multipart body, a comma
    // list, the Call-Info hint and a challenge with parameters.
    const std::string multipart =
        request("MIME-Version: 1.0\r\nContent-Type: multipart/mixed;boundary=b\r\nAllow: A,B\r\nX-A: 1\r\n"
                "Call-Info: answer-after=0\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n",
                "\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b--\r\n");
    for (const std::string& text : {std::string(kInvite), multipart}) {
        msgtest::expect_clean_failures(
            [&] {
                core_message_t* made = nullptr;
                // Parsing, writing and cloning stop at the first failure, but all three frees run
                // in any case, so what was made before the failure is given back.
                int rc = core_message_init(&made);
                if (rc == 0) rc = core_message_parse(made, text.data(), text.size());
                char* out = nullptr;
                size_t length = 0;
                if (rc == 0) rc = core_message_to_str(made, &out, &length);
                core_util_free(out);
                core_message_t* copy = nullptr;
                if (rc == 0) rc = core_message_clone(made, &copy);
                core_message_free(copy);
                core_message_free(made);
                // A failed allocation inside a header is reported as a syntax error; one inside a
                // tolerated header only drops that header.
                return rc == -5 ? -4 : rc;
            },
            {-4, 0});
    }
}

}  // namespace
