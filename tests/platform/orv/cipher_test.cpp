/*
 * Passes text through pw_data_encrypt and pw_data_decrypt and checks both the result and the
 * buffer they fill. A result of 1 means the text was converted, 0 that it was not. Every test has
 * a temporary root and a trace hook collecting into g_traces, and some change the key midway
 * through the environment or platform.ini.
 */
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "orv_cipher.h"
#include "orv_trace.h"
#include "platform_settings.h"
#include "root_fixture.h"

namespace {

std::mutex g_mutex;
// Outlives each test, so SetUp empties it before the hook goes in.
std::vector<std::string> g_traces;

void keep_trace(orvx_trace_kind, const char* file, int, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_traces.push_back(std::string(file) + " " + text);
}

class Cipher : public TempRoot {
protected:
    void SetUp() override {
        TempRoot::SetUp();
        g_traces.clear();
        orvx_set_trace_hook(keep_trace);
    }
    void TearDown() override {
        orvx_set_trace_hook(nullptr);
        ::unsetenv("PHONE_CIPHER_KEY");
        TempRoot::TearDown();
    }
    std::string encrypt(const std::string& text, int expected_result = 1) {
        char out[PW_DATA_OUT_SIZE];
        // With this non-zero fill, the terminator looked for below must have been written by the
        // call.
        std::memset(out, 0x55, sizeof out);
        EXPECT_EQ(pw_data_encrypt(text.c_str(), out), expected_result) << text;
        EXPECT_NE(std::memchr(out, '\0', sizeof out), nullptr);
        return out;
    }
    std::string decrypt(const std::string& text, int expected_result = 1) {
        // Text that does not decrypt comes back whole, so the buffer must also fit input longer
        // than PW_DATA_OUT_SIZE.
        std::vector<char> out(std::max<size_t>(PW_DATA_OUT_SIZE, text.size() + 1));
        EXPECT_EQ(pw_data_decrypt(text.c_str(), out.data()), expected_result) << text;
        return out.data();
    }
};

TEST_F(Cipher, RoundTripsEveryLengthAndByte) {
    for (size_t length = 0; length <= PW_DATA_MAX_PLAIN; ++length) {
        std::string text;
        // Values stay within 1 to 255, since a zero would end the C string early: length 2 gives
        // the bytes 3 and 40.
        for (size_t i = 0; i < length; ++i) text += static_cast<char>(1 + (i * 37 + length) % 255);
        std::string enciphered = encrypt(text);
        EXPECT_LE(enciphered.size(), 155u);
        EXPECT_EQ(enciphered.compare(0, 3, "{E}"), 0);
        EXPECT_EQ(decrypt(enciphered), text) << length;
    }
    std::string all_bytes;
    for (int b = 1; b <= 0xFF; ++b) all_bytes += static_cast<char>(b);
    for (size_t start = 0; start < all_bytes.size(); start += 100) {
        std::string part = all_bytes.substr(start, 100);
        EXPECT_EQ(decrypt(encrypt(part)), part);
    }
    EXPECT_EQ(encrypt(std::string(100, 'x')).size(), 155u);
    EXPECT_NE(encrypt("same"), encrypt("same")) << "a fresh nonce each time";
}

TEST_F(Cipher, ValuesInTheWantedFormOrNotVerifyingPassUnchanged) {
    std::string enciphered = encrypt("secret");
    EXPECT_EQ(encrypt(enciphered, 0), enciphered);
    EXPECT_EQ(decrypt("plain password", 0), "plain password");
    EXPECT_EQ(decrypt("", 0), "");

    std::string tampered = enciphered;
    // Index 5 is the third character after the prefix; choosing between A and B guarantees a real
    // change.
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(decrypt(tampered, 0), tampered);
    for (const char* broken : {"{E}", "{E}====", "{E}abc", "{E}!!!!!!!!", "{E}QUJD"})
        EXPECT_EQ(decrypt(broken, 0), broken);

    ::setenv("PHONE_CIPHER_KEY", "another key", 1);
    // The key is looked up again after the environment changes, so a value made under the earlier
    // key no longer verifies.
    EXPECT_EQ(decrypt(enciphered, 0), enciphered);
    std::string other = encrypt("secret");
    ::unsetenv("PHONE_CIPHER_KEY");
    EXPECT_EQ(decrypt(other, 0), other);
}

TEST_F(Cipher, KeyComesFromPlatformIni) {
    std::string with_default = encrypt("secret");
    put("/etc/platform.ini", "[cipher]\nkey = site key\n");
    EXPECT_EQ(decrypt(with_default, 0), with_default);
    std::string with_site = encrypt("secret");
    EXPECT_EQ(decrypt(with_site), "secret");
}

TEST_F(Cipher, PlainValueThatLooksEncipheredIsStillEnciphered) {
    // The prefix alone does not count as enciphered: these values do not verify, so they are
    // converted with result 1.
    for (const std::string& text : {std::string("{E}"), std::string("{E}plain"), std::string("{E}QUJD")}) {
        std::string enciphered = encrypt(text);
        EXPECT_EQ(decrypt(enciphered), text);
    }
}

TEST_F(Cipher, TooLongTextStaysPlainAndNothingIsTraced) {
    std::string long_text(150, 'p');
    EXPECT_EQ(encrypt(long_text, 0), long_text);
    std::string enciphered = encrypt("topsecret");
    decrypt(enciphered);
    decrypt("{E}garbage", 0);
    EXPECT_TRUE(g_traces.empty());
    // Starts as "x" so that an empty string can only come from the call.
    char out[PW_DATA_OUT_SIZE] = "x";
    EXPECT_EQ(pw_data_encrypt(nullptr, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pw_data_decrypt(nullptr, out), 0);
}

}  // namespace
