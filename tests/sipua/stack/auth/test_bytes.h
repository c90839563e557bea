/*
 * Converts between hex text and bytes so that tests can write inputs and compare outputs as
 * readable strings.
 */
#pragma once
// Hex text to bytes and back for the authentication tests.
#include <cstdint>
#include <string>
#include <vector>

namespace auth_test {

// An odd last digit is dropped: "abc" gives the single byte 0xab. std::stoi throws on a pair that
// does not start with a hex digit.
inline std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string to_hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

// Takes the length from the array type, so a pointer needs the two-argument form.
template <size_t N>
std::string to_hex(const uint8_t (&bytes)[N]) {
    return to_hex(bytes, N);
}

}  // namespace auth_test
