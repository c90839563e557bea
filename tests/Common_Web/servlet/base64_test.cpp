// Base64: the RFC 4648 test vectors through both pairs, and the edge cases of each decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "WebBase64.h"

namespace {

struct Vector {
    std::string data;
    std::string text;
};
const Vector kRfc4648[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},    {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};

// The pointer is into the string's own buffer, so it is valid only while that string lives. A
// temporary, as in bytes("QQ=="), lasts until the end of the full expression, which is long enough
// for the call it is passed to.
const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.c_str()); }

TEST(Base64Test, Rfc4648VectorsBothWays) {
    for (const Vector& v : kRfc4648) {
        // The extra byte is for the terminator. Filling with 0xAA means the string comparison
        // below holds only if the encoder wrote the zero itself, also for the empty text.
        std::vector<unsigned char> text(v.text.size() + 1, 0xAA);
        EXPECT_EQ(Base64Enc(text.data(), bytes(v.data), static_cast<int>(v.data.size())),
                  static_cast<int>(v.text.size()));
        EXPECT_STREQ(reinterpret_cast<char*>(text.data()), v.text.c_str());

        char* allocated = nullptr;
        EXPECT_EQ(base64_encode(v.data.data(), static_cast<int>(v.data.size()), &allocated),
                  static_cast<int>(v.text.size()));
        ASSERT_NE(allocated, nullptr);
        EXPECT_STREQ(allocated, v.text.c_str());
        std::free(allocated);

        // Every group of the pictures' decoder gives three bytes, padding as zero bytes.
        std::vector<unsigned char> decoded(v.text.size() / 4 * 3 + 1, 0xAA);
        const int groups = static_cast<int>(v.text.size() / 4);
        EXPECT_EQ(Base64Dec(decoded.data(), bytes(v.text), static_cast<int>(v.text.size())), groups * 3) << v.text;
        // For "fo" the text "Zm8=" is one group, so three bytes are expected: 'f', 'o' and a zero
        // for the padding.
        std::string expected = v.data;
        expected.resize(static_cast<std::size_t>(groups) * 3, '\0');
        EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + groups * 3), expected);

        // Unlike Base64Dec, this decoder returns the exact data length: 2 for "Zm8=", not 3. Only
        // that many bytes are compared.
        std::vector<unsigned char> checked(v.data.size() + 3, 0xAA);
        EXPECT_EQ(base64_decode(v.text.c_str(), checked.data()), static_cast<int>(v.data.size())) << v.text;
        EXPECT_EQ(std::string(checked.begin(), checked.begin() + static_cast<long>(v.data.size())), v.data);
    }
}

TEST(Base64Test, EdgeCasesOfTheDecodersAndValues) {
    unsigned char out[16] = {};
    EXPECT_EQ(Base64Dec(out, bytes("QQ=="), 4), 3);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(Base64Dec(out, bytes("QQ=="), 3), -1);
    EXPECT_EQ(Base64Dec(out, bytes(""), 0), 0);
    // A text shorter than its stated length is never read past its end (a short last group).
    const std::string shortText = "QUJDQQ";
    // The stated 8 characters make two groups, hence 6, though the text ends after "QQ". Those two
    // characters still give the fourth byte, 'A'.
    EXPECT_EQ(Base64Dec(out, bytes(shortText), 8), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "ABCA");

    const struct {
        const char* text;
        int result;
    } checked[] = {{"QQ==", 1}, {"QUI=", 2}, {"QQ=A", -1}, {"QUI", -1}, {"QUJD!", 3}, {"QUJDQQ", -1},
                   {"Q===", -1}, {"====", -1}, {"", 0},    {"!QUJD", 0}, {"QU!D", -1}, {"QUJD====", -1}};
    // A foreign character ends the text: after a whole group the bytes so far count ("QUJD!" gives
    // 3), inside a group the result is -1 ("QU!D").
    for (const auto& c : checked) EXPECT_EQ(base64_decode(c.text, out), c.result) << c.text;

    unsigned char two[8];
    // The third byte lies beyond the length of 2 passed below. An encoder that read it would give
    // "QUJ/" instead of "QUI=".
    std::memcpy(two, "AB\x7f", 3);
    unsigned char text[8];
    EXPECT_EQ(Base64Enc(text, two, 2), 4);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "QUI=");
    EXPECT_EQ(Base64Enc(text, two, -1), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "");

    // The pointer starts at a local array, so the free below is valid only because the call
    // replaces it with an allocated block, even for zero bytes.
    char* allocated = reinterpret_cast<char*>(&text);
    EXPECT_EQ(base64_encode(two, 0, &allocated), 0);
    EXPECT_STREQ(allocated, "");
    std::free(allocated);

    EXPECT_EQ(GetBase64Value('A'), 0);
    EXPECT_EQ(GetBase64Value('z'), 51);
    EXPECT_EQ(GetBase64Value('/'), 63);
    // Characters outside the alphabet give 0, the same as 'A', so this value alone cannot tell
    // whether a character is valid.
    EXPECT_EQ(GetBase64Value('='), 0);
    EXPECT_EQ(GetBase64Value('\0'), 0);
    EXPECT_EQ(GetBase64Value('-'), 0);
}

}  // namespace
