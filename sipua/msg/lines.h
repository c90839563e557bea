#pragma once
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Line handling of the message parser: line ends (CR LF, CR or LF), header-block end and the
// unfolding of continuation lines.

// Finds the end of the line that starts at start: 0 with *next after its line end; -5 when the
// text ends first; -2 (no position) when the next line begins with white space. The line's end
// (its first CR, LF or 0) goes to *line_end when asked for, whatever the result.
int msg_find_next_crlf(const char* start, const char** next, const char** line_end = nullptr);
// The checks of msg_find_next_crlf on a line's end and the start of the line after it, logged.
int msg_check_line_end(const char* end, const char* after);
// Unfolds the continuation lines of the line at start in place by the rule of
// core_util_replace_all_lws (text_end: the end of the text that function would be given, with
// no 0 before it), then gives the line's end as msg_line_end does, the start of the next line in
// *next and the line's last ',' in *last_comma (NULL for none) when asked.
inline char* msg_unfold_line(char* start, const char* text_end, const char** next, const char** last_comma = nullptr);
// Position just after the empty line that ends a header block; -5 when the text ends first.
int msg_find_headers_end(const char* start, const char** next);
// Unfolds continuation lines of the header part in place, stopping at the first empty line.
void core_util_replace_all_lws(char* text);

// The end of the line at start (the first CR, LF or 0) and the start of the next line.
const char* msg_line_end(const char* start, const char** next);
// True when the line at p is empty (begins with CR or LF).
inline bool msg_is_empty_line(const char* p) { return *p == '\r' || *p == '\n'; }
// Logs an error of the message library, prefixed with the calling thread's account index.
void msg_log_error(int module, const char* text);

// The first CR or LF in [p, text_end), which holds no 0, or text_end (its 0); *last_comma moves
// to the last ',' before it.
inline const char* msg_scan_line(const char* p, const char* text_end, const char** last_comma) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i comma = _mm_set1_epi8(',');
    while (text_end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto breaks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
        auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
        if (breaks != 0) commas &= (1u << __builtin_ctz(breaks)) - 1;
        if (commas != 0) *last_comma = p + (31 - __builtin_clz(commas));
        if (breaks != 0) return p + __builtin_ctz(breaks);
        p += 16;
    }
#endif
    for (; p < text_end; ++p) {
        if (*p == '\r' || *p == '\n') return p;
        if (*p == ',') *last_comma = p;
    }
    return p;
}

inline char* msg_unfold_line(char* start, const char* text_end, const char** next, const char** last_comma) {
    char* p = start;
    const char* comma = nullptr;
    for (;;) {
        char* end = const_cast<char*>(msg_scan_line(p, text_end, &comma));
        if (last_comma != nullptr) *last_comma = comma;
        const size_t line_end = (end[0] == '\r' && end[1] == '\n') ? 2 : 1;
        char* following = end + line_end;
        if (text_end - end < 4 || (*following != ' ' && *following != '\t')) {
            *next = *end == '\0' ? end : following;
            return end;
        }
        while (*following == ' ' || *following == '\t') ++following;
        std::memset(end, ' ', static_cast<size_t>(following - end));
        p = following;
    }
}
