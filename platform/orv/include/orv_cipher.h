#pragma once
// Password-field cipher: switches a stored password between its plain and its enciphered form.
//
// The enciphered form is "{E}" + base64(8-byte nonce | AES-128-CTR ciphertext | first 4 bytes of
// HMAC-SHA-256 over nonce and ciphertext); a text of at most 100 bytes gives at most 155
// characters, so with its NUL it fits the callers' 160-byte buffers. Keys are derived from the
// setting [cipher] key (platform.ini or PHONE_CIPHER_KEY), which has a fixed project default.
//
// Both functions write a NUL-terminated text to `out` (at least 160 bytes, and at least as large
// as the input) and return nonzero when they switched the form. A value already in the wanted
// form, one that does not verify (tampered, or made with another key), and a plain text longer
// than 100 bytes are copied to `out` unchanged with result 0. Neither form is ever logged.
#include <cstddef>

constexpr std::size_t PW_DATA_MAX_PLAIN = 100;
constexpr std::size_t PW_DATA_OUT_SIZE = 160;

int pw_data_encrypt(const char* text, char* out);
int pw_data_decrypt(const char* text, char* out);
