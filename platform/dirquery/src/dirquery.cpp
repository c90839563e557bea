// The trelvik_ldap_* calls over the OpenLDAP client, or over the script while one is set.
#include <chrono>
#include <cinttypes>
#include <string>

#include "dirquery_internal.h"

using dirquery::ChainBuilder;
using dirquery::Settings;

namespace {

using Clock = std::chrono::steady_clock;

constexpr timeval kConnectTimeout{5, 0};  // connecting, and every synchronous call (the bind)
constexpr timeval kDefaultResultTimeout{15, 0};
// Sent to the server with each search. A caller's own time-out shortens or lengthens only the wait
// on this side, not this limit.
constexpr int kServerTimeLimitSeconds = 15;

// Takes over `ld`; a null one marks the session as scripted, which is what the later calls branch
// on. The count raised here is lowered in delete_session, so sessions are to be made and freed
// only through this pair.
trelvik_ldap_session* new_session(LDAP* ld, Settings settings) {
    auto* session = new trelvik_ldap_session;
    session->ld = ld;
    session->scripted = ld == nullptr;
    session->settings = std::move(settings);
    dirquery::count_session(+1);
    return session;
}

// Frees the session only, not the connection in it: trelvik_ldap_ubind has to unbind `ld` first.
void delete_session(trelvik_ldap_session* session) {
    delete session;
    dirquery::count_session(-1);
}

// Connects and binds with the settings; the connection, or null with *code set.
LDAP* connect_and_bind(const Settings& settings, int* code) {
    if (settings.host.empty()) {
        DQ_LOG(LOGSINK_WARNING, "dirquery: no LDAP server is set\n");
        *code = -1;
        return nullptr;
    }
    // settings.host already has its brackets when it is an IPv6 address, so the colon before the
    // port stays unambiguous.
    const std::string uri = "ldap://" + settings.host + ":" + std::to_string(settings.port);
    LDAP* ld = nullptr;
    *code = ldap_initialize(&ld, uri.c_str());
    // ldap_initialize only takes in the URI and allocates the handle. An unreachable server
    // therefore shows up at the bind below, not here.
    if (*code != LDAP_SUCCESS) {
        DQ_LOG(LOGSINK_WARNING, "dirquery: %s cannot be used: %s\n", uri.c_str(), ldap_err2string(*code));
        return nullptr;
    }
    int version = settings.version;
    // The options have to be set before the bind, because the bind is the first operation and
    // opens the connection: protocol version and connect time-out would come too late afterwards.
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &kConnectTimeout);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &kConnectTimeout);

    std::string password = dirquery::read_password();
    // The credentials point into the buffer of `password`, so the string must stay untouched until
    // the bind has returned. It is wiped right after that, before the result is looked at, so both
    // outcomes are covered.
    berval credentials{password.size(), password.data()};
    *code = ldap_sasl_bind_s(ld, settings.user.empty() ? nullptr : settings.user.c_str(), LDAP_SASL_SIMPLE,
                             &credentials, nullptr, nullptr, nullptr);
    dirquery::wipe(password);
    if (*code == LDAP_SUCCESS) return ld;
    DQ_LOG(LOGSINK_WARNING, "dirquery: bind to %s as \"%s\" failed: %s\n", uri.c_str(), settings.user.c_str(),
           ldap_err2string(*code));
    // A failed bind still leaves an allocated handle, and unbinding is also what frees it.
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return nullptr;
}

// The attribute list of the search: the name attributes, then the number attributes.
std::vector<char*> requested_attributes(Settings& settings) {
    // The pointers lead into the strings of `settings`, so the list is good only while those
    // strings are unchanged. The closing null marks its end for the client library.
    std::vector<char*> attrs;
    for (std::string& name : settings.name_attrs) attrs.push_back(name.data());
    for (std::string& name : settings.number_attrs) attrs.push_back(name.data());
    attrs.push_back(nullptr);
    return attrs;
}

// Turns one entry into records that share a name. With two values in the first number attribute
// and one in the second, it appends three records, in that order. An entry without a name
// attribute still gives records, with an empty name; one without numbers gives none. The chain
// itself refuses what exceeds its limit, so there is no check for that here.
void add_entry(LDAP* ld, LDAPMessage* entry, const Settings& settings, ChainBuilder& chain) {
    std::string name;
    for (const std::string& attr : settings.name_attrs) {
        berval** values = ldap_get_values_len(ld, entry, attr.c_str());
        // The first attribute that has a value wins, even if that value is empty; later name
        // attributes are then not read.
        const bool found = values && values[0];
        if (found) name.assign(values[0]->bv_val, values[0]->bv_len);
        ldap_value_free_len(values);
        if (found) break;
    }
    for (const std::string& attr : settings.number_attrs) {
        berval** values = ldap_get_values_len(ld, entry, attr.c_str());
        for (berval** value = values; value && *value; ++value)
            chain.append(name, std::string_view((*value)->bv_val, (*value)->bv_len));
        ldap_value_free_len(values);
    }
}

// Whether a search's final result code leaves the entries received usable.
bool usable_result(LDAP* ld, LDAPMessage* message) {
    int code = LDAP_OTHER;
    char* text = nullptr;
    // The last argument 0 leaves the message allocated, since collect_result frees it. A result
    // that cannot be parsed counts as a failure.
    if (ldap_parse_result(ld, message, &code, nullptr, &text, nullptr, nullptr, 0) != LDAP_SUCCESS) code = LDAP_OTHER;
    // Size and time limits end a search early, but the entries sent until then are valid. The size
    // limit is to be expected, as trelvik_ldap_search asks for one: with 50 set and 80 matches,
    // the server may send 50 entries and then this code.
    const bool usable = code == LDAP_SUCCESS || code == LDAP_SIZELIMIT_EXCEEDED || code == LDAP_TIMELIMIT_EXCEEDED;
    if (!usable) DQ_LOG(LOGSINK_WARNING, "dirquery: the search failed: %s %s\n", ldap_err2string(code), text ? text : "");
    ldap_memfree(text);
    return usable;
}

// Time left as a timeval, for example 2500000 microseconds as 2 s and 500000. Once the deadline
// has passed it gives zero, which makes ldap_result poll instead of block.
timeval remaining_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return timeval{0, 0};
    return timeval{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
}

// Negative parts count as zero, so such a time-out becomes a single poll. The steady clock keeps
// the wait unaffected by changes of the system time.
Clock::time_point deadline_after(const timeval& timeout) {
    const int64_t seconds = timeout.tv_sec > 0 ? timeout.tv_sec : 0;
    const int64_t micros = timeout.tv_usec > 0 ? timeout.tv_usec : 0;
    return Clock::now() + std::chrono::seconds(seconds) + std::chrono::microseconds(micros);
}

// Collects the result of search `msgid` until it is complete, the chain is full or the deadline
// passes; true when it arrived.
bool collect_result(trelvik_ldap_session* session, int msgid, const timeval& timeout, ChainBuilder& chain) {
    LDAP* ld = session->ld;
    // One deadline covers the whole result. Restarting the time-out for each message would let a
    // server that sends entries slowly stretch the wait far beyond it.
    const Clock::time_point deadline = deadline_after(timeout);
    for (;;) {
        timeval left = remaining_until(deadline);
        LDAPMessage* message = nullptr;
        // Messages are taken one at a time, so that the search can be dropped as soon as the chain
        // is full instead of after the complete result.
        const int type = ldap_result(ld, msgid, LDAP_MSG_ONE, &left, &message);
        if (type == 0) {
            DQ_LOG(LOGSINK_WARNING, "dirquery: no result within %ld.%06ld s\n", static_cast<long>(timeout.tv_sec),
                   static_cast<long>(timeout.tv_usec));
            // Abandoning makes the client discard answers to this search that come in later on the
            // same connection. Records collected so far are not handed out: the caller's
            // ChainBuilder frees them.
            ldap_abandon_ext(ld, msgid, nullptr, nullptr);
            return false;
        }
        if (type < 0) {
            int code = LDAP_OTHER;
            ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
            DQ_LOG(LOGSINK_WARNING, "dirquery: the result did not arrive: %s\n", ldap_err2string(code));
            return false;
        }
        bool done = false;
        bool arrived = true;
        if (type == LDAP_RES_SEARCH_ENTRY) {
            add_entry(ld, message, session->settings, chain);
            // A full chain counts as arrived, without waiting for the final result code. With a
            // limit of 3 and two records held, an entry with two numbers adds its first one, drops
            // the second and ends the search.
            if (chain.full()) {
                ldap_abandon_ext(ld, msgid, nullptr, nullptr);
                done = true;
            }
        } else if (type == LDAP_RES_SEARCH_RESULT) {
            arrived = usable_result(ld, message);
            done = true;
        }
        // Message types other than an entry or the final result, such as a search reference, are
        // just freed and the loop goes on.
        ldap_msgfree(message);
        if (done) return arrived;
    }
}

}  // namespace

extern "C" int trelvik_ldap_bind(trelvik_ldap_handle* handle) {
    if (!handle) return -1;
    if (*handle) return 0;
    // The session keeps this copy, so changed settings take effect only after an unbind and a new
    // bind. It is read before the script check because scripted searches build their filter from
    // it too.
    Settings settings = dirquery::read_settings();
    if (dirquery::script_active()) {
        if (!dirquery::script_bind()) return LDAP_SERVER_DOWN;
        *handle = new_session(nullptr, std::move(settings));
        return 0;
    }
    int code = 0;
    LDAP* ld = connect_and_bind(settings, &code);
    if (!ld) return code;
    // Logged before the session is made, since the settings are moved into it.
    DQ_LOG(LOGSINK_NORMAL, "dirquery: bound to %s:%d\n", settings.host.c_str(), settings.port);
    *handle = new_session(ld, std::move(settings));
    return 0;
}

extern "C" int trelvik_ldap_search(trelvik_ldap_handle* handle, int* msgid, const char* key) {
    if (!handle || !*handle || !msgid || !key) return 0;
    trelvik_ldap_session* session = *handle;
    // Runs before the filter is built and before either mode can refuse the search, so the
    // observer sees refused searches as well.
    dirquery::notify_search(key);
    const std::string filter = dirquery::build_filter(session->settings, key);
    if (session->scripted) {
        // The script is asked first so that the search is recorded even when the filter is empty
        // and the call fails.
        if (!dirquery::script_search(key, filter) || filter.empty()) return 0;
        *msgid = session->next_msgid++;
        return 1;
    }
    if (filter.empty()) {
        DQ_LOG(LOGSINK_WARNING, "dirquery: no number attribute to search\n");
        return 0;
    }
    std::vector<char*> attrs = requested_attributes(session->settings);
    timeval limit{kServerTimeLimitSeconds, 0};
    const std::string& base = session->settings.base;
    // A null base makes the client use its own default base. max_records goes along as the size
    // limit, but that counts entries while the chain counts records, so collect_result needs its
    // own check as well.
    const int code = ldap_search_ext(session->ld, base.empty() ? nullptr : base.c_str(), LDAP_SCOPE_SUBTREE,
                                     filter.c_str(), attrs.data(), 0, nullptr, nullptr, &limit,
                                     session->settings.max_records, msgid);
    if (code != LDAP_SUCCESS) {
        DQ_LOG(LOGSINK_WARNING, "dirquery: search %s refused: %s\n", filter.c_str(), ldap_err2string(code));
        return 0;
    }
    DQ_LOG(LOGSINK_NORMAL, "dirquery: search %s under \"%s\"\n", filter.c_str(), base.c_str());
    return 1;
}

extern "C" int trelvik_ldap_result(trelvik_ldap_handle* handle, int msgid, struct timeval* timeout,
                                   trelvik_ldap_entry** chain) {
    if (!chain) return 0;
    *chain = nullptr;
    if (!handle || !*handle) return 0;
    trelvik_ldap_session* session = *handle;
    const timeval wait = timeout ? *timeout : kDefaultResultTimeout;
    if (session->scripted) return dirquery::script_result(wait, session->settings.max_records, chain) ? 1 : 0;
    // On failure the builder's destructor frees the partial chain and *chain stays null; only
    // release() passes the records to the caller, who frees them with trelvik_ldap_memfree.
    ChainBuilder builder(session->settings.max_records);
    if (!collect_result(session, msgid, wait, builder)) return 0;
    *chain = builder.release();
    return 1;
}

extern "C" int trelvik_ldap_ubind(trelvik_ldap_handle* handle) {
    if (!handle || !*handle) return 0;
    trelvik_ldap_session* session = *handle;
    *handle = nullptr;
    int code;
    if (session->scripted) {
        code = dirquery::script_unbind();
    } else {
        code = ldap_unbind_ext_s(session->ld, nullptr, nullptr);
    }
    delete_session(session);
    // A non-zero code does not mean that the connection is still there: handle and session are
    // gone by now, so a retry finds a null handle and returns 0.
    return code == LDAP_SUCCESS ? 0 : code;
}
