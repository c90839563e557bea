// SDP record to text, in the fixed line order, and cloning through that text.
#include <initializer_list>

#include "msg/sdp.h"
#include "msg/strbuf.h"
#include "msg/util.h"

namespace {

// Size the text buffer starts with; it grows as needed.
constexpr size_t kInitialBufferSize = 10240;

// Each writer returns false when a mandatory field of its record is missing.

void append_line(core_strbuf_t* sb, const char* prefix, const char* value) {
    // Value is appended unchecked, so each caller must pass a real string: optional fields go
    // through append_optional_line, and has_version_and_origin covers the version and the origin
    // address.
    core_strbuf_append(sb, prefix);
    core_strbuf_append(sb, value);
    core_strbuf_append(sb, "\r\n");
}

// Only a null pointer suppresses the line. An empty string still counts as present and gives a
// bare "s=" line.
void append_optional_line(core_strbuf_t* sb, const char* prefix, const char* value) {
    if (value != nullptr) append_line(sb, prefix, value);
}

// Writes one line per element, in list order, repeating the prefix; an empty list writes nothing.
// The elements must be C strings.
void append_text_lines(core_strbuf_t* sb, const char* prefix, const core_list_t* texts) {
    for (const core_list_node_t* node = texts->first; node != nullptr; node = node->next)
        append_line(sb, prefix, static_cast<const char*>(node->element));
}

// The three mandatory parts are checked before the first append. With net type IN, address type
// IP4, TTL 127 and count 3 the line reads "c=IN IP4 <address>/127/3".
bool write_connection(core_strbuf_t* sb, const sdp_connection_t* c) {
    if (c->net_type == nullptr || c->addr_type == nullptr || c->address == nullptr) return false;
    core_strbuf_append(sb, "c=");
    core_strbuf_append(sb, c->net_type);
    core_strbuf_append_char(sb, ' ');
    core_strbuf_append(sb, c->addr_type);
    core_strbuf_append_char(sb, ' ');
    core_strbuf_append(sb, c->address);
    // TTL and count are independent of each other. With only a count of 3 the result is
    // "<address>/3", the form SDP uses for IPv6 multicast, which has no TTL.
    if (c->multicast_ttl != nullptr) {
        core_strbuf_append_char(sb, '/');
        core_strbuf_append(sb, c->multicast_ttl);
    }
    if (c->multicast_count != nullptr) {
        core_strbuf_append_char(sb, '/');
        core_strbuf_append(sb, c->multicast_count);
    }
    core_strbuf_append(sb, "\r\n");
    return true;
}

// "<prefix><name>[:<value>]" as k= and a= lines have it.
void append_name_value_line(core_strbuf_t* sb, const char* prefix, const char* name, const char* value) {
    core_strbuf_append(sb, prefix);
    core_strbuf_append(sb, name);
    if (value != nullptr) {
        core_strbuf_append_char(sb, ':');
        core_strbuf_append(sb, value);
    }
    core_strbuf_append(sb, "\r\n");
}

// Both halves are mandatory, so the colon is always there, as in "b=AS:64". A bad entry stops the
// loop after earlier ones are already in the buffer; sdp_message_to_str then discards the whole
// text.
bool write_bandwidths(core_strbuf_t* sb, const core_list_t* bandwidths) {
    for (const core_list_node_t* node = bandwidths->first; node != nullptr; node = node->next) {
        const auto* b = static_cast<const sdp_bandwidth_t*>(node->element);
        if (b->type == nullptr || b->value == nullptr) return false;
        append_name_value_line(sb, "b=", b->type, b->value);
    }
    return true;
}

// No key at all is success and writes nothing; a key without a method is a failure. The data may
// be missing, which gives a line such as "k=prompt".
bool write_key(core_strbuf_t* sb, const sdp_key_t* key) {
    if (key == nullptr) return true;
    if (key->method == nullptr) return false;
    append_name_value_line(sb, "k=", key->method, key->data);
    return true;
}

// A null value makes a flag attribute, "a=sendrecv", while a value follows a colon, "a=rtpmap:0
// PCMU/8000". Only the field name is mandatory.
bool write_attributes(core_strbuf_t* sb, const core_list_t* attributes) {
    for (const core_list_node_t* node = attributes->first; node != nullptr; node = node->next) {
        const auto* a = static_cast<const sdp_attribute_t*>(node->element);
        if (a->field == nullptr) return false;
        append_name_value_line(sb, "a=", a->field, a->value);
    }
    return true;
}

// Start and stop are copied as text without being checked as numbers, so an unbounded session is
// simply "t=0 0".
bool write_times(core_strbuf_t* sb, const core_list_t* times) {
    for (const core_list_node_t* node = times->first; node != nullptr; node = node->next) {
        const auto* t = static_cast<const sdp_time_descr_t*>(node->element);
        if (t->start == nullptr || t->stop == nullptr) return false;
        core_strbuf_append(sb, "t=");
        core_strbuf_append(sb, t->start);
        core_strbuf_append_char(sb, ' ');
        core_strbuf_append(sb, t->stop);
        core_strbuf_append(sb, "\r\n");
        // Repeats must come directly after their own "t=" line, because a reader assigns "r=" to
        // the time description before it. Collecting them after the loop would move them all to
        // the last one.
        append_text_lines(sb, "r=", &t->repeats);
    }
    return true;
}

// Port 49170 with a port count of 2, protocol RTP/AVP and payloads 0 and 8 gives "m=audio 49170/2
// RTP/AVP 0 8". Without a port count the slash is left out too.
bool write_media(core_strbuf_t* sb, const sdp_media_t* m) {
    if (m->type == nullptr || m->port == nullptr || m->proto == nullptr) return false;
    core_strbuf_append(sb, "m=");
    core_strbuf_append(sb, m->type);
    core_strbuf_append_char(sb, ' ');
    core_strbuf_append(sb, m->port);
    if (m->port_count != nullptr) {
        core_strbuf_append_char(sb, '/');
        core_strbuf_append(sb, m->port_count);
    }
    core_strbuf_append_char(sb, ' ');
    core_strbuf_append(sb, m->proto);
    // The blank goes in front of each payload, so an empty list ends the line right after the
    // protocol with no trailing blank.
    for (const core_list_node_t* node = m->payloads.first; node != nullptr; node = node->next) {
        core_strbuf_append_char(sb, ' ');
        core_strbuf_append(sb, static_cast<const char*>(node->element));
    }
    core_strbuf_append(sb, "\r\n");
    append_optional_line(sb, "i=", m->info);
    for (const core_list_node_t* node = m->connections.first; node != nullptr; node = node->next)
        if (!write_connection(sb, static_cast<const sdp_connection_t*>(node->element))) return false;
    // The && chain fixes the line order as b=, k=, a= and stops at the first writer that fails.
    return write_bandwidths(sb, &m->bandwidths) && write_key(sb, m->key) && write_attributes(sb, &m->attributes);
}

// Expects has_version_and_origin to have passed, since the seven fields it covers are appended
// here without a check. On false the buffer holds partial text that must not be used.
bool write_message(core_strbuf_t* sb, const sdp_message_t* sdp) {
    append_line(sb, "v=", sdp->version);
    core_strbuf_append(sb, "o=");
    // Each of these five fields is followed by a blank; the address then completes the line
    // through append_line with an empty prefix, which also supplies the CRLF.
    for (const char* field : {sdp->origin_username, sdp->origin_session_id, sdp->origin_session_version,
                              sdp->origin_net_type, sdp->origin_addr_type}) {
        core_strbuf_append(sb, field);
        core_strbuf_append_char(sb, ' ');
    }
    append_line(sb, "", sdp->origin_address);
    append_optional_line(sb, "s=", sdp->session_name);
    append_optional_line(sb, "i=", sdp->info);
    append_optional_line(sb, "u=", sdp->uri);
    append_text_lines(sb, "e=", &sdp->emails);
    append_text_lines(sb, "p=", &sdp->phones);
    // A missing session connection is fine, but one that is present and incomplete fails the whole
    // message.
    if (sdp->connection != nullptr && !write_connection(sb, sdp->connection)) return false;
    if (!write_bandwidths(sb, &sdp->bandwidths) || !write_times(sb, &sdp->time_descrs)) return false;
    // The zone line comes after every "t=" and "r=" line, which is where the SDP grammar puts it.
    append_optional_line(sb, "z=", sdp->zone);
    if (!write_key(sb, sdp->key) || !write_attributes(sb, &sdp->attributes)) return false;
    // Media sections come last because all lines after an "m=" belong to that medium; a session
    // line written later would be read as part of it.
    for (const core_list_node_t* node = sdp->media.first; node != nullptr; node = node->next)
        if (!write_media(sb, static_cast<const sdp_media_t*>(node->element))) return false;
    return true;
}

// Runs before any memory is taken, and is what lets write_message use these fields without testing
// them.
bool has_version_and_origin(const sdp_message_t* sdp) {
    for (const char* field : {sdp->version, sdp->origin_username, sdp->origin_session_id, sdp->origin_session_version,
                              sdp->origin_net_type, sdp->origin_addr_type, sdp->origin_address}) {
        if (field == nullptr) return false;
    }
    return true;
}

}  // namespace

// Returns -1 for bad arguments or a missing mandatory field and -4 when the first block can't be
// allocated. The output pointer is cleared first, so those failures leave it null.
int sdp_message_to_str(const sdp_message_t* sdp, char** text) {
    if (text == nullptr) return -1;
    *text = nullptr;
    if (sdp == nullptr || !has_version_and_origin(sdp)) return -1;
    core_strbuf_t sb;
    sb.data = static_cast<char*>(core_util_malloc(kInitialBufferSize));
    if (sb.data == nullptr) return -4;
    sb.data[0] = '\0';
    sb.capacity = kInitialBufferSize;
    if (!write_message(&sb, sdp)) {
        // The partial text is dropped here, which is why the writers need no undo of their own.
        core_strbuf_discard(&sb);
        return -1;
    }
    return core_strbuf_finish(&sb, text);
}

// Anything the writer doesn't emit or the parser doesn't accept is absent from the copy or makes
// cloning fail. A null source fails inside sdp_message_to_str.
int sdp_message_clone(const sdp_message_t* sdp, sdp_message_t** copy) {
    if (copy == nullptr) return -1;
    *copy = nullptr;
    sdp_message_t* clone = nullptr;
    if (sdp_message_init(&clone) != 0) return -1;
    char* text = nullptr;
    int rc = sdp_message_to_str(sdp, &text);
    if (rc == 0) rc = sdp_message_parse(clone, text);
    // The text goes away whether or not the parse worked, so the clone must not keep pointers into
    // it.
    core_util_free(text);
    // Every failure code, including -4 for memory, reaches the caller as -1, and the half-filled
    // clone is freed.
    if (rc != 0) {
        sdp_message_free(clone);
        return -1;
    }
    *copy = clone;
    return 0;
}
