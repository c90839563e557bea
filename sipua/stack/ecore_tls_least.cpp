// Least forms of stack services the TLS transport needs before their modules exist:
// - ecore_transport_lock/unlock, ecore_choose_destination, ecore_resolve_destination and
//   ecore_get_outbound_proxy: replaced by the transport interface module (issue 20);
// - ecore_handle_incoming_message with its hook: replaced by the incoming dispatch (issue 23);
// - the resolver table: replaced by the user-agent core's DNS service (issue 21 and subsystem 5).
#include "stack/ecore_tls_least.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <map>
#include <mutex>
#include <string>

#include "msg/message.h"
#include "msg/records.h"
#include "stack/eCore.h"
#include "stack/ecore_addr.h"

namespace {
ecore_incoming_hook_fn incoming_hook = nullptr;
std::mutex resolver_mutex;
std::map<std::string, std::string> resolver_table;
}  // namespace

int ecore_transport_lock() {
    core_mutex_t* lock = ecore_context_get()->transport_lock;
    return lock ? core_mutex_lock(lock) : -2;
}

int ecore_transport_unlock() {
    core_mutex_t* lock = ecore_context_get()->transport_lock;
    return lock ? core_mutex_unlock(lock) : -2;
}

void ecore_get_outbound_proxy(const char** host, int* port, char* buffer, int buffer_size) {
    const char* proxy = ecore_context_get()->options.outbound_proxy;
    char read_host[256] = "";
    int read_port = 0;
    if (proxy[0] == '\0' || sscanf(proxy, "%255s %d", read_host, &read_port) < 1 || read_host[0] == '\0') return;
    snprintf(buffer, static_cast<size_t>(buffer_size), "%s", read_host);
    *host = buffer;
    *port = read_port;
}

void ecore_choose_destination(core_transaction_t* /*transaction*/, core_message_t* message, int protocol,
                              const char** host, int* port, char* buffer) {
    if (!*host && message && message->req_uri && message->req_uri->host) {
        *host = message->req_uri->host;
        *port = message->req_uri->port ? atoi(message->req_uri->port) : 0;
        if (*port == 0) *port = protocol == ECORE_PROTOCOL_TLS ? 5061 : 5060;
    }
    if (message && message->method) ecore_get_outbound_proxy(host, port, buffer, ECORE_DESTINATION_HOST_SIZE);
    if (protocol == ECORE_PROTOCOL_TLS && *port == 5060) *port = 5061;
}

int ecore_resolve_destination(addrinfo** addresses, core_transaction_t* /*transaction*/, core_message_t* message,
                              const char* host, int* port, int protocol) {
    if (!message || !host) return -2;
    std::string target = host;
    {
        std::lock_guard<std::mutex> guard(resolver_mutex);
        auto found = resolver_table.find(target);
        if (found != resolver_table.end()) target = found->second;
    }
    if (*port == 0) *port = protocol == ECORE_PROTOCOL_TLS ? 5061 : 5060;
    return ecore_get_addrinfo(addresses, target.c_str(), *port,
                              protocol == ECORE_PROTOCOL_TLS ? ECORE_PROTOCOL_TCP : protocol);
}

void ecore_set_incoming_hook(ecore_incoming_hook_fn hook) { incoming_hook = hook; }

int ecore_handle_incoming_message(char* buffer, size_t length, int socket, char* host, int port) {
    if (incoming_hook) incoming_hook(buffer, length, socket, host, port);
    return 0;
}

void ecore_least_resolver_add(const char* name, const char* address) {
    std::lock_guard<std::mutex> guard(resolver_mutex);
    resolver_table[name] = address;
}

void ecore_least_resolver_clear() {
    std::lock_guard<std::mutex> guard(resolver_mutex);
    resolver_table.clear();
}
