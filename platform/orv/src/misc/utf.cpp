// UTF-8 <-> UTF-16 conversion of the base library (see orv_utf.h).
#include "orv_utf.h"

namespace ORV_StringHelper {
namespace {

// Byte 0xFF becomes 0xDCFF. Since decode() refuses encoded surrogates, well-formed text yields
// such a unit only as the second half of a pair, and the way back can tell the two apart.
constexpr unsigned short kEscapeBase = 0xDC00;  // + byte, for bytes that are not UTF-8
constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the well-formed sequence at text[at] and its length; 0 when it is not one.
std::size_t decode(const unsigned char* text, std::size_t length, std::size_t at, char32_t& point) {
    const unsigned char lead = text[at];
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    std::size_t size;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, minimum = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, minimum = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, minimum = 0x10000, point = lead & 0x07;
    } else {
        return 0;
    }
    // The caller keeps at below length, so the subtraction cannot wrap.
    if (length - at < size) return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if (!is_continuation(text[at + i])) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        point = (point << 6) | (text[at + i] & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 would give 0, below 0x80. A code point therefore
    // has one accepted encoding, which append_utf8() reproduces.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return size;
}

void append_utf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

bool is_high_surrogate(unsigned short unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned short unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::vector<unsigned short> chUTF8ToUTF16(const char* text, std::size_t length) {
    std::vector<unsigned short> units;
    if (text == nullptr) return units;
    // Enough for any input: a unit takes at least one byte, and a pair comes from four.
    units.reserve(length);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t at = 0; at < length;) {
        char32_t point = 0;
        const std::size_t size = decode(bytes, length, at, point);
        if (size == 0) {
            // Only the one byte is consumed, so decoding resumes right behind it: E2 41 gives
            // 0xDCE2 and then 'A'.
            units.push_back(static_cast<unsigned short>(kEscapeBase + bytes[at]));
            ++at;
            continue;
        }
        at += size;
        if (point < 0x10000) {
            units.push_back(static_cast<unsigned short>(point));
        } else {
            // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten,
            // 0x200, give 0xDE00.
            point -= 0x10000;
            units.push_back(static_cast<unsigned short>(0xD800 + (point >> 10)));
            units.push_back(static_cast<unsigned short>(0xDC00 + (point & 0x3FF)));
        }
    }
    return units;
}

std::string chUTF16ToUTF8(const unsigned short* units, std::size_t count) {
    std::string out;
    if (units == nullptr) return out;
    out.reserve(count);
    for (std::size_t at = 0; at < count; ++at) {
        const unsigned short unit = units[at];
        // Pairs are matched first, because a low half between 0xDC80 and 0xDCFF would otherwise be
        // written as an escaped byte.
        if (is_high_surrogate(unit) && at + 1 < count && is_low_surrogate(units[at + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[at + 1] - 0xDC00));
            ++at;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            // Writes the raw byte back, so input that was not UTF-8 survives a trip through
            // chUTF8ToUTF16() byte for byte.
            out += static_cast<char>(unit - kEscapeBase);
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // A surrogate without its partner has no UTF-8 form, so its value is lost here.
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace ORV_StringHelper
