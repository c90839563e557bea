// Line handling of the message parser: line ends, the header-block end and unfolding.
#include "msg/lines.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "msg/records.h"
#include "slog/slog.h"

namespace {
// The first CR, LF or 0 from start on: the LF (or the 0) found first, then any CR before it.
// Lines end mostly in CR LF, so both searches run over the line once at memchr speed.
const char* first_line_break(const char* start) {
    const char* stop = std::strchr(start, '\n');
    if (stop == nullptr) stop = start + std::strlen(start);
    const auto* cr = static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(stop - start)));
    return cr != nullptr ? cr : stop;
}
// The first CR or LF in [p, text_end), which holds no 0, or text_end (its 0); *last_comma moves
// to the last ',' before it.
const char* scan_line(const char* p, const char* text_end, const char** last_comma) {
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

}  // namespace

void msg_log_error(int module, const char* text) {
    SLOG_LINE(module, SLOG_LEVEL_ERROR, "%s\n", text);
}

const char* msg_line_end(const char* start, const char** next) {
    const char* end = first_line_break(start);
    if (*end == '\r' && end[1] == '\n')
        *next = end + 2;
    else if (*end != '\0')
        *next = end + 1;
    else
        *next = end;
    return end;
}

int msg_check_line_end(const char* end, const char* after) {
    if (*end == '\0') {
        msg_log_error(SLOG_MODULE_STR, "Final CRLF is missing");
        return CORE_SYNTAX_ERROR;
    }
    bool lone_cr = *end == '\r' && after == end + 1;
    if (*after == ' ' || (lone_cr && *after == '\t')) {
        msg_log_error(SLOG_MODULE_STR,
                      "Message that contains LWS must be processed with core_util_replace_all_lws(char *tmp) "
                      "before being parsed.");
        return CORE_BAD_PARAMETER;
    }
    return CORE_SUCCESS;
}

int msg_find_next_crlf(const char* start, const char** next, const char** line_end) {
    const char* after = nullptr;
    const char* end = msg_line_end(start, &after);
    if (line_end != nullptr) *line_end = end;
    int rc = msg_check_line_end(end, after);
    if (rc == CORE_SUCCESS) *next = after;
    return rc;
}

char* msg_unfold_line(char* start, const char* text_end, const char** next, const char** last_comma) {
    char* p = start;
    const char* comma = nullptr;
    for (;;) {
        char* end = const_cast<char*>(scan_line(p, text_end, &comma));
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

int msg_find_headers_end(const char* start, const char** next) {
    const char* line = start;
    for (;;) {
        const char* after = nullptr;
        const char* end = msg_line_end(line, &after);
        if (*end == '\0') {
            msg_log_error(SLOG_MODULE_STR, "Final CRLF is missing");
            return CORE_SYNTAX_ERROR;
        }
        if (end == line) {
            *next = after;
            return CORE_SUCCESS;
        }
        line = after;
    }
}

void core_util_replace_all_lws(char* text) {
    char* p = text;
    const char* end = text + std::strlen(text);
    while (end - p >= 4) {
        p = const_cast<char*>(first_line_break(p));
        if (end - p < 4) return;
        size_t line_end = (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
        char* following = p + line_end;
        if (*following == '\r' || *following == '\n') return;  // the empty line ends the headers
        if (*following != ' ' && *following != '\t') {
            p = following;
            continue;
        }
        while (*following == ' ' || *following == '\t') ++following;
        std::memset(p, ' ', static_cast<size_t>(following - p));
        p = following;
    }
}
