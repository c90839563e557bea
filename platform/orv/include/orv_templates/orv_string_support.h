#pragma once
// Base-library support of the string templates: block storage, the shared empty text,
// two-byte character tests, 16-bit text helpers and the formatter.

#include <cstdarg>
#include <cstddef>

namespace ORV_StringHelper {

// Storage of string blocks. realloc(nullptr, n) makes a new block; a failed realloc
// returns nullptr and leaves the old block untouched.
struct dynamicAlloc {
    static void* realloc(void* block, std::size_t bytes);
    static void free(void* block);
};

// Four zero bytes shared by every empty string of both unit types; never written.
alignas(4) extern const unsigned short szNULL[2];

// True when p starts a two-byte character (a lead byte followed by a second byte).
// The running program uses a single-byte code page: always false.
bool chIsLeadbyte(const char* p);
inline bool chIsLeadbyte(const unsigned short*) { return false; }

// True when p is the second byte of a two-byte character of the text that starts at start.
bool chIsTrailbyte(const char* start, const char* p);
inline bool chIsTrailbyte(const unsigned short*, const unsigned short*) { return false; }

// 16-bit text: units before the terminator; copy of at most count units, the rest of
// the count filled with zero units (no terminator written beyond count).
std::size_t wcslen(const unsigned short* text);
unsigned short* wcsncpy(unsigned short* dest, const unsigned short* src, std::size_t count);

// Formats like vsnprintf into buffer (size units with the terminator) and returns the
// number of units written without the terminator (-1 on a formatting error).
// Beyond vsnprintf: "%ls", "%S" take 16-bit text, "%lc", "%C" a 16-bit unit, and "I64"
// is the 64-bit size prefix.
int chVsprintf(char* buffer, int size, const char* format, va_list args);

}  // namespace ORV_StringHelper

// Test hooks of the string storage: calls are counted and the last requested size kept;
// orvx_string_alloc_fail_next(n) makes the next n realloc calls fail.
struct orvx_string_alloc_stats {
    unsigned long realloc_calls;
    unsigned long free_calls;
    std::size_t last_size;
};
orvx_string_alloc_stats orvx_string_alloc_get_stats();
void orvx_string_alloc_reset();
void orvx_string_alloc_fail_next(int count);

// Test switch: bytes 0x81..0xFE become lead bytes of two-byte characters.
void orvx_set_double_byte_text(bool enabled);
