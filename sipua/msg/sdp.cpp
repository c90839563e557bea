// SDP records and their accessors.
#include "msg/sdp.h"

#include <cstring>

#include "msg/sdp_internal.h"
#include "msg/util.h"

namespace {

// Allocates one record and clears it, so its text pointers start NULL and its embedded lists start
// as all zero bytes, which the accessors here use as an empty list. No constructor runs, so T must
// be a plain record for which zero bytes are a valid start state.
template <typename T>
int alloc_zeroed(T** out) {
    *out = static_cast<T*>(core_util_malloc(sizeof(T)));
    // The pointer is stored before the test, so after a failure the caller's variable holds NULL
    // rather than its old value.
    if (*out == nullptr) return -4;
    std::memset(*out, 0, sizeof(T));
    return 0;
}

// Gives core_util_free the plain signature that core_list_free_items is handed as a callback, and
// serves as the left side of the comma returns below.
void free_text(void* text) { core_util_free(text); }

// Takes ownership of text and frees what the slot held; a NULL text clears the field. The old text
// is freed first, so text must not be the pointer already in the slot, or the slot would end up
// pointing at freed memory. The first set on a new record passes NULL to core_util_free.
void replace_text(char** slot, char* text) {
    core_util_free(*slot);
    *slot = text;
}

// The media at a position; NULL for -1 and for positions outside the media list.
sdp_media_t* media_at(const sdp_message_t* sdp, int media) {
    // The sign test keeps -1, which means the session elsewhere in this code, from reaching the
    // list lookup as a position.
    return media < 0 ? nullptr : core_list_get_as<sdp_media_t>(&sdp->media, media);
}

// True when the position names the session (-1) or an existing media.
bool level_exists(const sdp_message_t* sdp, int media) { return media == -1 || media_at(sdp, media) != nullptr; }

// Appends an element to a list; on failure the element is released: 0 or -4.
template <typename T>
int append_owned(core_list_t* list, T* element, void (*release)(T*)) {
    // Position -1 asks the list to append at the end. A negative result means the element was not
    // stored, so it still belongs to this call and has to be released here.
    if (core_list_add(list, element, -1) >= 0) return 0;
    release(element);
    return -4;
}

// The explicit char argument matters: with T already fixed, the lambda can convert to a function
// pointer, whereas deducing T from a lambda would not compile.
int append_text(core_list_t* list, char* text) {
    return append_owned<char>(list, text, [](char* t) { core_util_free(t); });
}

// Media level only: -1 gives NULL, because the session holds a single connection pointer and not a
// list. Callers handle the session case before coming here.
const core_list_t* connections_of(const sdp_message_t* sdp, int media) {
    const sdp_media_t* m = media_at(sdp, media);
    return m == nullptr ? nullptr : &m->connections;
}

// Chooses the list for a level: -1 is the session's own, 0 and up a media's. NULL means there is
// no such level, which the adder turns into -1 and the getter into NULL.
const core_list_t* bandwidths_of(const sdp_message_t* sdp, int media) {
    if (media == -1) return &sdp->bandwidths;
    const sdp_media_t* m = media_at(sdp, media);
    return m == nullptr ? nullptr : &m->bandwidths;
}

// Same choice of level as for bandwidths. With one media in the message, -1 and 0 give a list,
// while 1 and -2 give NULL.
const core_list_t* attributes_of(const sdp_message_t* sdp, int media) {
    if (media == -1) return &sdp->attributes;
    const sdp_media_t* m = media_at(sdp, media);
    return m == nullptr ? nullptr : &m->attributes;
}

// The writable list of a level, for the adders and delete operations.
core_list_t* writable(const core_list_t* list) { return const_cast<core_list_t*>(list); }

// A media without a key gives NULL; the session's key is not used in its place, so a caller who
// wants that fallback must ask again with -1.
sdp_key_t* key_of(const sdp_message_t* sdp, int media) {
    if (media == -1) return sdp->key;
    const sdp_media_t* m = media_at(sdp, media);
    return m == nullptr ? nullptr : m->key;
}

// Passes a NULL list through as a NULL element, so a getter can chain a level lookup and a
// position lookup without a test in between.
template <typename T>
T* element_of(const core_list_t* list, int position) {
    return list == nullptr ? nullptr : core_list_get_as<T>(list, position);
}

}  // namespace

// ---- records ----------------------------------------------------------------------------------

int sdp_message_init(sdp_message_t** sdp) { return alloc_zeroed(sdp); }
// As with the other init functions, the caller owns the new record until it hands it to a list or
// frees it with the matching free function.
int sdp_media_init(sdp_media_t** media) { return alloc_zeroed(media); }
int sdp_connection_init(sdp_connection_t** connection) { return alloc_zeroed(connection); }
int sdp_bandwidth_init(sdp_bandwidth_t** bandwidth) { return alloc_zeroed(bandwidth); }
int sdp_time_descr_init(sdp_time_descr_t** time_descr) { return alloc_zeroed(time_descr); }
int sdp_key_init(sdp_key_t** key) { return alloc_zeroed(key); }
int sdp_attribute_init(sdp_attribute_t** attribute) { return alloc_zeroed(attribute); }

// Frees the texts along with the record but does not unlink it, so a connection still held by a
// message or a media must be detached first.
void sdp_connection_free(sdp_connection_t* connection) {
    if (connection == nullptr) return;
    sdp_release_texts({connection->net_type, connection->addr_type, connection->address, connection->multicast_ttl,
                   connection->multicast_count});
    core_util_free(connection);
}

void sdp_bandwidth_free(sdp_bandwidth_t* bandwidth) {
    if (bandwidth == nullptr) return;
    sdp_release_texts({bandwidth->type, bandwidth->value});
    core_util_free(bandwidth);
}

// The repeat texts are released before the record, because the list that leads to them is embedded
// in it.
void sdp_time_descr_free(sdp_time_descr_t* time_descr) {
    if (time_descr == nullptr) return;
    sdp_release_texts({time_descr->start, time_descr->stop});
    core_list_free_items(&time_descr->repeats, free_text);
    core_util_free(time_descr);
}

void sdp_key_free(sdp_key_t* key) {
    if (key == nullptr) return;
    sdp_release_texts({key->method, key->data});
    core_util_free(key);
}

void sdp_attribute_free(sdp_attribute_t* attribute) {
    if (attribute == nullptr) return;
    sdp_release_texts({attribute->field, attribute->value});
    core_util_free(attribute);
}

// Releases everything the media owns: its texts, payload formats, connections, bandwidths,
// attributes and key. As the lists are embedded in the record, it has to go last.
void sdp_media_free(sdp_media_t* media) {
    if (media == nullptr) return;
    sdp_release_texts({media->type, media->port, media->port_count, media->proto, media->info});
    core_list_free_items(&media->payloads, free_text);
    core_list_free_as(&media->connections, sdp_connection_free);
    core_list_free_as(&media->bandwidths, sdp_bandwidth_free);
    core_list_free_as(&media->attributes, sdp_attribute_free);
    sdp_key_free(media->key);
    core_util_free(media);
}

// Frees the whole tree below the message, each media through sdp_media_free. Pointers obtained
// earlier from the getters are invalid afterwards, since they point into these records and are not
// copies.
void sdp_message_free(sdp_message_t* sdp) {
    if (sdp == nullptr) return;
    sdp_release_texts({sdp->version, sdp->origin_username, sdp->origin_session_id, sdp->origin_session_version,
                   sdp->origin_net_type, sdp->origin_addr_type, sdp->origin_address, sdp->session_name, sdp->info,
                   sdp->uri, sdp->zone});
    core_list_free_items(&sdp->emails, free_text);
    core_list_free_items(&sdp->phones, free_text);
    sdp_connection_free(sdp->connection);
    core_list_free_as(&sdp->bandwidths, sdp_bandwidth_free);
    core_list_free_as(&sdp->time_descrs, sdp_time_descr_free);
    sdp_key_free(sdp->key);
    core_list_free_as(&sdp->attributes, sdp_attribute_free);
    core_list_free_as(&sdp->media, sdp_media_free);
    core_util_free(sdp);
}

// ---- session lines ----------------------------------------------------------------------------
// Setters and adders take the texts they are given in every case: on a failure they release them.

int sdp_message_set_version(sdp_message_t* sdp, char* version) {
    // The comma operator frees the text first and then yields -2 as the result, which keeps the
    // rule that a setter consumes its texts on failure too.
    if (sdp == nullptr) return free_text(version), -2;
    replace_text(&sdp->version, version);
    return 0;
}

// The returned text stays owned by the message: the caller must not free it, and it lasts only
// until the next set or the release of the message.
char* sdp_message_get_version(const sdp_message_t* sdp) { return sdp ? sdp->version : nullptr; }

int sdp_message_set_origin(sdp_message_t* sdp, char* username, char* session_id, char* session_version,
                           char* net_type, char* addr_type, char* address) {
    // All six texts are consumed even though there is no message to store them in.
    if (sdp == nullptr) return sdp_release_texts({username, session_id, session_version, net_type, addr_type, address}), -2;
    // The six fields are replaced together, and a NULL argument clears its field. To change just
    // the session version, pass fresh copies of the other five: handing back the pointers from the
    // getters would store texts that replace_text has just freed.
    replace_text(&sdp->origin_username, username);
    replace_text(&sdp->origin_session_id, session_id);
    replace_text(&sdp->origin_session_version, session_version);
    replace_text(&sdp->origin_net_type, net_type);
    replace_text(&sdp->origin_addr_type, addr_type);
    replace_text(&sdp->origin_address, address);
    return 0;
}

char* sdp_message_get_origin_username(const sdp_message_t* sdp) { return sdp ? sdp->origin_username : nullptr; }
char* sdp_message_get_origin_session_id(const sdp_message_t* sdp) {
    return sdp ? sdp->origin_session_id : nullptr;
}
char* sdp_message_get_origin_session_version(const sdp_message_t* sdp) {
    return sdp ? sdp->origin_session_version : nullptr;
}
char* sdp_message_get_origin_nettype(const sdp_message_t* sdp) { return sdp ? sdp->origin_net_type : nullptr; }
char* sdp_message_get_origin_addrtype(const sdp_message_t* sdp) { return sdp ? sdp->origin_addr_type : nullptr; }
char* sdp_message_get_origin_address(const sdp_message_t* sdp) { return sdp ? sdp->origin_address : nullptr; }

int sdp_message_set_session_name(sdp_message_t* sdp, char* name) {
    if (sdp == nullptr) return free_text(name), -1;
    replace_text(&sdp->session_name, name);
    return 0;
}

char* sdp_message_get_session_name(const sdp_message_t* sdp) { return sdp ? sdp->session_name : nullptr; }

int sdp_message_set_info(sdp_message_t* sdp, int media, char* info) {
    if (sdp == nullptr) return free_text(info), -2;
    // The session is handled before the media lookup, because media_at answers NULL for -1.
    if (media == -1) {
        replace_text(&sdp->info, info);
        return 0;
    }
    sdp_media_t* m = media_at(sdp, media);
    // A position without a media gives -1, as opposed to -2 for a missing message, and the text is
    // released in both cases.
    if (m == nullptr) return free_text(info), -1;
    replace_text(&m->info, info);
    return 0;
}

// Reads one level only: a media without its own info gives NULL even when the session has one.
char* sdp_message_get_info(const sdp_message_t* sdp, int media) {
    if (sdp == nullptr) return nullptr;
    if (media == -1) return sdp->info;
    const sdp_media_t* m = media_at(sdp, media);
    return m ? m->info : nullptr;
}

int sdp_message_set_uri(sdp_message_t* sdp, char* uri) {
    if (sdp == nullptr) return free_text(uri), -2;
    replace_text(&sdp->uri, uri);
    return 0;
}

char* sdp_message_get_uri(const sdp_message_t* sdp) { return sdp ? sdp->uri : nullptr; }

int sdp_message_add_email(sdp_message_t* sdp, char* email) {
    // A NULL email is refused, so that NULL from the getter means there is no entry at that
    // position.
    if (sdp == nullptr || email == nullptr) return free_text(email), -2;
    return append_text(&sdp->emails, email);
}

char* sdp_message_get_email(const sdp_message_t* sdp, int position) {
    return sdp ? core_list_get_as<char>(&sdp->emails, position) : nullptr;
}

// Same contract as for emails: the text is consumed in every case, NULL is refused with -2, and a
// new entry goes to the end of the list.
int sdp_message_add_phone(sdp_message_t* sdp, char* phone) {
    if (sdp == nullptr || phone == nullptr) return free_text(phone), -2;
    return append_text(&sdp->phones, phone);
}

char* sdp_message_get_phone(const sdp_message_t* sdp, int position) {
    return sdp ? core_list_get_as<char>(&sdp->phones, position) : nullptr;
}

// ---- c= ---------------------------------------------------------------------------------------

int sdp_message_add_connection(sdp_message_t* sdp, int media, char* net_type, char* addr_type, char* address,
                               char* ttl, char* count) {
    // Valid only until the texts have been moved into the connection record below; from then on,
    // releasing the record releases them, and calling this as well would free them twice.
    auto release_all = [&] { sdp_release_texts({net_type, addr_type, address, ttl, count}); };
    if (sdp == nullptr) return release_all(), -2;
    // Checked before anything is allocated, and it is also what lets the media_at result further
    // down be used without a NULL test.
    if (!level_exists(sdp, media)) return release_all(), -1;
    sdp_connection_t* connection = nullptr;
    if (sdp_connection_init(&connection) != 0) return release_all(), -4;
    connection->net_type = net_type;
    connection->addr_type = addr_type;
    connection->address = address;
    connection->multicast_ttl = ttl;
    connection->multicast_count = count;
    // The session has room for one connection, so a second call with -1 replaces the first, while
    // calls for a media add to its list. The old connection is freed only once the new one is
    // complete, so a failed allocation leaves it in place.
    if (media == -1) {
        sdp_connection_free(sdp->connection);
        sdp->connection = connection;
        return 0;
    }
    // If the append fails, sdp_connection_free releases the record together with the five texts,
    // so nothing is left for the caller to free.
    return append_owned(&media_at(sdp, media)->connections, connection, sdp_connection_free);
}

// For the session the position is ignored, as there is at most one connection. A media without
// connections gives NULL rather than the session's connection, which the caller has to fetch with
// -1.
sdp_connection_t* sdp_message_get_connection(const sdp_message_t* sdp, int media, int position) {
    if (sdp == nullptr) return nullptr;
    if (media == -1) return sdp->connection;
    return element_of<sdp_connection_t>(connections_of(sdp, media), position);
}

char* sdp_message_get_connection_nettype(const sdp_message_t* sdp, int media, int position) {
    const sdp_connection_t* c = sdp_message_get_connection(sdp, media, position);
    return c ? c->net_type : nullptr;
}

char* sdp_message_get_connection_addrtype(const sdp_message_t* sdp, int media, int position) {
    const sdp_connection_t* c = sdp_message_get_connection(sdp, media, position);
    return c ? c->addr_type : nullptr;
}

char* sdp_message_get_connection_address(const sdp_message_t* sdp, int media, int position) {
    const sdp_connection_t* c = sdp_message_get_connection(sdp, media, position);
    return c ? c->address : nullptr;
}

// NULL can mean either that the connection does not exist or that it was added without a ttl;
// sdp_message_get_connection tells the two apart.
char* sdp_message_get_connection_ttl(const sdp_message_t* sdp, int media, int position) {
    const sdp_connection_t* c = sdp_message_get_connection(sdp, media, position);
    return c ? c->multicast_ttl : nullptr;
}

char* sdp_message_get_connection_count(const sdp_message_t* sdp, int media, int position) {
    const sdp_connection_t* c = sdp_message_get_connection(sdp, media, position);
    return c ? c->multicast_count : nullptr;
}

// ---- b= ---------------------------------------------------------------------------------------

int sdp_message_add_bandwidth(sdp_message_t* sdp, int media, char* type, char* value) {
    if (sdp == nullptr) return sdp_release_texts({type, value}), -2;
    // The level lookup is shared with the getters and returns a const list; the cast is legitimate
    // here because sdp itself is not const. A NULL list passes through the cast unchanged and is
    // caught by the next test.
    core_list_t* list = writable(bandwidths_of(sdp, media));
    if (list == nullptr) return sdp_release_texts({type, value}), -1;
    sdp_bandwidth_t* bandwidth = nullptr;
    if (sdp_bandwidth_init(&bandwidth) != 0) return sdp_release_texts({type, value}), -4;
    // From here the record owns both texts, so a failed append releases them through
    // sdp_bandwidth_free.
    bandwidth->type = type;
    bandwidth->value = value;
    return append_owned(list, bandwidth, sdp_bandwidth_free);
}

// Returns the stored record itself, so changes made through it change the message.
sdp_bandwidth_t* sdp_message_get_bandwidth(const sdp_message_t* sdp, int media, int position) {
    return sdp ? element_of<sdp_bandwidth_t>(bandwidths_of(sdp, media), position) : nullptr;
}

char* sdp_message_get_bandwidth_type(const sdp_message_t* sdp, int media, int position) {
    const sdp_bandwidth_t* b = sdp_message_get_bandwidth(sdp, media, position);
    return b ? b->type : nullptr;
}

char* sdp_message_get_bandwidth_value(const sdp_message_t* sdp, int media, int position) {
    const sdp_bandwidth_t* b = sdp_message_get_bandwidth(sdp, media, position);
    return b ? b->value : nullptr;
}

// ---- t= r= z= ---------------------------------------------------------------------------------

int sdp_message_add_time_descr(sdp_message_t* sdp, char* start, char* stop) {
    if (sdp == nullptr) return sdp_release_texts({start, stop}), -2;
    sdp_time_descr_t* time_descr = nullptr;
    if (sdp_time_descr_init(&time_descr) != 0) return sdp_release_texts({start, stop}), -4;
    time_descr->start = start;
    time_descr->stop = stop;
    // The new description starts with no repeats and goes to the end of the list; repeats are
    // attached afterwards by position.
    return append_owned(&sdp->time_descrs, time_descr, sdp_time_descr_free);
}

// A missing message and a position without a time description both end as a NULL t, and so as a
// NULL result.
char* sdp_message_get_time_start(const sdp_message_t* sdp, int time_position) {
    const auto* t = sdp ? core_list_get_as<sdp_time_descr_t>(&sdp->time_descrs, time_position) : nullptr;
    return t ? t->start : nullptr;
}

char* sdp_message_get_time_stop(const sdp_message_t* sdp, int time_position) {
    const auto* t = sdp ? core_list_get_as<sdp_time_descr_t>(&sdp->time_descrs, time_position) : nullptr;
    return t ? t->stop : nullptr;
}

// The time description must have been added before its repeats. With two of them in the message,
// positions 0 and 1 are accepted, and 2 releases the text and returns -1.
int sdp_message_add_repeat(sdp_message_t* sdp, int time_position, char* repeat) {
    if (sdp == nullptr || repeat == nullptr) return free_text(repeat), -2;
    auto* t = core_list_get_as<sdp_time_descr_t>(&sdp->time_descrs, time_position);
    if (t == nullptr) return free_text(repeat), -1;
    return append_text(&t->repeats, repeat);
}

// Two lookups in turn: time_position picks the time description, then position picks the text in
// its repeats.
char* sdp_message_get_repeat(const sdp_message_t* sdp, int time_position, int position) {
    const auto* t = sdp ? core_list_get_as<sdp_time_descr_t>(&sdp->time_descrs, time_position) : nullptr;
    return t ? core_list_get_as<char>(&t->repeats, position) : nullptr;
}

// The zone is one text for the whole message, not one for each time description, so a second call
// replaces the first.
int sdp_message_set_zone(sdp_message_t* sdp, char* zone) {
    if (sdp == nullptr) return free_text(zone), -2;
    replace_text(&sdp->zone, zone);
    return 0;
}

char* sdp_message_get_zone(const sdp_message_t* sdp) { return sdp ? sdp->zone : nullptr; }

// ---- k= ---------------------------------------------------------------------------------------

int sdp_message_set_key(sdp_message_t* sdp, int media, char* method, char* data) {
    if (sdp == nullptr) return sdp_release_texts({method, data}), -2;
    // Ruling out a missing level here means media_at cannot return NULL when its key slot is taken
    // below.
    if (!level_exists(sdp, media)) return sdp_release_texts({method, data}), -1;
    sdp_key_t* key = nullptr;
    if (sdp_key_init(&key) != 0) return sdp_release_texts({method, data}), -4;
    key->method = method;
    key->data = data;
    // Taking the address of the key pointer lets the same two lines replace the key of the session
    // or of a media. The old key goes only after the new one has been built, so running out of
    // memory keeps it.
    sdp_key_t** slot = media == -1 ? &sdp->key : &media_at(sdp, media)->key;
    sdp_key_free(*slot);
    *slot = key;
    return 0;
}

// NULL covers a missing message, a missing level, a level without a key and a key stored without a
// method.
char* sdp_message_get_key_method(const sdp_message_t* sdp, int media) {
    const sdp_key_t* key = sdp ? key_of(sdp, media) : nullptr;
    return key ? key->method : nullptr;
}

char* sdp_message_get_key_data(const sdp_message_t* sdp, int media) {
    const sdp_key_t* key = sdp ? key_of(sdp, media) : nullptr;
    return key ? key->data : nullptr;
}

// ---- a= ---------------------------------------------------------------------------------------

int sdp_message_add_attribute(sdp_message_t* sdp, int media, char* field, char* value) {
    if (sdp == nullptr) return sdp_release_texts({field, value}), -2;
    core_list_t* list = writable(attributes_of(sdp, media));
    // No list means the media position does not exist. The attribute is not moved to the session
    // instead; its texts are released and the call returns -1.
    if (list == nullptr) return sdp_release_texts({field, value}), -1;
    sdp_attribute_t* attribute = nullptr;
    if (sdp_attribute_init(&attribute) != 0) return sdp_release_texts({field, value}), -4;
    // The record takes over both texts here, which is why the append below needs no separate
    // release of them. A NULL value is stored as it is.
    attribute->field = field;
    attribute->value = value;
    return append_owned(list, attribute, sdp_attribute_free);
}

sdp_attribute_t* sdp_message_get_attribute(const sdp_message_t* sdp, int media, int position) {
    return sdp ? element_of<sdp_attribute_t>(attributes_of(sdp, media), position) : nullptr;
}

char* sdp_message_get_attribute_field(const sdp_message_t* sdp, int media, int position) {
    const sdp_attribute_t* a = sdp_message_get_attribute(sdp, media, position);
    return a ? a->field : nullptr;
}

// NULL is also the result for an attribute stored without a value, so a loop over attributes
// should test the record or its field to find the end, not the value.
char* sdp_message_get_attribute_value(const sdp_message_t* sdp, int media, int position) {
    const sdp_attribute_t* a = sdp_message_get_attribute(sdp, media, position);
    return a ? a->value : nullptr;
}

// Position -1 selects deletion by name, which removes every attribute of that level whose field
// matches, not just the first.
int sdp_message_delete_attribute(sdp_message_t* sdp, int media, const char* field) {
    return sdp_message_delete_attribute_at(sdp, media, field, -1);
}

// Works in two modes. With a position other than -1 it removes that one attribute and ignores
// field; with -1 it removes all attributes whose field equals the given name. It returns 0 even
// when nothing was removed, so the result does not tell whether an attribute was found.
int sdp_message_delete_attribute_at(sdp_message_t* sdp, int media, const char* field, int position) {
    if (sdp == nullptr) return -2;
    core_list_t* list = writable(attributes_of(sdp, media));
    if (list == nullptr) return -1;
    if (position != -1) {
        auto* attribute = core_list_get_as<sdp_attribute_t>(list, position);
        if (attribute != nullptr) {
            // The pointer was fetched before the removal, because the list drops its entry here
            // and the record could not be reached through it afterwards.
            core_list_remove(list, position);
            sdp_attribute_free(attribute);
        }
        return 0;
    }
    // The name is required only in this mode, so a NULL field is accepted when a position is
    // given.
    if (field == nullptr) return -2;
    core_list_iterator_t it;
    auto* attribute = static_cast<sdp_attribute_t*>(core_list_get_first(list, &it));
    while (core_list_iterator_has_elem(&it)) {
        // The comparison is exact and case-sensitive, and attributes without a field are kept.
        if (attribute->field != nullptr && std::strcmp(attribute->field, field) == 0) {
            sdp_attribute_free(attribute);
            // Removing through the iterator already yields the following element, so this branch
            // must not advance as well. With fields a, a, b and the name a, the second a becomes
            // current right after the first is removed; an extra step would skip it.
            attribute = static_cast<sdp_attribute_t*>(core_list_iterator_remove(&it));
        } else {
            attribute = static_cast<sdp_attribute_t*>(core_list_get_next(&it));
        }
    }
    return 0;
}

// ---- m= ---------------------------------------------------------------------------------------

int sdp_message_end_of_media(const sdp_message_t* sdp, int media) {
    // Lets a caller loop over the media until the result is no longer 0: with two media, positions
    // 0 and 1 give 0 and position 2 gives -1. The session position -1 also gives 0.
    if (sdp == nullptr) return -2;
    return level_exists(sdp, media) ? 0 : -1;
}

// The media goes to the end of the list and starts without formats, connections or attributes.
// Those are added by later calls that name its position, so this call has to come first.
int sdp_message_add_media(sdp_message_t* sdp, char* type, char* port, char* port_count, char* proto) {
    if (sdp == nullptr) return sdp_release_texts({type, port, port_count, proto}), -2;
    sdp_media_t* media = nullptr;
    if (sdp_media_init(&media) != 0) return sdp_release_texts({type, port, port_count, proto}), -4;
    media->type = type;
    media->port = port;
    media->port_count = port_count;
    media->proto = proto;
    // On failure sdp_media_free releases the half-built media with its four texts; its other
    // fields are still zero from the init.
    return append_owned(&sdp->media, media, sdp_media_free);
}

char* sdp_message_get_media_type(const sdp_message_t* sdp, int media) {
    const sdp_media_t* m = sdp ? media_at(sdp, media) : nullptr;
    return m ? m->type : nullptr;
}

char* sdp_message_get_media_port(const sdp_message_t* sdp, int media) {
    const sdp_media_t* m = sdp ? media_at(sdp, media) : nullptr;
    return m ? m->port : nullptr;
}

// NULL is also returned when the media was added without a port count.
char* sdp_message_get_media_port_count(const sdp_message_t* sdp, int media) {
    const sdp_media_t* m = sdp ? media_at(sdp, media) : nullptr;
    return m ? m->port_count : nullptr;
}

char* sdp_message_get_media_proto(const sdp_message_t* sdp, int media) {
    const sdp_media_t* m = sdp ? media_at(sdp, media) : nullptr;
    return m ? m->proto : nullptr;
}

int sdp_message_set_media_port(sdp_message_t* sdp, int media, char* port) {
    sdp_media_t* m = sdp ? media_at(sdp, media) : nullptr;
    // A missing message and a missing media both give -2 here, and so does media -1, since the
    // session has no port.
    if (m == nullptr) return free_text(port), -2;
    replace_text(&m->port, port);
    return 0;
}

// Formats keep the order in which they are added. As with emails, a NULL format is refused, so
// that a NULL from the getter marks the end of the list.
int sdp_message_add_media_payload(sdp_message_t* sdp, int media, char* format) {
    sdp_media_t* m = sdp ? media_at(sdp, media) : nullptr;
    if (m == nullptr || format == nullptr) return free_text(format), -2;
    return append_text(&m->payloads, format);
}

char* sdp_message_get_media_payload(const sdp_message_t* sdp, int media, int position) {
    const sdp_media_t* m = sdp ? media_at(sdp, media) : nullptr;
    return m ? core_list_get_as<char>(&m->payloads, position) : nullptr;
}

// Later formats move up: with 0, 8 and 101 stored, deleting position 1 leaves 101 at position 1. A
// loop that deletes while it walks must therefore not advance after a deletion.
int sdp_message_delete_media_payload(sdp_message_t* sdp, int media, int position) {
    sdp_media_t* m = sdp ? media_at(sdp, media) : nullptr;
    if (m == nullptr) return -2;
    char* format = core_list_get_as<char>(&m->payloads, position);
    // Unlike the deletion of an attribute by position, a position without an entry is reported, as
    // -1.
    if (format == nullptr) return -1;
    // Removing the entry only unlinks it; the text is still owned by this call and is freed next.
    core_list_remove(&m->payloads, position);
    core_util_free(format);
    return 0;
}
