#include "stack/ecore_tcp.h"

#include <cstring>
#include <strings.h>

#include "msg/util.h"
#include "stack/eCore.h"
#include "ua/sipua_log.h"

namespace {

const char* const kStartLines[] = {
    "SIP/2.0 ",    "INVITE sip:",    "ACK sip:",    "CANCEL sip:",   "OPTIONS sip:",
    "BYE sip:",    "REFER sip:",     "SUBSCRIBE sip:", "NOTIFY sip:", "INFO sip:",
    "REGISTER sip:", "MESSAGE sip:", "PRACK sip:",  "UPDATE sip:",   "PUBLISH sip:",
};

// Full and compact name of the Content-Length header.
const char* const kLengthNames[] = {"Content-Length", "l"};
const size_t kMaxLengthDigits = 9;

bool is_crlf(char c) { return c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Offset of the first occurrence of the needle in the haystack, or -1.
long find_bytes(const char* haystack, size_t length, const char* needle) {
    const void* found = memmem(haystack, length, needle, strlen(needle));
    return found ? static_cast<const char*>(found) - haystack : -1;
}

// Whether the text starts with a start line, or is a beginning of one that may still grow.
bool starts_message(const char* text, size_t length) {
    for (const char* pattern : kStartLines) {
        size_t n = strlen(pattern);
        if (memcmp(text, pattern, length < n ? length : n) == 0) return true;
    }
    return false;
}

// Value of a Content-Length header line, the text after its name up to the line end:
// optional blanks, a colon, blanks, 1 to 9 digits and trailing blanks. -1 when malformed.
int parse_length_value(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && is_blank(text[i])) ++i;
    if (i == length || text[i] != ':') return -1;
    ++i;
    while (i < length && is_blank(text[i])) ++i;
    size_t digits = 0;
    int value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        if (++digits > kMaxLengthDigits) return -1;
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    while (i < length && is_blank(text[i])) ++i;
    return digits > 0 && i == length ? value : -1;
}

// Whether the header line starts with the header name followed by blanks or the colon.
bool names_header(const char* line, size_t length, const char* name) {
    size_t n = strlen(name);
    if (length <= n || strncasecmp(line, name, n) != 0) return false;
    return line[n] == ':' || is_blank(line[n]);
}

}  // namespace

int tcp_message_length(const char* text, size_t length) {
    long blank = find_bytes(text, length, "\r\n\r\n");
    if (blank < 0) return 0;
    size_t header_end = static_cast<size_t>(blank) + 4;
    // Header lines follow the start line; only this message's header block is searched.
    long first_eol = find_bytes(text, header_end, "\r\n");
    size_t line = static_cast<size_t>(first_eol) + 2;
    while (line < static_cast<size_t>(blank) + 2) {
        size_t line_end = line + static_cast<size_t>(find_bytes(text + line, header_end - line, "\r\n"));
        size_t line_length = line_end - line;
        for (const char* name : kLengthNames) {
            if (!names_header(text + line, line_length, name)) continue;
            size_t n = strlen(name);
            int value = parse_length_value(text + line + n, line_length - n);
            if (value < 0) return -1;
            return static_cast<int>(header_end) + value;
        }
        line = line_end + 2;
    }
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] can no find content-length header!\n",
               ecore_context_line_index());
    return 0;
}

int test_pkt_full(const char* text, size_t length, int* message_length, int* next) {
    int q = tcp_message_length(text, length);
    if (q < 0) return -1;
    if (q == 0 || static_cast<size_t>(q) > length) return 1;
    size_t rest = static_cast<size_t>(q);
    while (rest < length && is_crlf(text[rest])) ++rest;
    *message_length = q;
    *next = static_cast<int>(rest);
    return 0;
}

void tcp_reassembly_clear(ecore_tcp_reassembly_t* state) {
    core_util_free(state->held_text);
    state->held_text = nullptr;
    state->held_length = 0;
    state->composite_count = 0;
}

// Keeps the incomplete rest for the next read, or drops it once the limits are passed.
static void hold_rest(ecore_tcp_reassembly_t* state, const char* rest, int count) {
    int composite_count = state->composite_count + 1;
    tcp_reassembly_clear(state);
    if (count > ECORE_TCP_HELD_LIMIT || composite_count > ECORE_TCP_COMPOSITE_LIMIT) return;
    char* held = static_cast<char*>(core_util_malloc(static_cast<size_t>(count) + 1));
    if (!held) return;
    memcpy(held, rest, static_cast<size_t>(count));
    held[count] = '\0';
    state->held_text = held;
    state->held_length = count;
    state->composite_count = composite_count;
}

void tcp_frame_received(ecore_tcp_reassembly_t* state, char* data, int count, ecore_tcp_deliver_fn deliver,
                        void* user) {
    const int line = ecore_context_line_index();
    char* p = data;
    while (count > 0 && (*p == ' ' || is_crlf(*p))) {
        ++p;
        --count;
    }
    const char* first = p;
    for (;;) {
        if (count == 0) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE,
                       "[%03d] @@@@@@@@@@ Success to handle all TCP message @@@@@@@@@@\n", line);
            tcp_reassembly_clear(state);
            return;
        }
        int message_length = 0;
        int next = 0;
        // A message after another must begin with a start line (or a beginning of one).
        bool follows = p != first;
        int framed = follows && !starts_message(p, static_cast<size_t>(count))
                         ? -1
                         : test_pkt_full(p, static_cast<size_t>(count), &message_length, &next);
        if (framed < 0) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE,
                       "[%03d] @@@@@@@@@@ Error happen in test_pkt_full() function @@@@@@@@@@\n", line);
            tcp_reassembly_clear(state);
            return;
        }
        if (framed > 0) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE,
                       "[%03d] @@@@@@@@@@ Must composite the TCP message @@@@@@@@@@\n", line);
            hold_rest(state, p, count);
            return;
        }
        // The message is handed over zero-ended; the byte after it is put back afterwards.
        char after = p[message_length];
        p[message_length] = '\0';
        deliver(p, message_length, user);
        p[message_length] = after;
        if (next < count)
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE,
                       "[%03d] @@@@@@@@@@ Split received TCP message @@@@@@@@@@\n", line);
        p += next;
        count -= next;
    }
}
