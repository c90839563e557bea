// Per-account utilities: SIP timer values, the phone type, the server index and family of a message.
#include "ua/core/sipua_util_account.h"

#include <atomic>
#include <cstring>

#include "msg/records.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_util.h"

namespace {

// Answers the stack's questions about an account: SIP timer lengths, which registrar a message
// belongs to, and that registrar's address family. A timer is looked up in the thread's own
// values, then the account's, then fixed defaults. The server lookups check for a forced answer,
// held in process-wide atomics, before they turn to the line context. The index found for a
// message is the argument the family lookup expects.
struct timer_values {
    int t1;
    int t2;
    int t4;
};

thread_local timer_values t_timer_values{0, 0, 0};
// Test answers; kNotSet leaves the answer to the line context.
constexpr int kNotSet = -2;
// -1 is itself a valid forced answer, meaning no server, so the unset mark has to be another
// value. Being atomic, an answer forced on one thread can be read on others.
std::atomic<int> g_server_index{kNotSet};
std::atomic<int> g_server_family{kNotSet};

// Zero and negative settings both count as unset.
int value_or(int value, int fallback) { return value > 0 ? value : fallback; }

const char* uri_host(const core_from_t* party) {
    return party != nullptr && party->url != nullptr ? party->url->host : nullptr;
}

const char* request_uri_host(const core_message_t* message) {
    return message->req_uri != nullptr ? message->req_uri->host : nullptr;
}

// Index of the registrar entry whose host equals the text, up to the first empty entry; -1.
int registrar_of(const LineContext* line, const char* host) {
    if (host == nullptr) return -1;
    for (int i = 0; i < SIPUA_REGISTRAR_ENTRIES && line->registrars[i].host[0] != '\0'; ++i)
        if (std::strcmp(line->registrars[i].host, host) == 0) return i;
    return -1;
}

}  // namespace

int sipua_phone_type = 0;

int sipua_util_get_timer_value(int which) {
    const LineContext* line = sipua_util_line_context();
    const sipua_timer_settings_t account = line != nullptr ? line->timers : sipua_timer_settings_t{0, 0, 0};
    switch (which) {
        case 2: return value_or(t_timer_values.t2, value_or(account.t2, 4000));
        case 4: return value_or(t_timer_values.t4, value_or(account.t4, 5000));
        case 1: return value_or(t_timer_values.t1, value_or(account.t1, 500));
        // An unknown timer number gets the T1 default and ignores the thread's and the account's
        // values.
        default: return 500;
    }
}

int sipua_util_get_server_index(const core_message_t* message) {
    const int forced = g_server_index.load();
    if (forced != kNotSet) return forced;
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || message == nullptr) return -1;
    // A response names the server in To, then From; a request in From, request-URI, To.
    const char* response_hosts[] = {uri_host(message->to), uri_host(message->from)};
    const char* request_hosts[] = {uri_host(message->from), request_uri_host(message), uri_host(message->to)};
    const bool response = message->status_code > 0;
    const char* const* hosts = response ? response_hosts : request_hosts;
    const int count = response ? 2 : 3;
    // The first party that names a registrar decides, not the lowest entry: if From matches entry
    // 1 and To matches entry 0, a request yields 1 and a response 0.
    for (int i = 0; i < count; ++i) {
        const int index = registrar_of(line, hosts[i]);
        if (index >= 0) return index;
    }
    return -1;
}

int sipua_util_get_server_family(int server_index) {
    // This test comes before the forced family, so a message without a server gets -1 even while
    // an answer is forced.
    if (server_index < 0) return -1;
    const int forced = g_server_family.load();
    if (forced != kNotSet) return forced;
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || server_index >= SIPUA_REGISTRAR_ENTRIES) return -1;
    return line->registrars[server_index].address_family;
}

void sipua_util_set_thread_timer_values(int t1, int t2, int t4) { t_timer_values = {t1, t2, t4}; }

void sipua_util_set_server_index(int index) { g_server_index.store(index); }

void sipua_util_set_server_family(int family) { g_server_family.store(family); }

void sipua_util_clear_server_answers() {
    g_server_index.store(kNotSet);
    g_server_family.store(kNotSet);
}
