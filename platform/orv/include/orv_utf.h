#pragma once
// Conversion between UTF-8 texts and the 16-bit UTF-16 units that the wide strings of the base
// templates hold.
//
// Bytes that are not well-formed UTF-8 (a stray continuation byte, a cut or overlong sequence, an
// encoded surrogate, a value above U+10FFFF) are kept, each as the unit 0xDC00 + byte (0xDC80 to
// 0xDCFF, a lone low surrogate), and turned back into the same byte, so that UTF-8 to UTF-16 and
// back gives every text unchanged. Any other lone surrogate becomes U+FFFD in UTF-8.
#include <cstddef>
#include <string>
#include <vector>

namespace ORV_StringHelper {

// The UTF-16 units of `length` bytes of UTF-8 text (no terminator added; a NUL byte is unit 0).
std::vector<unsigned short> chUTF8ToUTF16(const char* text, std::size_t length);
inline std::vector<unsigned short> chUTF8ToUTF16(const std::string& text) {
    return chUTF8ToUTF16(text.data(), text.size());
}

// The UTF-8 text of `count` UTF-16 units.
std::string chUTF16ToUTF8(const unsigned short* units, std::size_t count);
inline std::string chUTF16ToUTF8(const std::vector<unsigned short>& units) {
    return chUTF16ToUTF8(units.data(), units.size());
}

}  // namespace ORV_StringHelper
