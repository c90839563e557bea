// TLS connection table: shared helpers, init and free, closing and finding entries, the wait set.
#include "stack/transport/ecore_tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "openssl_on_demand.h"

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/transport/ecore_tls_shared.h"

using namespace tls_shared;

namespace tls_shared {

// Keeps the TLS connections of the calling thread's stack context in a fixed table, where a zeroed
// entry is a free slot. A connection gets its session from new_session and gives everything back
// in tls_socket_close, which zeroes the entry so that the wait set and the searches pass over it.
// ecore_tls_init forgets what the state held without releasing it, so a state in use must go
// through ecore_tls_free first.
ecore_tls_transport_t* tls() { return &ecore_context_get()->tls_transport; }

long long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void copy_text(char* to, const char* from, size_t size) {
    snprintf(to, size, "%s", from ? from : "");
}

bool is_numeric_address(const char* host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, buffer) == 1 || inet_pton(AF_INET6, host, buffer) == 1;
}

// Waits for the direction the TLS layer asked for, since a write may first need to read. A timeout
// or failed poll gives false; a hang-up or socket error gives true and shows in the next SSL call.
bool wait_for_session(SSL* ssl, int error, int timeout_ms) {
    pollfd entry{SSL_get_fd(ssl), static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    return poll(&entry, 1, timeout_ms) > 0;
}

int write_text(SSL* ssl, const char* text, int length) {
    sigpipe_guard_t guard;
    // One deadline covers the whole text, so repeated short waits share a single budget of
    // ECORE_TLS_WAIT_MS.
    long long deadline = now_ms() + ECORE_TLS_WAIT_MS;
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, so an old entry left there could
        // turn a plain retry into a failure.
        ERR_clear_error();
        int written = SSL_write(ssl, text, length);
        if (written == length) return 0;
        int error = SSL_get_error(ssl, written);
        tls_log_ssl_error(error);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return error;
        long long left = deadline - now_ms();
        if (left <= 0 || !wait_for_session(ssl, error, static_cast<int>(left))) return error;
    }
}

bool new_session(ecore_tls_socket_t* entry, SSL_CTX* ctx) {
    entry->ssl = SSL_new(ctx);
    if (!entry->ssl) return false;
    // The entry holds its own reference, so ecore_tls_free can drop the shared context while
    // entries still use it; tls_socket_close gives this one back.
    SSL_CTX_up_ref(ctx);
    entry->ctx = ctx;
    if (SSL_set_fd(entry->ssl, entry->socket) != 1) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "BIO_new_socket error\n");
        return false;
    }
    return true;
}

bool set_non_blocking(int socket) {
    int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool numeric_address(const sockaddr* address, socklen_t length, char* text, size_t size, int* port) {
    char service[16];
    if (getnameinfo(address, length, text, static_cast<socklen_t>(size), service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    *port = atoi(service);
    return true;
}

}  // namespace tls_shared

int ecore_tls_init(ecore_context_t* /*context*/) {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_state_reset(context->tls_state);
    ecore_tls_transport_t* state = &context->tls_transport;
    state->server_ctx = nullptr;
    state->client_ctx = nullptr;
    ecore_zero_lazily(state->table, sizeof state->table);
    return 0;
}

void ecore_tls_set_local_port(int port) {
    char (&text)[ECORE_MASQUERADE_PORT_SIZE] = ecore_context_get()->tls_state.masquerade_port;
    // The cast keeps the low 16 bits, so 70597 is written as "5061" and the text never exceeds
    // five digits.
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned short>(port));
}

void tls_socket_close(int index) {
    ecore_tls_socket_t* entry = &tls()->table[index];
    if (entry->ssl) {
        // The close notice needs the open socket, so the shutdown comes before close; the peer's
        // own notice is not awaited.
        sigpipe_guard_t guard;
        SSL_shutdown(entry->ssl);
    }
    if (entry->socket > 0) close(entry->socket);
    SSL_free(entry->ssl);
    SSL_CTX_free(entry->ctx);
    core_util_free(entry->pending_text);
    tcp_reassembly_clear(&entry->reassembly);
    memset(entry, 0, sizeof *entry);
}

int ecore_tls_free(ecore_context_t* /*context*/) {
    ecore_context_t* context = ecore_context_get();
    ecore_tls_transport_t* state = &context->tls_transport;
    SSL_CTX_free(state->server_ctx);
    SSL_CTX_free(state->client_ctx);
    state->server_ctx = nullptr;
    state->client_ctx = nullptr;
    for (int i = 0; i < ECORE_TLS_TABLE_SIZE; ++i)
        if (state->table[i].socket > 0 || state->table[i].ssl) tls_socket_close(i);
    ecore_zero_lazily(state->table, sizeof state->table);
    ecore_transport_state_clear(context->tls_state);
    memset(&state->settings, 0, sizeof state->settings);
    return 0;
}

int ecore_tls_set_socket(int descriptor) {
    ecore_set_state_socket(ecore_context_get()->tls_state, descriptor);
    return 0;
}

bool ecore_tls_socket_accepted(int socket) {
    // Free slots hold socket 0 and an empty server_name, so without this check a search for 0
    // would report an accepted connection.
    if (socket <= 0) return false;
    ecore_transport_lock();
    bool accepted = false;
    for (const ecore_tls_socket_t& entry : tls()->table)
        if (entry.socket == socket) {
            // A connection the phone opened names the server it was asked to reach.
            accepted = entry.server_name[0] == '\0';
            break;
        }
    ecore_transport_unlock();
    return accepted;
}

int tls_socket_find(const char* address, int port) {
    const ecore_tls_transport_t* state = tls();
    // Compares address texts, ignoring case because IPv6 hex digits may come in either; two
    // different spellings of one address do not match. No lock is taken here.
    for (int i = 0; i < ECORE_TLS_TABLE_SIZE; ++i)
        if (state->table[i].socket != 0 && state->table[i].remote_port == port &&
            strcasecmp(state->table[i].remote_ip, address) == 0)
            return i;
    return -1;
}

// What the wait watches an entry for: writing while the TCP connect is under way or before
// the handshake began or while it wants to write, else reading.
static short wait_events(const ecore_tls_socket_t& entry) {
    if (entry.state == TLS_STATE_CONNECTING) return POLLOUT;
    // A connected socket is usually writable at once, so this wakes the wait to start the
    // handshake. An established session waits for reading only, or an idle connection would keep
    // waking it.
    if (entry.state != TLS_STATE_ESTABLISHED && (!entry.ssl || SSL_want_write(entry.ssl))) return POLLOUT;
    return POLLIN;
}

int ecore_tls_set_fdset(ecore_fdset_t* wait_set) {
    ecore_context_t* context = ecore_context_get();
    int listener = ecore_state_socket(context->tls_state);
    bool any = listener > 0;
    if (listener > 0) ecore_fdset_add(wait_set, listener, POLLIN);
    ecore_transport_lock();
    for (const ecore_tls_socket_t& entry : context->tls_transport.table) {
        if (entry.socket <= 0) continue;
        any = true;
        ecore_fdset_add(wait_set, entry.socket, wait_events(entry));
    }
    ecore_transport_unlock();
    return any ? 0 : CORE_UNDEFINED_ERROR;
}
