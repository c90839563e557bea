// Transport interface: the transport records, destination choice and the received-message hand-over.
#include "stack/transport/ecore_transport.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "msg/message.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/context/ecore_context.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_addr.h"
#include "stack/transport/ecore_tcp.h"
#include "stack/transport/ecore_tls.h"

namespace {

// Fills the UDP, TCP and TLS records of a context and carries messages between them and the rest
// of the stack. A send picks a host and port with ecore_choose_destination, then turns them into
// addresses with ecore_resolve_destination, which keeps the DNS answer in the transaction so that
// later sends reuse it or move to its next entry. Received text goes the other way, through
// ecore_transport_deliver to one process-wide receiver. ecore_transports_init must come first,
// because it creates the mutex that guards open, free and the connection tables. The masquerade
// texts have a separate mutex of their own.
constexpr int kFailoverRegisterOnly = 4;  // option 15

ecore_transport_t make_template(int port, const char* name, int protocol, ecore_transport_masquerade_fn masquerade,
                                ecore_transport_get_masquerade_fn get_masquerade) {
    // Zero-initialised, so an operation that a template does not set stays null. The UDP template
    // sets only the two masquerade slots, and the loops over the transports skip its null init and
    // free.
    ecore_transport_t record{};
    record.enabled = 1;
    record.port = port;
    std::snprintf(record.name, sizeof record.name, "%s", name);
    std::snprintf(record.interface, sizeof record.interface, "0.0.0.0");
    record.protocol = protocol;
    record.family = AF_INET;
    record.masquerade_contact = masquerade;
    record.get_masquerade_contact = get_masquerade;
    return record;
}

// Cuts the text to size - 1 characters; the buffer is zeroed first.
void copy_cut(char* out, int size, const char* text) {
    if (out == nullptr || size <= 0) return;
    std::memset(out, 0, static_cast<size_t>(size));
    // With size 10, a text of 12 characters keeps its first 9 and the last byte stays 0 from the
    // memset. The text must not be null or lie inside out, which is wiped before the text is read.
    std::memcpy(out, text, strnlen(text, static_cast<size_t>(size) - 1));
}

// The user agent sets the masquerade texts while the stack thread builds Contacts from them.
std::mutex& masquerade_mutex() {
    // One mutex serves the states of all transports and contexts; as a local static it is created
    // on first use, even when two threads arrive together.
    static std::mutex mutex;
    return mutex;
}

int set_masquerade(ecore_transport_state_t& state, const char* address, int port) {
    std::lock_guard<std::mutex> lock(masquerade_mutex());
    if (address == nullptr || address[0] == '\0') {
        state.masquerade_address[0] = '\0';
        return 0;
    }
    copy_cut(state.masquerade_address, sizeof state.masquerade_address, address);
    // A port of 0 or below leaves the earlier text alone, so a new address can be paired with the
    // port of a previous call.
    if (port > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", port);
        copy_cut(state.masquerade_port, sizeof state.masquerade_port, text);
    }
    return 0;
}

int get_masquerade(const ecore_transport_state_t& state, char* address, int address_size, char* port,
                   int port_size) {
    // Both texts are copied under one lock, so the address and port cannot come from either side
    // of a concurrent change.
    std::lock_guard<std::mutex> lock(masquerade_mutex());
    copy_cut(address, address_size, state.masquerade_address);
    copy_cut(port, port_size, state.masquerade_port);
    return 0;
}

// A message counts as a request when it has a method. Failover, Contact rewriting and the use of
// the registered address all depend on this test.
bool is_request(const core_message_t* message) { return message->method != nullptr; }

bool method_is(const core_message_t* message, const char* method) {
    return message->method != nullptr && std::strcmp(message->method, method) == 0;
}

const char* uri_host(const core_from_t* header) {
    return header != nullptr && header->url != nullptr ? header->url->host : nullptr;
}

// The registered address stands for the server unless From and To name two different hosts.
bool hosts_differ(const core_message_t* message) {
    const char* from = uri_host(message->from);
    const char* to = uri_host(message->to);
    // A missing header, URL or host on either side counts as no difference, so such a request may
    // still go to the registered address.
    return from != nullptr && to != nullptr && core_util_strcasecmp(from, to) != 0;
}

// The resolver's answer in the transaction's layout: its SRV targets when it has any, else its
// addresses.
int keep_result(const sipua_dns_result_t& result, core_transaction_stack_t* block) {
    core_dns_host_t* host = &block->host_record;
    std::memset(host, 0, sizeof *host);
    // The old service record goes first: pick_destination prefers a service record, so a stale one
    // would hide an answer that brings only addresses.
    core_transaction_drop_service_record(block);
    if (result.service.targets[0].name[0] != '\0') {
        core_dns_service_t* service = core_transaction_service_record(block);
        if (service == nullptr) return CORE_NO_MEMORY;
        copy_cut(service->name, sizeof service->name, result.service.query_name);
        // The two arrays have separate sizes, so the loop stops at the shorter one and further
        // targets are dropped.
        for (int i = 0; i < CORE_DNS_CANDIDATES && i < SIPUA_DNS_TARGETS; ++i) {
            copy_cut(service->candidates[i].host, sizeof service->candidates[i].host, result.service.targets[i].name);
            service->candidates[i].port = result.service.targets[i].port;
        }
    } else if (result.host.addresses[0].address[0] != '\0') {
        copy_cut(host->name, sizeof host->name, result.host.name);
        for (int i = 0; i < CORE_DNS_ADDRESSES && i < SIPUA_DNS_ADDRESSES; ++i)
            copy_cut(host->addresses[i].address, sizeof host->addresses[i].address, result.host.addresses[i].address);
    }
    // An answer with neither targets nor addresses keeps nothing and still gives 0;
    // pick_destination then leaves the caller's host in place.
    return 0;
}

// The destination taken from the kept answer: the first candidate that has an address, else
// the first host address. 0 (target unchanged when nothing applies), -4 at an empty candidate.
int pick_destination(const core_transaction_stack_t& block, int family, char* target, int target_size, int* port) {
    if (core_transaction_has_service(&block)) {
        for (const core_dns_candidate_t& candidate : block.service_record->candidates) {
            // An empty host ends the list, so getting here means that none of the candidates
            // before it, if there were any, had an address of the wanted family.
            if (candidate.host[0] == '\0') return CORE_NO_MEMORY;
            sipua_dns_entry_a_t entry;
            sipua_dns_query_a(candidate.host, &entry, family);
            if (entry.addresses[0].address[0] != '\0') {
                copy_cut(target, target_size, entry.addresses[0].address);
                *port = candidate.port;
                return 0;
            }
        }
        // Reached only when every slot names a host and none of them resolved; target and port
        // keep the caller's values.
        return 0;
    }
    const core_dns_host_t& host = block.host_record;
    // A host record carries no port, so *port stays as the caller set it, unlike the service
    // branch, which takes the candidate's port.
    if (host.addresses[0].address[0] != '\0') copy_cut(target, target_size, host.addresses[0].address);
    return 0;
}

// Drops the first entry of a list whose entries end at an empty text.
template <typename Entry, size_t N>
void drop_first(Entry (&entries)[N]) {
    // The ranges overlap, hence memmove. With three slots, {a, b, c} becomes {b, c, empty};
    // clearing the last slot keeps the list ended and stops c from appearing twice.
    std::memmove(&entries[0], &entries[1], sizeof(Entry) * (N - 1));
    std::memset(&entries[N - 1], 0, sizeof(Entry));
}

// Moves a transaction that asked for failover to its next destination.
void fail_over(core_transaction_t* transaction, const core_message_t* message) {
    core_transaction_stack_t& block = transaction->stack;
    if (!is_request(message) || method_is(message, "ACK")) return;
    // With this server type only REGISTER may move to another destination; other requests stay
    // with the current one.
    if (ecore_context_get()->options2.server_type == kFailoverRegisterOnly && !method_is(message, "REGISTER"))
        return;
    if (block.failover != 1 || !core_transaction_has_further_destination(transaction)) return;
    // Cleared before the move, so that one request for failover advances by one entry and the next
    // send stays there. Without a further destination the function has already returned with the
    // flag still set.
    block.failover = 0;
    if (core_transaction_has_service(&block))
        drop_first(block.service_record->candidates);
    else
        drop_first(block.host_record.addresses);
    // Counts the entries dropped since the answer was resolved; ecore_resolve_destination sets it
    // back to 0 with each fresh answer.
    ++block.candidate_index;
    // Every transport restarts the time-out of the new destination; the retransmission timer
    // only runs where the transport is unreliable.
    sipua_util_reset_transaction_timers(transaction);
}

core_via_t* top_via(const core_message_t* message) {
    core_via_t* via = nullptr;
    if (message == nullptr || core_message_get_via(message, 0, &via) != 0) return nullptr;
    return via;
}

}  // namespace

// ---- Templates and the transports of a context ---------------------------------------------

void ecore_udp_transport_copy(ecore_transport_t* transport) {
    *transport = make_template(CORE_SIP_DEFAULT_PORT, "UDP", ECORE_PROTOCOL_UDP, ecore_udp_masquerade_contact,
                               ecore_udp_get_masquerade_contact);
}

void ecore_tcp_transport_copy(ecore_transport_t* transport) {
    *transport = make_template(CORE_SIP_DEFAULT_PORT, "TCP", ECORE_PROTOCOL_TCP, ecore_tcp_masquerade_contact,
                               ecore_tcp_get_masquerade_contact);
    // The template assignment above replaces the whole record, so the operations have to be filled
    // in after it.
    transport->init = ecore_tcp_init;
    transport->free = ecore_tcp_free;
    transport->open = ecore_tcp_open;
    transport->set_fdset = ecore_tcp_set_fdset;
    transport->read = ecore_tcp_read;
    transport->send = ecore_tcp_send;
    transport->keepalive = ecore_tcp_keepalive;
    transport->set_socket = ecore_tcp_set_socket;
}

// The record gives TCP as its protocol because TLS runs over a TCP stream; ECORE_PROTOCOL_TLS is
// for the destination functions, which need it to pick the default port.
void ecore_tls_transport_copy(ecore_transport_t* transport) {
    *transport = make_template(CORE_SIPS_DEFAULT_PORT, "TLS", ECORE_PROTOCOL_TCP, ecore_tls_masquerade_contact,
                               ecore_tls_get_masquerade_contact);
    transport->init = ecore_tls_init;
    transport->free = ecore_tls_free;
    transport->open = ecore_tls_open;
    transport->set_fdset = ecore_tls_set_fdset;
    transport->read = ecore_tls_read;
    transport->send = ecore_tls_send;
    transport->keepalive = ecore_tls_keepalive;
    transport->set_socket = ecore_tls_set_socket;
}

namespace {
std::atomic<ecore_receive_fn> g_receiver{nullptr};
}  // namespace

void ecore_transport_set_receiver(ecore_receive_fn receiver) { g_receiver.store(receiver); }

int ecore_transport_deliver(char* text, int length, int socket, const char* source_host, int source_port) {
    // Loaded once, so the null check and the call use the same receiver even if another thread
    // replaces it in between.
    const ecore_receive_fn receiver = g_receiver.load();
    return receiver != nullptr ? receiver(text, length, socket, source_host, source_port) : CORE_UNDEFINED_ERROR;
}

int ecore_transports_init() {
    ecore_context_t* context = ecore_context_get();
    ecore_udp_transport_copy(&context->udp);
    ecore_tcp_transport_copy(&context->tcp);
    ecore_tls_transport_copy(&context->tls);
    // Created before any init operation runs. If that fails, the three records are filled in but
    // no transport has been initialised.
    context->transport_lock = core_mutex_init();
    if (context->transport_lock == nullptr) return CORE_NO_MEMORY;
    for (ecore_transport_t* transport : {&context->udp, &context->tcp, &context->tls})
        if (transport->init != nullptr) transport->init(context);
    return 0;
}

int ecore_transports_free() {
    ecore_context_t* context = ecore_context_get();
    // The free operations run under the transport mutex, as in ecore_release_transport.
    ecore_transport_lock();
    for (ecore_transport_t* transport : {&context->udp, &context->tcp, &context->tls})
        if (transport->free != nullptr) transport->free(context);
    ecore_transport_unlock();
    // The mutex must be unlocked before it is destroyed; the null pointer then makes later lock
    // and unlock calls return an error instead of touching it.
    core_mutex_destroy(context->transport_lock);
    context->transport_lock = nullptr;
    return 0;
}

void ecore_release_transport() {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_t* transport = context->current_transport;
    if (transport == nullptr) return;
    // The stack thread may run already (the first listen started it): its table users hold the
    // transport mutex.
    ecore_transport_lock();
    // Free and init share one hold of the mutex, so other holders never see the transport between
    // the two. The init leaves it ready for another listen.
    if (transport->free != nullptr) transport->free(context);
    if (transport->init != nullptr) transport->init(context);
    ecore_transport_unlock();
    // A wait under way holds the closed sockets until it returns.
    ecore_wakeup();
    context->current_transport = nullptr;
    context->transport_name[0] = '\0';
}

void ecore_transport_state_reset(ecore_transport_state_t& state) {
    // Only forgets the descriptor. A caller that still owns an open socket must save it first, as
    // ecore_transport_state_clear does.
    ecore_set_state_socket(state, 0);
    std::memset(&state.local_address, 0, sizeof state.local_address);
    std::memset(state.masquerade_address, 0, sizeof state.masquerade_address);
    std::memset(state.masquerade_port, 0, sizeof state.masquerade_port);
}

void ecore_transport_state_clear(ecore_transport_state_t& state) {
    const int socket = ecore_state_socket(state);
    ecore_transport_state_reset(state);
    // Closed after the state shows 0, so a thread that reads the state from now on cannot pick up
    // a number the system may already have given to another file.
    if (socket > 0) close(socket);
}

void ecore_fdset_add(ecore_fdset_t* set, int descriptor, short events) {
    set->entries.push_back({descriptor, events, 0});
}

bool ecore_fdset_ready(const ecore_fdset_t* set, int descriptor) {
    for (const pollfd& entry : set->entries)
        if (entry.fd == descriptor) return (entry.revents & (entry.events | POLLERR | POLLHUP)) != 0;
    return false;
}

// Before ecore_transports_init and after ecore_transports_free there is no mutex; lock and unlock
// then both do nothing but return CORE_BAD_PARAMETER, so a pair of calls stays balanced.
int ecore_transport_lock() {
    core_mutex_t* lock = ecore_context_get()->transport_lock;
    return lock != nullptr ? core_mutex_lock(lock) : CORE_BAD_PARAMETER;
}

int ecore_transport_unlock() {
    core_mutex_t* lock = ecore_context_get()->transport_lock;
    return lock != nullptr ? core_mutex_unlock(lock) : CORE_BAD_PARAMETER;
}

// ecore_masquerade_contacts reads the values stored here for TCP requests as well, not those in
// tcp_state.
int ecore_udp_masquerade_contact(const char* address, int port) {
    return set_masquerade(ecore_context_get()->udp_state, address, port);
}

int ecore_tcp_masquerade_contact(const char* address, int port) {
    return set_masquerade(ecore_context_get()->tcp_state, address, port);
}

int ecore_tls_masquerade_contact(const char* address, int port) {
    return set_masquerade(ecore_context_get()->tls_state, address, port);
}

int ecore_udp_get_masquerade_contact(char* address, int address_size, char* port, int port_size) {
    return get_masquerade(ecore_context_get()->udp_state, address, address_size, port, port_size);
}

int ecore_tcp_get_masquerade_contact(char* address, int address_size, char* port, int port_size) {
    return get_masquerade(ecore_context_get()->tcp_state, address, address_size, port, port_size);
}

int ecore_tls_get_masquerade_contact(char* address, int address_size, char* port, int port_size) {
    return get_masquerade(ecore_context_get()->tls_state, address, address_size, port, port_size);
}

// The TLS table is searched only when the TCP one does not claim the socket, and that search takes
// the transport mutex itself.
bool ecore_transport_socket_accepted(int socket) {
    return ecore_tcp_socket_accepted(socket) || ecore_tls_socket_accepted(socket);
}

// ---- Destination ---------------------------------------------------------------------------

int ecore_read_host_port(const char* text, char* host, int host_size, int* port) {
    if (host_size > 0) host[0] = '\0';
    *port = 0;
    if (text == nullptr || host_size <= 0) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    // Only a blank ends the host, so "sip:5070" is read as a host of that whole text with port 0,
    // while "sip 5070" gives host and port.
    const char* end = text;
    while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (end == text) return 0;
    const size_t length = static_cast<size_t>(end - text);
    // The host is cut but end still points past the whole word, so the port is read correctly:
    // "sipserver 5070" with host_size 4 gives "sip", 5070 and the result 2.
    const size_t kept = length < static_cast<size_t>(host_size) - 1 ? length : static_cast<size_t>(host_size) - 1;
    std::memcpy(host, text, kept);
    host[kept] = '\0';
    char* after = nullptr;
    const long value = std::strtol(end, &after, 10);
    // strtol leaves after at its start when it finds no number, which tells a missing port from a
    // written 0: the first returns 1, the second 2.
    if (after == end) return 1;
    *port = static_cast<int>(value);
    return 2;
}

void ecore_get_outbound_proxy(const char** host, int* port, char* buffer, int buffer_size) {
    const char* proxy = ecore_context_get()->options.outbound_proxy;
    if (proxy[0] == '\0') return;
    int proxy_port = 0;
    // Without a usable proxy, *host and *port keep their values. A proxy given without a port sets
    // *port to 0, which ecore_resolve_destination later replaces by the default of the protocol.
    if (ecore_read_host_port(proxy, buffer, buffer_size, &proxy_port) == 0) return;
    *host = buffer;
    *port = proxy_port;
}

void ecore_choose_destination(core_transaction_t* transaction, core_message_t* message, int protocol,
                              const char** host, int* port, char* buffer) {
    // Later steps override earlier ones. For a request, the given host or request-URI comes first,
    // the outbound proxy replaces it, and over UDP a "maddr" value replaces both.
    const ecore_context_t* context = ecore_context_get();
    core_uri_t* uri = message->req_uri;
    // The stored source wins even over a host the caller passed in; without one, a response falls
    // through to the same choice as a request.
    if (context->options2.reply_to_source != 0 && !is_request(message) && transaction != nullptr &&
        transaction->stack.source_host[0] != '\0') {
        *host = transaction->stack.source_host;
        *port = transaction->stack.source_port;
    } else if (*host == nullptr && uri != nullptr && uri->host != nullptr) {
        *host = uri->host;
        *port = uri->port != nullptr
                    ? core_util_atoi(uri->port)
                    : (protocol == ECORE_PROTOCOL_TLS ? CORE_SIPS_DEFAULT_PORT : CORE_SIP_DEFAULT_PORT);
    }
    // The remaining steps apply to requests only; a response keeps the destination chosen above.
    if (!is_request(message)) return;

    const bool rewrite = protocol == ECORE_PROTOCOL_TCP ||
                         (protocol == ECORE_PROTOCOL_UDP &&
                          (method_is(message, "REGISTER") || method_is(message, "INVITE") ||
                           method_is(message, "SUBSCRIBE") || method_is(message, "NOTIFY")));
    if (rewrite) ecore_masquerade_contacts(message);
    if (sipua_misc_use_outbound_proxy(message) == 1)
        ecore_get_outbound_proxy(host, port, buffer, ECORE_DESTINATION_HOST_SIZE);

    if (protocol == ECORE_PROTOCOL_UDP && uri != nullptr) {
        for (core_list_node_t* node = uri->params.first; node != nullptr; node = node->next) {
            const auto* param = static_cast<const core_uri_param_t*>(node->element);
            // A parameter without a value is passed over, because copy_cut needs a text to read.
            if (param->name == nullptr || param->value == nullptr) continue;
            if (core_util_strncasecmp(param->name, "maddr", 5) != 0) continue;
            // This overwrites a proxy host already in the buffer, which is fine as *host is
            // pointed at the new text. The port comes from the URI again, not from the proxy.
            copy_cut(buffer, ECORE_DESTINATION_HOST_SIZE, param->value);
            *host = buffer;
            *port = uri->port != nullptr ? core_util_atoi(uri->port) : CORE_SIP_DEFAULT_PORT;
            break;
        }
    }
    // Only 5060 is changed: 5070 passes as given, and a 0 from a proxy without a port waits for
    // ecore_resolve_destination.
    if (protocol == ECORE_PROTOCOL_TLS && *port == CORE_SIP_DEFAULT_PORT) *port = CORE_SIPS_DEFAULT_PORT;
}

int ecore_resolve_destination(addrinfo** addresses, core_transaction_t* transaction, core_message_t* message,
                              const char* host, int* port, int protocol) {
    if (message == nullptr || host == nullptr) return CORE_BAD_PARAMETER;
    const ecore_context_t* context = ecore_context_get();
    const int server = sipua_util_get_server_index(message);
    const int family = sipua_util_get_server_family(0) == AF_INET6 ? AF_INET6 : AF_INET;
    // The index is checked here because it is used below on both the registered and the servers
    // arrays.
    const bool known_server = server >= 0 && server < ECORE_SERVER_ENTRIES;
    const bool use_registered = is_request(message) && known_server && !hosts_differ(message) &&
                                context->registered[server].address[0] != '\0';
    const int dns_transport = known_server ? context->servers[server].transport : ECORE_TRANSPORT_DNS_NAPTR;
    const bool numeric = sipua_util_is_ip_address(host) == 1;

    char target[ECORE_DESTINATION_HOST_SIZE];
    // Work on copies, so the host and port the caller gave remain the fallback when the kept
    // answer offers nothing better.
    copy_cut(target, sizeof target, host);
    int target_port = *port;

    if (transaction != nullptr) {
        core_transaction_stack_t& block = transaction->stack;
        // A numeric host needs no lookup, and an answer kept by an earlier send is used again. The
        // name is therefore resolved once per transaction, and only fail_over moves on through the
        // answer.
        if (numeric || core_transaction_has_service(&block) || block.host_record.addresses[0].address[0] != '\0') {
            fail_over(transaction, message);
        } else {
            sipua_dns_result_t result;
            const int resolved = sipua_dns_resolve_server(host, *port, dns_transport, family, &result);
            if (resolved < 0) return resolved;
            const int kept = keep_result(result, &block);
            if (kept != 0) return kept;
            block.candidate_index = 0;
        }
        // The registered address takes precedence, but the answer above is kept all the same, so
        // the transaction has candidates for a later failover.
        if (!use_registered) {
            const int picked = pick_destination(block, family, target, sizeof target, &target_port);
            if (picked != 0) return picked;
        }
    } else if (!use_registered && !numeric) {
        sipua_dns_result_t result;
        const int resolved = sipua_dns_resolve_server(host, *port, dns_transport, family, &result);
        if (resolved < 0) return resolved;
        // Without a transaction the answer has nowhere to stay, so a temporary block lets the same
        // two helpers do the work.
        core_transaction_stack_t answer{};
        int picked = keep_result(result, &answer);
        if (picked == 0) picked = pick_destination(answer, family, target, sizeof target, &target_port);
        // Dropped before the result is checked, so that the service record is released on the
        // failing path too.
        core_transaction_drop_service_record(&answer);
        if (picked != 0) return picked;
    }

    if (use_registered) {
        copy_cut(target, sizeof target, context->registered[server].address);
        // A negative registered port means none is known and keeps the port found so far; 0 is
        // taken over and becomes the default just below.
        if (context->registered[server].port >= 0) target_port = context->registered[server].port;
    }
    if (target_port == 0) target_port = protocol == ECORE_PROTOCOL_TLS ? CORE_SIPS_DEFAULT_PORT : CORE_SIP_DEFAULT_PORT;
    // 254 is this stack's own marker and no IP protocol number, so the address lookup is asked for
    // TCP. This must follow the default port choice, which still needs to tell TLS apart.
    if (protocol == ECORE_PROTOCOL_TLS) protocol = ECORE_PROTOCOL_TCP;
    *port = target_port;
    sipua_util_replace_server_host(message);
    return ecore_get_addrinfo(addresses, target, target_port, protocol);
}

int ecore_masquerade_contacts(core_message_t* message) {
    const ecore_transport_state_t& nat = ecore_context_get()->udp_state;
    bool changed = false;
    for (core_list_node_t* node = message->contact_list.first; node != nullptr; node = node->next) {
        core_uri_t* uri = static_cast<core_contact_t*>(node->element)->url;
        if (uri == nullptr || uri->host == nullptr) continue;
        // A URI without a port already means 5060, so a masquerade port of "5060" is not added to
        // it, while "5062" is. A URI that does carry a port gets the masquerade port in either
        // case.
        const bool new_port =
            nat.masquerade_port[0] != '\0' &&
            (uri->port != nullptr || core_util_strcasecmp(nat.masquerade_port, CORE_SIP_DEFAULT_PORT_TEXT) != 0);
        if (new_port) {
            // Copied before the old text is freed, so a failed allocation leaves the Contact with
            // its original port; the host below is handled the same way.
            char* copy = core_util_strdup(nat.masquerade_port);
            if (copy != nullptr) {
                core_util_free(uri->port);
                uri->port = copy;
                changed = true;
            }
        }
        if (nat.masquerade_address[0] != '\0') {
            char* copy = core_util_strdup(nat.masquerade_address);
            if (copy != nullptr) {
                core_util_free(uri->host);
                uri->host = copy;
                changed = true;
            }
        }
    }
    if (changed) core_message_mark_changed(message);
    return 0;
}

// ---- Send contract shared by the transports ----------------------------------------------

int ecore_transport_serialize(core_message_t* message, char** text, size_t* length) {
    *text = nullptr;
    *length = 0;
    if (message == nullptr || core_message_to_str(message, text, length) != 0 || *text == nullptr || *length == 0) {
        // A text of length 0 also counts as failure. It is freed here, so the caller owns a text
        // only when the result is 0.
        core_util_free(*text);
        *text = nullptr;
        return CORE_UNDEFINED_ERROR;
    }
    return 0;
}

int ecore_transport_set_destination(core_transaction_t* transaction, const char* host, int port) {
    if (transaction == nullptr || host == nullptr) return CORE_BAD_PARAMETER;
    if (transaction->ict_context == nullptr && transaction->nict_context == nullptr) return CORE_BAD_PARAMETER;
    char* copy = core_util_strdup(host);
    if (copy == nullptr) return CORE_NO_MEMORY;
    // The INVITE context is taken first when both exist. The copy is handed over with the call and
    // is not freed here.
    if (transaction->ict_context != nullptr) return core_ict_set_destination(transaction->ict_context, copy, port);
    return core_nict_set_destination(transaction->nict_context, copy, port);
}

void ecore_transport_sent(const core_message_t* message) {
    // Only a final success goes further: 200 does, while 180 and 486 return here.
    if (message == nullptr || is_request(message) || message->status_code < 200 || message->status_code > 299) return;
    if (message->cseq == nullptr || message->cseq->method == nullptr) return;
    // A response has no method of its own, so the CSeq header tells which request it answers.
    if (std::strcmp(message->cseq->method, "INVITE") == 0 || std::strcmp(message->cseq->method, "UPDATE") == 0)
        sipua_call_post_pending_msg();
}

// ---- Top-Via transport ---------------------------------------------------------------------

const char* ecore_transport_protocol(const core_message_t* message) {
    const core_via_t* via = top_via(message);
    return via != nullptr ? via->protocol : nullptr;
}

int ecore_transport_protocol_number(const core_message_t* message) {
    const char* protocol = ecore_transport_protocol(message);
    if (protocol == nullptr) return -1;
    if (core_util_strcasecmp(protocol, "UDP") == 0) return ECORE_PROTOCOL_UDP;
    if (core_util_strcasecmp(protocol, "TCP") == 0) return ECORE_PROTOCOL_TCP;
    // A Via naming TLS ends here too, so -1 does not tell an absent Via from a transport other
    // than UDP and TCP.
    return -1;
}

int ecore_set_transport_protocol(core_message_t* message, const char* name) {
    core_via_t* via = top_via(message);
    if (via == nullptr || via->protocol == nullptr || name == nullptr) return CORE_UNDEFINED_ERROR;
    // An equal name returns before anything is touched, so the message is not marked as changed
    // without need.
    if (core_util_strcasecmp(via->protocol, name) == 0) return 0;
    char* copy = core_util_strdup(name);
    if (copy == nullptr) return CORE_UNDEFINED_ERROR;
    core_util_free(via->protocol);
    via->protocol = copy;
    core_message_mark_changed(message);
    return 0;
}
