// The message record: creation, start line, cached-text state, reason phrases and result texts.
#include "msg/message.h"

#include <cstdlib>
#include <cstring>

#include "msg/alloc.h"
#include "msg/arena.h"
#include "msg/util.h"

namespace {

// Message records freed on this thread, kept for its next messages instead of going back to the
// heap each time (not while allocation hooks are installed).
constexpr int kKeptRecords = 4;
// A stack: entries 0 to t_kept_count - 1 are valid and the rest are stale. Being per thread it
// needs no lock, and a record lands on the stack of the thread that releases it, whichever thread
// created it.
__thread core_message_t* t_kept[kKeptRecords];
__thread int t_kept_count = 0;

// Empties the stack at thread end, since the __thread variables are plain data with no destructor
// of their own. The entries were outside the arena and were released while no hooks were
// installed, so they go straight to std::free.
struct kept_records_t {
    ~kept_records_t() {
        while (t_kept_count > 0) {
            core_message_t* record = t_kept[--t_kept_count];
            // Undoes the marking made when the record was put on the stack. Both ways off the
            // stack do this before the record is used or freed.
            MSG_ARENA_UNPOISON(record, sizeof *record);
            std::free(record);
        }
    }
};
// Its destructor is sure to run only in a thread that has used the object, which is why
// msg_message_release_record names it before keeping a record.
thread_local kept_records_t t_kept_owner;

// Takes the record released last, or a new block when none is kept or hooks are installed. A
// reused record still holds the old message's bytes, so the caller must clear it. NULL can come
// only from msg_malloc.
core_message_t* new_record() {
    if (t_kept_count > 0 && !core_util_has_hooks()) {
        core_message_t* record = t_kept[--t_kept_count];
        MSG_ARENA_UNPOISON(record, sizeof *record);
        return record;
    }
    return static_cast<core_message_t*>(msg_malloc(sizeof(core_message_t)));
}

}  // namespace

// Takes the record alone: its fields must have been freed already, and message must not be NULL.
// With four records kept, a fifth goes to msg_free, as do arena records, which would otherwise
// outlast their arena on the stack.
void msg_message_release_record(core_message_t* message) {
    if (t_kept_count < kKeptRecords && !core_util_has_hooks() && !msg_arena_owns(message)) {
        static_cast<void>(&t_kept_owner);  // frees the kept records when the thread ends
        MSG_ARENA_POISON(message, sizeof *message);
        t_kept[t_kept_count++] = message;
        return;
    }
    msg_free(message);
}

// On failure *message is NULL, because it is stored before the test.
int core_message_init(core_message_t** message) {
    auto* created = new_record();
    *message = created;
    if (created == nullptr) return CORE_NO_MEMORY;
    // All pointers NULL, all lists empty, status and application words 0.
    std::memset(created, 0, sizeof *created);
    // Set after the clearing, because 0 is none of the three states.
    created->message_property = CORE_MESSAGE_NEW;
    return CORE_SUCCESS;
}

// The setters store the pointer without copying, and core_message_free later frees it. They
// neither free the value they replace nor touch message_property; a caller that needs the change
// noted calls core_message_force_update.
void core_message_set_version(core_message_t* message, char* version) { message->version = version; }
void core_message_set_req_uri(core_message_t* message, core_uri_t* uri) { message->req_uri = uri; }
void core_message_set_method(core_message_t* message, char* method) { message->method = method; }
// A request keeps the 0 it got at creation: core_message_fix_last_via takes any other value for a
// response and leaves the message alone.
void core_message_set_status_code(core_message_t* message, int status_code) {
    message->status_code = status_code;
}
void core_message_set_reason_phrase(core_message_t* message, char* reason) { message->reason_phrase = reason; }
// The getters hand out the stored pointer, which stays the message's own and is NULL until
// something sets it.
char* core_message_get_version(const core_message_t* message) { return message->version; }
core_uri_t* core_message_get_req_uri(const core_message_t* message) { return message->req_uri; }
char* core_message_get_method(const core_message_t* message) { return message->method; }
int core_message_get_status_code(const core_message_t* message) { return message->status_code; }
char* core_message_get_reason_phrase(const core_message_t* message) { return message->reason_phrase; }

// The state and the error code share one return value, so test for CORE_BAD_PARAMETER before
// reading the result as a state.
int core_message_get_property(const core_message_t* message) {
    return message == nullptr ? CORE_BAD_PARAMETER : message->message_property;
}

int core_message_force_update(core_message_t* message) {
    if (message == nullptr) return CORE_BAD_PARAMETER;
    message->message_property = CORE_MESSAGE_CHANGED;
    return CORE_SUCCESS;
}

// Has no NULL test, unlike core_message_force_update, so it is for callers that have already
// checked the message.
void core_message_mark_changed(core_message_t* message) { message->message_property = CORE_MESSAGE_CHANGED; }

namespace {

struct reason_t {
    int code;
    const char* phrase;
};

// A row must stand in the table of its hundred: a 480 row placed among the 5xx codes would not be
// found. Within a table the order is free, as the search is linear.
const reason_t kReasons1xx[] = {{100, "Trying"},
                                {180, "Ringing"},
                                {181, "Call Is Being Forwarded"},
                                {182, "Queued"},
                                {183, "Session Progress"}};
const reason_t kReasons2xx[] = {{200, "OK"}, {202, "Accepted"}};
const reason_t kReasons3xx[] = {{300, "Multiple Choices"},
                                {301, "Moved Permanently"},
                                {302, "Moved Temporarily"},
                                {305, "Use Proxy"},
                                {380, "Alternative Service"}};
const reason_t kReasons4xx[] = {{400, "Bad Request"},
                                {401, "Unauthorized"},
                                {402, "Payment Required"},
                                {403, "Forbidden"},
                                {404, "Not Found"},
                                {405, "Method Not Allowed"},
                                {406, "Not Acceptable"},
                                {407, "Proxy Authentication Required"},
                                {408, "Request Timeout"},
                                {409, "Conflict"},
                                {410, "Gone"},
                                {411, "Length Required"},
                                {412, "Conditional Request Failed"},
                                {413, "Request Entity Too Large"},
                                {414, "Request-URI Too Large"},
                                {415, "Unsupported Media Type"},
                                {416, "Unsupported Uri Scheme"},
                                {420, "Bad Extension"},
                                {421, "Extension Required"},
                                {422, "Session Interval Too Small"},
                                {423, "Interval Too Short"},
                                {433, "Anonymity Disallowed"},
                                {480, "Temporarily not available"},
                                {481, "Call Leg/Transaction Does Not Exist"},
                                {482, "Loop Detected"},
                                {483, "Too Many Hops"},
                                {484, "Address Incomplete"},
                                {485, "Ambiguous"},
                                {486, "Busy Here"},
                                {487, "Request Terminated"},
                                {488, "Not Acceptable Here"},
                                {489, "Bad Event"},
                                {491, "Request Pending"},
                                {493, "Undecipherable"}};
const reason_t kReasons5xx[] = {{500, "Internal Server Error"}, {501, "Not Implemented"},
                                {502, "Bad Gateway"},           {503, "Service Unavailable"},
                                {504, "Gateway Time-out"},      {505, "SIP Version not supported"}};
const reason_t kReasons6xx[] = {
    {600, "Busy Everywhere"}, {603, "Decline"}, {604, "Does not exist anywhere"}, {606, "Not Acceptable"}};

struct reason_class_t {
    const reason_t* rows;
    size_t count;
};

// N is deduced from the array, so a new row needs no count changed by hand.
template <size_t N>
constexpr reason_class_t make_class(const reason_t (&rows)[N]) {
    return {rows, N};
}

// The position is the first digit of the status code minus one, so the order of the classes
// matters.
const reason_class_t kReasonClasses[] = {make_class(kReasons1xx), make_class(kReasons2xx), make_class(kReasons3xx),
                                         make_class(kReasons4xx), make_class(kReasons5xx), make_class(kReasons6xx)};

// Indexed by the negated result code, so "time out" at index 50 is the text for -50. An entry
// added or dropped in the middle shifts the texts after it.
const char* const kErrorTexts[60] = {
    "success",       "undefined error", "bad parameter",  "wrong state",    "allocation failure",
    "syntax error",  "not found",       "api not initialized", "undefined", "undefined",
    "no network",    "busy port",       "unknown host",   "undefined",      "undefined",
    "undefined",     "undefined",       "undefined",      "undefined",      "undefined",
    "undefined",     "undefined",       "undefined",      "undefined",      "undefined",
    "undefined",     "undefined",       "undefined",      "undefined",      "undefined",
    "disk full",     "no rights",       "file not found", "undefined",      "undefined",
    "undefined",     "undefined",       "undefined",      "undefined",      "undefined",
    "undefined",     "undefined",       "undefined",      "undefined",      "undefined",
    "undefined",     "undefined",       "undefined",      "undefined",      "undefined",
    "time out",      "too much call",   "wrong format",   "no common codec", "undefined",
    "undefined",     "undefined",       "undefined",      "undefined",      "undefined",
};

}  // namespace

// For 486 the category is 4, so the 4xx table is searched and gives "Busy Here"; 499 has no row
// and gives NULL. The text is static: copy it before passing it to core_message_set_reason_phrase,
// since the message frees what it is given.
const char* core_message_default_reason(int status_code) {
    int category = status_code / 100;
    // Keeps the index below within 0 to 5: 99 gives category 0 and 700 gives 7, and both are
    // turned away.
    if (status_code < 0 || category < 1 || category > 6) return nullptr;
    const reason_class_t& table = kReasonClasses[category - 1];
    for (size_t i = 0; i < table.count; ++i)
        if (table.rows[i].code == status_code) return table.rows[i].phrase;
    return nullptr;
}

// Any positive value counts as success, like 0.
const char* core_strerror(int code) {
    if (code > 0) return kErrorTexts[0];
    // Tested before the negation, so the index cannot pass 59 and the smallest int, which has no
    // positive counterpart, is never negated.
    if (code < -59) return "undefined";
    return kErrorTexts[-code];
}
