/*
 * Checks the AES-128 block encryption of the stack against a published example and against
 * OpenSSL. Each test expands a 16-byte key into round keys first and then encrypts one block with
 * them. The example pins exact bytes, while the random comparison covers keys and blocks that no
 * fixed example would.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "stack/auth/ecore_aes.h"
#include "test_bytes.h"

using auth_test::from_hex;
using auth_test::to_hex;

namespace {

TEST(AesTest, EncryptsTheStandardExampleVector) {
    const auto key = from_hex("000102030405060708090a0b0c0d0e0f");
    const auto plain = from_hex("00112233445566778899aabbccddeeff");
    ecore_aes_round_keys_t round_keys;
    ecore_aes_key_schedule(key.data(), &round_keys);
    uint8_t cipher[16];
    ecore_aes_encrypt(&round_keys, plain.data(), cipher);
    EXPECT_EQ(to_hex(cipher), "69c4e0d86a7b0430d8cdb78070b4c55a");
    // The last round key of that key schedule (FIPS-197 appendix C.1, round 10).
    EXPECT_EQ(to_hex(round_keys.bytes[10]), "13111d7fe3944a17f307a78b4d2b30c5");
}

TEST(AesTest, EncryptsInPlace) {
    const auto key = from_hex("000102030405060708090a0b0c0d0e0f");
    auto block = from_hex("00112233445566778899aabbccddeeff");
    ecore_aes_round_keys_t round_keys;
    ecore_aes_key_schedule(key.data(), &round_keys);
    // Input and output are the same buffer, so the cipher must not read plain bytes after it has
    // begun to write the result.
    ecore_aes_encrypt(&round_keys, block.data(), block.data());
    EXPECT_EQ(to_hex(block.data(), block.size()), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(AesTest, AgreesWithOpenSslOnRandomKeysAndBlocks) {
    // The fixed seed gives the same keys and blocks on each run, so a failure can be repeated.
    std::mt19937 random(20261221);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ASSERT_NE(context, nullptr);
    for (int round = 0; round < 500; ++round) {
        uint8_t key[16], plain[16];
        for (uint8_t& byte : key) byte = static_cast<uint8_t>(random());
        for (uint8_t& byte : plain) byte = static_cast<uint8_t>(random());

        ecore_aes_round_keys_t round_keys;
        ecore_aes_key_schedule(key, &round_keys);
        uint8_t ours[16];
        ecore_aes_encrypt(&round_keys, plain, ours);

        uint8_t theirs[32];
        int written = 0;
        ASSERT_EQ(EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key, nullptr), 1);
        // One whole block goes in and padding is off, so the update call delivers all 16 bytes and
        // no final call is needed.
        EVP_CIPHER_CTX_set_padding(context, 0);
        ASSERT_EQ(EVP_EncryptUpdate(context, theirs, &written, plain, sizeof plain), 1);
        ASSERT_EQ(written, 16);
        ASSERT_EQ(to_hex(ours), to_hex(theirs, 16)) << "key " << to_hex(key) << " block " << to_hex(plain);
    }
    EVP_CIPHER_CTX_free(context);
}

}  // namespace
