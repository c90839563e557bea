/*
 * Checks how the authentication headers are parsed, stored and written back: challenges,
 * credentials and authentication info, first as single records and then inside a message. Most
 * tests parse a text or fill a record through its setters, look at the stored fields, and compare
 * the written text with an exact string. Stored values keep the quotes they arrived with, so the
 * expected strings contain them. The writers use an order of their own, whatever the order of the
 * input. The last test also runs cloning and building under the helper that provokes failures.
 */
#include "msg/auth.h"

#include <gtest/gtest.h>

#include <string>

#include "test_helpers.h"

namespace {

using msgtest::take;

// Owns one challenge record for the length of a test and parses the text on construction. A failed
// parse is kept in rc and not reported, so a test checks rc before it trusts the fields.
struct Challenge {
    core_www_authenticate_t* record = nullptr;
    int rc = 0;
    explicit Challenge(const char* text) {
        core_www_authenticate_init(&record);
        rc = core_www_authenticate_parse(record, text);
    }
    ~Challenge() { core_www_authenticate_free(record); }
    // A failed write comes back as "rc" and its code, so a comparison against the expected header
    // fails with the reason in view.
    std::string text() const {
        char* out = nullptr;
        int result = core_www_authenticate_to_str(record, &out);
        return result == 0 ? take(out) : "rc " + std::to_string(result);
    }
};

// Makes a field that was not parsed show up as a failed comparison; building a std::string from a
// null pointer is undefined.
std::string str(const char* text) { return text == nullptr ? "<null>" : text; }

class AuthTest : public msgtest::HookedTest {};

TEST_F(AuthTest, ChallengeInAnyOrder) {
    Challenge a("Digest realm=\"r\", nonce=\"n\", algorithm=MD5, qop=\"auth\"");
    ASSERT_EQ(0, a.rc);
    EXPECT_STREQ("Digest", a.record->auth_type);
    EXPECT_STREQ("\"r\"", a.record->realm);
    EXPECT_STREQ("\"n\"", a.record->nonce);
    EXPECT_STREQ("MD5", a.record->algorithm);
    EXPECT_STREQ("\"auth\"", a.record->qop_options);
    EXPECT_EQ("Digest realm=\"r\", nonce=\"n\", algorithm=MD5, qop=\"auth\"", a.text());
    // The same four parameters in reverse order must give the same text, which shows that the
    // writer does not follow the input.
    Challenge b("Digest qop=\"auth\", algorithm=MD5, nonce=\"n\", realm=\"r\"");
    ASSERT_EQ(0, b.rc);
    EXPECT_EQ(a.text(), b.text());
}

TEST_F(AuthTest, QopReaders) {
    // The qop value may be a bare token or a quoted list, and is stored as it came. The nonce
    // behind it proves that reading went on at the right place, also past the comma inside
    // "auth,auth-int".
    Challenge token("Digest realm=\"r\", qop=auth, nonce=\"n\"");
    ASSERT_EQ(0, token.rc);
    EXPECT_STREQ("auth", token.record->qop_options);
    EXPECT_STREQ("\"n\"", token.record->nonce);
    Challenge list("Digest realm=\"r\", qop=\"auth,auth-int\", nonce=\"n\"");
    ASSERT_EQ(0, list.rc);
    EXPECT_STREQ("\"auth,auth-int\"", list.record->qop_options);
}

TEST_F(AuthTest, TolerantLoop) {
    // An unknown parameter is skipped as a whole: the comma inside "a,b" does not end it, and the
    // nonce after it is still found.
    Challenge skipped("Digest realm=\"r\", foo=\"a,b\", nonce=\"n\"");
    ASSERT_EQ(0, skipped.rc);
    EXPECT_STREQ("\"n\"", skipped.record->nonce);
    // A last piece with no equals sign fails the whole challenge.
    Challenge short_tail("Digest realm=\"r\", abc");
    EXPECT_EQ(-5, short_tail.rc);
    // An unquoted realm is not refused at once. The reader takes the next quoted text, here the
    // nonce's "n", as the realm. In the case after this one no quotes follow, and the parse fails
    // with -5.
    Challenge unquoted("Digest realm=r, nonce=\"n\"");
    ASSERT_EQ(0, unquoted.rc);
    EXPECT_STREQ("\"n\"", unquoted.record->realm);
    Challenge no_quote("Digest realm=r, algorithm=MD5");
    EXPECT_EQ(-5, no_quote.rc);
    Challenge scheme_only("Digest");
    EXPECT_EQ(-5, scheme_only.rc);
    Challenge leading_blank(" Digest realm=\"r\"");
    EXPECT_EQ(-5, leading_blank.rc);
    // The first of two equal parameters wins; the second neither replaces it nor causes an error.
    Challenge repeated("Digest realm=\"first\", realm=\"second\", nonce=\"n\"");
    ASSERT_EQ(0, repeated.rc);
    EXPECT_STREQ("\"first\"", repeated.record->realm);
}

TEST_F(AuthTest, EmptyRealm) {
    // An empty quoted realm parses without error but is stored as null. The writer then leaves the
    // parameter out, and two blanks remain between the scheme and the nonce.
    Challenge empty("Digest realm=\"\", nonce=\"n\"");
    ASSERT_EQ(0, empty.rc);
    EXPECT_EQ(nullptr, empty.record->realm);
    EXPECT_EQ("Digest  nonce=\"n\"", empty.text());
    // Credentials differ from challenges here: with no realm set, they are still written with
    // realm="". The nonce is duplicated because the challenge keeps and frees its own.
    core_authorization_t* credentials = nullptr;
    core_authorization_init(&credentials);
    core_authorization_set_auth_type(credentials, core_util_strdup("Digest"));
    core_authorization_set_username(credentials, core_util_strdup("\"u\""));
    core_authorization_set_nonce(credentials, core_util_strdup(empty.record->nonce));
    char* text = nullptr;
    ASSERT_EQ(0, core_authorization_to_str(credentials, &text));
    EXPECT_EQ("Digest username=\"u\", realm=\"\", nonce=\"n\"", take(text));
    core_authorization_free(credentials);
}

TEST_F(AuthTest, CredentialsFixedOrder) {
    core_authorization_t* record = nullptr;
    core_authorization_init(&record);
    // The two arrays are read in parallel: fields[i] goes to setters[i]. A new field must be added
    // to both at the same position, since the loop runs over the length of fields alone.
    const char* fields[] = {"Digest", "\"u\"", "\"r\"", "\"n\"", "\"sip:h\"", "\"resp\"", "\"d\"", "MD5",
                            "\"cn\"", "\"op\"", "auth", "00000001"};
    void (*setters[])(core_authorization_t*, char*) = {
        core_authorization_set_auth_type, core_authorization_set_username, core_authorization_set_realm,
        core_authorization_set_nonce,     core_authorization_set_uri,      core_authorization_set_response,
        core_authorization_set_digest,    core_authorization_set_algorithm, core_authorization_set_cnonce,
        core_authorization_set_opaque,    core_authorization_set_message_qop, core_authorization_set_nonce_count};
    for (size_t i = 0; i < std::size(fields); ++i) setters[i](record, core_util_strdup(fields[i]));
    char* text = nullptr;
    ASSERT_EQ(0, core_authorization_to_str(record, &text));
    // The writer adds names and commas but no quotes, so the bare MD5, auth and 00000001 come out
    // bare.
    EXPECT_EQ("Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"sip:h\", response=\"resp\", digest=\"d\", "
              "algorithm=MD5, cnonce=\"cn\", opaque=\"op\", qop=auth, nc=00000001",
              take(text));
    // The count is the last field set, so finding it in the clone shows that copying reached that
    // far. Copy and original are freed separately.
    core_authorization_t* copy = nullptr;
    ASSERT_EQ(0, core_authorization_clone(record, &copy));
    EXPECT_STREQ("00000001", core_authorization_get_nonce_count(copy));
    core_authorization_free(copy);
    core_authorization_free(record);
}

TEST_F(AuthTest, AuthenticationInfo) {
    core_authentication_info_t* record = nullptr;
    core_authentication_info_init(&record);
    // This header has no scheme word in front; the text starts directly with a parameter.
    ASSERT_EQ(0, core_authentication_info_parse(record, "nextnonce=\"47364c23432d2e131a5fb210812c\", rspauth=\"abc\""));
    char* text = nullptr;
    ASSERT_EQ(0, core_authentication_info_to_str(record, &text));
    EXPECT_EQ("nextnonce=\"47364c23432d2e131a5fb210812c\", rspauth=\"abc\"", take(text));
    // Set last but written first: qop comes out ahead of nextnonce.
    core_authentication_info_set_qop_options(record, core_util_strdup("auth"));
    ASSERT_EQ(0, core_authentication_info_to_str(record, &text));
    EXPECT_EQ("qop=auth, nextnonce=\"47364c23432d2e131a5fb210812c\", rspauth=\"abc\"", take(text));
    core_authentication_info_free(record);
    // A new record with nothing set cannot be written and gives -2, not an empty text.
    core_authentication_info_init(&record);
    EXPECT_EQ(-2, core_authentication_info_to_str(record, &text));
    core_authentication_info_free(record);
}

TEST_F(AuthTest, Rfc2617Examples) {
    Challenge challenge(
        "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    ASSERT_EQ(0, challenge.rc);
    EXPECT_STREQ("\"testrealm@host.com\"", challenge.record->realm);
    EXPECT_STREQ("\"auth,auth-int\"", challenge.record->qop_options);
    EXPECT_STREQ("\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"", challenge.record->nonce);
    EXPECT_STREQ("\"5ccc069c403ebaf9f0171e9517f40e41\"", challenge.record->opaque);
    EXPECT_NE(std::string::npos, challenge.text().find("qop=\"auth,auth-int\""));

    // Here qop, nc and cnonce stand before response. The text expected below has response, cnonce
    // and opaque first and ends with qop and nc, so parsing and writing do not reproduce the input
    // literally.
    const char* credentials =
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
        "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
    core_authorization_t* record = nullptr;
    core_authorization_init(&record);
    ASSERT_EQ(0, core_authorization_parse(record, credentials));
    EXPECT_EQ("\"Mufasa\"", str(record->username));
    EXPECT_EQ("\"/dir/index.html\"", str(record->uri));
    EXPECT_EQ("auth", str(record->message_qop));
    EXPECT_EQ("00000001", str(record->nonce_count));
    EXPECT_EQ("\"0a4f113b\"", str(record->cnonce));
    EXPECT_EQ("\"6629fae49393a05397450978507c4ef1\"", str(record->response));
    char* text = nullptr;
    ASSERT_EQ(0, core_authorization_to_str(record, &text));
    EXPECT_EQ("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
              "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", cnonce=\"0a4f113b\", "
              "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001",
              take(text));
    core_authorization_free(record);
}

TEST_F(AuthTest, MessageListsAndFailures) {
    core_message_t* message = nullptr;
    ASSERT_EQ(0, core_message_init(&message));
    // The two kinds of challenge get different realms, "a" and "b", so a value filed in the wrong
    // list would be noticed below.
    ASSERT_EQ(0, core_message_set_www_authenticate(message, "Digest realm=\"a\", nonce=\"1\""));
    ASSERT_EQ(0, core_message_set_proxy_authenticate(message, "Digest realm=\"b\", nonce=\"2\""));
    ASSERT_EQ(0, core_message_set_authorization(message, "Digest username=\"u\", realm=\"a\""));
    ASSERT_EQ(0, core_message_set_proxy_authorization(message, "Digest username=\"u\", realm=\"b\""));
    ASSERT_EQ(0, core_message_set_authentication_info(message, "nextnonce=\"x\""));
    ASSERT_EQ(0, core_message_set_proxy_authentication_info(message, "rspauth=\"y\""));
    EXPECT_EQ(-5, core_message_set_www_authenticate(message, "Digest"));
    EXPECT_EQ(0, core_message_set_www_authenticate(message, ""));
    core_proxy_authenticate_t* challenge = nullptr;
    // The record found here still belongs to the message, so the test does not free it.
    EXPECT_EQ(0, core_message_get_proxy_authenticate(message, 0, &challenge));
    EXPECT_STREQ("\"b\"", core_www_authenticate_get_realm(challenge));
    // The refused value above has left no entry: the list holds one challenge, and index 1 is out
    // of range.
    EXPECT_EQ(-1, core_message_get_www_authenticate(message, 1, &challenge));
    msgtest::expect_clean_failures(
        [&] {
            // Starts as null because it is freed whatever the clone returns. The message is built
            // outside the lambda, so a run exercises nothing but the cloning, and -4 is the
            // failure code expected.
            core_message_t* copy = nullptr;
            int rc = core_message_clone(message, &copy);
            core_message_free(copy);
            return rc;
        },
        {-4});
    core_message_free(message);
    msgtest::expect_clean_failures(
        [] {
            // Each step runs only if those before it succeeded, so the first error code is the one
            // returned. Both pointers start as null because the frees at the end run on every
            // path.
            core_message_t* made = nullptr;
            int rc = core_message_init(&made);
            if (rc == 0) rc = core_message_set_www_authenticate(made, "Digest realm=\"a\", nonce=\"1\", qop=auth");
            if (rc == 0) rc = core_message_set_authorization(made, "Digest username=\"u\", realm=\"a\", nc=1");
            if (rc == 0) rc = core_message_set_authentication_info(made, "nextnonce=\"x\", qop=auth");
            char* text = nullptr;
            // The guard matters for the arguments as well: they read the list of made, which is
            // usable only after the earlier steps succeeded.
            if (rc == 0) rc = core_www_authenticate_to_str(core_list_get_as<core_www_authenticate_t>(&made->www_authenticate_list, 0), &text);
            core_util_free(text);
            core_message_free(made);
            return rc;
        },
        {-4});
}

}  // namespace
