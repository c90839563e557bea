/*
 * Checks the MD5 code against the published test strings, against OpenSSL, and against itself with
 * the input cut in two. The md5 helper runs the required order of init, update and final in one
 * go, and hex makes digests comparable as text.
 */
#include "msg/md5.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t digest[16]) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

std::string md5(const std::string& data) {
    core_md5_ctx_t context;
    core_md5_init(&context);
    core_md5_update(&context, data.data(), data.size());
    uint8_t digest[16];
    core_md5_final(digest, &context);
    return hex(digest);
}

// An independent reference for inputs that have no published digest.
std::string openssl_md5(const std::string& data) {
    uint8_t digest[16];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    return hex(digest);
}

TEST(Md5, Rfc1321TestSuite) {
    struct row {
        const char* input;
        const char* digest;
    };
    const row rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const row& r : rows) EXPECT_EQ(r.digest, md5(r.input)) << r.input;
}

TEST(Md5, SplitsAndPaddingBoundaries) {
    std::string data;
    // Makes 200 varied bytes, enough for three full 64-byte blocks and a partial one.
    for (int i = 0; i < 200; ++i) data += static_cast<char>(i * 7 + 3);
    const std::string whole = md5(data);
    EXPECT_EQ(openssl_md5(data), whole);
    // Every cut from 0 to 200 is tried, so the first or the last update can be empty too, and the
    // empty update between them must change nothing.
    for (size_t split = 0; split <= data.size(); ++split) {
        core_md5_ctx_t context;
        core_md5_init(&context);
        core_md5_update(&context, data.data(), split);
        core_md5_update(&context, data.data() + split, 0);
        core_md5_update(&context, data.data() + split, data.size() - split);
        uint8_t digest[16];
        core_md5_final(digest, &context);
        ASSERT_EQ(whole, hex(digest)) << split;
    }
    // Padding needs at least one byte and the length eight: 55 + 9 fills a block of 64 exactly,
    // while 56 needs another block. 119 and 120 repeat this at the second block, and the other
    // lengths lie at or next to full blocks.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u})
        EXPECT_EQ(openssl_md5(data.substr(0, length)), md5(data.substr(0, length))) << length;
}

TEST(Md5, FinalClearsTheContext) {
    core_md5_ctx_t context;
    core_md5_init(&context);
    core_md5_update(&context, "secret", 6);
    uint8_t digest[16];
    core_md5_final(digest, &context);
    // Six bytes do not fill a block, so they could still sit in the context if final did not wipe
    // it.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&context);
    for (size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(0, bytes[i]) << i;
}

}  // namespace
