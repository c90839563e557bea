/*
 * Checks the digest functions against known MD5 results. The chain is the one a client runs: the
 * account data gives HA1 as 32 hex digits, and HA1 together with nonce, counters, method and URI
 * gives the response. The first test runs both steps in a row, while the table test starts from
 * the HA1 as a literal, so that it checks the second step alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "stack/auth/ecore_auth.h"

namespace {

// RFC 2617 section 3.5.
constexpr const char* kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
constexpr const char* kCnonce = "0a4f113b";

// Every argument but the algorithm is fixed. Returning a string copies the digits out of the local
// buffer, which must therefore end in a zero byte.
std::string ha1(const char* algorithm) {
    ecore_hashhex_t out;
    ecore_digest_calc_ha1(algorithm, "Mufasa", "testrealm@host.com", "Circle Of Life", kNonce, kCnonce, out);
    return out;
}

TEST(DigestTest, ReproducesTheRfc2617Example) {
    EXPECT_EQ(ha1("MD5"), "939e7578ed9e3c518a452acee763bce9");
    // A null algorithm counts as MD5.
    EXPECT_EQ(ha1(nullptr), "939e7578ed9e3c518a452acee763bce9");
    ecore_hashhex_t response;
    // The 0 after the qop selects plain digest; the table below passes 1 and 2 there for AKA.
    ecore_digest_calc_response(ha1("MD5").c_str(), kNonce, "00000001", kCnonce, "auth", 0, "GET", "/dir/index.html", "",
                               response);
    EXPECT_STREQ(response, "6629fae49393a05397450978507c4ef1");
}

TEST(DigestTest, Md5SessHashesTheRawBytesOfTheFirstDigest) {
    // python3: md5(md5(b"Mufasa:testrealm@host.com:Circle Of Life").digest() + b":<nonce>:<cnonce>")
    EXPECT_EQ(ha1("md5-sess"), "71f45625a6e5fcdd072ce44e8e101a01");
    // The algorithm name is matched without regard to case.
    EXPECT_EQ(ha1("MD5-Sess"), "71f45625a6e5fcdd072ce44e8e101a01");
}

struct response_case {
    const char* name;
    const char* qop;
    int aka;
    const char* method;
    const char* uri;
    const char* hentity;
    const char* expected;  // python3 hashlib
};

// Four rows share one expected value because each falls back to the short form MD5(HA1:nonce:HA2),
// in which nc, cnonce and qop have no part.
const response_case kResponseCases[] = {
    {"auth-int adds H(entity) to H(A2)", "auth-int", 0, "INVITE", "sip:bob@example.com",
     "ca3600eb668444890020c72bf0defaa1", "b0e188931582a32428f6c274d8df2c5f"},
    {"no qop", nullptr, 0, "GET", "/dir/index.html", "", "670fd8c2df070c60b045671b8b24ff02"},
    {"unknown qop counts as none", "other", 0, "GET", "/dir/index.html", "", "670fd8c2df070c60b045671b8b24ff02"},
    {"AKA leaves nc, cnonce and qop out", "auth", 1, "GET", "/dir/index.html", "", "670fd8c2df070c60b045671b8b24ff02"},
    {"AKA version 2 likewise", "auth", 2, "GET", "/dir/index.html", "", "670fd8c2df070c60b045671b8b24ff02"},
    {"qop compared without case", "AUTH", 0, "GET", "/dir/index.html", "", nullptr},
};

TEST(DigestTest, ResponseForms) {
    for (const response_case& c : kResponseCases) {
        ecore_hashhex_t response;
        ecore_digest_calc_response("939e7578ed9e3c518a452acee763bce9", kNonce, "00000001", kCnonce, c.qop, c.aka,
                                   c.method, c.uri, c.hentity, response);
        // A row without an expected value only has to differ from the short form, which shows that
        // "AUTH" was recognised as a qop.
        if (c.expected != nullptr)
            EXPECT_STREQ(response, c.expected) << c.name;
        else
            EXPECT_STRNE(response, "670fd8c2df070c60b045671b8b24ff02") << c.name;
    }
}

TEST(DigestTest, Md5HexColonPairHashesFirstColonSecond) {
    // Holds 32 hex digits and the terminating zero.
    char out[33];
    ASSERT_EQ(ecore_md5_hex_colon_pair("second", "first", out), 0);
    EXPECT_STREQ(out, "9969d008bcc0d4c75e05d92c79589bfa");
    // Each of the three pointers is null once while the other two are valid.
    EXPECT_EQ(ecore_md5_hex_colon_pair(nullptr, "first", out), -1);
    EXPECT_EQ(ecore_md5_hex_colon_pair("second", nullptr, out), -1);
    EXPECT_EQ(ecore_md5_hex_colon_pair("second", "first", nullptr), -1);
}

}  // namespace
