// Base64 encoders and decoders.
#include "WebBase64.h"

#include <cstdlib>
#include <cstring>

namespace {

// A character's position is its value: "A" is 0, "a" 26, "0" 52 and "/" 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// strchr also finds the terminator of the alphabet, so a zero character has to be excluded first.
bool in_alphabet(char c) { return c != '\0' && std::strchr(kAlphabet, c) != nullptr; }

// Writes the encoding of `length` bytes and a terminator; the characters written.
std::size_t encode(const unsigned char* data, std::size_t length, char* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t left = length - i;
        // Missing bytes count as zero and their characters become padding below. The single byte
        // 0x4D gives 0x4D0000, that is the values 19 and 16, and so "TQ==".
        const unsigned bits = (data[i] << 16) | (left > 1 ? data[i + 1] << 8 : 0) | (left > 2 ? data[i + 2] : 0);
        out[written++] = kAlphabet[(bits >> 18) & 0x3f];
        out[written++] = kAlphabet[(bits >> 12) & 0x3f];
        out[written++] = left > 1 ? kAlphabet[(bits >> 6) & 0x3f] : kPad;
        out[written++] = left > 2 ? kAlphabet[bits & 0x3f] : kPad;
    }
    out[written] = '\0';
    return written;
}

}  // namespace

int GetBase64Value(char c) {
    const char* at = in_alphabet(c) ? std::strchr(kAlphabet, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - kAlphabet) : 0;
}

int Base64Dec(unsigned char* out, const unsigned char* text, int length) {
    // The length serves only for this test; the loop below runs to the terminator. It comes before
    // the null checks, so a length of 3 gives -1 even for a null text.
    if (length % 4 != 0) return -1;
    if (out == nullptr || text == nullptr || text[0] == '\0') return 0;
    int written = 0;
    for (const unsigned char* group = text; group[0] != '\0';) {
        unsigned bits = 0;
        bool ended = false;
        for (int i = 0; i < 4; ++i) {
            // Never past the terminator: a short last group is filled up with zero values.
            if (!ended && group[i] == '\0') ended = true;
            // Padding counts as zero and does not shorten the result: "TQ==" gives 0x4D, 0, 0 and
            // a count of 3.
            bits = (bits << 6) | (ended ? 0 : GetBase64Value(static_cast<char>(group[i])));
        }
        out[written++] = static_cast<unsigned char>(bits >> 16);
        out[written++] = static_cast<unsigned char>(bits >> 8);
        out[written++] = static_cast<unsigned char>(bits);
        // The terminator lies inside this group, so stepping on by four would read beyond the
        // text.
        if (ended) break;
        group += 4;
    }
    return written;
}

int Base64Enc(unsigned char* out, const unsigned char* data, int length) {
    if (out == nullptr) return 0;
    if (length < 1 || data == nullptr) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<int>(encode(data, static_cast<std::size_t>(length), reinterpret_cast<char*>(out)));
}

int base64_decode(const char* text, void* out) {
    if (text == nullptr || out == nullptr) return -1;
    auto* bytes = static_cast<unsigned char*>(out);
    int written = 0;
    for (const char* group = text; *group != '\0'; group += 4) {
        // A line break after a complete group ends decoding quietly. A group starting with "=" is
        // let through so that the checks below turn it into -1.
        if (*group != kPad && !in_alphabet(*group)) break;
        // Tested in order, so nothing after the terminator is read, and the step of four in the
        // loop stays within the text.
        if (group[1] == '\0' || group[2] == '\0' || group[3] == '\0') return -1;
        unsigned bits = 0;
        int pads = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = group[i];
            if (c == kPad) {
                ++pads;
            } else if (pads > 0 || !in_alphabet(c)) {
                return -1;
            }
            bits = (bits << 6) | GetBase64Value(c);
        }
        // Padding decides how many bytes are kept: "TWE=" has one and gives two bytes, "TQ==" has
        // two and gives one.
        if (pads > 2) return -1;
        bytes[written++] = static_cast<unsigned char>(bits >> 16);
        if (pads < 2) bytes[written++] = static_cast<unsigned char>(bits >> 8);
        if (pads < 1) bytes[written++] = static_cast<unsigned char>(bits);
    }
    return written;
}

int base64_encode(const void* data, int length, char** out) {
    if (out == nullptr) return -1;
    // A null input or a length below 1 still yields an allocated empty text and the result 0,
    // which the caller has to free as well.
    const std::size_t count = length > 0 && data != nullptr ? static_cast<std::size_t>(length) : 0;
    // One byte gets 1 + 4 = 5 characters, exactly four and the terminator; four bytes get 5 + 4 =
    // 9, exactly eight and the terminator.
    auto* text = static_cast<char*>(std::malloc(count * 4 / 3 + 4));
    if (text == nullptr) return -1;
    const std::size_t written = encode(static_cast<const unsigned char*>(data), count, text);
    *out = text;
    return static_cast<int>(written);
}
