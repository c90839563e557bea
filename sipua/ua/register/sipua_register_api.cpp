// Registration state machine of an account: start, initial REGISTER per server, answers,
// time-outs, retry timers, refresh, unregistration and restart.
#include "ua/register/sipua_register_api.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "msg/auth.h"
#include "msg/from.h"
#include "msg/list.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_register.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_main_thread.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/core/sipua_util_account.h"
#include "ua/dns/sipua_dns.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_blf_served.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr const char* kAllow =
    "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, UPDATE, MESSAGE";
// Floor in seconds for the period stored on a registration: a registrar that grants 10 s gives a
// period of 30, so refreshes cannot follow each other too closely.
constexpr int kMinimumPeriod = 30;
constexpr int kBuildRetryMs = 30000;
constexpr int kLocalAddressPauseMs = 3000;
// A 401 or 407 is treated as a failure only once retry_count of the registration has reached 3;
// below that the failure handler leaves the line state and timers alone.
constexpr int kAuthRetries = 3;
constexpr int kIntervalAnswers = 3;  // 423 answers in a row that end the registration attempt
// Retry intervals in seconds are clamped to a day so that the interval in ms fits 32 bits.
constexpr long kRetryLimitSeconds = 86400;
// Registration expiry lead: above this expiry the refresh comes 600 s early, else halfway.
constexpr int kLongExpiry = 1199;
// Expiries up to this value are used undivided when no overlap is configured: 29 stays 29, while
// 30 is halved to 15.
constexpr int kShortExpiry = 29;

// Guards both the registrars array and the timer ids. Those ids are a base plus the server index,
// so an unchecked index such as -1 would address some other timer.
bool valid_server(int server) { return server >= 0 && server < SIPUA_REGISTRAR_ENTRIES; }

void set_timer(uintptr_t id, int interval_ms) { sipua_disp_hooks()->set_timer(id, interval_ms); }
void kill_timer(uintptr_t id) { sipua_disp_hooks()->kill_timer(id); }

// Clamps before multiplying: 100000 s becomes 86400 s, that is 86,400,000 ms, which fits an int.
// Negative input becomes 0, so callers that must not get an immediate timer check for a positive
// value first.
int seconds_to_ms(long seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds > kRetryLimitSeconds) seconds = kRetryLimitSeconds;
    return static_cast<int>(seconds * 1000);
}

// Gives the delay really armed, for the log lines: a Retry-After of 100000 is logged as 86400.
long clamped_seconds(long seconds) { return seconds_to_ms(seconds) / 1000; }

// Returns the first registration in the list with this server index, or nullptr. The pointer
// belongs to the stack instance and dies with it on a restart.
ecore_reg_t* registration_of_server(int server) {
    for (ecore_reg_t* reg = ecore_context_get()->registrations; reg != nullptr; reg = reg->next)
        if (reg->server_index == server) return reg;
    return nullptr;
}

bool auth_challenge(int status) { return status == 401 || status == 407; }

// Leading number of a header value ("120", "5;duration=60", "30 (busy)"); 0 when absent.
long header_number(const core_message_t* message, const char* name) {
    const char* value = sipua_util_get_header_value(message, name);
    // Text without a leading number also gives 0, so callers cannot tell an absent header from a
    // zero and treat both alike.
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0;
}

// ---- Starting --------------------------------------------------------------------------------

void copy_local_addresses(const sipua_local_addr_t& local) {
    // A family whose flag is not set is passed as nullptr, so the content of its address field is
    // not used.
    sipua_util_set_local_ip(AF_INET, (local.flags & SIPUA_LOCAL_ADDR_IPV4) != 0 ? local.ipv4 : nullptr);
    sipua_util_set_local_ip(AF_INET6, (local.flags & SIPUA_LOCAL_ADDR_IPV6) != 0 ? local.ipv6 : nullptr);
}

// The account family from a name: IPv6 when the phone has it and the name has an AAAA answer.
int choose_family(const char* host, int flags) {
    const bool ipv4 = (flags & SIPUA_LOCAL_ADDR_IPV4) != 0;
    const bool ipv6 = (flags & SIPUA_LOCAL_ADDR_IPV6) != 0;
    if (ipv4 && ipv6) {
        // The entry is only a required output here; the sign of the query result decides the
        // family.
        sipua_dns_entry_a_t entry{};
        return sipua_dns_query_a(host, &entry, 10) >= 0 ? AF_INET6 : AF_INET;
    }
    return ipv6 ? AF_INET6 : AF_INET;
}

// Family and transport of the first hop (steps 3 to 7 of the start); 0, or the resolver's error.
int settle_family_and_transport(LineContext* line, int flags) {
    // Compares the whole flag word, so the family is fixed here only when exactly one flag is set.
    // Zero means still undecided and is resolved below from the host.
    line->address_family = flags == SIPUA_LOCAL_ADDR_IPV6 ? AF_INET6 : flags == SIPUA_LOCAL_ADDR_IPV4 ? AF_INET : 0;
    // The first hop is the outbound proxy when that is switched on and named, otherwise registrar
    // 0. The transport is taken from registrar 0 in both cases.
    const bool outbound = line->use_outbound == 1 && line->outbound_host[0] != '\0';
    const char* host = outbound ? line->outbound_host : line->registrars[0].host;
    const int port = outbound ? line->outbound_port : line->registrars[0].port;
    line->transport = line->registrars[0].transport;
    // A literal address needs no lookup. It decides the family only when the phone's own addresses
    // left that open, and a NAPTR transport falls back to UDP because there is no name to query.
    if (sipua_util_is_ip_address(host) == 1) {
        if (line->address_family == 0)
            line->address_family = sipua_util_is_ipv4_literal(host) == 1 ? AF_INET : AF_INET6;
        if (line->transport == ECORE_TRANSPORT_DNS_NAPTR) line->transport = ECORE_TRANSPORT_UDP;
    } else {
        // With an explicit port SIP server location skips NAPTR, so UDP is used. Port 0 stands for
        // no configured port and keeps the lookup possible.
        if (line->transport == ECORE_TRANSPORT_DNS_NAPTR && port != 0) line->transport = ECORE_TRANSPORT_UDP;
        if (line->address_family != 0 && line->transport == ECORE_TRANSPORT_DNS_NAPTR) {
            sipua_dns_result_t result{};
            sipua_dns_resolve_server(host, port, line->transport, line->address_family, &result);
        } else if (line->address_family == 0) {
            line->address_family = choose_family(host, flags);
            // choose_family falls back to AF_INET without proving that the name has an IPv4
            // address, so the name is queried here before the start goes on.
            if (line->address_family == AF_INET) {
                sipua_dns_entry_a_t entry{};
                const int resolved = sipua_dns_query_a(host, &entry, 2);
                if (resolved < 0) {
                    // Puts the family back to undecided. The negative result makes sipua_reg_start
                    // return before it opens a listening port.
                    line->address_family = 0;
                    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "can't query server:%s, reg init fail\n", host);
                    return resolved;
                }
            }
        }
    }
    // NAPTR is a way to find a transport and cannot be listened on, so a value still left at this
    // point becomes UDP.
    if (line->transport == ECORE_TRANSPORT_DNS_NAPTR) line->transport = ECORE_TRANSPORT_UDP;
    // The entries share the one family and transport that the account listens on. The list ends at
    // the first empty host, so an entry behind a gap is not updated.
    for (sipua_server_entry_t& entry : line->registrars) {
        if (entry.host[0] == '\0') break;
        entry.address_family = line->address_family;
        entry.transport = line->transport;
    }
    return 0;
}

// ---- The initial REGISTER ------------------------------------------------------------------

// Replaces the From of the request by the text, keeping its tag.
int replace_from(core_message_t* request, const char* text) {
    core_from_t* from = nullptr;
    // The new From is built and parsed completely before the request is touched, so a failure
    // leaves the request with its old From.
    if (core_from_init(&from) != 0) return CORE_NO_MEMORY;
    if (core_from_parse(from, text) != 0) {
        core_from_free(from);
        return CORE_SYNTAX_ERROR;
    }
    // The tag generated with the request must survive, since SIP matches answers by it. Its value
    // is duplicated because the old From that holds it is freed right after.
    if (request->from != nullptr) {
        core_uri_param_t* tag = nullptr;
        if (core_uri_param_get_by_name(&request->from->params, "tag", &tag) == 0 && tag->value != nullptr)
            core_uri_param_add(&from->params, core_util_strdup("tag"), core_util_strdup(tag->value));
        core_from_free(request->from);
    }
    request->from = from;
    return 0;
}

// Adds the two parameters to the first Contact, each with its own random value. A request without
// Contact is left unchanged.
void add_zolv_params(core_message_t* request) {
    core_contact_t* contact = nullptr;
    if (core_message_get_contact(request, 0, &contact) != 0 || contact == nullptr) return;
    for (const char* name : {"sip.zolv1", "sip.zolv2"})
        core_uri_param_add(&contact->params, core_util_strdup(name), ecore_from_tag_new_random());
}

// An empty-valued Authorization for the first REGISTER (InitRegisterAuth).
void add_initial_auth(core_message_t* request, const LineContext* line) {
    // Removes credentials already in the request, so that the header added below is the single
    // Authorization.
    ecore_remove_authorization_headers(request);
    // Room for the name once and the host twice; the fixed text takes 38 characters, which the
    // extra 64 bytes cover.
    char text[sizeof line->auth_name + 2 * sizeof line->server_host + 64];
    std::snprintf(text, sizeof text, "Digest username=\"%s\",realm=\"%s\",uri=\"sip:%s\"", line->auth_name,
                  line->server_host, line->server_host);
    core_authorization_t* auth = nullptr;
    if (core_authorization_init(&auth) != 0) return;
    if (core_authorization_parse(auth, text) != 0) {
        core_authorization_free(auth);
        return;
    }
    // The fields hold their quotes as part of the value, so an empty one is a string of two quote
    // characters rather than an empty string.
    for (char** field : {&auth->nonce, &auth->response}) {
        core_util_free(*field);
        *field = core_util_strdup("\"\"");
    }
    // On success the request's list owns the header; when adding fails it still belongs to this
    // function and must be freed here.
    if (core_list_add(&request->authorization_list, auth, -1) < 0) core_authorization_free(auth);
}

// Common end of a start whose REGISTER could not be built or sent: reports the failure without a
// reason, arms the reboot timer of that server for 30 s and returns the negative code that
// sipua_reg_start passes on.
int register_failed_at_start(int server) {
    sipua_reg_report_line_state(LS_REGISTER_FAIL, -1, nullptr);
    set_timer(SIPUA_TIMER_REG_REBOOT + static_cast<uintptr_t>(server), kBuildRetryMs);
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "[Server%d]: retry reg at (%d)\n", server, kBuildRetryMs / 1000);
    return CORE_UNDEFINED_ERROR;
}

// ---- Answers -----------------------------------------------------------------------------------

void switch_after_failure(const LineContext* line) {
    // Type 0 goes to the lowest registered server, so callers must set the failed registration's
    // state before calling this, or it could be chosen again. Other types rotate only when
    // switching on a registration failure is configured.
    if (line->redundancy_type == 0)
        sipua_reg_switch_server(0);
    else if (line->redundancy_with_reg_fail == 1)
        sipua_reg_switch_server(1);
}

bool two_outbound_proxies(const LineContext* line) {
    return line->use_outbound != 0 && line->outbound_host[0] != '\0' && line->backup_outbound_host[0] != '\0';
}

// 423: once more with the registrar's Min-Expires when that is above the Expires just sent and
// fewer than three 423 answers came in a row; 0 when sent. Otherwise the answer is a failure: a
// registrar that always answers 423 must not get an endless exchange.
int resend_with_min_expires(ecore_reg_t* reg, const core_message_t* request, const core_message_t* answer) {
    // Example: after sending 60, a Min-Expires of 120 is sent back as the new expiry, but a
    // Min-Expires of 60 is refused because repeating the same value cannot help.
    const int expires = sipua_util_get_min_expires(answer);
    const long sent = header_number(request, "Expires");
    // The counter rises before it is tested, so the first and second 423 may be resent and the
    // third ends the attempt.
    if (++reg->interval_answers >= kIntervalAnswers || expires <= sent) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rfh 423 not resent: min-expires %d, expires %ld, %d in a row\n",
                  expires, sent, reg->interval_answers);
        // Clearing the counter gives the next attempt, started by the retry timer, its full number
        // of tries.
        reg->interval_answers = 0;
        return CORE_UNDEFINED_ERROR;
    }
    reg->requested_expires = expires;
    core_message_t* built = nullptr;
    int result = ecore_register_build_register(reg->id, expires, &built);
    if (result != 0) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rfh build 423 reg fail:%d\n", result);
        return result;
    }
    result = ecore_register_send_register(reg->id, built);
    if (result != 0) SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rfh send 423 reg fail:%d\n", result);
    return result;
}

// Handles a success whose request asked for a non-zero expiry. The order matters: the state is set
// to registered before the server choice at the end, which looks at the states of the
// registrations.
void on_registered(LineContext* line, ecore_reg_t* reg, ecore_event_t* event, int server) {
    const int granted = sipua_util_get_granted_expires(event->response, event->request);
    // Any success ends a run of time-outs, so sipua_reg_on_timeout starts counting from zero
    // again.
    line->reg_timeout_count = 0;
    reg->interval_answers = 0;
    // A granted value of 0 leaves the former period in place; 10 is raised to 30, and 3600 is
    // stored as it is.
    if (granted != 0) {
        reg->period = granted < kMinimumPeriod ? kMinimumPeriod : granted;
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "reg expire updated to (%d)\n", reg->period);
    }
    // Runs only on the change into the registered state. Answers to ordinary refreshes therefore
    // do not report the line again or renew the subscriptions.
    if (reg->state != ECORE_REG_REGISTERED) {
        reg->state = ECORE_REG_REGISTERED;
        sipua_reg_report_line_state(LS_REGISTERED, 0, nullptr);
        // Subscriptions follow the current server, so a success on another concurrent server does
        // not renew them.
        if (server == line->server_index) sipua_sub_resubscribe_all(event);
        kill_timer(SIPUA_TIMER_REG_RETRY + static_cast<uintptr_t>(server));
    }
    if (line->domain_server == 0) sipua_reg_remember_target(event);
    sipua_reg_keep_redirect_target(event);
    // With type 0 a lower server that has just come back takes over: if server 1 is serving and
    // server 0 registers, the choice returns to 0.
    if (line->redundancy_type == 0) sipua_reg_switch_server(0);
}

void on_unregistered(LineContext* line, ecore_reg_t* reg) {
    // Any other line state, such as the one set by sipua_reg_unregister_for_reboot, means that no
    // new registration is wanted, so the removal is only reported.
    if (line->line_state != LS_UNREGISTERING) {
        sipua_reg_report_line_state(LS_BE_UNREGISTERED, 0, nullptr);
        return;
    }
    // For an unusable account the restart below stops early and keeps the stack instance, so the
    // registration stays in the list and its period has to be zeroed here.
    if (sipua_main_account_usable(line->line_id) != 1 && reg != nullptr) {
        reg->period = 0;
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "reg expire updated to (%d)\n", 0);
    }
    sipua_reg_restart(line->line_id);
}

}  // namespace

// ---- Messages ----------------------------------------------------------------------------------

int sipua_reg_on_start_msg(ORV_MsgQueueHelper::msgObject& msg) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return -1;
    if (msg.lParam == 1) {
        // Each mark makes the next REGISTER to that server carry expiry 0. The answer clears the
        // mark and triggers the real registration.
        if (line->unregister_on_reboot != 0)
            for (sipua_server_entry_t& entry : line->registrars) entry.unregister_on_reboot_mark = 1;
        if (line->server_type == 8 || line->server_type == 10) line->power_on_registration = 1;
    }
    sipua_reg_start(line->line_id);
    // The handler returns -1 whatever the start gave, so this value says nothing about success.
    return -1;
}

int sipua_reg_on_unregister_msg(ORV_MsgQueueHelper::msgObject& /*msg*/) { return sipua_reg_unregister(); }

int sipua_reg_unregister() {
    // The state must be set before the requests go out: the answer and time-out handlers read
    // LS_UNREGISTERING as the order to restart the account once the removal is finished.
    sipua_reg_report_line_state(LS_UNREGISTERING, 0, nullptr);
    return sipua_reg_unregister_all();
}

int sipua_reg_unregister_for_reboot() {
    // Differs from sipua_reg_unregister only in the state, which keeps a successful removal from
    // restarting the account before the reboot.
    sipua_reg_report_line_state(LS_BE_UNREGISTERED, 0, nullptr);
    return sipua_reg_unregister_all();
}

// ---- Start and restart -------------------------------------------------------------------------

int sipua_reg_start(int /*account*/) {
    // Timers left from an earlier attempt would send further REGISTER requests next to the ones
    // started here.
    for (int server = 0; server < SIPUA_REGISTRAR_ENTRIES; ++server) {
        kill_timer(SIPUA_TIMER_REG_RETRY + static_cast<uintptr_t>(server));
        kill_timer(SIPUA_TIMER_REG_REBOOT + static_cast<uintptr_t>(server));
    }
    kill_timer(SIPUA_TIMER_BLF_RETRY);
    sipua_reg_report_line_state(LS_REGISTERING, 0, nullptr);
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return CORE_UNDEFINED_ERROR;

    sipua_local_addr_t local{};
    // Blocks the calling thread until the phone has a local address, trying again every 3 s with
    // no limit. The family choice and the listening port below depend on that address.
    while (sipua_main_hooks()->get_local_addr(&local) != 0) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "get local ip addr fail\n");
        sipua_main_hooks()->sleep_ms(kLocalAddressPauseMs);
    }
    copy_local_addresses(local);

    // Must come before listening, because it settles both the family and the transport that the
    // port is opened with.
    const int settled = settle_family_and_transport(line, local.flags);
    if (settled != 0) return settled;
    if (sipua_port_listen(line->address_family, line->listen_port, line->transport) < 0) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "can't listening sip port\n");
        return CORE_BAD_PARAMETER;
    }
    // Direct IP mode works without a registrar, so its setup takes the place of the REGISTER
    // requests.
    if (line->direct_ip != 0) return sipua_port_direct_ip_setup();

    const bool concurrent =
        line->redundancy_type == 0 && line->registrars[0].host[0] != '\0' && line->registrars[1].host[0] != '\0';
    // Outside concurrent mode only server 0 is tried at start; the other entries are reached later
    // through sipua_reg_switch_server. An empty host ends the start without a timer, as there is
    // nothing to retry.
    if (!concurrent) {
        if (line->registrars[0].host[0] == '\0') return CORE_UNDEFINED_ERROR;
        return sipua_reg_register_server(line, 0) != 0 ? register_failed_at_start(0) : 0;
    }
    // Registers to the servers in turn up to the first empty host. The first one that fails ends
    // the loop, and its own reboot timer is armed; the requests to the servers before it are
    // already out.
    for (int server = 0; server < SIPUA_REGISTRAR_ENTRIES && line->registrars[server].host[0] != '\0'; ++server)
        if (sipua_reg_register_server(line, server) != 0) return register_failed_at_start(server);
    return 0;
}

int sipua_reg_restart(int account) {
    sipua_reg_report_line_state(LS_REGISTERING, 0, nullptr);
    // Checked before anything is destroyed, so an account that has been disabled keeps its present
    // instance and only changes to LS_DISABLE.
    if (sipua_main_account_usable(account) != 1) {
        sipua_reg_report_line_state(LS_DISABLE, 0, nullptr);
        return CORE_UNDEFINED_ERROR;
    }
    // Handlers run with the stack instance's lock held: the old instance releases it when it
    // quits, and the new one is taken again, so that its stack thread waits for the handler.
    const bool held = ecore_lock_held();
    // From here on every LineContext and registration pointer obtained earlier is invalid. Callers
    // must return without using them, and the account number is passed by value for that reason.
    sipua_misc_line_context_destroy();
    sipua_misc_line_context_create(account);
    if (held) ecore_lock();
    return sipua_reg_start(account);
}

// ---- One server --------------------------------------------------------------------------------

int sipua_reg_register_server(LineContext* line, int server) {
    if (line == nullptr || !valid_server(server) || line->registrars[server].host[0] == '\0')
        return CORE_UNDEFINED_ERROR;
    sipua_server_entry_t& entry = line->registrars[server];
    // This and the following checks return 0 although nothing is sent: they are settled by
    // configuration, and a negative code would make sipua_reg_start arm a pointless retry.
    if (line->active == 0) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "acc disable\n");
        return 0;
    }
    // Kind 1 excludes an IPv6 account and kind 2 an IPv4 account; other values fit both families.
    if ((entry.address_kind == 1 && line->address_family == AF_INET6) ||
        (entry.address_kind == 2 && line->address_family == AF_INET)) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "sip server's family is incompatible\n");
        return 0;
    }
    // An expiry of 0 in a REGISTER means removal, so a non-positive setting is refused and
    // reported locally as a 423 without asking the registrar.
    if (entry.expires <= 0) {
        sipua_reg_report_line_state(LS_REGISTER_FAIL, 423, "Expire time too small");
        return 0;
    }
    if (std::strcmp(entry.host, "127.0.0.1") == 0 && line->use_outbound == 0 && line->direct_ip == 0) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "sip server is 127.0.0.1\n");
        return 0;
    }

    char registrar[600];
    char aor[600];
    sipua_util_build_uri(nullptr, nullptr, entry.host, entry.port, nullptr, entry.address_family, 0, registrar,
                         sizeof registrar);
    sipua_util_build_uri(line->display_name, line->user_name, entry.host, entry.port, nullptr, entry.address_family,
                         1, aor, sizeof aor);
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "reg acc:%s\n", aor);
    // On a bridged line the request is built for the shared number, and afterwards its From is
    // replaced by the account's own address, keeping the tag.
    const bool bridged = line->share_line == 2 && line->bla_number[0] != '\0';
    char bridged_aor[600];
    if (bridged)
        sipua_util_build_uri(nullptr, line->bla_number, entry.host, entry.port, nullptr, entry.address_family, 1,
                             bridged_aor, sizeof bridged_aor);

    // Two-step start after a reboot: this request goes out with expiry 0, and its answer, good or
    // bad, clears the mark and calls this function again, which then sends the configured expiry.
    const bool remove_old_binding = entry.unregister_on_reboot_mark != 0;
    core_message_t* request = nullptr;
    const int id = ecore_register_build_initial_register(bridged ? bridged_aor : aor, registrar, nullptr,
                                                         remove_old_binding ? 0 : entry.expires, server, &request);
    if (id < 0 || request == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rsr build reg fail\n");
        return id < 0 ? id : CORE_UNDEFINED_ERROR;
    }
    // The answer handlers recognise the removal request by this type together with the mark of the
    // server.
    if (remove_old_binding) request->app_type = SIPUA_REG_APP_TYPE_UNREGISTER_ON_REBOOT;
    if (bridged) replace_from(request, aor);
    if (line->zolv_reg != 0) add_zolv_params(request);
    sipua_util_add_register_extras(request);
    sipua_call_add_session_timer(request, -1);
    core_message_set_allow(request, kAllow);
    if (server == 0 && line->init_register_auth == 1) add_initial_auth(request, line);
    return ecore_register_send_register(id, request);
}

// ---- Answers -----------------------------------------------------------------------------------

int sipua_reg_on_success(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr || event->response == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rsh param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return CORE_UNDEFINED_ERROR;
    ecore_reg_t* reg = ecore_reg_lookup(event->registration_id);
    // The registration may be gone by the time the answer arrives; the request still tells which
    // server it was meant for.
    const int server = reg != nullptr ? reg->server_index : sipua_util_get_server_index(event->request);
    if (!valid_server(server)) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rsh no round server id\n");
        return CORE_UNDEFINED_ERROR;
    }
    sipua_server_entry_t& entry = line->registrars[server];
    // The mark has to be cleared before registering again, otherwise the new request would carry
    // expiry 0 as well and the exchange would never end.
    if (event->request->app_type == SIPUA_REG_APP_TYPE_UNREGISTER_ON_REBOOT && entry.unregister_on_reboot_mark != 0) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "[server%d]: unregister on reboot succ,begin to reg\n", server);
        entry.unregister_on_reboot_mark = 0;
        sipua_reg_register_server(line, server);
        return 0;
    }
    // Without this header the identity from an earlier answer is kept. One byte of the buffer is
    // held back for the terminating zero.
    if (const char* associated = sipua_util_get_header_value(event->response, "P-Associated-URI"))
        core_util_strncpy(line->associated_identity, associated, sizeof line->associated_identity - 1);
    sipua_misc_detect_server_type(event);

    // What was asked for decides the path: the request's own Expires separates a removal from a
    // registration, while the granted time is read later in on_registered.
    const char* expires = sipua_util_get_header_value(event->request, "Expires");
    if (expires == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rsh expire null\n");
        return CORE_UNDEFINED_ERROR;
    }
    if (std::atoi(expires) == 0) {
        on_unregistered(line, reg);
        return 0;
    }
    if (reg == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "reg with current id not found\n");
        // A removal was under way and nothing is left to update, so the restart is done here to
        // keep the line from staying in LS_UNREGISTERING.
        if (line->line_state == LS_UNREGISTERING) sipua_reg_restart(line->line_id);
        return CORE_UNDEFINED_ERROR;
    }
    on_registered(line, reg, event, server);
    return 0;
}

int sipua_reg_on_failure(ecore_event_t* event) {
    if (event == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rfh param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return CORE_UNDEFINED_ERROR;
    ecore_reg_t* reg = ecore_reg_lookup(event->registration_id);
    if (reg == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "reg with current id not found\n");
        return CORE_UNDEFINED_ERROR;
    }
    const int server = reg->server_index;
    const core_message_t* answer = event->response;
    // Status 0 stands for no answer. It is neither a challenge nor a 423, so time-outs pass
    // through the first checks before being handed to sipua_reg_on_timeout.
    const int status = answer != nullptr ? answer->status_code : 0;
    const bool challenge = auth_challenge(status);
    // Only 423 answers in a row count towards the limit, so any other outcome breaks the run.
    if (status != 423) reg->interval_answers = 0;
    // A removal that was refused or not answered must not hold up the account, so the real
    // registration follows at once. Challenges are left out because they are not a final result.
    if (valid_server(server) && event->request != nullptr &&
        event->request->app_type == SIPUA_REG_APP_TYPE_UNREGISTER_ON_REBOOT &&
        line->registrars[server].unregister_on_reboot_mark != 0 && !challenge) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "unregister on reboot fail,begin to reg\n");
        line->registrars[server].unregister_on_reboot_mark = 0;
        sipua_reg_register_server(line, server);
        return 0;
    }
    if (line->power_on_registration != 0 && !challenge) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "reg on boot fail\n");
        line->power_on_registration = 0;
    }
    if (answer == nullptr) return sipua_reg_on_timeout(event);
    // During unregistration any final failure counts as done and leads to a restart; a challenge
    // with attempts left is still waited for. The restart frees the registration, so nothing may
    // use it afterwards.
    if (reg->state == ECORE_REG_REMOVING) {
        if (!(challenge && reg->retry_count < kAuthRetries)) sipua_reg_restart(line->line_id);
        return 0;
    }
    if (status == 302 || status == 305) return sipua_reg_on_redirect(event);
    if (challenge && reg->retry_count < kAuthRetries) return 0;
    // When the request cannot be resent, the 423 falls through to the general failure path below.
    if (status == 423 && resend_with_min_expires(reg, event->request, answer) == 0) return 0;

    const char* reason = answer->reason_phrase != nullptr ? answer->reason_phrase : "";
    const long retry_after = header_number(answer, "Retry-After");
    // The registrar's wait replaces the configured interval: a 503 with Retry-After 120 arms the
    // timer for 120000 ms, even if RegFailRetryInterval is 0. A 423 is excluded because it
    // concerns the expiry and not the load.
    if (status != 423 && status >= 400 && status <= 599 && retry_after > 0 && line->active != 0) {
        reg->state = ECORE_REG_FAILED;
        sipua_reg_report_line_state(LS_REGISTER_FAIL, status, reason);
        switch_after_failure(line);
        set_timer(SIPUA_TIMER_REG_RETRY + static_cast<uintptr_t>(server), seconds_to_ms(retry_after));
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "try reg again after (%d) s\n",
                  static_cast<int>(clamped_seconds(retry_after)));
        return 0;
    }
    reg->state = ECORE_REG_FAILED;
    sipua_reg_report_line_state(LS_REGISTER_FAIL, status, reason);
    switch_after_failure(line);
    // The time-out handler contains the swap of the outbound proxies and arranges the next attempt
    // itself, so no timer is started here.
    if (two_outbound_proxies(line)) return sipua_reg_on_timeout(event);
    sipua_reg_set_retry_timer(server);
    return 0;
}

int sipua_reg_on_timeout(ecore_event_t* event) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || event == nullptr) return CORE_UNDEFINED_ERROR;
    ecore_reg_t* reg = ecore_reg_lookup(event->registration_id);
    int server = -1;
    if (reg != nullptr) {
        server = reg->server_index;
    } else {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "reg with current id not found\n");
        // A time-out without a known registration can still be tied to a server through its
        // request; -1 means that not even this is possible, and then no retry timer is set.
        server = event->request != nullptr ? sipua_util_get_server_index(event->request) : -1;
        reg = registration_of_server(server);
        if (reg == nullptr) SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "reg with current server not found\n");
    }
    // Set before the server switch, which would otherwise still see this registration as
    // registered.
    if (reg != nullptr) reg->state = ECORE_REG_FAILED;

    // The next attempt should resolve the names anew instead of going back to the address that did
    // not answer.
    sipua_dns_flush_caches();
    sipua_reg_switch_server(line->redundancy_type);
    // Proxies are swapped only without a second registrar; where there is one, switching the
    // server is the fallback.
    if (two_outbound_proxies(line) && line->registrars[1].host[0] == '\0') sipua_misc_swap_outbound_proxies();
    // The registrar did not answer the removal; the account is restarted all the same, and the
    // bindings there run out by themselves.
    if (line->line_state == LS_UNREGISTERING) {
        sipua_reg_restart(line->line_id);
        return 0;
    }
    // A registered line with at least one extension tolerates two time-outs: the count goes from 0
    // to 1 and from 1 to 2, and the third is reported as 408. A success in between resets the
    // count.
    if (line->line_state == LS_REGISTERED && line->reg_timeout_count <= 1 && sipua_cfg_get_ext_count() >= 1)
        ++line->reg_timeout_count;
    else
        sipua_reg_report_line_state(LS_REGISTER_FAIL, 408, "request timout!");
    if (line->active == 0) return 0;
    // When the active outbound host differs from the kept copy, the refresh goes to it at once.
    // Otherwise the same path has just failed, and the next try waits for the retry timer.
    if (line->use_outbound != 0 && line->outbound_host[0] != '\0' &&
        strcasecmp(line->outbound_host, line->outbound_copy_host) != 0 && reg != nullptr)
        sipua_reg_refresh(reg->id);
    else if (valid_server(server))
        sipua_reg_set_retry_timer(server);
    return 0;
}

void sipua_reg_set_retry_timer(int server) {
    const LineContext* line = sipua_reg_line_context_get();
    // An interval of 0 or less switches the retry off; arming the timer with it would make it fire
    // immediately and repeatedly.
    if (line == nullptr || line->active == 0 || line->reg_fail_retry_interval <= 0 || !valid_server(server)) return;
    set_timer(SIPUA_TIMER_REG_RETRY + static_cast<uintptr_t>(server), seconds_to_ms(line->reg_fail_retry_interval));
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "[Server%d]: try reg again after (%d) s\n", server,
              static_cast<int>(clamped_seconds(line->reg_fail_retry_interval)));
}

// ---- Refresh and timers ----------------------------------------------------------------------

int sipua_reg_on_re_register(ecore_event_t* event) {
    if (event == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "Invalid Event !\n");
        return CORE_UNDEFINED_ERROR;
    }
    return sipua_reg_refresh(event->registration_id);
}

int sipua_reg_refresh_due(int start_seconds, int expires_seconds) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->active == 0) return 0;
    // The value -1 means that no expiry granted by the server is recorded, and the caller's value
    // is used.
    long long expiry = line->server_granted_expires != -1 ? line->server_granted_expires : expires_seconds;
    if (expiry == 0 || line->line_state != LS_REGISTERED) return 0;
    const long long overlap = line->reg_expires_overlap;
    // Without a configured overlap 3600 becomes 3000, 1200 becomes 600, 1199 becomes 599 and 30
    // becomes 15.
    if (overlap == -1) {
        if (expiry > kLongExpiry)
            expiry -= 600;
        else if (expiry > kShortExpiry)
            expiry /= 2;
    } else if (overlap + 20 < expiry) {
        // The configured lead is used when more than 20 s remain after it: expiry 3600 with
        // overlap 100 gives 3500.
        expiry -= overlap;
    } else {
        // The lead is too long for this expiry, so 20 s are used instead: 3600 with overlap 3590
        // gives 3580. The floor of 5 s keeps short expiries from being due at once; 22 gives 2 and
        // is raised to 5.
        expiry -= 20;
        if (expiry <= 4) expiry = 5;
    }
    int now = 0;
    core_getsystemtime(&now);
    // The difference is formed in 64 bits so that it cannot overflow. The comparison is strict, so
    // with 3000 the refresh is due from second 3001.
    return static_cast<long long>(now) - start_seconds > expiry ? 1 : 0;
}

int sipua_reg_refresh(int registration_id) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return CORE_UNDEFINED_ERROR;
    if (line->active == 0) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "rrh acc disable\n");
        return CORE_UNDEFINED_ERROR;
    }
    ecore_reg_t* reg = ecore_reg_lookup(registration_id);
    if (reg == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rrh rid no found\n");
        return CORE_UNDEFINED_ERROR;
    }
    // A fresh stack instance learns the public address again.
    if (line->nat.traversal != 0) return sipua_reg_restart(line->line_id);
    // A used-up count would make sipua_reg_on_failure treat the first challenge to this refresh as
    // a failure, so it starts again from 0.
    if (reg->retry_count > 2) reg->retry_count = 0;
    const int server = reg->server_index;
    // The refresh asks for the server's configured expiry; the line-wide value serves
    // registrations whose index matches no entry.
    const int expires = valid_server(server) ? line->registrars[server].expires : line->server_expires;
    core_message_t* request = nullptr;
    int result = ecore_register_build_register(registration_id, expires, &request);
    if (result == 0) {
        result = ecore_register_send_register(registration_id, request);
        if (result != 0) SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rrh send reg fail:%d\n", result);
    }
    // Covers a failed build as well as a failed send, since neither will bring an answer that
    // could trigger the next attempt.
    if (result != 0) {
        // A zero interval would make the timer fire at once, again and again.
        if (line->reg_fail_retry_interval > 0 && valid_server(server))
            set_timer(SIPUA_TIMER_REG_RETRY + static_cast<uintptr_t>(server), seconds_to_ms(line->reg_fail_retry_interval));
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "rrh build reg fail:%d\n", result);
    }
    return result;
}

int sipua_reg_replace_switched(int server) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return 0;
    // The index passed in names the server whose timer fired, while the new registration below
    // goes to the current server of the line.
    ecore_reg_t* reg = registration_of_server(server);
    if (reg == nullptr || line->redundancy_type != 1 || line->registrars[1].host[0] == '\0' || line->server_switched == 0)
        return 0;
    // The registration is freed here, so reg must not be used after this call.
    ecore_register_remove(reg->id);
    sipua_reg_register_server(line, line->server_index);
    line->server_switched = 0;
    return 1;
}

// ---- Unregistration ----------------------------------------------------------------------------

int sipua_reg_unregister_all() {
    ecore_context_t* context = ecore_context_get();
    if (context == nullptr || context->registrations == nullptr) return -1;
    // Subscriptions are ended first, while the account is still registered.
    sipua_sub_unsubscribe_all();
    const LineContext* line = sipua_reg_line_context_get();
    if (line != nullptr && line->unreg_send_notify_deactive != 0) sipua_blf_in_terminate_all();
    for (ecore_reg_t* reg = context->registrations; reg != nullptr; reg = reg->next) {
        // Set before sending, so that a failure answer takes the removal path in
        // sipua_reg_on_failure instead of being retried as a registration.
        reg->state = ECORE_REG_REMOVING;
        core_message_t* request = nullptr;
        // Expiry 0 asks the registrar to drop the binding. A failed build is logged and the loop
        // goes on, so one server cannot keep the others from being unregistered.
        const int built = ecore_register_build_register(reg->id, 0, &request);
        if (built == 0)
            ecore_register_send_register(reg->id, request);
        else
            SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "unregister build reg fail:%d\n", built);
    }
    sipua_call_terminate_all();
    return -1;
}
