/*
 * Checks the Milenage functions and the AKA password derived from them. The first tests compare
 * raw outputs with a published test set and then with the single named functions. The password
 * tests take a challenge from make_aka_challenge, which carries both the nonce and the expected
 * outputs, and pass the nonce with the password to ecore_digest_calc_aka_password. Its return
 * value and its text have to be read together, because an empty password comes with -1 in one case
 * and with 0 in another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "aka_nonce.h"
#include "msg/util.h"
#include "stack/auth/ecore_auth.h"
#include "stack/auth/ecore_milenage.h"
#include "support/sipua_fakes.h"
#include "test_bytes.h"

using auth_test::aka_challenge;
using auth_test::from_hex;
using auth_test::to_hex;

namespace {

// 3GPP TS 35.208 test set 1.
const auto kK = from_hex("465b5ce8b199b49faa5f0a2ee238a6bc");
const auto kRand = from_hex("23553cbe9637a89d218ae64dae47bf35");
const auto kSqn = from_hex("ff9bb4d0b607");
const auto kAmf = from_hex("b9b9");
const auto kOp = from_hex("cdc202d5123e20f62b6d676ac72cb318");
const uint8_t kZeroOp[16] = {};

TEST(MilenageTest, ReproducesTestSetOneWithItsOperatorVariant) {
    ecore_milenage_outputs_t out;
    ecore_milenage_run(kOp.data(), kK.data(), kRand.data(), kSqn.data(), kAmf.data(), &out);
    EXPECT_EQ(to_hex(out.opc), "cd63cb71954a9f4e48a5994e37a02baf");
    EXPECT_EQ(to_hex(out.mac_a), "4a9ffac354dfafb3");
    EXPECT_EQ(to_hex(out.mac_s), "01cfaf9ec4e871e9");
    EXPECT_EQ(to_hex(out.res), "a54211d5e3ba50bf");
    EXPECT_EQ(to_hex(out.ck), "b40ba9a3c58b2a05bbf0d987b21bf8cb");
    EXPECT_EQ(to_hex(out.ik), "f769bcd751044604127672711c6d3441");
    EXPECT_EQ(to_hex(out.ak), "aa689c648370");
    EXPECT_EQ(to_hex(out.ak_star), "451e8beca43b");
}

TEST(MilenageTest, NamedFunctionsUseTheZeroOperatorVariant) {
    ecore_milenage_outputs_t expected;
    // The named functions below take no OP argument, so the full run they are compared with gets
    // the zero one explicitly.
    ecore_milenage_run(kZeroOp, kK.data(), kRand.data(), kSqn.data(), kAmf.data(), &expected);

    // OPc of a zero OP is E_K(0).
    ecore_aes_round_keys_t round_keys;
    ecore_aes_key_schedule(kK.data(), &round_keys);
    uint8_t encrypted_zero[16];
    // Computes E_K(0) apart from Milenage, with the AES functions alone, so the OPc check does not
    // rest on the code it checks.
    ecore_aes_encrypt(&round_keys, kZeroOp, encrypted_zero);
    EXPECT_EQ(to_hex(expected.opc), to_hex(encrypted_zero));

    // Real arrays rather than pointers, since to_hex takes the length from the array type.
    uint8_t mac_a[8], mac_s[8], res[8], ck[16], ik[16], ak[6], ak_star[6];
    ecore_milenage_f1(kK.data(), kRand.data(), kSqn.data(), kAmf.data(), mac_a);
    ecore_milenage_f1star(kK.data(), kRand.data(), kSqn.data(), kAmf.data(), mac_s);
    ecore_milenage_f2345(kK.data(), kRand.data(), res, ck, ik, ak);
    ecore_milenage_f5star(kK.data(), kRand.data(), ak_star);
    EXPECT_EQ(to_hex(mac_a), to_hex(expected.mac_a));
    EXPECT_EQ(to_hex(mac_s), to_hex(expected.mac_s));
    EXPECT_EQ(to_hex(res), to_hex(expected.res));
    EXPECT_EQ(to_hex(ck), to_hex(expected.ck));
    EXPECT_EQ(to_hex(ik), to_hex(expected.ik));
    EXPECT_EQ(to_hex(ak), to_hex(expected.ak));
    EXPECT_EQ(to_hex(ak_star), to_hex(expected.ak_star));
    // A different OP gives different values.
    EXPECT_NE(to_hex(mac_a), "4a9ffac354dfafb3");
}

TEST(AkaPasswordTest, VersionOneIsTheHexOfRes) {
    const aka_challenge challenge = auth_test::make_aka_challenge("secret", true);
    // Room for the longest password, version 2: 40 bytes as 80 hex digits, and the terminating
    // zero.
    char out[81];
    ASSERT_EQ(ecore_digest_calc_aka_password("secret", challenge.nonce.c_str(), 1, out), 0);
    EXPECT_EQ(std::string(out), to_hex(challenge.expected.res));
    // RES has 8 bytes, hence 16 digits.
    EXPECT_EQ(std::strlen(out), 16u);
}

// The order is RES, IK, CK, with IK before CK. The sizes 8 + 16 + 16 make 40 bytes, which gives
// the 80 digits checked at the end.
TEST(AkaPasswordTest, VersionTwoAppendsIkAndCk) {
    const aka_challenge challenge = auth_test::make_aka_challenge("secret", true, 4);
    char out[81];
    ASSERT_EQ(ecore_digest_calc_aka_password("secret", challenge.nonce.c_str(), 2, out), 0);
    EXPECT_EQ(std::string(out),
              to_hex(challenge.expected.res) + to_hex(challenge.expected.ik) + to_hex(challenge.expected.ck));
    EXPECT_EQ(std::strlen(out), 80u);
}

// The password has 19 characters, of which "0123456789abcdef" is the key and "XYZ" is ignored. The
// wrong password differs at the sixteenth character, the last one that still counts.
TEST(AkaPasswordTest, KeyIsTheFirstSixteenBytesOfThePasswordPaddedWithZeros) {
    const aka_challenge long_key = auth_test::make_aka_challenge("0123456789abcdefXYZ", true);
    char out[81];
    ASSERT_EQ(ecore_digest_calc_aka_password("0123456789abcdefXYZ", long_key.nonce.c_str(), 1, out), 0);
    EXPECT_EQ(std::string(out), to_hex(long_key.expected.res));
    // A wrong key does not match the MAC.
    EXPECT_EQ(ecore_digest_calc_aka_password("0123456789abcdeX", long_key.nonce.c_str(), 1, out), -1);
}

TEST(AkaPasswordTest, MacMismatchGivesMinusOneAndAnEmptyPassword) {
    support::reset_sipua_fakes();
    const aka_challenge challenge = auth_test::make_aka_challenge("secret", false);
    // The old text shows that a failure clears the buffer instead of leaving it as it was.
    char out[81] = "stale";
    EXPECT_EQ(ecore_digest_calc_aka_password("secret", challenge.nonce.c_str(), 1, out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(support::log_contains("failed authentication"));
}

TEST(AkaPasswordTest, NonceShorterThanThirtyTwoBytesGivesAnEmptyPassword) {
    const aka_challenge challenge = auth_test::make_aka_challenge("secret", true);
    int length = 0;
    // The decoded nonce is 33 bytes long, one above the minimum of 32. Encoding only its first 31
    // bytes again gives a nonce that is one byte too short.
    char* raw = ecore_base64_decode(challenge.nonce.c_str(), static_cast<int>(challenge.nonce.size()), &length);
    ASSERT_EQ(length, 33);
    char* short_nonce = ecore_base64_encode(reinterpret_cast<uint8_t*>(raw), 31, &length);
    char out[81] = "stale";
    // A short nonce returns 0, unlike a MAC mismatch, so a caller has to look at the text to
    // notice that there is no password.
    EXPECT_EQ(ecore_digest_calc_aka_password("secret", short_nonce, 1, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ecore_digest_calc_aka_password("secret", "", 1, out), 0);
    EXPECT_STREQ(out, "");
    // Both base64 functions return allocated buffers that the caller frees.
    core_util_free(raw);
    core_util_free(short_nonce);
}

// Two keys are used at the same time so that any working buffer shared between calls would let the
// values of one thread turn up in the other.
TEST(AkaPasswordTest, TwoThreadsComputeAtOnce) {
    const aka_challenge first = auth_test::make_aka_challenge("first-key", true);
    const aka_challenge second = auth_test::make_aka_challenge("second-key", true);
    // Version 2 puts RES first, so the first 16 digits are compared with it. Each thread writes
    // only its own flag, and the flags are read after both joins, so they need no lock.
    auto run = [](const aka_challenge* challenge, const char* key, bool* all_right) {
        for (int i = 0; i < 200; ++i) {
            char out[81];
            if (ecore_digest_calc_aka_password(key, challenge->nonce.c_str(), 2, out) != 0 ||
                std::string(out, 16) != to_hex(challenge->expected.res))
                *all_right = false;
        }
    };
    bool first_right = true, second_right = true;
    std::thread one(run, &first, "first-key", &first_right);
    std::thread two(run, &second, "second-key", &second_right);
    one.join();
    two.join();
    EXPECT_TRUE(first_right);
    EXPECT_TRUE(second_right);
}

}  // namespace
