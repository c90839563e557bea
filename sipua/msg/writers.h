#pragma once
// Writers of the header records: each appends what its *_to_str function gives to a text
// buffer, so that a whole message is written into one buffer. They return 0, or the error of
// the *_to_str function, the buffer then holding a partial text to be discarded; an allocation
// failure shows in the buffer (core_strbuf_finish reports it).
#include "msg/records.h"
#include "msg/strbuf.h"

int core_uri_write(const core_uri_t* uri, core_strbuf_t* sb);
int core_from_write(const core_from_t* from, core_strbuf_t* sb);
int core_contact_write(const core_contact_t* contact, core_strbuf_t* sb);
int core_via_write(const core_via_t* via, core_strbuf_t* sb);
int core_call_id_write(const core_call_id_t* call_id, core_strbuf_t* sb);
int core_cseq_write(const core_cseq_t* cseq, core_strbuf_t* sb);
int core_content_length_write(const core_content_length_t* record, core_strbuf_t* sb);
int core_content_type_write(const core_content_type_t* record, core_strbuf_t* sb);
int core_accept_write(const core_accept_t* record, core_strbuf_t* sb);
int core_accept_encoding_write(const core_accept_encoding_t* record, core_strbuf_t* sb);
int core_call_info_write(const core_call_info_t* record, core_strbuf_t* sb);
int core_www_authenticate_write(const core_www_authenticate_t* record, core_strbuf_t* sb);
int core_authorization_write(const core_authorization_t* record, core_strbuf_t* sb);
int core_authentication_info_write(const core_authentication_info_t* record, core_strbuf_t* sb);
int core_header_write(const core_header_t* header, core_strbuf_t* sb);
int core_body_write(const core_body_t* body, core_strbuf_t* sb);

// The *_to_str form of a writer: the record's text alone, allocated; 0 or the writer's error.
template <typename T>
int core_write_to_text(const T* record, int (*write)(const T*, core_strbuf_t*), char** text) {
    *text = nullptr;
    core_strbuf_t sb;
    const int rc = write(record, &sb);
    if (rc != 0) {
        core_strbuf_discard(&sb);
        return rc;
    }
    return core_strbuf_finish(&sb, text);
}
