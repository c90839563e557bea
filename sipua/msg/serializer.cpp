// SIP message serializer: start line, headers in a fixed order, Content-Length and bodies.
#include "msg/serializer.h"

#include <cstring>
#include <string>

#include "msg/auth.h"
#include "msg/body.h"
#include "msg/core_msg_services.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/lines.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/single_value.h"
#include "msg/strbuf.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "msg/writers.h"
#include "slog/slog.h"

namespace {

// The limit MIME sets for a boundary; it is compared after surrounding quotes are removed.
constexpr size_t kMaxBoundary = 70;
// First block of a message never written before: an ordinary request or answer fits.
constexpr size_t kFirstGuess = 1024;
// Added to the length of the text the message had, for what changed since.
constexpr size_t kGrowthMargin = 256;

// One row of the header order: names, and how to write each value of the field.
struct order_row_t {
    // Both names include the colon and the blank, so a writer appends them as they are. A null
    // compact name means the full one is used even in compact mode.
    const char* name;
    const char* compact;
    // Writes every value of the field as "name: value CRLF"; a module's failure code stops it.
    int (*write)(const core_message_t* message, core_strbuf_t* sb, const char* name);
    size_t offset;  // of the field in the message, so that an empty one costs no call
    // Tells empty_row how to read the memory at the offset: as a list when true, as a record
    // pointer when false. A wrong flag would misread the message.
    bool list;
};

// Appends "name: value CRLF" with the value written in place; a CR or LF inside the value is
// written as a space, keeping it on one line.
template <typename T>
int append_line(core_strbuf_t* sb, const char* name, const T* record, int (*write)(const T*, core_strbuf_t*)) {
    core_strbuf_append(sb, name);
    // Kept as an offset and not a pointer, because writing the value may grow the buffer and move
    // its block. It is taken after the name, so the scan below covers the value alone.
    const size_t start = sb->length;
    int rc = write(record, sb);
    if (rc != CORE_SUCCESS) return rc;
    // The scan runs before the closing CRLF is appended, so that one survives. A value "a", CR,
    // LF, "b" becomes "a", two blanks, "b"; left alone, the rest would be read as a new header
    // line. After a failed append there is no complete text to scan.
    if (!sb->failed) {
        const char* end = sb->data + sb->length;
        const char* ignored = nullptr;
        for (char* p = sb->data + start; (p = const_cast<char*>(msg_scan_line(p, end, &ignored))) < end; ++p) *p = ' ';
    }
    core_strbuf_append(sb, "\r\n");
    return CORE_SUCCESS;
}

// The list and the value writer are template arguments, so each instance has the plain signature
// order_row_t stores. Three Via records give three "Via: " lines. T must be the real element type:
// the cast from the untyped node isn't checked.
template <typename T, core_list_t core_message_t::*List, int (*Write)(const T*, core_strbuf_t*)>
int write_list(const core_message_t* message, core_strbuf_t* sb, const char* name) {
    for (const core_list_node_t* node = (message->*List).first; node != nullptr; node = node->next) {
        int rc = append_line(sb, name, static_cast<const T*>(node->element), Write);
        if (rc != CORE_SUCCESS) return rc;
    }
    return CORE_SUCCESS;
}

// A null field is success with nothing written, so an optional header doesn't stop the message.
template <typename T, T* core_message_t::*Field, int (*Write)(const T*, core_strbuf_t*)>
int write_one(const core_message_t* message, core_strbuf_t* sb, const char* name) {
    return message->*Field == nullptr ? CORE_SUCCESS : append_line(sb, name, message->*Field, Write);
}

// The same List argument feeds both the writer and the offset, so the emptiness test and the
// writing can't refer to different fields.
template <typename T, core_list_t core_message_t::*List, int (*Write)(const T*, core_strbuf_t*)>
order_row_t list_row(const char* name, const char* compact) {
    return {name, compact, write_list<T, List, Write>, msg_field_offset<core_list_t, List>(), true};
}

template <typename T, T* core_message_t::*Field, int (*Write)(const T*, core_strbuf_t*)>
order_row_t one_row(const char* name, const char* compact) {
    return {name, compact, write_one<T, Field, Write>, msg_field_offset<T*, Field>(), false};
}

bool empty_row(const core_message_t* message, const order_row_t& row) {
    return row.list ? msg_list_empty(message, row.offset) : msg_record_missing(message, row.offset);
}

using M = core_message_t;
// Row order is output order, and a typed header without a row isn't written by write_head.
// Content-Length is left out on purpose of the table, because write_message computes it once the
// body size is known. Several rows share a record type, for example Mime-Version, Allow and
// Content-Encoding all use the plain text record of Content-Length.
const order_row_t kOrder[] = {
    list_row<core_via_t, &M::via_list, core_via_write>("Via: ", "v: "),
    list_row<core_from_t, &M::record_route_list, core_from_write>("Record-Route: ", nullptr),
    list_row<core_from_t, &M::route_list, core_from_write>("Route: ", nullptr),
    one_row<core_from_t, &M::from, core_from_write>("From: ", "f: "),
    one_row<core_from_t, &M::to, core_from_write>("To: ", "t: "),
    one_row<core_call_id_t, &M::call_id, core_call_id_write>("Call-ID: ", "i: "),
    one_row<core_cseq_t, &M::cseq, core_cseq_write>("CSeq: ", nullptr),
    list_row<core_from_t, &M::contact_list, core_contact_write>("Contact: ", "m: "),
    list_row<core_authorization_t, &M::authorization_list, core_authorization_write>("Authorization: ", nullptr),
    list_row<core_www_authenticate_t, &M::www_authenticate_list, core_www_authenticate_write>("WWW-Authenticate: ", nullptr),
    list_row<core_www_authenticate_t, &M::proxy_authenticate_list, core_www_authenticate_write>("Proxy-Authenticate: ", nullptr),
    list_row<core_authorization_t, &M::proxy_authorization_list, core_authorization_write>("Proxy-Authorization: ", nullptr),
    one_row<core_content_type_t, &M::content_type, core_content_type_write>("Content-Type: ", "c: "),
    one_row<core_content_length_t, &M::mime_version, core_content_length_write>("Mime-Version: ", nullptr),
    list_row<core_content_length_t, &M::allow_list, core_content_length_write>("Allow: ", nullptr),
    list_row<core_content_length_t, &M::content_encoding_list, core_content_length_write>("Content-Encoding: ", "e: "),
    list_row<core_call_info_t, &M::call_info_list, core_call_info_write>("Call-Info: ", nullptr),
    list_row<core_call_info_t, &M::alert_info_list, core_call_info_write>("Alert-Info: ", nullptr),
    list_row<core_call_info_t, &M::error_info_list, core_call_info_write>("Error-Info: ", nullptr),
    list_row<core_content_type_t, &M::accept_list, core_accept_write>("Accept: ", nullptr),
    list_row<core_accept_encoding_t, &M::accept_encoding_list, core_accept_encoding_write>("Accept-Encoding: ", nullptr),
    list_row<core_accept_encoding_t, &M::accept_language_list, core_accept_encoding_write>("Accept-Language: ", nullptr),
    list_row<core_authentication_info_t, &M::authentication_info_list, core_authentication_info_write>("Authentication-Info: ", nullptr),
    list_row<core_authentication_info_t, &M::proxy_authentication_info_list, core_authentication_info_write>("Proxy-Authentication-Info: ", nullptr),
};

// The multipart delimiter "CRLF--boundary" when the bodies are framed; -5 for a boundary
// longer than 70 characters.
int framing_delimiter(const core_message_t* message, bool need_mime_version, std::string* delimiter) {
    // An empty delimiter is the answer "no framing", so each early CORE_SUCCESS below means the
    // bodies are written one after another without separators.
    delimiter->clear();
    const core_content_type_t* type = message->content_type;
    // For a whole message, framing also requires a Mime-Version header; core_message_body_to_str
    // passes false and skips this condition.
    if (need_mime_version && message->mime_version == nullptr) return CORE_SUCCESS;
    if (type == nullptr || type->type == nullptr || core_util_strcasecmp(type->type, "multipart") != 0)
        return CORE_SUCCESS;
    core_uri_param_t* boundary = nullptr;
    // A multipart type without a usable boundary isn't an error here; it falls back to no framing.
    if (core_uri_param_get_by_name(&type->params, "boundary", &boundary) != CORE_SUCCESS || boundary->value == nullptr)
        return CORE_SUCCESS;
    std::string value = boundary->value;
    // A quoted value "abc" is 5 characters long and substr(1, 3) leaves abc. The size test keeps a
    // lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxBoundary) return CORE_SYNTAX_ERROR;
    *delimiter = "\r\n--" + value;
    return CORE_SUCCESS;
}

// Appends the body parts, framed with the delimiter when it is not empty.
int append_bodies(const core_message_t* message, const std::string& delimiter, core_strbuf_t* sb) {
    // With boundary abc and two parts the text is CRLF "--abc" CRLF part one, CRLF "--abc" CRLF
    // part two, then CRLF "--abc--" CRLF. The leading CRLF is part of the delimiter, so it isn't
    // body content.
    for (const core_list_node_t* node = message->body_list.first; node != nullptr; node = node->next) {
        if (!delimiter.empty()) {
            core_strbuf_append(sb, delimiter.c_str());
            core_strbuf_append(sb, "\r\n");
        }
        int rc = core_body_write(static_cast<const core_body_t*>(node->element), sb);
        if (rc != CORE_SUCCESS) return rc;
    }
    // The closing delimiter is written only if there was a part to close; an empty list produces
    // no text even when a boundary is set.
    if (!delimiter.empty() && message->body_list.count > 0) {
        core_strbuf_append(sb, delimiter.c_str());
        core_strbuf_append(sb, "--\r\n");
    }
    return CORE_SUCCESS;
}

// The length the bodies write when it is their bytes alone (no framing, no part header), so
// that they can go straight after the Content-Length; -1 otherwise.
long plain_bodies_length(const core_message_t* message, const std::string& delimiter) {
    // A delimiter adds bytes that a plain sum of body lengths would miss.
    if (!delimiter.empty()) return -1;
    long length = 0;
    for (const core_list_node_t* node = message->body_list.first; node != nullptr; node = node->next) {
        const auto* body = static_cast<const core_body_t*>(node->element);
        // One part that is incomplete, empty or has its own headers rules out the shortcut for all
        // of them, and core_body_write then deals with each. An empty list passes the loop and
        // returns 0, which counts as plain.
        if (body == nullptr || body->body == nullptr || body->headers == nullptr || body->length <= 0 ||
            body->content_type != nullptr || body->headers->count > 0)
            return -1;
        length += body->length;
    }
    return length;
}

// Room for the bodies' text: their bytes and their framing and part headers, roughly.
size_t bodies_room(const core_message_t* message) {
    // A single body of 500 bytes gives 64 + 256 + 500 = 820. The test for a positive length
    // matters because a negative one cast to size_t would become a huge request.
    size_t room = 64;
    for (const core_list_node_t* node = message->body_list.first; node != nullptr; node = node->next) {
        const auto* body = static_cast<const core_body_t*>(node->element);
        room += 256 + (body != nullptr && body->length > 0 ? static_cast<size_t>(body->length) : 0);
    }
    return room;
}

// Digits are filled from the end backwards: 142 stores 2, then 4, then 1, and the text starts at
// the last one stored. The do-while makes 0 come out as "0", and 24 characters hold the 20 digits
// of the largest 64-bit value.
void append_decimal(core_strbuf_t* sb, size_t value) {
    char digits[24];
    char* at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    core_strbuf_append_n(sb, at, static_cast<size_t>(digits + sizeof digits - at));
}

// Hands out the text and keeps a copy in the message's cache.
int finish_message(core_message_t* message, core_strbuf_t* sb, char** text, size_t* length) {
    // Read before core_strbuf_finish takes the buffer; sb isn't used after that call.
    size_t written = sb->length;
    int rc = core_strbuf_finish(sb, text);
    if (rc != CORE_SUCCESS) return rc;
    if (length != nullptr) *length = written;
    // Failing to make this copy isn't an error: the caller already has the text, and with no
    // cached text the next call writes the message again.
    message->cached_text = core_util_strndup(*text, written);
    if (message->cached_text != nullptr) {
        message->cached_length = static_cast<int>(written);
        // From here on write_message answers from the cache. Code that changes a field afterwards
        // must also change message_property, or the old text keeps being returned.
        message->message_property = CORE_MESSAGE_TEXT_VALID;
    }
    return CORE_SUCCESS;
}

// Writes "Request-Line" or "Status-Line" at the buffer's end.
int write_request_line(const core_message_t* message, core_strbuf_t* sb) {
    // Everything mandatory is tested before the first append, but core_uri_write can still fail
    // after the method is in the buffer. The line end is left to write_head.
    if (message == nullptr || message->method == nullptr || message->req_uri == nullptr) return CORE_BAD_PARAMETER;
    core_strbuf_append(sb, message->method);
    core_strbuf_append_char(sb, ' ');
    int rc = core_uri_write(message->req_uri, sb);
    if (rc != CORE_SUCCESS) return rc;
    core_strbuf_append_char(sb, ' ');
    core_strbuf_append(sb, message->version != nullptr ? message->version : "SIP/2.0");
    return CORE_SUCCESS;
}

int write_status_line(const core_message_t* message, core_strbuf_t* sb) {
    // The range guarantees exactly three digits, which the fixed array below depends on.
    if (message == nullptr || message->reason_phrase == nullptr || message->status_code < 100 ||
        message->status_code > 699)
        return CORE_BAD_PARAMETER;
    const int status = message->status_code;
    // For 486 the digits are 486 / 100 = 4, 486 / 10 % 10 = 8 and 486 % 10 = 6, giving " 486 "
    // with both blanks. The array has no terminator, so it must be appended with its size.
    const char code[5] = {' ', static_cast<char>('0' + status / 100), static_cast<char>('0' + status / 10 % 10),
                          static_cast<char>('0' + status % 10), ' '};
    core_strbuf_append(sb, message->version != nullptr ? message->version : "SIP/2.0");
    core_strbuf_append_n(sb, code, sizeof code);
    core_strbuf_append(sb, message->reason_phrase);
    return CORE_SUCCESS;
}

// A method decides for a request even if a status code is set as well; a status code of 0 means
// none was set. Other values outside 100 to 699 are refused by write_status_line.
int write_start_line(const core_message_t* message, core_strbuf_t* sb) {
    if (message == nullptr) return CORE_BAD_PARAMETER;
    if (message->method != nullptr) return write_request_line(message, sb);
    if (message->status_code != 0) return write_status_line(message, sb);
    msg_log_error(SLOG_MODULE_STR, "ERROR method has no value or status code is 0!");
    return CORE_BAD_PARAMETER;
}

// The start line and the headers, in the order of the table, then the generic headers.
int write_head(core_message_t* message, core_strbuf_t* sb, bool sipfrag) {
    // Remembered because a failing start line may already have left text behind, such as a method
    // whose URI could not be written; the fragment case cuts back to this point.
    const size_t start = sb->length;
    int rc = write_start_line(message, sb);
    if (rc == CORE_SUCCESS) {
        core_strbuf_append(sb, "\r\n");
    } else if (!sipfrag) {
        return rc;
    } else {
        sb->length = start;  // a fragment may go without start line
        if (sb->data != nullptr) sb->data[start] = '\0';
    }
    // With the setting on, From is written as "f: " while CSeq, which has no short form in the
    // table, keeps its full name.
    bool compact = sipua_util_is_compact_header() != 0;
    for (const order_row_t& row : kOrder) {
        if (empty_row(message, row)) continue;
        rc = row.write(message, sb, compact && row.compact != nullptr ? row.compact : row.name);
        if (rc != CORE_SUCCESS) return rc;
    }
    // The name passed is empty because core_header_write supplies the whole "name: value" itself;
    // the replacement of CR and LF therefore covers the header name too.
    for (const core_list_node_t* node = message->header_list.first; node != nullptr; node = node->next) {
        rc = append_line(sb, "", static_cast<const core_header_t*>(node->element), core_header_write);
        if (rc != CORE_SUCCESS) return rc;
    }
    return CORE_SUCCESS;
}

// The whole text, written once into one buffer whose first block is sized from the message:
// the length of the text it last had (received or written), or a guess for a new message.
int write_message(core_message_t* message, char** text, size_t* length, bool sipfrag) {
    *text = nullptr;
    // Outputs are reset before the message is tested, so a failure doesn't leave old values in
    // them. The length pointer is optional, the text pointer is not.
    if (length != nullptr) *length = 0;
    if (message == nullptr) return CORE_BAD_PARAMETER;
    // The caller gets a copy of its own, so freeing or changing it leaves the cache intact.
    if (message->message_property == CORE_MESSAGE_TEXT_VALID && message->cached_text != nullptr) {
        *text = core_util_strndup(message->cached_text, static_cast<size_t>(message->cached_length));
        if (*text == nullptr) return CORE_NO_MEMORY;
        if (length != nullptr) *length = static_cast<size_t>(message->cached_length);
        return CORE_SUCCESS;
    }
    // A message whose last text had 900 bytes starts with 900 + 256 = 1156, a new one with 1024 +
    // 256 = 1280. The old length is useful even when the cached text is no longer valid, so it
    // must be read before the reset below.
    const size_t first_block =
        (message->cached_length > 0 ? static_cast<size_t>(message->cached_length) : kFirstGuess) + kGrowthMargin;
    core_util_free(message->cached_text);
    // Cleared at once, since the failure returns below would otherwise leave the message pointing
    // at freed text.
    message->cached_text = nullptr;
    message->cached_length = 0;

    core_strbuf_t sb;
    sb.data = static_cast<char*>(core_util_malloc(first_block));
    if (sb.data == nullptr) return CORE_NO_MEMORY;
    sb.capacity = first_block;
    sb.data[0] = '\0';
    int rc = write_head(message, &sb, sipfrag);
    if (rc != CORE_SUCCESS) {
        core_strbuf_discard(&sb);
        return rc;
    }
    // A fragment without bodies ends with the blank line and carries no Content-Length.
    if (sipfrag && message->body_list.count == 0) {
        core_strbuf_append(&sb, "\r\n");
        return finish_message(message, &sb, text, length);
    }

    std::string delimiter;
    rc = framing_delimiter(message, true, &delimiter);
    if (rc != CORE_SUCCESS) {
        core_strbuf_discard(&sb);
        return rc;
    }
    // The length comes from the bodies actually written, not from the content_length record in the
    // message.
    const char* length_name = sipua_util_is_compact_header() != 0 ? "l: " : "Content-Length: ";
    const long plain = plain_bodies_length(message, delimiter);
    // Here the size is known before writing, so the bodies go straight into the main buffer. No
    // bodies at all also takes this path and gives "Content-Length: 0".
    if (plain >= 0) {
        core_strbuf_append(&sb, length_name);
        append_decimal(&sb, static_cast<size_t>(plain));
        core_strbuf_append(&sb, "\r\n\r\n");
        for (const core_list_node_t* node = message->body_list.first; node != nullptr; node = node->next) {
            const auto* body = static_cast<const core_body_t*>(node->element);
            core_strbuf_append_n(&sb, body->body, static_cast<size_t>(body->length));
        }
        return finish_message(message, &sb, text, length);
    }
    // Framing and part headers make the size unknown in advance, yet Content-Length stands before
    // the bodies. They are written into a second buffer first, measured, and then copied behind
    // the headers.
    core_strbuf_t bodies;
    core_strbuf_grow(&bodies, bodies_room(message));
    rc = append_bodies(message, delimiter, &bodies);
    // Appends report no error themselves but set this flag. Without the test, Content-Length could
    // describe incomplete bodies.
    if (rc == CORE_SUCCESS && bodies.failed) rc = CORE_NO_MEMORY;
    if (rc != CORE_SUCCESS) {
        core_strbuf_discard(&bodies);
        core_strbuf_discard(&sb);
        return rc;
    }
    core_strbuf_append(&sb, length_name);
    append_decimal(&sb, bodies.length);
    core_strbuf_append(&sb, "\r\n\r\n");
    if (bodies.length > 0) core_strbuf_append_n(&sb, bodies.data, bodies.length);
    core_strbuf_discard(&bodies);
    return finish_message(message, &sb, text, length);
}

}  // namespace

// On success the text belongs to the caller. The message isn't const because its cache is replaced
// along the way.
int core_message_to_str(core_message_t* message, char** text, size_t* length) {
    return write_message(message, text, length, false);
}

// Differs from the full form in two ways: a start line that can't be written is left out instead
// of failing the call, and without bodies no Content-Length is added.
int core_message_to_str_sipfrag(core_message_t* message, char** text, size_t* length) {
    return write_message(message, text, length, true);
}

// Always writes afresh and leaves the cache alone. The bodies are framed whenever the content type
// is multipart with a boundary, even without a Mime-Version header.
int core_message_body_to_str(const core_message_t* message, char** text, size_t* length) {
    *text = nullptr;
    if (length != nullptr) *length = 0;
    if (message == nullptr) return CORE_BAD_PARAMETER;
    std::string delimiter;
    core_strbuf_t sb;
    int rc = framing_delimiter(message, false, &delimiter);
    if (rc == CORE_SUCCESS) rc = append_bodies(message, delimiter, &sb);
    // Also reached when the framing was refused and nothing has been appended yet.
    if (rc != CORE_SUCCESS) {
        core_strbuf_discard(&sb);
        return rc;
    }
    size_t written = sb.length;
    rc = core_strbuf_finish(&sb, text);
    if (rc == CORE_SUCCESS && length != nullptr) *length = written;
    return rc;
}

// Uses the same writer as write_head, so the line matches the one in the full message. A message
// with neither method nor status code fails and is logged.
int core_message_startline_to_str(const core_message_t* message, char** text) {
    return core_write_to_text(message, write_start_line, text);
}

// Fails for a message without a method or request URI, instead of falling back to a status line.
int core_message_requestline_to_str(const core_message_t* message, char** text) {
    return core_write_to_text(message, write_request_line, text);
}

// Looks only at the status fields; a method in the message is ignored here.
int core_message_statusline_to_str(const core_message_t* message, char** text) {
    return core_write_to_text(message, write_status_line, text);
}
