/*
 * Checks the Base64 encoder and decoder against known vectors and edge cases, and the conversion
 * of a 16-byte digest to hex text. Both Base64 calls return a buffer that the caller releases with
 * core_util_free, and report a length through an out parameter. The encoder's length leaves out
 * the terminator while the decoder's includes it, so the decoding checks subtract one.
 */
#include <gtest/gtest.h>

#include <string>

#include "msg/util.h"
#include "stack/auth/ecore_auth.h"

namespace {

struct base64_case {
    const char* plain;
    const char* encoded;
};

// RFC 4648 section 10.
const base64_case kRfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, RfcVectorsBothWays) {
    for (const base64_case& vector : kRfcVectors) {
        const std::string plain = vector.plain;
        // Starting at -1 means the empty vector, whose expected length is 0, passes only if the
        // encoder writes the length.
        int length = -1;
        char* encoded = ecore_base64_encode(reinterpret_cast<const uint8_t*>(plain.data()),
                                            static_cast<int>(plain.size()), &length);
        ASSERT_NE(encoded, nullptr);
        EXPECT_STREQ(encoded, vector.encoded);
        EXPECT_EQ(length, static_cast<int>(std::string(vector.encoded).size()));
        core_util_free(encoded);

        char* decoded =
            ecore_base64_decode(vector.encoded, static_cast<int>(std::string(vector.encoded).size()), &length);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(std::string(decoded, static_cast<size_t>(length - 1)), plain) << vector.encoded;
        EXPECT_EQ(length, static_cast<int>(plain.size()) + 1);
        EXPECT_EQ(decoded[length - 1], '\0');
        core_util_free(decoded);
    }
}

TEST(Base64Test, UnpaddedTailsGiveOneOrTwoBytes) {
    // A tail of two characters yields one byte and three yield two, but the lone Y in "Zm9vY"
    // holds just six bits, so nothing follows "foo".
    const base64_case cases[] = {{"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foo", "Zm9vY"}};
    for (const base64_case& tail : cases) {
        int length = 0;
        char* decoded = ecore_base64_decode(tail.encoded, static_cast<int>(std::string(tail.encoded).size()), &length);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(std::string(decoded, static_cast<size_t>(length - 1)), tail.plain) << tail.encoded;
        core_util_free(decoded);
    }
}

TEST(Base64Test, DecodingStopsAtPaddingAndCountsForeignCharactersAsZero) {
    int length = 0;
    char* decoded = ecore_base64_decode("Zg==Zm9v", 8, &length);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(decoded[0], 'f');
    core_util_free(decoded);
    // Each '!' counts as 0, so four give 24 zero bits: three NUL bytes plus the terminator, length
    // 4.
    decoded = ecore_base64_decode("!!!!", 4, &length);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(decoded, 3), std::string(3, '\0'));
    core_util_free(decoded);
}

TEST(Base64Test, EncodesEveryByteValue) {
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    int length = 0;
    char* encoded = ecore_base64_encode(bytes, 256, &length);
    // 256 bytes make 85 full triples and one spare byte, hence 86 groups of four characters.
    EXPECT_EQ(length, 344);
    int decoded_length = 0;
    char* decoded = ecore_base64_decode(encoded, length, &decoded_length);
    ASSERT_EQ(decoded_length, 257);
    EXPECT_EQ(std::string(decoded, 256), std::string(reinterpret_cast<char*>(bytes), 256));
    core_util_free(encoded);
    core_util_free(decoded);
}

TEST(Base64Test, CharacterValues) {
    EXPECT_EQ(ecore_base64_value('A'), 0);
    EXPECT_EQ(ecore_base64_value('z'), 51);
    EXPECT_EQ(ecore_base64_value('9'), 61);
    EXPECT_EQ(ecore_base64_value('+'), 62);
    EXPECT_EQ(ecore_base64_value('/'), 63);
    EXPECT_EQ(ecore_base64_value('='), -1);
    // Unlike '=', which has its own marker -1, a character outside the alphabet shares 0 with 'A'.
    EXPECT_EQ(ecore_base64_value('-'), 0);
}

TEST(HexTest, DigestToHexIsLowerCase) {
    uint8_t digest[16];
    // The bytes 0xf0 to 0xff put every hex digit in the low half, so upper-case letters would
    // show.
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(0xf0 + i);
    ecore_hashhex_t hex;
    ecore_digest_to_hex(digest, hex);
    EXPECT_STREQ(hex, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

}  // namespace
