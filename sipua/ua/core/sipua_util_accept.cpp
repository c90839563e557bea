// Acceptance of incoming traffic: trusted sources, direct-IP accounts and out-of-dialog BLF.
#include <strings.h>

#include "msg/records.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_insubscription.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_transport.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"

namespace {

constexpr int kNotFound = -6;
// True when the name equals (ignoring case) a host of the account's server list: the outbound
// proxies while the account uses one, else the registrars; each list ends at an empty host.
bool is_configured_host(const LineContext* line, const char* name) {
    const sipua_server_entry_t* list = line->use_outbound ? line->outbounds : line->registrars;
    const int count = line->use_outbound ? SIPUA_OUTBOUND_ENTRIES : SIPUA_REGISTRAR_ENTRIES;
    for (int i = 0; i < count && list[i].host[0] != '\0'; ++i)
        if (strcasecmp(list[i].host, name) == 0) return true;
    return false;
}

// The account's A cache (its stack context) holds the address under a configured host's name.
bool cached_for_configured_host(const LineContext* line, const char* address) {
    const ecore_context_t* context = ecore_context_bound();
    if (context == nullptr) return false;
    for (const sipua_dns_entry_a_t& entry : context->dns_caches.a) {
        if (entry.name[0] == '\0') return false;
        for (const sipua_dns_address_t& cached : entry.addresses)
            if (cached.address[0] != '\0' && strcasecmp(cached.address, address) == 0)
                return is_configured_host(line, entry.name);
    }
    return false;
}

}  // namespace

int sipua_util_is_known_server_address(const char* address) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || address == nullptr || address[0] == '\0') return kNotFound;
    return is_configured_host(line, address) || cached_for_configured_host(line, address) ? 0 : kNotFound;
}

namespace {

// The transaction of the event's request (a call's, a parked request's or a served
// subscription's), else the call's incoming INVITE; NULL when neither is known.
const core_transaction_t* event_transaction(const ecore_event_t* event) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    ecore_notify_t* notification = nullptr;
    core_transaction_t* transaction = nullptr;
    if (event->transaction_id > 0 &&
        (ecore_call_transaction_find(event->transaction_id, &call, &dialog, &transaction) == 0 ||
         ecore_transaction_find(event->transaction_id, &transaction) == 0 ||
         ecore_insubscription_transaction_find(event->transaction_id, &notification, &dialog, &transaction) == 0) &&
        transaction != nullptr && transaction->stack.source_host[0] != '\0')
        return transaction;
    if (event->call_id > 0 && ecore_call_find(event->call_id, &call) == 0) return call->incoming_invite;
    return nullptr;
}

bool same_address(const char* a, const char* b) { return a != nullptr && a[0] != '\0' && strcasecmp(a, b) == 0; }

// The port a configured entry is reached on when it names none.
int entry_port(const sipua_server_entry_t& entry) {
    if (entry.port > 0) return entry.port;
    return entry.transport == ECORE_TRANSPORT_TLS ? CORE_SIPS_DEFAULT_PORT : CORE_SIP_DEFAULT_PORT;
}

// The entry's host is the address: the host itself, or a name the account's A cache resolved to it.
bool entry_has_address(const ecore_context_t* context, const sipua_server_entry_t& entry, const char* address) {
    if (entry.host[0] == '\0') return false;
    if (strcasecmp(entry.host, address) == 0) return true;
    for (const sipua_dns_entry_a_t& cached : context->dns_caches.a) {
        if (cached.name[0] == '\0') return false;
        if (strcasecmp(cached.name, entry.host) != 0) continue;
        for (const sipua_dns_address_t& known : cached.addresses)
            if (same_address(known.address, address)) return true;
    }
    return false;
}

bool is_configured_endpoint(const ecore_context_t* context, const LineContext* line, const char* address, int port) {
    const auto matches = [&](const sipua_server_entry_t* list, int count) {
        for (int i = 0; i < count && list[i].host[0] != '\0'; ++i)
            if (entry_port(list[i]) == port && entry_has_address(context, list[i], address)) return true;
        return false;
    };
    return matches(line->registrars, SIPUA_REGISTRAR_ENTRIES) ||
           (line->use_outbound != 0 && matches(line->outbounds, SIPUA_OUTBOUND_ENTRIES));
}

// Where the account's registrations last sent their REGISTER, and the addresses kept for its
// servers (with the entry's port when the kept one names none).
bool is_registration_endpoint(const ecore_context_t* context, const LineContext* line, const char* address,
                              int port) {
    for (const ecore_reg_t* reg = context->registrations; reg != nullptr; reg = reg->next) {
        const core_transaction_t* last = reg->last_transaction;
        const core_nict_context_t* sent = last != nullptr ? last->nict_context : nullptr;
        if (sent != nullptr && sent->destination != nullptr && sent->port == port &&
            same_address(sent->destination, address))
            return true;
    }
    for (int i = 0; i < ECORE_SERVER_ENTRIES && i < SIPUA_REGISTRAR_ENTRIES; ++i) {
        const ecore_registered_address_t& kept = context->registered[i];
        const int kept_port = kept.port > 0 ? kept.port : entry_port(line->registrars[i]);
        if (kept_port == port && same_address(kept.address, address)) return true;
    }
    return false;
}

}  // namespace

int sipua_util_source_address_is_server(const char* address, int port, int socket) {
    const ecore_context_t* context = ecore_context_bound();
    const LineContext* line = context != nullptr ? context->line_context : nullptr;
    if (line == nullptr || line->direct_ip != 0 || address == nullptr || address[0] == '\0') return 0;
    if (!is_registration_endpoint(context, line, address, port) && !is_configured_endpoint(context, line, address, port))
        return 0;
    // Over TCP and TLS only the connection the phone opened to the server speaks for it.
    return ecore_transport_socket_accepted(socket) ? 0 : 1;
}

int sipua_util_transaction_from_server(const core_transaction_t* transaction) {
    if (transaction == nullptr) return 0;
    return sipua_util_source_address_is_server(transaction->stack.source_host, transaction->stack.source_port,
                                               transaction->in_socket);
}

int sipua_util_source_is_server(const ecore_event_t* event) {
    if (event == nullptr) return 0;
    if (event->source_host[0] != '\0')
        return sipua_util_source_address_is_server(event->source_host, event->source_port, event->source_socket);
    return sipua_util_transaction_from_server(event_transaction(event));
}

int sipua_util_trusted_source_rule(const char* address) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->sip_trust_ctrl == 0) return 0;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "SIPTrustCtrl IS Enable\n");
    const char* shown = address != nullptr ? address : "";
    if (sipua_util_is_known_server_address(address) == 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "IP:[%s] is  found in the dns cache, handle this message!\n",
                  shown);
        return 0;
    }
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "IP:[%s] is NO found in the dns cache,discard this message!\n",
              shown);
    return -1;
}

int sipua_util_accept_incoming_rule(const core_message_t* message) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->direct_ip == 0) return 1;
    if (sipua_cfg_get_int(SIPUA_CFG_ENABLE_DIRECT_IP) != 0) return 1;
    return message != nullptr && message->status_code == 0 && message->method != nullptr &&
                   strcasecmp(message->method, "NOTIFY") == 0
               ? 1
               : 0;
}

int sipua_util_out_dialog_blf_rule() {
    const LineContext* line = sipua_util_line_context();
    return line != nullptr ? line->out_dialog_blf : -1;
}
