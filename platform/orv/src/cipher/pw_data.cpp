// Password fields enciphered in configuration files: AES-128-CTR with an HMAC tag, base64 text.
#include "openssl_on_demand.h"

#include <cstring>
#include <string>

#include "orv_cipher.h"
#include "platform_settings.h"

namespace {

// An enciphered value is this prefix, then base64 of nonce, ciphertext and tag. For "abc" that is
// 8 + 3 + 4 = 15 raw bytes, 20 base64 characters and 23 characters in all, plus the terminator.
// Changing any of these constants makes stored values unreadable.
constexpr char kPrefix[] = "{E}";
constexpr std::size_t kPrefixLength = 3;
constexpr std::size_t kNonce = 8;
constexpr std::size_t kTag = 4;
// The project's default for [cipher] key; deployments set their own in platform.ini.
constexpr char kDefaultKey[] = "deskphone-password-field-key-1";

// Two keys come from one secret by HMAC-SHA256 over different labels, so enciphering and tagging
// never share a key. AES-128 uses only the first 16 bytes of cipher.
struct Keys {
    unsigned char cipher[32];
    unsigned char mac[32];
    Keys() {
        std::string secret = platform_settings::get("cipher", "key", kDefaultKey);
        unsigned int length = 0;
        HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>("pw-field cipher"), 15, cipher, &length);
        HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>("pw-field mac"), 12, mac, &length);
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    ~Keys() {
        OPENSSL_cleanse(cipher, sizeof cipher);
        OPENSSL_cleanse(mac, sizeof mac);
    }
};

// AES-128-CTR with the nonce in the first half of the counter block; the same call deciphers.
bool apply_ctr(const Keys& keys, const unsigned char* nonce, const unsigned char* in, std::size_t size,
               unsigned char* out) {
    // The last eight bytes stay zero and serve as the block counter. CTR adds no padding, so the
    // output is exactly as long as the input.
    unsigned char iv[16] = {};
    std::memcpy(iv, nonce, kNonce);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0, final_length = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, keys.cipher, iv) == 1 &&
              EVP_EncryptUpdate(ctx, out, &length, in, static_cast<int>(size)) == 1 &&
              EVP_EncryptFinal_ex(ctx, out + length, &final_length) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Callers pass nonce and ciphertext together, so a change to either breaks the tag. Only the first
// four bytes of the HMAC are kept.
void tag_of(const Keys& keys, const unsigned char* data, std::size_t size, unsigned char* tag) {
    unsigned char full[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), keys.mac, sizeof keys.mac, data, size, full, &length);
    std::memcpy(tag, full, kTag);
}

bool is_enciphered(const char* text) {
    return std::strlen(text) >= kPrefixLength && std::memcmp(text, kPrefix, kPrefixLength) == 0;
}

// Deciphers an enciphered value into `plain`; false when it is not one or does not verify.
bool open_value(const Keys& keys, const char* text, std::string& plain) {
    if (!is_enciphered(text)) return false;
    std::size_t length = std::strlen(text);
    const char* encoded = text + kPrefixLength;
    std::size_t encoded_length = length - kPrefixLength;
    // The upper limit keeps the decoded bytes within raw: 4096 characters give at most 3072 bytes.
    if (encoded_length == 0 || encoded_length % 4 != 0 || encoded_length > 4 * 1024) return false;
    unsigned char raw[3 * 1024];
    int decoded = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(encoded),
                                  static_cast<int>(encoded_length));
    if (decoded < 0) return false;
    // EVP_DecodeBlock counts each '=' as a decoded byte. A one-character text has 13 raw bytes in
    // 20 characters ending in "==": 15 are reported, less 2 gives 13.
    std::size_t padding = 0;
    while (padding < encoded_length && encoded[encoded_length - 1 - padding] == '=') ++padding;
    // This also keeps the subtractions below from wrapping; exactly 12 bytes is an enciphered
    // empty text.
    if (padding > 2 || static_cast<std::size_t>(decoded) < kNonce + kTag + padding) return false;
    std::size_t size = static_cast<std::size_t>(decoded) - padding;
    unsigned char expected[kTag];
    tag_of(keys, raw, size - kTag, expected);
    // The tag is checked before anything is deciphered, with a comparison whose time does not
    // depend on where the bytes differ.
    if (CRYPTO_memcmp(expected, raw + size - kTag, kTag) != 0) return false;
    std::size_t plain_size = size - kNonce - kTag;
    plain.assign(plain_size, '\0');
    bool ok = apply_ctr(keys, raw, raw + kNonce, plain_size, reinterpret_cast<unsigned char*>(plain.data()));
    OPENSSL_cleanse(raw, sizeof raw);
    // Results go out as C strings, so an embedded NUL would silently cut the value short.
    if (!ok || plain.find('\0') != std::string::npos) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return false;
    }
    return true;
}

// memmove because out may be the same buffer as text. The 0 tells the caller that nothing was
// converted.
int copy_unchanged(const char* text, char* out) {
    std::memmove(out, text, std::strlen(text) + 1);
    return 0;
}

}  // namespace

// Returns 1 only when out received a newly enciphered value. Text that already opens with the
// current key is copied as it is, so a second call does not encipher twice; text that merely
// starts with the prefix is enciphered like any other.
int pw_data_encrypt(const char* text, char* out) {
    if (!out) return 0;
    if (!text) {
        *out = '\0';
        return 0;
    }
    Keys keys;
    std::string plain;
    if (open_value(keys, text, plain)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return copy_unchanged(text, out);
    }
    std::size_t size = std::strlen(text);
    if (size > PW_DATA_MAX_PLAIN) return copy_unchanged(text, out);

    unsigned char raw[kNonce + PW_DATA_MAX_PLAIN + kTag];
    // A fresh nonce for each value matters: in CTR mode, reusing one under the same key would
    // repeat the keystream.
    if (RAND_bytes(raw, kNonce) != 1 ||
        !apply_ctr(keys, raw, reinterpret_cast<const unsigned char*>(text), size, raw + kNonce))
        return copy_unchanged(text, out);
    tag_of(keys, raw, kNonce + size, raw + kNonce + size);
    std::memcpy(out, kPrefix, kPrefixLength);
    // EVP_EncodeBlock also writes the terminating NUL. The text was fully read into raw before out
    // is touched, so both may be one buffer.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + kPrefixLength), raw,
                    static_cast<int>(kNonce + size + kTag));
    return 1;
}

int pw_data_decrypt(const char* text, char* out) {
    if (!out) return 0;
    if (!text) {
        *out = '\0';
        return 0;
    }
    // A plain value needs no keys (nor the cipher library).
    if (!is_enciphered(text)) return copy_unchanged(text, out);
    // A value that does not verify, for instance after a key change, comes back still enciphered
    // with result 0.
    Keys keys;
    std::string plain;
    if (!open_value(keys, text, plain)) return copy_unchanged(text, out);
    std::memcpy(out, plain.c_str(), plain.size() + 1);
    OPENSSL_cleanse(plain.data(), plain.size());
    return 1;
}
