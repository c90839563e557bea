// TLS settings of the stack context, the password callback and the log texts by code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "stack/context/ecore_context.h"
#include "stack/transport/ecore_tls.h"
#include "support/sipua_fakes.h"

namespace {

// Checks which TLS settings the stack context accepts, how it stores them, how the password
// callback fills its buffer and which log text belongs to which code. Settings tests fill an
// ecore_tls_ctx_t, pass it to ecore_set_tls_ctx and look at the return code or at the copy kept in
// the context. The callback and log tests call their functions directly and need no fixture. This
// helper cuts a value to ECORE_TLS_TEXT_SIZE, so the field it writes to must have that size.
void fill(char* text, const std::string& value) { snprintf(text, ECORE_TLS_TEXT_SIZE, "%s", value.c_str()); }

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::reset_sipua_fakes();
        support::set_line_index(7);
    }
    // Looks the context up at each call, so a test reads the settings as they stand at that
    // moment.
    ecore_tls_transport_t* tls() { return &ecore_context_get()->tls_transport; }
};

// The rows are filled by position: key, password, certificate, first for the client and then for
// the server.
struct pairing_case {
    const char* name;
    const char* client_key;
    const char* client_password;
    const char* client_cert;
    const char* server_key;
    const char* server_password;
    const char* server_cert;
    int result;
};

// Takes its set-up from TlsTest and only the parameter from gtest, so each row runs with fresh
// fakes.
class TlsSettingsTest : public TlsTest, public ::testing::WithParamInterface<pairing_case> {};

TEST_P(TlsSettingsTest, PairingRules) {
    const pairing_case& c = GetParam();
    ecore_tls_ctx_t settings{};
    fill(settings.client_key, c.client_key);
    fill(settings.client_password, c.client_password);
    fill(settings.client_cert, c.client_cert);
    fill(settings.server_key, c.server_key);
    fill(settings.server_password, c.server_password);
    fill(settings.server_cert, c.server_cert);
    EXPECT_EQ(ecore_set_tls_ctx(&settings), c.result);
}

// A key and a certificate must come together, or the result is -5; a complete pair without a
// password gives -3. The row with only c.pem lacks a password as well and still gives -5, so the
// missing key decides. Row names become test names and must therefore be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsSettingsTest,
    ::testing::Values(pairing_case{"none", "", "", "", "", "", "", 0},
                      pairing_case{"client_cert_without_key", "", "", "c.pem", "", "", "", -5},
                      pairing_case{"client_key_without_cert", "c.key", "pw", "", "", "", "", -5},
                      pairing_case{"client_key_without_password", "c.key", "", "c.pem", "", "", "", -3},
                      pairing_case{"server_cert_without_key", "", "", "", "", "", "s.pem", -5},
                      pairing_case{"server_key_without_cert", "", "", "", "s.key", "pw", "", -5},
                      pairing_case{"server_key_without_password", "", "", "", "s.key", "", "s.pem", -3},
                      pairing_case{"both", "c.key", "cp", "c.pem", "s.key", "sp", "s.pem", 0}),
    [](const ::testing::TestParamInfo<pairing_case>& row) { return std::string(row.param.name); });

TEST_F(TlsTest, ClientAndServerTextsFallBackOnEachOther) {
    ecore_tls_ctx_t settings{};
    fill(settings.server_key, "s.key");
    fill(settings.server_password, "sp");
    fill(settings.server_cert, "s.pem");
    fill(settings.ca_location, "/config/ca");
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    // The client fields were left unset and take the server's values.
    EXPECT_STREQ(tls()->settings.client_key, "s.key");
    EXPECT_STREQ(tls()->settings.client_password, "sp");
    EXPECT_STREQ(tls()->settings.client_cert, "s.pem");
    EXPECT_STREQ(tls()->settings.ca_location, "/config/ca");

    ecore_tls_ctx_t client_only{};
    fill(client_only.client_key, "c.key");
    fill(client_only.client_password, "cp");
    fill(client_only.client_cert, "c.pem");
    // The second call works the other way round. The server fields must now hold the client's
    // values and not s.key and its companions from the first call.
    ASSERT_EQ(ecore_set_tls_ctx(&client_only), 0);
    EXPECT_STREQ(tls()->settings.server_key, "c.key");
    EXPECT_STREQ(tls()->settings.server_password, "cp");
    EXPECT_STREQ(tls()->settings.server_cert, "c.pem");
    EXPECT_STREQ(tls()->settings.ca_location, "") << "the settings are cleared first";
}

TEST(TlsPasswordCallback, CopiesAtMostSizeMinusOne) {
    char buffer[8];
    memset(buffer, 'z', sizeof buffer);
    char password[] = "0123456789";
    // A size of 5 leaves room for four characters and the closing zero, and the result counts the
    // characters without the zero.
    EXPECT_EQ(tls_password_cb(buffer, 5, 0, password), 4);
    EXPECT_STREQ(buffer, "0123");
    // The byte just past the given size keeps its filler, so nothing was written beyond it.
    EXPECT_EQ(buffer[5], 'z');
    // Without a password the callback reports length 0 instead of reading through the null
    // pointer.
    EXPECT_EQ(tls_password_cb(buffer, sizeof buffer, 0, nullptr), 0);
    char empty[] = "";
    EXPECT_EQ(tls_password_cb(buffer, sizeof buffer, 0, empty), 0);
    char short_password[] = "ab";
    EXPECT_EQ(tls_password_cb(buffer, sizeof buffer, 0, short_password), 2);
    // The shorter password is zero-ended as well, so nothing of the earlier "0123" shows behind
    // it.
    EXPECT_STREQ(buffer, "ab");
}

TEST(TlsLogTexts, VerifyErrorsByTableAndUnknownCodes) {
    const struct {
        long code;
        const char* text;
    } cases[] = {
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "self signed certificate"},
        {X509_V_ERR_CERT_HAS_EXPIRED, "certificate has expired"},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "unable to get local issuer certificate"},
        {50, "application verification failure"},
        {1, "unknown errror"},
        {62, "unknown errror"},
    };
    for (const auto& c : cases) {
        support::clear_log();
        tls_log_verify_error(c.code);
        // The prefix and the line end enclose the text, so a longer message that merely contains
        // it does not match.
        EXPECT_TRUE(support::log_contains(std::string("verification failure: ") + c.text + "\n")) << c.code;
    }
    support::clear_log();
    tls_log_ssl_error(SSL_ERROR_ZERO_RETURN);
    tls_log_ssl_error(SSL_ERROR_NONE);
    tls_log_ssl_error(99);
    // Three calls leave two lines, so one of the codes logs nothing. This stops the test on a
    // wrong count, before the lines are read by index.
    ASSERT_EQ(support::logged_lines().size(), 2u);
    EXPECT_NE(support::logged_lines()[0].text.find("] SSL ERROR ZERO RETURN - SHUTDOWN\n"), std::string::npos);
    EXPECT_NE(support::logged_lines()[1].text.find("] SSL problem\n"), std::string::npos);
}

}  // namespace
