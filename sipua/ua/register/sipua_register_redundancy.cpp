// Server redundancy of an account: failover between its servers, the fail-back probe of the
// primary, the next hop, kept DNS targets and redirects of REGISTER.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "msg/from.h"
#include "msg/message.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_message.h"
#include "stack/api/ecore_register.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_options.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/dns/sipua_dns.h"
#include "ua/register/sipua_register_api.h"

namespace {

constexpr int kMinimumFallbackSeconds = 10;
constexpr int kMinimumFailbackTimeout = 60;
// Time-outs in seconds are clamped to a day so that the interval in ms fits 32 bits.
constexpr long kTimeoutLimitSeconds = 86400;
constexpr int kNextHopOption = 5;
constexpr int kRedirectServerType = 7;
constexpr int kTlsPort = 5061;
constexpr int kConfigAreaAccount = 3;
// Length without the terminator; target_candidate_t adds one byte for it.
constexpr std::size_t kTargetLength = 64;

// Needed before a server index from a registration is used on the registrars or registered arrays.
bool valid_server(int server) { return server >= 0 && server < SIPUA_REGISTRAR_ENTRIES; }

// Negative times become 0. 100000 becomes 86400, which restart_timer turns into 86,400,000 ms,
// well below the int limit of 2,147,483,647.
int clamped_seconds(long seconds) {
    if (seconds < 0) return 0;
    return static_cast<int>(seconds > kTimeoutLimitSeconds ? kTimeoutLimitSeconds : seconds);
}

// The old timer with this id is ended first, so a repeated call starts the full time again instead
// of leaving an earlier expiry pending.
void restart_timer(uintptr_t id, int seconds) {
    sipua_disp_hooks()->kill_timer(id);
    sipua_disp_hooks()->set_timer(id, clamped_seconds(seconds) * 1000);
}

void set_next_hop(const char* host, int port) {
    char next_hop[600];
    std::snprintf(next_hop, sizeof next_hop, "%s %d", host, port);
    ecore_set_option(kNextHopOption, next_hop);
}

// Makes registrar entry `server` the account's current server.
void use_server(LineContext* line, int server) {
    // The index, host, port, expiry, transport and address family change together, so the
    // current-server fields describe one entry. The stack is not told: the next hop is the
    // caller's business.
    const sipua_server_entry_t& entry = line->registrars[server];
    line->server_index = server;
    core_util_strncpy(line->server_host, entry.host, sizeof line->server_host - 1);
    line->server_port = static_cast<uint16_t>(entry.port);
    line->server_expires = entry.expires;
    line->transport = entry.transport;
    line->address_family = entry.address_family;
}

void post_current_server(const LineContext* line) {
    // The length includes the terminating zero, so an 11 character host is posted as 12 bytes.
    sipua_phone_post_msg_ex(PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER, line->line_id, 0,
                            static_cast<int>(std::strlen(line->server_host)) + 1, line->server_host);
}

// Mode 1: the next configured server, wrapping to the primary.
void rotate(LineContext* line) {
    const int current = line->server_index;
    // With three servers the order is 0, 1, 2, 0; with two it is 0, 1, 0, because an empty next
    // host leads back to the primary. The test on current keeps current + 1 at 2 or below.
    const int next = (current == 0 || current == 1) && line->registrars[current + 1].host[0] != '\0' ? current + 1 : 0;
    use_server(line, next);
    // Must follow use_server, whose host and port it reads. With an outbound proxy the next hop is
    // the proxy whichever server is current, so nothing changes.
    if (line->use_outbound == 0) sipua_reg_set_proxy_option();
    line->server_switched = 1;
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "change sip server to %s\n", line->server_host);
    post_current_server(line);
    // Back on the primary there is nothing to fall back to, so no fail-back timer is started.
    if (next == 0) return;
    // The raised value is stored in the line context: a configured 5 becomes 10 and stays so for
    // later rotations.
    if (line->fallback_timeout < kMinimumFallbackSeconds) line->fallback_timeout = kMinimumFallbackSeconds;
    restart_timer(SIPUA_TIMER_FAILBACK, line->fallback_timeout);
}

// The entry is the current server: its host, and its index or port (another port on the same
// host is another server).
bool is_current_server(const LineContext* line, int server) {
    const sipua_server_entry_t& entry = line->registrars[server];
    // The index test also covers a port changed for TLS: an entry with 5060 still matches its own
    // current server after server_port was moved to 5061. An entry on the same host with port 5070
    // and another index does not match.
    return strcasecmp(entry.host, line->server_host) == 0 &&
           (server == line->server_index || entry.port == line->server_port);
}

// Mode 0: the lowest registered server, or the primary when none is registered.
void move_to_lowest_registered(LineContext* line) {
    // -1 means none found yet. Registered servers 2 and 1 give 1; registrations in other states or
    // with an index out of range are skipped.
    int lowest = -1;
    for (const ecore_reg_t* reg = ecore_context_get()->registrations; reg != nullptr; reg = reg->next)
        if (reg->state == ECORE_REG_REGISTERED && valid_server(reg->server_index) &&
            (lowest < 0 || reg->server_index < lowest))
            lowest = reg->server_index;
    const int server = lowest < 0 ? 0 : lowest;
    // An unconfigured target or the server already in use ends here, so the phone gets a message
    // just for a real change.
    if (line->registrars[server].host[0] == '\0' || is_current_server(line, server)) return;
    // Unlike rotate, this leaves the next hop, server_switched and the fail-back timer as they
    // are.
    use_server(line, server);
    post_current_server(line);
}

ecore_reg_t* registration_of(const ecore_event_t* event) {
    // A null event gives a null registration, so callers that have checked the result may use the
    // event without testing it again.
    return event != nullptr ? ecore_reg_lookup(event->registration_id) : nullptr;
}

// Null means the parameter is absent, while an empty string means it is present without a value.
// Callers that ask just for presence compare with null.
const char* uri_param(const core_list_t* params, const char* name) {
    core_uri_param_t* param = nullptr;
    if (core_uri_param_get_by_name(params, name, &param) != 0 || param == nullptr) return nullptr;
    return param->value != nullptr ? param->value : "";
}

// The TTL of the address in the account's A cache for the name, 0 when it is not there.
int address_ttl(const char* name, const char* address, int family) {
    // Addresses are compared as text, so the same IPv6 address in another spelling is not found
    // and yields 0.
    sipua_dns_entry_a_t entry{};
    if (name[0] == '\0' || sipua_dns_query_a(name, &entry, family) < 0) return 0;
    for (const sipua_dns_address_t& record : entry.addresses)
        if (std::strcmp(record.address, address) == 0) return record.ttl;
    return 0;
}

// A port of -1 says that the lookup gave an address but no port.
struct target_candidate_t {
    char address[kTargetLength + 1];
    int port;
    int ttl;
};

// The target that the registration's last REGISTER was resolved to: the first SRV target's
// address and port, else the first address; false when there is none.
bool resolved_target(const core_transaction_stack_t& block, int family, target_candidate_t* out) {
    if (core_transaction_has_service(&block)) {
        const core_dns_candidate_t& service = block.service_record->candidates[0];
        sipua_dns_entry_a_t entry{};
        // The result of the query is not needed: the entry was zeroed, so a failed lookup shows as
        // an empty first address.
        sipua_dns_query_a(service.host, &entry, family);
        if (entry.addresses[0].address[0] == '\0') return false;
        core_util_strncpy(out->address, entry.addresses[0].address, kTargetLength);
        out->port = service.port;
        out->ttl = entry.addresses[0].ttl;
        return true;
    }
    const char* first = block.host_record.addresses[0].address;
    if (first[0] == '\0') return false;
    core_util_strncpy(out->address, first, kTargetLength);
    out->port = -1;
    // The host record supplies the address, while its TTL is looked up separately in the account's
    // A cache.
    out->ttl = address_ttl(block.host_record.name, first, family);
    return true;
}

// Mode 1 follows the DNS TTL, mode 2 the registration period and mode 3 the configured time with a
// floor of 60. In mode 3 a setting of 30 gives 60 and 300 stays 300, but 0 stays 0. The caller
// starts no timer for 0.
int keep_time(const sipua_server_entry_t& entry, const ecore_reg_t& reg, int ttl) {
    switch (entry.failback_mode) {
        case 1: return ttl;
        case 2: return reg.period;
        case 3:
            return entry.failback_timeout > 0 && entry.failback_timeout < kMinimumFailbackTimeout ? kMinimumFailbackTimeout
                                                                                                    : entry.failback_timeout;
        default: return 0;
    }
}

// Registrar and address of record of server 0 for the probe.
void primary_uris(const LineContext* line, char* registrar, int registrar_size, char* aor, int aor_size) {
    // Host and port come from entry 0 because the current-server fields may describe a backup
    // while the probe runs. An entry without its own address family uses the one of the line.
    const sipua_server_entry_t& entry = line->registrars[0];
    const int family = entry.address_family != 0 ? entry.address_family : line->address_family;
    sipua_util_build_uri(nullptr, nullptr, entry.host, entry.port, nullptr, family, 0, registrar, registrar_size);
    sipua_util_build_uri(line->display_name, line->user_name, entry.host, entry.port, nullptr, family, 1, aor,
                         aor_size);
}

}  // namespace

// Needs a second configured server. Mode 0 returns 0 even when the current server was already the
// right one; a mode other than 0 or 1 clears server_switched and returns an error.
int sipua_reg_switch_server(int mode) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->registrars[1].host[0] == '\0') return CORE_UNDEFINED_ERROR;
    if (mode == 1) {
        rotate(line);
    } else if (mode == 0) {
        move_to_lowest_registered(line);
    } else {
        line->server_switched = 0;
        return CORE_UNDEFINED_ERROR;
    }
    return 0;
}

int sipua_reg_current_server() {
    const LineContext* line = sipua_reg_line_context_get();
    // Without a line context the answer is 0, which is also the index of the primary.
    return line != nullptr ? line->server_index : 0;
}

void sipua_reg_set_proxy_option() {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return;
    const bool outbound = line->use_outbound != 0;
    // A reference, because use_server reloads the port from the entry: after a switch it may be
    // 5060 again and has to be moved to the TLS port once more, in the line context as well as in
    // the option.
    uint16_t& port = outbound ? line->outbound_port : line->server_port;
    if (line->transport == ECORE_TRANSPORT_TLS && port == CORE_SIP_DEFAULT_PORT) port = kTlsPort;
    set_next_hop(outbound ? line->outbound_host : line->server_host, port);
}

// ---- Fail-back probe -----------------------------------------------------------------------------

void sipua_reg_probe_primary() {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->registrars[0].host[0] == '\0') return;
    char registrar[600];
    char aor[600];
    primary_uris(line, registrar, sizeof registrar, aor, sizeof aor);
    core_message_t* request = nullptr;
    int result = ecore_generate_register(nullptr, &request, ecore_context_get()->transport_name, aor, registrar,
                                         nullptr, line->registrars[0].expires);
    if (result == 0) {
        // Set before sending, since this mark is how sipua_reg_on_probe_answer tells the answer to
        // a probe from that to an ordinary REGISTER.
        request->app_type = SIPUA_REG_APP_TYPE_PROBE;
        result = ecore_message_send_request(request);
    }
    if (result == 0)
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "CN_REG_TEST msg send succ\n");
    else
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "CN_REG_TEST msg err\n");
}

// An answer of whatever status counts, as the status code is not examined. The function returns
// CORE_UNDEFINED_ERROR on all paths, including the one that goes back to the primary, so the
// result does not tell whether a change took place.
int sipua_reg_on_probe_answer(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr || event->response == nullptr ||
        event->request->app_type != SIPUA_REG_APP_TYPE_PROBE)
        return CORE_UNDEFINED_ERROR;
    const LineContext* line = sipua_reg_line_context_get();
    // Going back makes sense just for a registered account with redundancy type 1 that has a
    // second server and is at present on a server other than the primary.
    if (line == nullptr || line->line_state != LS_REGISTERED || line->redundancy_type != 1 ||
        line->registrars[1].host[0] == '\0' || line->server_index == 0)
        return CORE_UNDEFINED_ERROR;
    // A phone application that does not answer in time counts as busy.
    const LRESULT idle = sipua_phone_send_msg(PHONE_MSG_GETWORKSTATUS, 0, 1);
    if (idle == 0 || idle == -1) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "phone is talking,no change\n");
        return CORE_UNDEFINED_ERROR;
    }
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "change to primary server\n");
    // Read before the change is handled, so the line context is not touched afterwards.
    const int account = line->line_id;
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, kConfigAreaAccount, account);
    // The same change is broadcast to the other threads and then handled directly on this one. No
    // server field is altered here; the move rests on the handling of that change.
    ORV_MsgQueueHelper::msgObject change(BROAD_MSG_CONFIG_CHANGE, kConfigAreaAccount, account, nullptr, 0, nullptr);
    sipua_worker_on_config_change(change);
    return CORE_UNDEFINED_ERROR;
}

// ---- Kept targets --------------------------------------------------------------------------------

void sipua_reg_remember_target(ecore_event_t* event) {
    const LineContext* line = sipua_reg_line_context_get();
    const ecore_reg_t* reg = registration_of(event);
    // The index is checked before it selects an entry, and the last transaction is needed because
    // its lookup results supply the target.
    if (line == nullptr || reg == nullptr || !valid_server(reg->server_index) || reg->last_transaction == nullptr)
        return;
    const int server = reg->server_index;
    const sipua_server_entry_t& entry = line->registrars[server];
    // In mode 0 no target is kept for this server.
    if (entry.failback_mode == 0) return;
    ecore_registered_address_t& kept = ecore_context_get()->registered[server];
    // A kept target is where the REGISTER went, whatever the transaction's own lookup found.
    if (kept.address[0] != '\0') return;
    const int family = entry.address_family != 0 ? entry.address_family : line->address_family;
    target_candidate_t candidate{};
    if (!resolved_target(reg->last_transaction->stack, family, &candidate)) return;
    // In mode 3 with a configured 30 this gives 60 seconds. The clamp comes before both the log
    // line and the test for a timer.
    const int timeout = clamped_seconds(keep_time(entry, *reg, candidate.ttl));
    core_util_strncpy(kept.address, candidate.address, sizeof kept.address - 1);
    kept.port = candidate.port;
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "enhance SecondaryServers priority:%s timeout:%d s\n", kept.address,
              timeout);
    // The server index is part of the timer id, so targets of different servers expire
    // independently; server 1 uses SIPUA_TIMER_DNS_TARGET + 1. With a time of 0 the target is kept
    // without an expiry.
    if (timeout > 0) restart_timer(SIPUA_TIMER_DNS_TARGET + static_cast<uintptr_t>(server), timeout);
}

void sipua_reg_forget_target(int server) {
    if (!valid_server(server)) return;
    ecore_context_t* context = ecore_context_get();
    // Cleared before the refresh below, so that the new REGISTER does not find the old target
    // still in place.
    std::memset(&context->registered[server], 0, sizeof context->registered[server]);
    for (const ecore_reg_t* reg = context->registrations; reg != nullptr; reg = reg->next)
        if (reg->server_index == server) {
            // The walk ends at the first registration on this server, so the list is not followed
            // any further once the refresh has run.
            sipua_reg_refresh(reg->id);
            return;
        }
}

// ---- Redirects -------------------------------------------------------------------------------------

int sipua_reg_on_redirect(ecore_event_t* event) {
    LineContext* line = sipua_reg_line_context_get();
    ecore_reg_t* reg = registration_of(event);
    // The registration test comes before event->response is read, as it also rules out a null
    // event.
    if (line == nullptr || reg == nullptr || event->response == nullptr) return CORE_UNDEFINED_ERROR;
    core_contact_t* contact = nullptr;
    if (core_message_get_contact(event->response, 0, &contact) != 0 || contact == nullptr || contact->url == nullptr ||
        contact->url->host == nullptr)
        return 0;
    // A contact with an expires parameter, even one without a value, records the current time, at
    // least 1. A contact without it records -1.
    int now = 0;
    core_getsystemtime(&now);
    // 0 would read as "not redirected" to the stack's automatic refresh.
    reg->fallback_start = uri_param(&contact->params, "expires") != nullptr ? (now > 0 ? now : 1) : -1;

    core_message_t* request = nullptr;
    if (ecore_register_build_register(reg->id, line->server_expires, &request) == 0) {
        core_uri_t* target = nullptr;
        if (core_uri_clone(contact->url, &target) == 0) {
            core_util_free(target->username);
            target->username = nullptr;
            // The old URI is freed first because the request then takes over the clone.
            core_uri_free(request->req_uri);
            core_message_set_req_uri(request, target);
            core_message_mark_changed(request);
            // The mark is set just for this server type; sipua_reg_keep_redirect_target looks for
            // it before it keeps the destination.
            if (line->server_type == kRedirectServerType) request->app_type = SIPUA_REG_APP_TYPE_REDIRECTED;
        }
        ecore_register_send_register(reg->id, request);
    }
    const char* port = contact->url->port;
    // A contact without a port gets 5060; one with port 5070 on b.example gives "b.example 5070".
    // The next hop changes even if no REGISTER could be built above.
    set_next_hop(contact->url->host, port != nullptr && port[0] != '\0' ? core_util_atoi(port) : CORE_SIP_DEFAULT_PORT);
    return 0;
}

void sipua_reg_keep_redirect_target(ecore_event_t* event) {
    const LineContext* line = sipua_reg_line_context_get();
    const ecore_reg_t* reg = registration_of(event);
    if (line == nullptr || line->server_type != kRedirectServerType || reg == nullptr ||
        !valid_server(reg->server_index) || reg->last_transaction == nullptr)
        return;
    core_transaction_t* tr = reg->last_transaction;
    core_message_t* request = tr->orig_request;
    // Goes on just for a REGISTER marked by sipua_reg_on_redirect whose transaction has recorded a
    // destination.
    if (request == nullptr || request->app_type != SIPUA_REG_APP_TYPE_REDIRECTED || tr->nict_context == nullptr ||
        tr->nict_context->destination == nullptr || tr->nict_context->destination[0] == '\0')
        return;
    const int server = reg->server_index;
    ecore_registered_address_t& kept = ecore_context_get()->registered[server];
    // Overwrites a target kept earlier, unlike sipua_reg_remember_target, which leaves this one
    // alone once it is set. No expiry timer is started here.
    core_util_strncpy(kept.address, tr->nict_context->destination, kTargetLength);
    kept.port = tr->nict_context->port;
    core_uri_t* uri = request->req_uri;
    if (uri == nullptr) return;
    const sipua_server_entry_t& entry = line->registrars[server];
    // The URI needs its own copy, as the entry's host is part of the line context. The request
    // then names the configured server again, while the kept address holds the place it was really
    // sent to.
    char* host = core_util_strdup(entry.host);
    if (host == nullptr) return;
    core_uri_set_host(uri, host);
    core_util_free(uri->port);
    uri->port = nullptr;
    // The redirect's port was removed above, so an entry with port 0 leaves the URI without a port
    // instead of writing ":0".
    if (entry.port != 0) {
        // Twelve bytes fit the longest int, a sign and ten digits, with its terminator.
        char port[12];
        std::snprintf(port, sizeof port, "%d", entry.port);
        uri->port = core_util_strdup(port);
    }
    core_message_mark_changed(request);
}
