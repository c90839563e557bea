// Release and deep copy of a whole message, and its MIME-Version header.
#include "msg/message_copy.h"

#include <cstring>

#include "msg/alloc.h"
#include "msg/arena.h"
#include "msg/auth.h"
#include "msg/body.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/header_ops.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"

namespace {

// Copies or frees one field of a message with the operations of its record type.
struct field_ops_t {
    // Expects the target field to be empty, as it is in a message fresh from core_message_init.
    int (*clone)(const core_message_t* from, core_message_t* to);
    void (*release)(core_message_t* message);
    size_t list_offset;  // where a list field lies in the message, so that an empty one costs no call
};

// The largest size_t cannot be an offset within the record, whereas 0 could be that of a list at
// its start.
constexpr size_t kNotAList = ~size_t{0};

// The field and its functions are template arguments, so the lambdas capture nothing and convert
// to the plain function pointers of field_ops_t. A Clone or Free of another record type does not
// compile.
template <typename T, core_list_t core_message_t::*List, int (*Clone)(const T*, T**), void (*Free)(T*)>
field_ops_t list_field() {
    return {[](const core_message_t* from, core_message_t* to) {
                return core_list_clone_as(&(from->*List), &(to->*List), Clone, Free);
            },
            [](core_message_t* message) { core_list_free_as(&(message->*List), Free); },
            msg_field_offset<core_list_t, List>()};
}

// The counterpart for a header held as a single pointer, where NULL means that the message lacks
// it.
template <typename T, T* core_message_t::*Field, int (*Clone)(const T*, T**), void (*Free)(T*)>
field_ops_t one_field() {
    return {[](const core_message_t* from, core_message_t* to) {
                // An absent header is a success and leaves the target's pointer NULL.
                return from->*Field == nullptr ? CORE_SUCCESS : Clone(from->*Field, &(to->*Field));
            },
            [](core_message_t* message) {
                // Reached for an absent header too, since only empty lists are skipped, so a
                // record type added here needs a free function that accepts NULL.
                Free(message->*Field);
                message->*Field = nullptr;
            },
            kNotAList};
}

// The offset is tested first, because reading a list at kNotAList would go far outside the record.
bool empty_list_field(const core_message_t* message, const field_ops_t& field) {
    return field.list_offset != kNotAList && msg_list_empty(message, field.list_offset);
}

using M = core_message_t;
// Both core_message_free and core_message_clone walk this table: a header field without a row
// would leak and be missing from copies. Record types are shared, so the functions matter as much
// as the type: contact_list uses the core_contact functions, the route lists the core_from ones.
// The rows are built by function calls, so static constructors in other files cannot rely on them.
const field_ops_t kFields[] = {
    list_field<core_content_type_t, &M::accept_list, core_content_type_clone, core_content_type_free>(),
    list_field<core_accept_encoding_t, &M::accept_encoding_list, core_accept_encoding_clone, core_accept_encoding_free>(),
    list_field<core_accept_encoding_t, &M::accept_language_list, core_accept_encoding_clone, core_accept_encoding_free>(),
    list_field<core_call_info_t, &M::alert_info_list, core_call_info_clone, core_call_info_free>(),
    list_field<core_content_length_t, &M::allow_list, core_content_length_clone, core_content_length_free>(),
    list_field<core_authentication_info_t, &M::authentication_info_list, core_authentication_info_clone,
               core_authentication_info_free>(),
    list_field<core_authorization_t, &M::authorization_list, core_authorization_clone, core_authorization_free>(),
    one_field<core_call_id_t, &M::call_id, core_call_id_clone, core_call_id_free>(),
    list_field<core_call_info_t, &M::call_info_list, core_call_info_clone, core_call_info_free>(),
    list_field<core_from_t, &M::contact_list, core_contact_clone, core_contact_free>(),
    list_field<core_content_length_t, &M::content_encoding_list, core_content_length_clone, core_content_length_free>(),
    one_field<core_content_length_t, &M::content_length, core_content_length_clone, core_content_length_free>(),
    one_field<core_content_type_t, &M::content_type, core_content_type_clone, core_content_type_free>(),
    one_field<core_cseq_t, &M::cseq, core_cseq_clone, core_cseq_free>(),
    list_field<core_call_info_t, &M::error_info_list, core_call_info_clone, core_call_info_free>(),
    one_field<core_from_t, &M::from, core_from_clone, core_from_free>(),
    one_field<core_content_length_t, &M::mime_version, core_content_length_clone, core_content_length_free>(),
    list_field<core_www_authenticate_t, &M::proxy_authenticate_list, core_www_authenticate_clone,
               core_www_authenticate_free>(),
    list_field<core_authentication_info_t, &M::proxy_authentication_info_list, core_authentication_info_clone,
               core_authentication_info_free>(),
    list_field<core_authorization_t, &M::proxy_authorization_list, core_authorization_clone, core_authorization_free>(),
    list_field<core_from_t, &M::record_route_list, core_from_clone, core_from_free>(),
    list_field<core_from_t, &M::route_list, core_from_clone, core_from_free>(),
    one_field<core_from_t, &M::to, core_from_clone, core_from_free>(),
    list_field<core_via_t, &M::via_list, core_via_clone, core_via_free>(),
    list_field<core_www_authenticate_t, &M::www_authenticate_list, core_www_authenticate_clone,
               core_www_authenticate_free>(),
    list_field<core_header_t, &M::header_list, core_header_clone, core_header_free>(),
    list_field<core_body_t, &M::body_list, core_body_clone, core_body_free>(),
};

}  // namespace

// Accepts a message in any stage of filling, as long as core_message_init has cleared it;
// core_message_clone uses this to drop a half-made copy.
int core_message_free(core_message_t* message) {
    if (message == nullptr) return CORE_SUCCESS;
    msg_arena_batch_t batch;
    // The texts of a parsed message may be views into the parser's copy instead of blocks of their
    // own, so they go through msg_free and not std::free.
    msg_free(message->method);
    msg_free(message->version);
    core_uri_free(message->req_uri);
    msg_free(message->reason_phrase);
    for (const field_ops_t& field : kFields)
        if (!empty_list_field(message, field)) field.release(message);
    msg_free(message->cached_text);
    msg_free(message->received_body);
    // Has to come last: the record may be poisoned or back on the heap afterwards, and the steps
    // above still read its fields.
    msg_message_release_record(message);
    return CORE_SUCCESS;
}

// Builds the copy in made and stores it in *copy only once everything has succeeded, so the caller
// sees either a whole message or NULL. The copy pointer itself must not be NULL.
int core_message_clone(const core_message_t* message, core_message_t** copy) {
    *copy = nullptr;
    if (message == nullptr) return CORE_BAD_PARAMETER;
    msg_arena_scope_t arena;
    core_message_t* made = nullptr;
    int rc = core_message_init(&made);
    if (rc != CORE_SUCCESS) return rc;
    // The first failure stops the chain, and the texts not reached stay NULL from
    // core_message_init.
    if (!core_util_copy_optional(message->method, &made->method) ||
        !core_util_copy_optional(message->version, &made->version) ||
        !core_util_copy_optional(message->reason_phrase, &made->reason_phrase))
        rc = CORE_NO_MEMORY;
    made->status_code = message->status_code;
    if (rc == CORE_SUCCESS && message->req_uri != nullptr) rc = core_uri_clone(message->req_uri, &made->req_uri);
    for (const field_ops_t& field : kFields) {
        // Tested at the top so that a failure in the start line also skips the table, and a
        // failing field ends the loop before the next one.
        if (rc != CORE_SUCCESS) break;
        rc = field.clone(message, made);
    }
    if (rc == CORE_SUCCESS && message->cached_text != nullptr) {
        // Copied by the stored length; cached_length itself follows below, once nothing can fail
        // any more.
        made->cached_text = msg_strndup(message->cached_text, static_cast<size_t>(message->cached_length));
        if (made->cached_text == nullptr) rc = CORE_NO_MEMORY;
    }
    // The length goes along because the received body is a run of bytes, kept as it arrived, and
    // need not end at its first 0.
    if (rc == CORE_SUCCESS && message->received_body != nullptr)
        rc = core_message_set_received_body(made, message->received_body, message->received_body_length);
    // Fields not reached are still NULL or empty, so the ordinary free handles the partial copy.
    if (rc != CORE_SUCCESS) {
        core_message_free(made);
        return rc;
    }
    // Plain assignments: nothing is duplicated for the application's words.
    made->app_flag = message->app_flag;
    made->app_type = message->app_type;
    made->app_value = message->app_value;
    made->cached_length = message->cached_length;
    // Replaces the CORE_MESSAGE_NEW set at creation, so the state matches the cached text
    // duplicated above: a source at CORE_MESSAGE_TEXT_VALID gives a copy in that state with its
    // own text.
    made->message_property = message->message_property;
    *copy = made;
    return CORE_SUCCESS;
}

// The value is kept in a core_content_length_t, whose init, parse and free functions serve this
// header too. The conditional avoids forming a field address from a NULL message. While parsing, a
// value that fails here does not stop the message, as the parser's row for this header is
// tolerant.
int core_message_set_mime_version(core_message_t* message, const char* text) {
    return core_message_set_one_header(message, message == nullptr ? nullptr : &message->mime_version, text,
                                       CORE_SYNTAX_ERROR, core_content_length_init, core_content_length_parse,
                                       core_content_length_free);
}

// The record stays the message's own and is NULL without the header; message itself must not be
// NULL.
core_content_length_t* core_message_get_mime_version(const core_message_t* message) { return message->mime_version; }
