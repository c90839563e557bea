// Call-ID, CSeq and the single-value headers that keep their whole value as text.
#include "msg/single_value.h"

#include <cstring>

#include "msg/alloc.h"
#include "msg/header_ops.h"
#include "msg/strbuf.h"
#include "msg/util.h"
#include "msg/views.h"
#include "msg/writers.h"

namespace {

// Equal texts, where two missing texts are equal and one missing text is not.
bool same_optional(const char* a, const char* b) {
    // At least one side is null at this point, so comparing the pointers is true only when both
    // are.
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

// Compares case-sensitively, as SIP methods are. The method must not be null; core_cseq_match
// tests that first.
bool is_invite_or_ack(const char* method) {
    return std::strcmp(method, "INVITE") == 0 || std::strcmp(method, "ACK") == 0;
}

}  // namespace

int core_call_id_init(core_call_id_t** call_id) { return core_record_alloc(call_id); }

// "abc@host" gives number "abc" and host "host"; without an '@' the whole text is the number and
// the host stays null.
int core_call_id_parse(core_call_id_t* call_id, const char* text) {
    if (call_id == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    // Releasing the old values lets a record be parsed again. They are set to null right after, so
    // an early return can't leave freed pointers for core_call_id_free to release a second time.
    msg_free(call_id->number);
    msg_free(call_id->host);
    call_id->number = call_id->host = nullptr;
    const char* end = text + std::strlen(text);
    const char* at = core_util_find(text, end, '@');
    if (at != nullptr) {
        call_id->host = msg_text_trimmed(at + 1, end);
        if (call_id->host == nullptr) return CORE_NO_MEMORY;
    }
    const char* number_end = at != nullptr ? at : end;
    // Catches both empty text and "@host". In the second case the host is already stored, and it
    // stays with the record until that is freed or parsed again.
    if (number_end == text) return CORE_SYNTAX_ERROR;
    call_id->number = msg_text_trimmed(text, number_end);
    return call_id->number == nullptr ? CORE_NO_MEMORY : CORE_SUCCESS;
}

int core_call_id_to_str(const core_call_id_t* call_id, char** text) {
    return core_write_to_text(call_id, core_call_id_write, text);
}

// The '@' is written only together with a host, so text parsed without one comes out without one.
int core_call_id_write(const core_call_id_t* call_id, core_strbuf_t* sb) {
    if (call_id == nullptr || call_id->number == nullptr) return CORE_BAD_PARAMETER;
    core_strbuf_append(sb, call_id->number);
    if (call_id->host != nullptr) {
        core_strbuf_append_char(sb, '@');
        core_strbuf_append(sb, call_id->host);
    }
    return CORE_SUCCESS;
}

// The record owns both strings, so they go first, while its fields can still be read.
void core_call_id_free(core_call_id_t* call_id) {
    if (call_id == nullptr) return;
    msg_free(call_id->number);
    msg_free(call_id->host);
    msg_free(call_id);
}

// The copy pointer is written before any test and must not be null. A source without a number is
// refused, matching what core_call_id_write accepts.
int core_call_id_clone(const core_call_id_t* call_id, core_call_id_t** copy) {
    *copy = nullptr;
    if (call_id == nullptr || call_id->number == nullptr) return CORE_BAD_PARAMETER;
    core_call_id_t* made = nullptr;
    if (core_call_id_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    if (!core_util_copy_optional(call_id->number, &made->number) ||
        !core_util_copy_optional(call_id->host, &made->host)) {
        // One string may have been copied before the other failed; freeing the new record releases
        // whatever it already holds.
        core_call_id_free(made);
        return CORE_NO_MEMORY;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// Returns 0 for a match, -1 for a difference and CORE_BAD_PARAMETER for missing input, so only 0
// may be read as equal. "abc" against "abc@host" is -1, because a missing host equals only another
// missing host.
int core_call_id_match(const core_call_id_t* a, const core_call_id_t* b) {
    if (a == nullptr || b == nullptr || a->number == nullptr || b->number == nullptr) return CORE_BAD_PARAMETER;
    return std::strcmp(a->number, b->number) == 0 && same_optional(a->host, b->host) ? 0 : -1;
}

// Hands out the record's own string, not a copy: it must not be freed by the caller and is valid
// only until the record changes or is freed.
char* core_call_id_get_number(const core_call_id_t* call_id) { return call_id == nullptr ? nullptr : call_id->number; }
char* core_call_id_get_host(const core_call_id_t* call_id) { return call_id == nullptr ? nullptr : call_id->host; }
// Stores the pointer without copying, and core_call_id_free later releases it with msg_free. The
// previous value isn't released here, so a caller that replaces one has to deal with it first. The
// record must not be null.
void core_call_id_set_number(core_call_id_t* call_id, char* number) { call_id->number = number; }
void core_call_id_set_host(core_call_id_t* call_id, char* host) { call_id->host = host; }

// The conditional avoids forming the address of a field through a null message; the helper
// receives two nulls instead and decides the result.
int core_message_set_call_id(core_message_t* message, const char* text) {
    return core_message_set_one_header(message, message == nullptr ? nullptr : &message->call_id, text,
                                       CORE_SYNTAX_ERROR, core_call_id_init, core_call_id_parse, core_call_id_free);
}

core_call_id_t* core_message_get_call_id(const core_message_t* message) {
    return message == nullptr ? nullptr : message->call_id;
}

int core_cseq_init(core_cseq_t** cseq) { return core_record_alloc(cseq); }

// "314159 INVITE" gives number "314159" and method "INVITE". Nothing checks that the number
// consists of digits.
int core_cseq_parse(core_cseq_t* cseq, const char* text) {
    if (cseq == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    msg_free(cseq->number);
    msg_free(cseq->method);
    cseq->number = cseq->method = nullptr;
    const char* blank = text;
    while (*blank != '\0' && !core_util_is_space_or_tab(*blank)) ++blank;
    // Refuses text without any blank, which has no method, and text starting with a blank, which
    // would give an empty number.
    if (*blank == '\0' || blank == text) return CORE_SYNTAX_ERROR;
    // The method first: the number ends at the blank the method is trimmed of.
    cseq->method = msg_text_trimmed(blank, blank + std::strlen(blank));
    if (cseq->method == nullptr) return CORE_NO_MEMORY;
    cseq->number = msg_text_trimmed(text, blank);
    return cseq->number == nullptr ? CORE_NO_MEMORY : CORE_SUCCESS;
}

int core_cseq_to_str(const core_cseq_t* cseq, char** text) { return core_write_to_text(cseq, core_cseq_write, text); }

// Writes exactly one blank between the parts, however many stood in the parsed text.
int core_cseq_write(const core_cseq_t* cseq, core_strbuf_t* sb) {
    if (cseq == nullptr || cseq->number == nullptr || cseq->method == nullptr) return CORE_BAD_PARAMETER;
    core_strbuf_append(sb, cseq->number);
    core_strbuf_append_char(sb, ' ');
    core_strbuf_append(sb, cseq->method);
    return CORE_SUCCESS;
}

void core_cseq_free(core_cseq_t* cseq) {
    if (cseq == nullptr) return;
    msg_free(cseq->number);
    msg_free(cseq->method);
    msg_free(cseq);
}

// Number and method are both mandatory for a copy, as they are for writing.
int core_cseq_clone(const core_cseq_t* cseq, core_cseq_t** copy) {
    *copy = nullptr;
    if (cseq == nullptr || cseq->number == nullptr || cseq->method == nullptr) return CORE_BAD_PARAMETER;
    core_cseq_t* made = nullptr;
    if (core_cseq_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    made->number = core_util_strdup(cseq->number);
    made->method = core_util_strdup(cseq->method);
    // Both copies are attempted before this single test, so core_cseq_free has to release
    // whichever one succeeded.
    if (made->number == nullptr || made->method == nullptr) {
        core_cseq_free(made);
        return CORE_NO_MEMORY;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// Numbers are compared as text, so "1" and "01" differ. Results follow core_call_id_match: 0, -1
// or CORE_BAD_PARAMETER.
int core_cseq_match(const core_cseq_t* a, const core_cseq_t* b) {
    if (a == nullptr || b == nullptr || a->number == nullptr || b->number == nullptr || a->method == nullptr ||
        b->method == nullptr)
        return CORE_BAD_PARAMETER;
    if (std::strcmp(a->number, b->number) != 0) return -1;
    // An ACK belongs to the transaction of its INVITE.
    if (is_invite_or_ack(b->method)) return is_invite_or_ack(a->method) ? 0 : -1;
    return std::strcmp(a->method, b->method) == 0 ? 0 : -1;
}

// As with Call-ID, the getters return the record's own strings and the setters keep the pointer
// they are given, which core_cseq_free later releases.
char* core_cseq_get_number(const core_cseq_t* cseq) { return cseq == nullptr ? nullptr : cseq->number; }
char* core_cseq_get_method(const core_cseq_t* cseq) { return cseq == nullptr ? nullptr : cseq->method; }
void core_cseq_set_number(core_cseq_t* cseq, char* number) { cseq->number = number; }
void core_cseq_set_method(core_cseq_t* cseq, char* method) { cseq->method = method; }

int core_message_set_cseq(core_message_t* message, const char* text) {
    return core_message_set_one_header(message, message == nullptr ? nullptr : &message->cseq, text,
                                       CORE_BAD_PARAMETER, core_cseq_init, core_cseq_parse, core_cseq_free);
}

core_cseq_t* core_message_get_cseq(const core_message_t* message) {
    return message == nullptr ? nullptr : message->cseq;
}

// This record is one piece of text, which is why the Allow and Content-Encoding functions below
// use the same init, parse and free.
int core_content_length_init(core_content_length_t** record) { return core_record_alloc(record); }

// Empty text is a syntax error. Otherwise the value is kept as text and never converted, so "142"
// isn't checked to be a number.
int core_content_length_parse(core_content_length_t* record, const char* text) {
    if (record == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    if (*text == '\0') return CORE_SYNTAX_ERROR;
    record->value = msg_text(text, text + std::strlen(text));
    return record->value == nullptr ? CORE_NO_MEMORY : CORE_SUCCESS;
}

int core_content_length_to_str(const core_content_length_t* record, char** text) {
    return core_write_to_text(record, core_content_length_write, text);
}

// A null record and a record without a value give different codes, so a caller can tell the two
// apart.
int core_content_length_write(const core_content_length_t* record, core_strbuf_t* sb) {
    if (record == nullptr) return CORE_BAD_PARAMETER;
    if (record->value == nullptr) return CORE_NO_MEMORY;
    core_strbuf_append(sb, record->value);
    return CORE_SUCCESS;
}

void core_content_length_free(core_content_length_t* record) {
    if (record == nullptr) return;
    msg_free(record->value);
    msg_free(record);
}

// Unlike the Call-ID and CSeq copies, a record without a value isn't refused up front; the value
// goes through the optional copy.
int core_content_length_clone(const core_content_length_t* record, core_content_length_t** copy) {
    *copy = nullptr;
    if (record == nullptr) return CORE_BAD_PARAMETER;
    core_content_length_t* made = nullptr;
    if (core_content_length_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    if (!core_util_copy_optional(record->value, &made->value)) {
        core_content_length_free(made);
        return CORE_NO_MEMORY;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// Stores the header as received or set by a caller. The serializer doesn't write this record: it
// counts the bodies and emits its own length.
int core_message_set_content_length(core_message_t* message, const char* text) {
    return core_message_set_one_header(message, message == nullptr ? nullptr : &message->content_length, text,
                                       CORE_SYNTAX_ERROR, core_content_length_init, core_content_length_parse,
                                       core_content_length_free);
}

core_content_length_t* core_message_get_content_length(const core_message_t* message) {
    return message == nullptr ? nullptr : message->content_length;
}

// Goes into a list and not a single field, so the header may occur more than once; the serializer
// writes one "Allow: " line per element.
int core_message_set_allow(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->allow_list, text, -1,
                                        core_content_length_init, core_content_length_parse,
                                        core_content_length_free);
}

// The result points at the list's element, if the helper finds one for the position; a null
// message is passed on as a null list for it to handle.
int core_message_get_allow(const core_message_t* message, int position, core_allow_t** allow) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->allow_list, position,
                                        allow);
}

// Same path as Allow with a different list, so the codings keep their own order, which is the
// order the serializer writes them in.
int core_message_set_content_encoding(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->content_encoding_list,
                                        text, -1, core_content_length_init, core_content_length_parse,
                                        core_content_length_free);
}

int core_message_get_content_encoding(const core_message_t* message, int position,
                                      core_content_encoding_t** encoding) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->content_encoding_list,
                                        position, encoding);
}
