/*
 * Turns bytes into lowercase hex and converts Base64 text to bytes and back. The hex functions
 * write into the caller's buffer, while the Base64 functions return a new core_util_malloc block,
 * or NULL on null input, negative length or failed allocation. Both Base64 directions work group
 * by group through a 24-bit integer.
 */
#include "stack/ecore_auth.h"

#include <cstring>

#include "msg/util.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// ---- Hex and Base64 ----------------------------------------------------------------------------

char* ecore_bytes_to_hex(const uint8_t* bytes, size_t n, char* out) {
    for (size_t i = 0; i < n; ++i) {
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0x0f];
    }
    *out = '\0';
    return out;
}

void ecore_digest_to_hex(const uint8_t digest[16], ecore_hashhex_t out) { ecore_bytes_to_hex(digest, 16, out); }

// Only "=" gives -1, which the decoder takes as the end; a character outside the alphabet counts
// as 0, like "A".
int ecore_base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return -1;
    return 0;
}

char* ecore_base64_decode(const char* text, int length, int* out_length) {
    if (text == nullptr || length < 0) return nullptr;
    auto* out = static_cast<char*>(core_util_malloc(static_cast<size_t>(length) * 3 / 4 + 8));
    if (out == nullptr) return nullptr;
    int written = 0;
    // Each group of up to four characters gives one byte less than the characters before its
    // first "="; a "=" ends the text.
    for (int start = 0; start < length; start += 4) {
        int values[4] = {0, 0, 0, 0};
        int data = 0;
        bool padded = false;
        for (; data < 4 && start + data < length; ++data) {
            const int value = ecore_base64_value(text[start + data]);
            if (value < 0) {
                padded = true;
                break;
            }
            values[data] = value;
        }
        const uint32_t group = static_cast<uint32_t>(values[0]) << 18 | static_cast<uint32_t>(values[1]) << 12 |
                               static_cast<uint32_t>(values[2]) << 6 | static_cast<uint32_t>(values[3]);
        // "TWE=" has data 3 and values 19, 22, 4, so two bytes come out: "Ma".
        for (int i = 0; i + 1 < data; ++i) out[written++] = static_cast<char>((group >> (16 - 8 * i)) & 0xff);
        if (padded) break;
    }
    out[written] = '\0';
    // The reported length includes the terminator, unlike that of ecore_base64_encode.
    if (out_length != nullptr) *out_length = written + 1;
    return out;
}

char* ecore_base64_encode(const uint8_t* bytes, int length, int* out_length) {
    if (bytes == nullptr || length < 0) return nullptr;
    // The spare group leaves at least four zero bytes after the text, which terminate it.
    const size_t capacity = (static_cast<size_t>(length) / 3 + 2) * 4;
    auto* out = static_cast<char*>(core_util_malloc(capacity));
    if (out == nullptr) return nullptr;
    std::memset(out, 0, capacity);
    int written = 0;
    for (int start = 0; start < length; start += 3) {
        const int present = length - start < 3 ? length - start : 3;
        uint32_t group = 0;
        for (int i = 0; i < 3; ++i) group = group << 8 | (i < present ? bytes[start + i] : 0u);
        // A group with n bytes present yields n + 1 characters, then "=" up to four.
        for (int i = 0; i < 4; ++i)
            out[written++] = i <= present ? kBase64Alphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
    }
    if (out_length != nullptr) *out_length = written;
    return out;
}
