// chVsprintf: vsnprintf with 16-bit text conversions and the "I64" size prefix.
// Each conversion takes its own argument and is formatted by snprintf, so the argument
// list is walked exactly once and the 16-bit forms can be converted here.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "orv_templates/orv_string_support.h"

namespace {

enum class SizePrefix { none, hh, h, l, ll, L, j, z, t };

// Collects formatted pieces into the caller's buffer, cutting at its size, and keeps the
// number of units the whole text would have (for "%n").
class Output {
public:
    // A size of zero or less becomes 0, and from then on the buffer is never written, so it may be
    // null.
    Output(char* buffer, int size) : buffer_(buffer), size_(size > 0 ? size : 0) {
        if (size_ > 0) buffer_[0] = '\0';
    }

    void put(const char* text, std::size_t count) {
        // Room leaves out the terminator: with size 8 and 5 bytes written, 2 more fit, and a put
        // of 4 copies 2 while produced_ grows by 4.
        std::size_t room = room_left();
        std::size_t copied = count < room ? count : room;
        if (copied > 0) {
            std::memcpy(buffer_ + written_, text, copied);
            written_ += copied;
            buffer_[written_] = '\0';
        }
        produced_ += static_cast<long long>(count);
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    template <class Arg>
    void format(const std::string& spec, Arg arg) {
        // snprintf counts the terminator in its limit, hence the + 1. With size 0 it only
        // measures, which keeps produced_ right for "%n".
        int result = size_ > 0 ? std::snprintf(buffer_ + written_, room_left() + 1, spec.c_str(), arg)
                               : std::snprintf(nullptr, 0, spec.c_str(), arg);
        if (result < 0) {
            failed_ = true;
            // snprintf may have left partial text behind, so the terminator goes back to the end
            // of the last good piece. Later pieces are still formatted, but result() stays -1.
            if (size_ > 0) buffer_[written_] = '\0';
            return;
        }
        std::size_t room = room_left();
        // snprintf returns the length it wanted, not what it stored, so the advance is capped at
        // the room. This keeps written_ at most size_ - 1.
        written_ += static_cast<std::size_t>(result) < room ? static_cast<std::size_t>(result) : room;
        produced_ += result;
    }
#pragma GCC diagnostic pop

    long long produced() const { return produced_; }
    // Unlike vsnprintf, this reports the bytes actually stored, so truncation can't be detected
    // from the return value.
    int result() const { return failed_ ? -1 : static_cast<int>(written_); }

private:
    std::size_t room_left() const { return size_ > 0 ? static_cast<std::size_t>(size_) - 1 - written_ : 0; }

    char* buffer_;
    std::size_t size_;
    std::size_t written_ = 0;
    long long produced_ = 0;
    bool failed_ = false;
};

// A 16-bit unit as 8-bit text: one byte below 0x100, the two bytes of a double-byte
// character when that code page is on, else '?'.
std::string narrow_unit(unsigned short unit) {
    if (unit < 0x100) return std::string(1, static_cast<char>(unit));
    // High byte first: with double-byte text on, 0x8141 gives the bytes 81 41. 0x8100 gives "?",
    // because chIsLeadbyte refuses a zero second byte.
    char pair[3] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF), '\0'};
    if (ORV_StringHelper::chIsLeadbyte(pair)) return std::string(pair, 2);
    return "?";
}

// 16-bit text as 8-bit text of at most max_bytes bytes (negative: no limit), never
// ending inside a two-byte character.
std::string narrow_text(const unsigned short* text, int max_bytes) {
    std::string result;
    for (; *text != 0; ++text) {
        std::string piece = narrow_unit(*text);
        // Checks the whole piece before adding it: with max_bytes 3 and 2 bytes collected, a
        // two-byte character would make 4, so the text ends at 2.
        if (max_bytes >= 0 && result.size() + piece.size() > static_cast<std::size_t>(max_bytes)) break;
        result += piece;
    }
    return result;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Moves p past the prefix and appends the form snprintf understands to spec, so "I64" and "q" both
// become "ll". With no prefix, both stay as they were.
SizePrefix read_size_prefix(const char*& p, std::string& spec) {
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        p += 3;
        spec += "ll";
        return SizePrefix::ll;
    }
    struct Prefix {
        const char* text;
        const char* as_written;
        SizePrefix size;
    };
    // The first match wins, so "hh" must come before "h" and "ll" before "l"; otherwise the second
    // letter would be taken as the conversion.
    static const Prefix prefixes[] = {
        {"hh", "hh", SizePrefix::hh}, {"h", "h", SizePrefix::h}, {"ll", "ll", SizePrefix::ll},
        {"l", "l", SizePrefix::l},    {"q", "ll", SizePrefix::ll}, {"L", "L", SizePrefix::L},
        {"j", "j", SizePrefix::j},    {"z", "z", SizePrefix::z},  {"t", "t", SizePrefix::t},
    };
    for (const Prefix& prefix : prefixes) {
        std::size_t length = std::strlen(prefix.text);
        if (std::strncmp(p, prefix.text, length) == 0) {
            p += length;
            spec += prefix.as_written;
            return prefix.size;
        }
    }
    return SizePrefix::none;
}

// The list is passed by reference so that va_arg advances the caller's walk. The type read must
// match the prefix in spec, or this and later arguments are misread.
void format_signed(Output& out, const std::string& spec, SizePrefix size, va_list& args) {
    switch (size) {
    case SizePrefix::l: out.format(spec, va_arg(args, long)); break;
    case SizePrefix::ll: out.format(spec, va_arg(args, long long)); break;
    case SizePrefix::j: out.format(spec, va_arg(args, intmax_t)); break;
    case SizePrefix::z: out.format(spec, va_arg(args, ssize_t)); break;
    case SizePrefix::t: out.format(spec, va_arg(args, ptrdiff_t)); break;
    // char and short arguments arrive promoted to int, so hh and h are read as int here, and
    // snprintf narrows them because the prefix is still in spec.
    default: out.format(spec, va_arg(args, int)); break;
    }
}

void format_unsigned(Output& out, const std::string& spec, SizePrefix size, va_list& args) {
    switch (size) {
    case SizePrefix::l: out.format(spec, va_arg(args, unsigned long)); break;
    case SizePrefix::ll: out.format(spec, va_arg(args, unsigned long long)); break;
    case SizePrefix::j: out.format(spec, va_arg(args, uintmax_t)); break;
    case SizePrefix::z: out.format(spec, va_arg(args, size_t)); break;
    case SizePrefix::t: out.format(spec, va_arg(args, ptrdiff_t)); break;
    default: out.format(spec, va_arg(args, unsigned int)); break;
    }
}

// The argument is a pointer whose target type follows the prefix; a wider write than the caller's
// variable would overwrite its neighbours.
void store_count(long long count, SizePrefix size, va_list& args) {
    switch (size) {
    case SizePrefix::hh: *va_arg(args, signed char*) = static_cast<signed char>(count); break;
    case SizePrefix::h: *va_arg(args, short*) = static_cast<short>(count); break;
    case SizePrefix::l: *va_arg(args, long*) = static_cast<long>(count); break;
    case SizePrefix::ll: *va_arg(args, long long*) = count; break;
    case SizePrefix::j: *va_arg(args, intmax_t*) = count; break;
    case SizePrefix::z: *va_arg(args, ssize_t*) = static_cast<ssize_t>(count); break;
    case SizePrefix::t: *va_arg(args, ptrdiff_t*) = static_cast<ptrdiff_t>(count); break;
    default: *va_arg(args, int*) = static_cast<int>(count); break;
    }
}

}  // namespace

namespace ORV_StringHelper {

// Walks the format once, sending literal runs and rebuilt conversions to Output. Returns the bytes
// stored without the terminator, or -1 if a snprintf call failed.
int chVsprintf(char* buffer, int size, const char* format, va_list args) {
    Output out(buffer, size);
    // Output has already emptied a buffer of nonzero size, so a null format still leaves a valid
    // empty string.
    if (format == nullptr) return 0;
    va_list walk;
    // Working on a copy leaves the caller's list where it was.
    va_copy(walk, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            std::size_t count = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
            out.put(p, count);
            p += count;
            continue;
        }
        // Kept so that an unknown conversion can be copied verbatim from its '%'.
        const char* start = p++;
        if (*p == '%') {
            out.put("%", 1);
            ++p;
            continue;
        }
        // The conversion is rebuilt for snprintf with '*' arguments written out as numbers.
        std::string flags_and_width = "%";
        while (*p != '\0' && std::strchr("-+ #0'", *p)) flags_and_width += *p++;
        if (*p == '*') {
            // A negative width becomes a '-' flag plus a width: "%*d" with -5 turns into "%-5d",
            // which is what printf defines for it.
            flags_and_width += std::to_string(va_arg(walk, int));
            ++p;
        } else {
            while (is_digit(*p)) flags_and_width += *p++;
        }
        // -1 means no precision. A negative '*' value counts as absent too, while a lone '.' means
        // 0.
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                precision = va_arg(walk, int);
                ++p;
            } else {
                // Digits stop being added once the value reaches 100000000, so the largest result
                // is 999999999, which still fits an int. The remaining digits are skipped so they
                // aren't taken for the conversion.
                precision = 0;
                while (is_digit(*p) && precision < 100000000) precision = precision * 10 + (*p++ - '0');
                while (is_digit(*p)) ++p;
            }
        }
        const std::string precision_part = precision >= 0 ? "." + std::to_string(precision) : "";
        std::string spec = flags_and_width + precision_part;
        SizePrefix size_prefix = read_size_prefix(p, spec);
        char conversion = *p;
        // At the end of the string p stays on the terminator so the outer loop stops; the default
        // case then copies the unfinished conversion as text.
        if (conversion != '\0') ++p;
        switch (conversion) {
        case 'd':
        case 'i':
            format_signed(out, spec + conversion, size_prefix, walk);
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            format_unsigned(out, spec + conversion, size_prefix, walk);
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            if (size_prefix == SizePrefix::L)
                out.format(spec + conversion, va_arg(walk, long double));
            else
                out.format(spec + conversion, va_arg(walk, double));
            break;
        case 'c':
        case 'C':
            // A 16-bit character may become two bytes, so it is printed as a string. The temporary
            // string lives until the format call returns.
            if (conversion == 'C' || size_prefix == SizePrefix::l)
                out.format(flags_and_width + "s",
                           narrow_unit(static_cast<unsigned short>(va_arg(walk, int))).c_str());
            else
                out.format(flags_and_width + "c", va_arg(walk, int));
            break;
        case 's':
        case 'S':
            // "S" is 16-bit unless prefixed with h, and "s" is 16-bit only with l. So "%hS" and
            // "%hs" both read 8-bit text.
            if ((conversion == 'S' && size_prefix != SizePrefix::h) || size_prefix == SizePrefix::l) {
                // narrow_text applies the precision in bytes, on character boundaries, so the
                // non-null spec carries only flags and width.
                const unsigned short* wide = va_arg(walk, const unsigned short*);
                if (wide == nullptr)  // written as the 8-bit form writes a null text
                    out.format(flags_and_width + precision_part + "s", static_cast<const char*>(nullptr));
                else
                    out.format(flags_and_width + "s", narrow_text(wide, precision).c_str());
            } else {
                out.format(flags_and_width + precision_part + "s", va_arg(walk, const char*));
            }
            break;
        case 'p':
            out.format(flags_and_width + "p", va_arg(walk, void*));
            break;
        case 'n':
            // Stores the untruncated length so far: 20 units into a buffer of 8 store 20, not 7.
            store_count(out.produced(), size_prefix, walk);
            break;
        default:
            // Unknown conversions are copied as written and take no argument.
            out.put(start, static_cast<std::size_t>(p - start));
            break;
        }
    }
    va_end(walk);
    return out.result();
}

}  // namespace ORV_StringHelper
