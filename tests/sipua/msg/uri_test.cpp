/*
 * Checks the URI parser, the writer, the escaping functions, the setters and the clone. Most tests
 * use a fixture that holds one URI: its parse helper replaces that URI, and its text and param
 * helpers read it back as strings that are easy to compare. Several tests write the parsed URI
 * again, which shows what the parser normalises and what it keeps. The two table tests call the
 * escaping functions directly, and the last test repeats parse, write and clone with failing
 * allocations.
 */
#include "msg/uri.h"

#include <gtest/gtest.h>

#include <string>

#include "test_helpers.h"

namespace {

using msgtest::take;

class UriTest : public msgtest::HookedTest {
protected:
    // The URI is freed before the base class takes the allocation hooks away, so its blocks go
    // back through the same hooks that handed them out.
    void TearDown() override {
        core_uri_free(uri);
        HookedTest::TearDown();
    }
    // Starts from a new record on each call, so one test can parse many texts without parts of the
    // previous URI showing through.
    int parse(const char* text) {
        core_uri_free(uri);
        uri = nullptr;
        core_uri_init(&uri);
        return core_uri_parse(uri, text);
    }
    // A failure becomes a string such as "rc -2", so a comparison with the expected text shows the
    // code in its message.
    std::string text() {
        char* out = nullptr;
        int rc = core_uri_to_str(uri, &out);
        return rc == 0 ? take(out) : "rc " + std::to_string(rc);
    }
    // A parameter without a value prints as "lr=<null>", which keeps it apart from one with an
    // empty value.
    std::string param(int position) {
        auto* p = core_list_get_as<core_uri_param_t>(&uri->params, position);
        if (p == nullptr) return "<none>";
        return std::string(p->name) + "=" + (p->value ? p->value : "<null>");
    }
    core_uri_t* uri = nullptr;
};

TEST_F(UriTest, FullSipUriRoundTrips) {
    const char* source = "sip:user:pw@host:5060;transport=tcp;lr?subject=x";
    ASSERT_EQ(0, parse(source));
    EXPECT_STREQ("sip", uri->scheme);
    EXPECT_STREQ("user", uri->username);
    EXPECT_STREQ("pw", uri->password);
    EXPECT_STREQ("host", uri->host);
    EXPECT_STREQ("5060", uri->port);
    EXPECT_EQ("transport=tcp", param(0));
    EXPECT_EQ("lr=<null>", param(1));
    auto* header = core_list_get_as<core_uri_param_t>(&uri->headers, 0);
    ASSERT_NE(nullptr, header);
    EXPECT_STREQ("subject", header->name);
    EXPECT_STREQ("x", header->value);
    EXPECT_EQ(source, text());
}

TEST_F(UriTest, Ipv6Hosts) {
    ASSERT_EQ(0, parse("sip:[2001:db8::1]:5070"));
    // The brackets are not part of the stored host. The writer puts them back, as otherwise the
    // colons of the address could not be told from the one before the port.
    EXPECT_STREQ("2001:db8::1", uri->host);
    EXPECT_STREQ("5070", uri->port);
    EXPECT_EQ("sip:[2001:db8::1]:5070", text());
    ASSERT_EQ(0, parse("sip:alice@[2001:db8::1]"));
    EXPECT_STREQ("2001:db8::1", uri->host);
    EXPECT_EQ(nullptr, uri->port);
    // A closing bracket without an opening one is an error.
    EXPECT_EQ(-5, parse("sip:2001:db8::1]"));
}

TEST_F(UriTest, SyntaxErrors) {
    // An empty user name before the "@" is accepted and stored as NULL, while an empty password,
    // or a password without a user, is refused below.
    ASSERT_EQ(0, parse("sip:@host"));
    EXPECT_EQ(nullptr, uri->username);
    EXPECT_STREQ("host", uri->host);
    for (const char* bad : {"sip:user:@host", "sip::pw@host", "sip:", "sip:host:", "sip:host:12345678", "x:y",
                            "nocolon", "tel:"})
        EXPECT_EQ(-5, parse(bad)) << bad;
    // Empty text counts as a bad argument, like NULL, and not as a syntax error.
    EXPECT_EQ(-2, parse(""));
    EXPECT_EQ(-2, parse(nullptr));
    // Seven digits are still accepted as a port; the eight digits in the list above are not.
    EXPECT_EQ(0, parse("sip:host:1234567"));
}

TEST_F(UriTest, OpaqueAndCase) {
    ASSERT_EQ(0, parse("tel:+4930"));
    EXPECT_STREQ("tel", uri->scheme);
    // For a scheme other than sip and sips, here tel, everything after the colon is kept as one
    // opaque text and the host stays NULL.
    EXPECT_STREQ("+4930", uri->opaque);
    EXPECT_EQ(nullptr, uri->host);
    EXPECT_EQ("tel:+4930", text());
    ASSERT_EQ(0, parse("SIP:User@Host"));
    EXPECT_STREQ("SIP", uri->scheme);
    EXPECT_STREQ("User", uri->username);
    EXPECT_STREQ("Host", uri->host);
    EXPECT_EQ("SIP:User@Host", text());
    ASSERT_EQ(0, parse("sips:bob@example.com"));
    EXPECT_EQ(nullptr, uri->opaque);
}

TEST_F(UriTest, ParameterFailuresKeepWhatWasRead) {
    // A bad parameter does not fail the parse. Reading stops there, so the empty name in ";=x"
    // also loses the good "a=b" behind it.
    ASSERT_EQ(0, parse("sip:host;=x;a=b"));
    EXPECT_EQ(0, uri->params.count);
    EXPECT_STREQ("host", uri->host);
    // "a=1" is kept, "b=" stops the reading because its value is empty, and "c" is never reached.
    ASSERT_EQ(0, parse("sip:host;a=1;b=;c"));
    EXPECT_EQ(1, uri->params.count);
    EXPECT_EQ("a=1", param(0));
}

TEST_F(UriTest, Headers) {
    ASSERT_EQ(0, core_uri_init(&uri));
    EXPECT_EQ(-5, core_uri_parse_headers(uri, "?a"));
    EXPECT_EQ(0, uri->headers.count);
    // Pairs read before the error stay in the list, and calls add to it: "a=1" makes one, then
    // "c=2" makes two, although both calls return -5. Unlike a parameter, a header needs a value.
    EXPECT_EQ(-5, core_uri_parse_headers(uri, "?a=1&b"));
    EXPECT_EQ(1, uri->headers.count);
    EXPECT_EQ(-5, core_uri_parse_headers(uri, "?c=2&"));
    EXPECT_EQ(2, uri->headers.count);
    EXPECT_EQ(-5, core_uri_parse_headers(uri, "?d="));
}

TEST_F(UriTest, Escapes) {
    // "%41" becomes "A", and the cut-off "%2" at the end is dropped, which leaves "Ab".
    ASSERT_EQ(0, parse("sip:%41b%2@host"));
    EXPECT_STREQ("Ab", uri->username);
    ASSERT_EQ(0, parse("sip:a%40b@host"));
    EXPECT_STREQ("a@b", uri->username);
    // The normal writer escapes the "@" inside the user name again so that the text parses back to
    // the same parts; the canonical one writes it unescaped.
    EXPECT_EQ("sip:a%40b@host", text());
    char* canonical = nullptr;
    ASSERT_EQ(0, core_uri_to_str_canonical(uri, &canonical));
    EXPECT_EQ("sip:a@b@host", take(canonical));
    // An escaped zero byte is left out, since it would end the C string in the middle of the name.
    ASSERT_EQ(0, parse("sip:null-%00-null@host"));
    EXPECT_STREQ("null--null", uri->username);

    ASSERT_EQ(0, parse("sip:12#34@host"));
    // The switch is read when the URI is written, so the same parsed record gives "%23" with 0 and
    // "#" with 1.
    support::set_use_23_as_pound(0);
    EXPECT_EQ("sip:12%2334@host", text());
    support::set_use_23_as_pound(1);
    EXPECT_EQ("sip:12#34@host", text());
}

TEST(UriUnescape, Table) {
    struct row {
        const char* in;
        const char* out;
    };
    // One hex digit followed by another character still counts, so "%4x" gives the byte 4 and then
    // "x". A "%" with no hex digit after it ends the text, so "a%G1b" becomes "a".
    const row rows[] = {{"%41b%2", "Ab"},   {"%4x", "\x04x"},     {"a%G1b", "a"}, {"%", ""},
                        {"%7e%7E", "~~"},  {"n-%00-n", "n--n"},  {"plain", "plain"}};
    for (const row& r : rows) {
        std::string buffer = r.in;
        // Unescaping works in place, so it needs a writable copy of the table's literal.
        core_uri_unescape(buffer.data());
        EXPECT_STREQ(r.out, buffer.c_str()) << r.in;
    }
}

TEST(UriEscape, FourSets) {
    struct row {
        char* (*escape)(const char*);
        const char* in;
        const char* out;
    };
    // The sets differ in a few characters: ";" is escaped in a password but not in user info, "&"
    // in a header but not in a parameter, "?" in a parameter but not in a header. The 0xff row
    // guards against sign extension where char is signed: the result must be two digits, "%FF".
    const row rows[] = {
        {core_uri_escape_userinfo, "a;b", "a;b"},     {core_uri_escape_password, "a;b", "a%3Bb"},
        {core_uri_escape_header, "a&b", "a%26b"},     {core_uri_escape_param, "a&b", "a&b"},
        {core_uri_escape_param, "[x]", "[x]"},        {core_uri_escape_header, "[x]", "[x]"},
        {core_uri_escape_userinfo, "[x]", "%5Bx%5D"}, {core_uri_escape_userinfo, "?/", "?/"},
        {core_uri_escape_param, "a b", "a%20b"},      {core_uri_escape_header, "a?b:c", "a?b:c"},
        {core_uri_escape_param, "a?b", "a%3Fb"},      {core_uri_escape_password, "-_.!~*'()&=+$,", "-_.!~*'()&=+$,"},
        {core_uri_escape_userinfo, "\xff", "%FF"},
    };
    for (const row& r : rows) EXPECT_EQ(r.out, take(r.escape(r.in))) << r.in;
}

TEST_F(UriTest, Rfc3261Examples) {
    ASSERT_EQ(0, parse("sip:+1-212-555-1212:1234@gateway.com;user=phone"));
    EXPECT_STREQ("+1-212-555-1212", uri->username);
    EXPECT_STREQ("1234", uri->password);
    EXPECT_STREQ("gateway.com", uri->host);
    EXPECT_EQ("user=phone", param(0));
    ASSERT_EQ(0, parse("sip:alice;day=tuesday@atlanta.com"));
    // A ";" before the "@" belongs to the user name, so no URI parameter is read here.
    EXPECT_STREQ("alice;day=tuesday", uri->username);
    EXPECT_STREQ("atlanta.com", uri->host);
    EXPECT_EQ(0, uri->params.count);
    ASSERT_EQ(0, parse("sips:1212@gateway.com"));
    ASSERT_EQ(0, parse("sip:atlanta.com;method=REGISTER?to=alice%40atlanta.com"));
    auto* header = core_list_get_as<core_uri_param_t>(&uri->headers, 0);
    ASSERT_NE(nullptr, header);
    EXPECT_STREQ("alice@atlanta.com", header->value);
}

TEST_F(UriTest, ParamLookup) {
    ASSERT_EQ(0, parse("sip:host;tag=1;tag=2"));
    core_uri_param_t* found = nullptr;
    // Names are compared without case, and the first of two equal names wins.
    EXPECT_EQ(0, core_uri_param_get_by_name(&uri->params, "TAG", &found));
    ASSERT_NE(nullptr, found);
    EXPECT_STREQ("1", found->value);
    // A name must match as a whole, and a failed lookup clears the result from the call before.
    EXPECT_EQ(-1, core_uri_param_get_by_name(&uri->params, "ta", &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(-2, core_uri_param_get_by_name(&uri->params, "", &found));
    EXPECT_EQ(-2, core_uri_param_get_by_name(&uri->params, nullptr, &found));
    // The list takes over both heap texts, so the test does not free them. Blanks and line ends
    // around name and value are trimmed.
    EXPECT_EQ(0, core_uri_param_add(&uri->params, core_util_strdup(" x \t"), core_util_strdup("\r\n y ")));
    EXPECT_EQ("x=y", param(2));
}

TEST_F(UriTest, WriteAndCloneNeedHostOrOpaque) {
    ASSERT_EQ(0, core_uri_init(&uri));
    char* out = nullptr;
    core_uri_t* copy = nullptr;
    // A record that was only initialised has neither host nor opaque text, so there is nothing to
    // write or clone.
    EXPECT_EQ(-2, core_uri_to_str(uri, &out));
    EXPECT_EQ(-2, core_uri_clone(uri, &copy));
    EXPECT_EQ(-2, core_uri_to_str(nullptr, &out));
    EXPECT_EQ(-2, core_uri_clone(nullptr, &copy));
    core_uri_set_host(uri, core_util_strdup("h"));
    EXPECT_EQ("sip:h", text());
    // Setters and getters accept a NULL record: this call must simply return.
    core_uri_set_username(nullptr, nullptr);
    EXPECT_EQ(nullptr, core_uri_get_host(nullptr));
}

// Each setter owns its text: a second value frees the first (the leak check sees it), setting
// the held text again keeps it, and NULL clears the part.
TEST_F(UriTest, SettersReplaceAndFreeTheOldText) {
    ASSERT_EQ(0, parse("sip:u:p@h:5070"));
    core_uri_set_scheme(uri, core_util_strdup("sips"));
    core_uri_set_username(uri, core_util_strdup("v"));
    core_uri_set_password(uri, core_util_strdup("q"));
    core_uri_set_host(uri, core_util_strdup("g"));
    core_uri_set_port(uri, core_util_strdup("5080"));
    EXPECT_EQ("sips:v:q@g:5080", text());
    core_uri_set_host(uri, core_uri_get_host(uri));
    EXPECT_EQ("sips:v:q@g:5080", text());
    core_uri_set_password(uri, nullptr);
    core_uri_set_port(uri, nullptr);
    // With password and port cleared, their colons go as well.
    EXPECT_EQ("sips:v@g", text());
}

TEST_F(UriTest, CloneCopiesEverything) {
    ASSERT_EQ(0, parse("sips:u:p@[::1]:5061;transport=tls;lr?h=v&i=w"));
    core_uri_t* copy = nullptr;
    ASSERT_EQ(0, core_uri_clone(uri, &copy));
    char* a = nullptr;
    char* b = nullptr;
    core_uri_to_str(uri, &a);
    core_uri_to_str(copy, &b);
    // Both URIs are compared through their written texts, so the source has a password, an IPv6
    // host, a port, two parameters and two headers.
    EXPECT_EQ(take(a), take(b));
    core_uri_free(copy);
}

TEST_F(UriTest, AllocationFailuresDoNotLeak) {
    // The escaped "@", both lists and every part are there so that as many allocation sites as
    // possible are reached.
    const char* source = "sip:us%40er:pw@host:5060;transport=tcp;lr?subject=x&a=b";
    msgtest::expect_clean_failures(
        [&] {
            core_uri_t* made = nullptr;
            int rc = core_uri_init(&made);
            if (rc == 0) rc = core_uri_parse(made, source);
            char* out = nullptr;
            if (rc == 0) rc = core_uri_to_str(made, &out);
            core_util_free(out);
            core_uri_free(made);
            return rc;
        },
        {-4});
    // This URI outlives the runs below. Each run resets the counters first, so only the blocks of
    // the clone are counted.
    ASSERT_EQ(0, parse(source));
    msgtest::expect_clean_failures(
        [&] {
            core_uri_t* copy = nullptr;
            int rc = core_uri_clone(uri, &copy);
            if (rc != 0) {
                // A failed clone must leave NULL behind, or the free below would act on a
                // half-built copy.
                EXPECT_EQ(nullptr, copy);
            }
            core_uri_free(copy);
            return rc;
        },
        {-4});
}

}  // namespace
