// Line handling of the message parser: line ends, the header-block end and unfolding.
#include "msg/lines.h"

#include <cstring>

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
