// SIP message parser: the header-name table, message and sipfrag parsing, the received Via.
#include "msg/parser.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "msg/alloc.h"
#include "msg/arena.h"
#include "msg/auth.h"
#include "msg/body.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/lines.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "msg/views.h"
#include "slog/slog.h"

namespace {

using setter_fn = int (*)(core_message_t*, const char*);

struct parser_entry_t {
    const char* name;
    setter_fn setter;
    bool tolerant;
};

const parser_entry_t kEntries[] = {
    {"accept", core_message_set_accept, true},
    {"accept-encoding", core_message_set_accept_encoding, true},
    {"accept-language", core_message_set_accept_language, true},
    {"alert-info", core_message_set_alert_info, true},
    {"allow", core_message_set_allow, true},
    {"authentication-info", core_message_set_authentication_info, true},
    {"authorization", core_message_set_authorization, true},
    {"c", core_message_set_content_type, false},
    {"call-id", core_message_set_call_id, false},
    {"call-info", core_message_set_call_info, true},
    {"contact", core_message_set_contact, false},
    {"content-encoding", core_message_set_content_encoding, true},
    {"content-length", core_message_set_content_length, false},
    {"content-type", core_message_set_content_type, false},
    {"cseq", core_message_set_cseq, false},
    {"e", core_message_set_content_encoding, true},
    {"error-info", core_message_set_error_info, true},
    {"f", core_message_set_from, false},
    {"from", core_message_set_from, false},
    {"i", core_message_set_call_id, false},
    {"l", core_message_set_content_length, false},
    {"m", core_message_set_contact, false},
    {"mime-version", core_message_set_mime_version, true},
    {"proxy-authenticate", core_message_set_proxy_authenticate, true},
    {"proxy-authentication-info", core_message_set_proxy_authentication_info, true},
    {"proxy-authorization", core_message_set_proxy_authorization, true},
    {"record-route", core_message_set_record_route, false},
    {"route", core_message_set_route, false},
    {"t", core_message_set_to, false},
    {"to", core_message_set_to, false},
    {"v", core_message_set_via, false},
    {"via", core_message_set_via, false},
    {"www-authenticate", core_message_set_www_authenticate, true},
};

constexpr int kCallInfoRow = 9;
constexpr size_t kSlots = 128;  // a power of two
int g_slots[kSlots];
size_t g_name_lengths[std::size(kEntries)];
// The names again, each in 32 bytes filled with 0 (the longest has 25), read 16 at a time.
char g_padded_names[std::size(kEntries)][32];
std::string g_call_info_host = "callinfo.invalid";

// Headers whose values hold commas that do not separate values.
const char* const kUnsplitHeaders[] = {
    "date", "to", "from", "call-id", "cseq", "subject", "expires", "server", "user-agent", "www-authenticate",
    "authentication-info", "proxy-authenticate", "proxy-authorization", "proxy-authentication-info",
    "organization", "authorization",
};

void log_error(const char* text) { msg_log_error(SLOG_MODULE_STR, text); }

bool is_unsplit(const char* name) {
    for (const char* unsplit : kUnsplitHeaders)
        if (unsplit[0] == name[0] && std::strcmp(unsplit, name) == 0) return true;
    return false;
}

// Whether a row's values hold commas that do not separate values; filled with the table.
bool g_unsplit_rows[std::size(kEntries)];

// The bytes the split of a value looks at.
constexpr auto kSplitBytes = [] {
    std::array<bool, 256> bytes{};
    for (unsigned char c : {'\0', '\\', '"', '<', '>', ','}) bytes[c] = true;
    return bytes;
}();
const bool* const g_split_bytes = kSplitBytes.data();

unsigned char fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// The table's hash of a name of length bytes (length > 0): its length and its first and last
// letters, lower case, tell every name of the table from the others.
uint32_t row_hash(const char* name, size_t length) {
    return (static_cast<uint32_t>(length) * 4u + fold(name[0]) * 27u + fold(name[length - 1])) & (kSlots - 1);
}

// Row of a header name of any case, read where it stands (length bytes), or -1.
// (limit: the end of the bytes that may be read from name on, at least name + length.)
int find_row(const char* name, size_t length, const char* limit) {
    if (length == 0) return -1;
    const int row = g_slots[row_hash(name, length)];
    if (row < 0 || g_name_lengths[row] != length) return -1;
    // The table's names hold lower-case letters and '-' only, and a name holds no CR: setting
    // bit 5 folds a letter and keeps '-', and turns nothing else into one of them.
    const char* known = g_padded_names[row];
#if defined(__SSE2__)
    if (limit - name >= 32) {  // sixteen bytes at a time, the bytes past the name masked off
        const __m128i fold_bit = _mm_set1_epi8(0x20);
        for (size_t at = 0; at < length; at += 16) {
            const __m128i bytes = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(name + at)), fold_bit);
            const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(known + at));
            const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, want)));
            const size_t count = length - at < 16 ? length - at : 16;
            const unsigned mask = count == 16 ? 0xFFFFu : (1u << count) - 1;
            if ((same & mask) != mask) return -1;
        }
        return row;
    }
#endif
    for (size_t i = 0; i < length; ++i)
        if ((name[i] | 0x20) != known[i]) return -1;
    return row;
}

// Stores one element of a header value: through its row's setter, or as a header of its own
// under its lower-case name (a view of the name for the first element, a copy for the others).
int set_header(core_message_t* message, int row, const char* name, const char* value, bool* name_taken) {
    msg_cuts_keep();
    if (row >= 0) return core_parser_set_header(row, message, value);
    if (core_message_add_header(message, name, value, *name_taken) != CORE_SUCCESS)
        log_error("Could not set unknown header");
    *name_taken = true;
    return CORE_SUCCESS;
}

// The text of [begin, end) without its blanks around, ended in place: the parser works on its
// own copy of the message.
char* trim_in_place(char* begin, char* end) {
    while (begin < end && core_util_is_blank(*begin)) ++begin;
    while (end > begin && core_util_is_blank(end[-1])) --end;
    *end = '\0';
    return begin;
}

// Stores one trimmed element of a split value: an empty one fails for a known header and is
// dropped for any other.
int set_element(core_message_t* message, int row, const char* name, char* begin, char* end, bool* name_taken) {
    const char* item = trim_in_place(begin, end);
    if (*item != '\0') return set_header(message, row, name, item, name_taken);
    return row >= 0 ? CORE_SYNTAX_ERROR : CORE_SUCCESS;
}

// Stores a header, split at the commas outside quoted strings and angle brackets unless its
// values hold commas. One pass: a quote after an odd run of backslashes is escaped; an unclosed
// quote or bracket keeps the rest whole.
// last_comma: the last ',' of the header's line, or NULL; limit: the end of the parser's copy.
int set_multiple_header(core_message_t* message, char* name, size_t name_length, char* value, const char* last_comma,
                        const char* limit) {
    const int row = find_row(name, name_length, limit);
    if (row < 0) core_util_tolower(name);
    if (value != nullptr && value[0] == ',') value[0] = ' ';
    // A comma of the value other than its first character (which became a space).
    const bool commas = value != nullptr && last_comma != nullptr && last_comma > value;
    const bool whole = !commas || (row >= 0 ? g_unsplit_rows[row] : is_unsplit(name));
    bool name_taken = false;
    if (whole)
        return set_header(message, row, name, value, &name_taken);
    char* element = value;
    bool quoted = false;
    bool angled = false;
    size_t backslashes = 0;
    char* p = value;
    for (;; ++p) {
        // Other bytes change no state but end a run of backslashes.
        const char* run = p;
        while (!g_split_bytes[static_cast<unsigned char>(*p)]) ++p;
        if (p != run) backslashes = 0;
        const char c = *p;
        if (c == '\0') break;
        const bool escaped = backslashes % 2 == 1;
        backslashes = c == '\\' ? backslashes + 1 : 0;
        if (quoted) {
            quoted = c != '"' || escaped;
        } else if (angled) {
            angled = c != '>';
        } else if (c == '"' && !escaped) {
            quoted = true;
        } else if (c == '<') {
            angled = true;
        } else if (c == ',') {
            int rc = set_element(message, row, name, element, p, &name_taken);
            if (rc != CORE_SUCCESS) return rc;
            element = p + 1;
        }
    }
    const char* rest = trim_in_place(element, p);
    return std::strlen(rest) < 2 ? CORE_SUCCESS : set_header(message, row, name, rest, &name_taken);
}

// Start line up to line_end; each text is cut once no search passes its end any more.
int parse_request_line(core_message_t* message, const char* line, const char* line_end) {
    if (*line == ' ') {
        log_error("No space allowed here");
        return CORE_SYNTAX_ERROR;
    }
    const char* space = static_cast<const char*>(std::memchr(line, ' ', static_cast<size_t>(line_end - line)));
    if (space == nullptr || line_end - space < 3) return CORE_SYNTAX_ERROR;
    const char* second =
        static_cast<const char*>(std::memchr(space + 2, ' ', static_cast<size_t>(line_end - space - 2)));
    if (second == nullptr) {
        log_error("Uncompliant request-uri");
        return CORE_SYNTAX_ERROR;
    }
    message->method = msg_text(line, space);
    if (message->method == nullptr) return CORE_NO_MEMORY;
    const char* uri_begin = space + 1;
    const char* uri_end = second;
    while (uri_begin < uri_end && core_util_is_blank(*uri_begin)) ++uri_begin;
    while (uri_end > uri_begin && core_util_is_blank(uri_end[-1])) --uri_end;
    int rc = core_uri_init(&message->req_uri);
    if (rc == CORE_SUCCESS) rc = core_uri_parse_range(message->req_uri, uri_begin, uri_end);
    if (rc == CORE_NO_MEMORY) return rc;
    if (rc != CORE_SUCCESS) return CORE_SYNTAX_ERROR;
    if (*line_end == '\0') {
        log_error("No crlf found");
        return CORE_SYNTAX_ERROR;
    }
    if (line_end == second + 1) return CORE_SYNTAX_ERROR;
    message->version = msg_text(second + 1, line_end);
    if (message->version == nullptr) return CORE_NO_MEMORY;
    if (core_util_strcasecmp(message->version, "SIP/2.0") != 0) log_error("Wrong version number");
    return CORE_SUCCESS;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int parse_status_line(core_message_t* message, const char* line, const char* line_end) {
    const char* space = static_cast<const char*>(std::memchr(line, ' ', static_cast<size_t>(line_end - line)));
    if (space == nullptr) return CORE_SYNTAX_ERROR;
    // Exactly three digits from 100 to 699, then a blank.
    const char* code = space + 1;
    if (line_end - code < 4 || !is_digit(code[0]) || !is_digit(code[1]) || !is_digit(code[2]) || code[3] != ' ')
        return CORE_SYNTAX_ERROR;
    int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (status < 100 || status > 699) return CORE_SYNTAX_ERROR;
    if (*line_end == '\0') {
        log_error("No crlf found");
        return CORE_SYNTAX_ERROR;
    }
    message->version = msg_text(line, space);
    message->reason_phrase = msg_text(code + 4, line_end);
    if (message->version == nullptr || message->reason_phrase == nullptr) return CORE_NO_MEMORY;
    message->status_code = status;
    return CORE_SUCCESS;
}

void clear_start_line(core_message_t* message) {
    core_util_free(message->method);
    core_util_free(message->reason_phrase);
    core_uri_free(message->req_uri);
    core_util_free(message->version);
    message->method = message->reason_phrase = message->version = nullptr;
    message->req_uri = nullptr;
    message->status_code = 0;
}

// The start line at text, unfolded in place first (text_end: where the text's first 0 lies);
// *headers is where the header block begins.
int parse_start_line(core_message_t* message, char* text, const char* text_end, const char** headers) {
    clear_start_line(message);
    const char* next = nullptr;
    const char* line_end = msg_unfold_line(text, text_end, &next);
    const bool status = std::strncmp(text, "SIP/", 4) == 0;
    int rc = status ? parse_status_line(message, text, line_end) : parse_request_line(message, text, line_end);
    if (rc == CORE_SUCCESS) *headers = next;
    return rc;
}

// Header block from start on; *empty_line is its empty line, NULL when the text ended first.
// Each line is unfolded when the scan reaches it, and its name and value are ended in place in
// the parser's copy (start lies in it; text_end: where the copy's first 0 lay).
int parse_headers(core_message_t* message, char* start, const char* text_end, const char** empty_line) {
    *empty_line = nullptr;
    char* line = start;
    for (;;) {
        if (*line == '\0') {
            log_error("SIP message does not end with CRLFCRLF");
            return CORE_SUCCESS;
        }
        if (msg_is_empty_line(line)) {
            *empty_line = line;
            return CORE_SUCCESS;
        }
        const char* next = nullptr;
        const char* last_comma = nullptr;
        const char* line_end = msg_unfold_line(line, text_end, &next, &last_comma);
        int rc = msg_check_line_end(line_end, next);
        if (rc == CORE_SYNTAX_ERROR) {
            log_error("End of header Not found");
            return rc;
        }
        const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(line_end - line)));
        if (rc != CORE_SUCCESS || colon == nullptr) {
            if (rc == CORE_SUCCESS && std::strchr(line_end, ':') != nullptr)
                msg_log_error(SLOG_MODULE_SDL, "Malformed message");
            else
                log_error("End of header Not found");
            return CORE_SYNTAX_ERROR;
        }
        if (colon == line) return CORE_SYNTAX_ERROR;
        // The line end lies before the next line (the line has its CR or LF), so both ends can
        // be written.
        char* value = trim_in_place(line + (colon - line) + 1, line + (line_end - line));
        char* name_end = line + (colon - line);
        while (name_end > line && core_util_is_blank(name_end[-1])) --name_end;
        char* name = trim_in_place(line, name_end);
        rc = set_multiple_header(message, name, static_cast<size_t>(name_end - name), *value == '\0' ? nullptr : value,
                                 last_comma, text_end + 1);
        if (rc != CORE_SUCCESS) {
            log_error("End of header Not found");
            return rc == CORE_NO_MEMORY ? rc : CORE_SYNTAX_ERROR;
        }
        line = line + (next - line);
    }
}

// The needle (which begins with a line feed) in [begin, end): at each line feed compared in place.
const char* find_bytes(const char* begin, const char* end, const std::string& needle) {
    const size_t size = needle.size();
    for (const char* at = begin; end - at >= static_cast<ptrdiff_t>(size); ++at) {
        at = static_cast<const char*>(std::memchr(at, needle[0], static_cast<size_t>(end - at) - size + 1));
        if (at == nullptr) return nullptr;
        if (std::memcmp(at, needle.data(), size) == 0) return at;
    }
    return nullptr;
}

int parse_multipart(core_message_t* message, const core_content_type_t* type, const char* start, const char* end) {
    core_uri_param_t* boundary = nullptr;
    int rc = core_uri_param_get_by_name(&type->params, "boundary", &boundary);
    if (rc != CORE_SUCCESS) return rc;
    if (boundary->value == nullptr) return CORE_SYNTAX_ERROR;
    std::string value = boundary->value;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const std::string delimiter = "\n--" + value;
    const char* current = find_bytes(start, end, delimiter);
    if (current == nullptr) return CORE_SYNTAX_ERROR;
    for (;;) {
        const char* part = current + delimiter.size() + 1;
        if (part < end && (*part == '\r' || *part == '\n')) ++part;
        const char* next = find_bytes(part, end, delimiter);
        if (next == nullptr) return CORE_SYNTAX_ERROR;
        const char* part_end = next > part && next[-1] == '\r' ? next - 1 : next;
        rc = core_message_set_body_mime(message, part, static_cast<int>(part_end - part));
        if (rc != CORE_SUCCESS) return rc;
        const char* after = next + delimiter.size();
        if (end - after >= 2 && after[0] == '-' && after[1] == '-') return CORE_SUCCESS;
        current = next;
    }
}

int parse_single_body(core_message_t* message, const core_content_type_t* type, const char* start, const char* end) {
    size_t line_end = (start[0] == '\r' && start[1] == '\n') ? 2 : (start[0] == '\r' || start[0] == '\n') ? 1 : 0;
    if (line_end == 0) return CORE_SYNTAX_ERROR;
    const char* content = start + line_end;
    if (content >= end) return CORE_SYNTAX_ERROR;
    long present = end - content;
    int length = 0;
    if (message->content_length != nullptr) {
        length = core_util_atoi(message->content_length->value);
    } else if (core_util_strcasecmp(type->type, "application") == 0 && core_util_strcasecmp(type->subtype, "sdp") == 0) {
        length = static_cast<int>(strnlen(content, static_cast<size_t>(present)));
        char text[16];
        std::snprintf(text, sizeof text, "%i", length);
        int rc = core_message_set_content_length(message, text);
        if (rc != CORE_SUCCESS) return rc;
    } else {
        return CORE_SYNTAX_ERROR;
    }
    if (length < 0 || present < length) {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "Message was not receieved enterely. length=%i core_body_len=%i\n",
                  static_cast<int>(present), length);
        return CORE_SYNTAX_ERROR;
    }
    // A zero length announces no body: trailing bytes are ignored.
    if (length == 0) return CORE_SUCCESS;
    return core_message_set_body(message, content, length);
}

// Bytes after the empty line that starts at empty_line (its own line end excluded); 0 without one.
long bytes_after_empty_line(const char* empty_line, const char* end) {
    if (empty_line == nullptr) return 0;
    const char* content = empty_line + (empty_line[0] == '\r' && empty_line[1] == '\n' ? 2 : 1);
    return content < end ? end - content : 0;
}

// Whether the text a datagram or stream gave holds the whole body its Content-Length announces;
// a negative or unreadable length counts as too long.
bool body_is_whole(const core_message_t* message, const char* empty_line, const char* end) {
    if (message->content_length == nullptr) return true;
    const char* value = message->content_length->value;
    bool digits = value != nullptr && *value != '\0';
    for (const char* p = value; digits && *p != '\0'; ++p) digits = *p >= '0' && *p <= '9';
    const int length = digits ? core_util_atoi(value) : -1;
    const long present = bytes_after_empty_line(empty_line, end);
    if (length >= 0 && present >= length) return true;
    SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "Message was not receieved enterely. length=%i core_body_len=%i\n",
              static_cast<int>(present), length);
    return false;
}

int parse_body(core_message_t* message, const char* start, const char* end) {
    const core_content_type_t* type = message->content_type;
    if (type == nullptr || type->type == nullptr || type->subtype == nullptr) return CORE_SUCCESS;
    if (core_util_strcasecmp(type->type, "multipart") == 0) return parse_multipart(message, type, start, end);
    return parse_single_body(message, type, start, end);
}

// Keeps the bytes of the parsed body as they came: what follows the empty line, as long as the
// Content-Length says.
int keep_received_body(core_message_t* message, const char* empty_line, const char* end) {
    if (message->body_list.count == 0 || empty_line == nullptr) return CORE_SUCCESS;
    const long present = bytes_after_empty_line(empty_line, end);
    const char* content = end - present;
    long length = present;
    if (message->content_length != nullptr) {
        const int announced = core_util_atoi(message->content_length->value);
        if (announced >= 0 && announced < present) length = announced;
    }
    // A view of the bytes where they stand in the parser's copy, when texts are views.
    char* bytes = msg_text(content, content + length);
    if (bytes == nullptr) return CORE_NO_MEMORY;
    msg_free(message->received_body);
    message->received_body = bytes;
    message->received_body_length = static_cast<int>(length);
    return CORE_SUCCESS;
}

// The parser's copy of the text: a text area of the arena when it fits one (the message's texts
// are then views into it, and the view scope over it releases it), else a block of its own.
class working_copy_t {
public:
    working_copy_t(const char* text, size_t length)
        : area_(core_util_has_hooks() ? nullptr : msg_arena_take_text(length + 1)),
          data_(area_ != nullptr ? area_ : static_cast<char*>(core_util_malloc(length + 1))) {
        if (data_ == nullptr) return;
        std::memcpy(data_, text, length);
        data_[length] = '\0';
    }
    ~working_copy_t() {
        if (area_ == nullptr) core_util_free(data_);
    }
    working_copy_t(const working_copy_t&) = delete;
    working_copy_t& operator=(const working_copy_t&) = delete;
    char* data() const { return data_; }
    bool views() const { return area_ != nullptr; }

private:
    char* area_;
    char* data_;
};

// Without an empty line the body is looked for from the headers on, in the text as it came
// (unfolded): a second copy, since the first holds the texts cut so far.
int parse_body_without_empty_line(core_message_t* message, const char* text, size_t length, size_t headers) {
    char* copy = core_util_strndup(text, length);
    if (copy == nullptr) return CORE_NO_MEMORY;
    char* start = copy;
    while (*start == '\r' || *start == '\n') ++start;
    core_util_replace_all_lws(start);
    int rc = length - headers >= 3 ? parse_body(message, copy + headers, copy + length) : CORE_SUCCESS;
    core_util_free(copy);
    return rc;
}

int parse_message(core_message_t* message, const char* text, size_t length, bool sipfrag) {
    if (message == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    msg_arena_scope_t arena;
    working_copy_t working(text, length);
    char* copy = working.data();
    if (copy == nullptr) {
        log_error("Could not allocate memory.");
        return CORE_NO_MEMORY;
    }
    const char* end = copy + length;
    msg_view_scope_t views(working.views() ? copy : nullptr, working.views() ? end : nullptr);
    char* start = copy;
    while (*start == '\r' || *start == '\n') ++start;
    const char* const text_end = start + std::strlen(start);

    const char* header_text = start;
    int rc = parse_start_line(message, start, text_end, &header_text);
    if (rc != CORE_SUCCESS) {
        if (!sipfrag || rc == CORE_NO_MEMORY) {
            log_error("Could not parse start line of message.");
            return rc;
        }
        clear_start_line(message);  // a sipfrag may begin with a header line
        msg_cuts_undo();
        header_text = start;
    }
    msg_cuts_keep();
    char* headers = start + (header_text - start);
    const char* empty_line = nullptr;
    rc = parse_headers(message, headers, text_end, &empty_line);
    if (rc != CORE_SUCCESS) {
        log_error("error in msg_headers_parse()");
        return rc;
    }
    // A received message that ends before its Content-Length is not whole, whatever its type.
    if (!sipfrag && !body_is_whole(message, empty_line, end)) {
        log_error("error in parse body");
        return CORE_SYNTAX_ERROR;
    }
    if (empty_line == nullptr) {
        rc = parse_body_without_empty_line(message, text, length, static_cast<size_t>(headers - copy));
    } else if (end - empty_line >= 3) {
        rc = parse_body(message, empty_line, end);
        if (rc == CORE_SUCCESS) rc = keep_received_body(message, empty_line, end);
    }
    if (rc != CORE_SUCCESS) {
        log_error("error in parse body");
        return rc;
    }
    if (message->content_length == nullptr) return core_message_set_content_length(message, "0");
    return CORE_SUCCESS;
}

}  // namespace

int core_parser_init() {
    for (int& slot : g_slots) slot = -1;
    for (int row = 0; row < static_cast<int>(std::size(kEntries)); ++row) {
        const char* name = kEntries[row].name;
        g_name_lengths[row] = std::strlen(name);
        std::memcpy(g_padded_names[row], name, g_name_lengths[row]);
        int& slot = g_slots[row_hash(name, g_name_lengths[row])];
        if (slot != -1) {
            log_error("conflict with current hashtable size");
            return -1;
        }
        slot = row;
        g_unsplit_rows[row] = is_unsplit(kEntries[row].name);
    }
    return CORE_SUCCESS;
}

int core_parser_find_header(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0) return -1;
    int row = g_slots[row_hash(name, length)];
    return row >= 0 && std::strcmp(kEntries[row].name, name) == 0 ? row : -1;
}

void core_parser_set_call_info_host(const char* host) { g_call_info_host = host; }
const char* core_parser_get_call_info_host() { return g_call_info_host.c_str(); }

int core_parser_set_header(int row, core_message_t* message, const char* value) {
    if (row < 0 || row >= static_cast<int>(std::size(kEntries))) return CORE_BAD_PARAMETER;
    const parser_entry_t& entry = kEntries[row];
    int rc = entry.setter(message, value);
    if (rc < 0) {
        msg_cuts_undo();  // the value is read again whole
        // A Call-Info that carries an answer hint without a URI gets a placeholder URI.
        const char* hint = nullptr;
        if (row == kCallInfoRow && value != nullptr) {
            hint = core_util_strcasestr(value, "PESQ=TRUE");
            if (hint == nullptr) hint = core_util_strcasestr(value, "answer-after=");
        }
        if (hint != nullptr) {
            std::string rewritten = "<sip:" + g_call_info_host + ">;" + hint;
            rc = entry.setter(message, rewritten.substr(0, 98).c_str());
        } else {
            SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "Could not set header: %s: %s\n", entry.name,
                      value != nullptr ? value : "");
        }
    }
    return entry.tolerant ? CORE_SUCCESS : rc;
}

int core_message_parse(core_message_t* message, const char* text, size_t length) {
    return parse_message(message, text, length, false);
}

int core_message_parse_sipfrag(core_message_t* message, const char* text, size_t length) {
    return parse_message(message, text, length, true);
}

int core_message_fix_last_via(core_message_t* message, const char* source_host, int source_port) {
    if (message == nullptr) return CORE_BAD_PARAMETER;
    if (message->status_code != 0 || message->method == nullptr) return CORE_SUCCESS;
    auto* via = core_list_get_as<core_via_t>(&message->via_list, 0);
    if (via == nullptr || via->host == nullptr || source_host == nullptr) return CORE_BAD_PARAMETER;
    core_uri_param_t* rport = nullptr;
    if (core_uri_param_get_by_name(&via->params, "rport", &rport) == CORE_SUCCESS && rport->value == nullptr) {
        char port[16];
        std::snprintf(port, sizeof port, "%d", source_port);
        port[7] = '\0';  // at most seven digits
        rport->value = core_util_strdup(port);
        if (rport->value == nullptr) return CORE_NO_MEMORY;
    }
    // Only the address the request came from is recorded, never one the sender wrote.
    core_list_iterator_t it;
    for (auto* param = static_cast<core_uri_param_t*>(core_list_get_first(&via->params, &it)); param != nullptr;) {
        if (core_util_strcasecmp(param->name, "received") == 0) {
            core_uri_param_free(param);
            param = static_cast<core_uri_param_t*>(core_list_iterator_remove(&it));
        } else {
            param = static_cast<core_uri_param_t*>(core_list_get_next(&it));
        }
    }
    if (std::strcmp(via->host, source_host) != 0) {
        char* name = core_util_strdup("received");
        char* value = name == nullptr ? nullptr : core_util_strdup(source_host);
        if (value == nullptr) {
            core_util_free(name);
            return CORE_NO_MEMORY;
        }
        int rc = core_uri_param_add(&via->params, name, value);
        if (rc != CORE_SUCCESS) return rc;
    }
    core_message_mark_changed(message);
    return CORE_SUCCESS;
}
