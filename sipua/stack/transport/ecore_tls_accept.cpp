// TLS accept and read: the listener, accepted connections and reading established connections.
#include "stack/transport/ecore_tls.h"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "openssl_on_demand.h"

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/ecore_ua_services.h"
#include "stack/transport/ecore_addr.h"
#include "stack/transport/ecore_tls_shared.h"

using namespace tls_shared;

namespace {

// Takes one pending connection from the listener and only prepares it: a table entry in
// TLS_STATE_ACCEPTED, a deadline and a server session. The handshake itself runs later through
// advance_setup and continue_accept. Runs under the transport mutex, which ecore_tls_read takes,
// because it changes the table.
void accept_connection(ecore_tls_transport_t* state, int listener) {
    ecore_context_t* context = ecore_context_get();
    sockaddr_storage peer{};
    socklen_t peer_length = context->tls.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    int socket = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length);
    if (socket < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Error accepting TLS socket\n");
        return;
    }
    // Without a server certificate there is no context to make a session from. The connection is
    // still accepted first and then closed; left in the backlog it would keep the listener ready
    // and wake every wait.
    if (!state->server_ctx) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "TLS connection rejected\n");
        close(socket);
        return;
    }
    int index = 0;
    while (index < ECORE_TLS_TABLE_SIZE && state->table[index].socket > 0) ++index;
    // With all 200 entries in use, entry 0 is closed to make room, whatever its state.
    if (index == ECORE_TLS_TABLE_SIZE) {
        index = 0;
        tls_socket_close(0);
    }
    ecore_tls_socket_t* entry = &state->table[index];
    entry->socket = socket;
    entry->state = TLS_STATE_ACCEPTED;
    // A connection accepted at 10000 ms gets the deadline 15000; the first turn that sees a later
    // time closes it in advance_setup unless it is established by then.
    entry->handshake_deadline = now_ms() + ECORE_TLS_HANDSHAKE_TIMEOUT_MS;
    // The handshake is driven by later reads, so a silent client holds nothing up.
    if (!set_non_blocking(socket) || !new_session(entry, state->server_ctx)) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot create ssl connection context\n");
        tls_socket_close(index);
        return;
    }
    SSL_set_accept_state(entry->ssl);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "New TLS connection accepted\n");
    if (numeric_address(reinterpret_cast<sockaddr*>(&peer), peer_length, entry->remote_ip, sizeof entry->remote_ip,
                        &entry->remote_port)) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Message received from: %s:%i\n", entry->remote_ip,
                  entry->remote_port);
    } else {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Message received from: NULL:%i getnameinfo failure\n", 0);
        // A failed lookup leaves the connection usable but without a peer address. The empty text
        // cannot pass for a registrar, since is_registrar_connection skips empty registered
        // addresses.
        entry->remote_ip[0] = '\0';
        entry->remote_port = 0;
    }
}

// One step of the server handshake of an accepted entry; false when the entry was closed.
bool continue_accept(int index) {
    sigpipe_guard_t guard;
    ecore_tls_socket_t* entry = &tls()->table[index];
    // SSL_get_error also looks at the thread's OpenSSL error queue, so an entry left by another
    // connection could turn a plain "want read" into a fatal error here.
    ERR_clear_error();
    int result = SSL_do_handshake(entry->ssl);
    if (result == 1) {
        entry->state = TLS_STATE_ESTABLISHED;
        return true;
    }
    int error = SSL_get_error(entry->ssl, result);
    // True here means only that the entry is still open. The handshake may be unfinished, so
    // advance_setup checks the state as well.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
    tls_log_ssl_error(error);
    tls_socket_close(index);
    return false;
}

// Framed messages of one read: offsets into the receive buffer.
struct framed_message_t {
    int offset;
    int length;
};

// Collects the messages of one read while the transport mutex is held, so that deliver_framed can
// pass them on after it is released. The offsets point into buffer and hold only until the next
// read overwrites it.
struct framed_list_t {
    char* buffer;
    framed_message_t* messages;
    int count;
    int capacity;
};

// The callback given to tcp_frame_received; user is the framed_list_t. It records where the
// message lies instead of delivering it, because it runs with the transport mutex held.
void collect_framed(const char* message, int length, void* user) {
    auto* list = static_cast<framed_list_t*>(user);
    if (list->count == list->capacity) {
        // Room grows from 0 to 8, 16, 32 and so on. If growing fails, this message is not
        // recorded, while the old array and its capacity stay valid.
        int capacity = list->capacity ? list->capacity * 2 : 8;
        void* grown = core_util_realloc(list->messages, sizeof(framed_message_t) * static_cast<size_t>(capacity));
        if (!grown) return;
        list->messages = static_cast<framed_message_t*>(grown);
        list->capacity = capacity;
    }
    list->messages[list->count++] = {static_cast<int>(message - list->buffer), length};
}

// Hands the framed messages on, each zero-ended in turn; called without the transport mutex.
void deliver_framed(framed_list_t* list, int socket, char* host, int port) {
    for (int i = 0; i < list->count; ++i) {
        char* text = list->buffer + list->messages[i].offset;
        int length = list->messages[i].length;
        char after = text[length];
        text[length] = '\0';
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Received TLS message: \n");
        ecore_transport_deliver(text, length, socket, host, port);
        // The next message may start right at this byte: with messages at offsets 0 and 500, the
        // first 500 long, the zero written at 500 would otherwise wipe the second one's first
        // character.
        text[length] = after;
    }
    // The list is empty again for the next read; its array is kept for reuse.
    list->count = 0;
}

// READ_DRAINED: the session has nothing more for now. READ_FULL: the buffer filled up first, so
// more may be waiting. READ_CLOSED: the connection is gone and the caller must close the entry.
enum read_outcome_t { READ_DRAINED, READ_FULL, READ_CLOSED };

// A failure while reading from or writing to the session that means the connection is gone.
bool connection_gone(int error) {
    return error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN;
}

// Fills the buffer with the entry's held bytes and what the session has, up to a full buffer,
// and frames it into the list. Under the transport mutex.
read_outcome_t read_and_frame(int index, framed_list_t* list) {
    sigpipe_guard_t guard;  // a read can answer with an alert
    ecore_tls_socket_t* entry = &tls()->table[index];
    int count = 0;
    if (entry->reassembly.held_text && entry->reassembly.held_length > 0) {
        count = entry->reassembly.held_length;
        memcpy(list->buffer, entry->reassembly.held_text, static_cast<size_t>(count));
    }
    // Remembers how much of the buffer is old, so that a read bringing nothing new can be told
    // apart below.
    int held = count;
    read_outcome_t outcome = READ_FULL;
    // SSL_read returns at most one TLS record, so a single call may leave decrypted bytes inside
    // the session, which a wait on the socket does not report. Held text is limited to 40959
    // bytes, which leaves room for at least one new byte.
    while (count < ECORE_TCP_BUFFER_SIZE) {
        ERR_clear_error();
        int got = SSL_read(entry->ssl, list->buffer + count, ECORE_TCP_BUFFER_SIZE - count);
        if (got > 0) {
            count += got;
            continue;
        }
        int error = SSL_get_error(entry->ssl, got);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            outcome = READ_DRAINED;
            break;
        }
        tls_log_ssl_error(error);
        if (connection_gone(error)) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "TLS closed\n");
            return READ_CLOSED;
        }
        outcome = READ_DRAINED;
        break;
    }
    // Framing runs only when new bytes came. Otherwise the same incomplete rest would count as one
    // more incomplete read and approach the composite limit. Example: 100 bytes held and an
    // immediate "want read" leave count and held both at 100, and the held text stays as it is.
    if (count > held) {
        // A full buffer puts this zero at index 40960, the extra byte allocated in ecore_tls_read.
        list->buffer[count] = '\0';
        tcp_frame_received(&entry->reassembly, list->buffer, count, collect_framed, list);
    }
    return outcome;
}

// Whether the closed connection was the one to the registrar of an account server.
bool is_registrar_connection(const ecore_tls_socket_t* entry) {
    // Address and port must both match, so another connection to the same host on a different port
    // does not count as the registrar's.
    const ecore_context_t* context = ecore_context_get();
    for (const ecore_registered_address_t& registered : context->registered)
        if (registered.address[0] != '\0' && strcasecmp(registered.address, entry->remote_ip) == 0 &&
            registered.port == entry->remote_port)
            return true;
    return false;
}

// Reads an established entry until the session has nothing more; messages are handed on
// between reads without the transport mutex.
void read_connection(int index, framed_list_t* list) {
    ecore_tls_transport_t* state = tls();
    for (;;) {
        // The mutex is taken anew on each turn and the entry checked again, because it may have
        // been closed while the previous messages were being delivered.
        ecore_transport_lock();
        ecore_tls_socket_t* entry = &state->table[index];
        if (entry->socket <= 0 || entry->state != TLS_STATE_ESTABLISHED) {
            ecore_transport_unlock();
            return;
        }
        read_outcome_t outcome = read_and_frame(index, list);
        // Socket, address and port are copied while the mutex is held: tls_socket_close clears the
        // entry, and after the unlock other threads may change it.
        int socket = entry->socket;
        char host[sizeof entry->remote_ip];
        memcpy(host, entry->remote_ip, sizeof host);
        int port = entry->remote_port;
        // Must be decided before the close below, which erases the address and port it compares.
        bool registrar = outcome == READ_CLOSED && is_registrar_connection(entry);
        if (outcome == READ_CLOSED) tls_socket_close(index);
        ecore_transport_unlock();
        deliver_framed(list, socket, host, port);
        // Reported after the unlock, so the registration code does not run with the transport
        // mutex held.
        if (registrar) sipua_reg_report_fail(-1, nullptr);
        // Only a full buffer calls for another turn; a drained session waits for the next time its
        // socket is ready.
        if (outcome != READ_FULL) return;
    }
}

// Advances an entry that is not established yet without waiting; false when it is not ready
// to be read.
bool advance_setup(int index) {
    // Called with the transport mutex held, so no step here may wait: the connect check and the
    // client handshake both get a wait of 0.
    ecore_tls_socket_t* entry = &tls()->table[index];
    // Comes before the switch so that one limit covers connect, client handshake and server
    // handshake alike.
    if (entry->state != TLS_STATE_ESTABLISHED && now_ms() > entry->handshake_deadline) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "socket node:%s, socket %d [pos=%d], socket error\n",
                  entry->remote_ip, entry->socket, index);
        tls_socket_close(index);
        return false;
    }
    switch (entry->state) {
    case TLS_STATE_CONNECTING: {
        int connected = wait_connect(entry->socket, 0);
        // Still connecting: the entry stays as it is and is tried again on the next turn.
        if (connected == 1) return false;
        if (connected < 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "socket node:%s, socket %d [pos=%d], socket error\n",
                      entry->remote_ip, entry->socket, index);
            tls_socket_close(index);
            return false;
        }
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "socket node:%s , socket %d [pos=%d], connected\n",
                  entry->remote_ip, entry->socket, index);
        entry->state = TLS_STATE_CONNECTED;
        // The server waits for the client's first handshake message: it goes now.
        [[fallthrough]];
    }
    case TLS_STATE_CONNECTED: {
        int result = client_handshake(index, 0);
        if (result < 0) tls_socket_close(index);
        // A positive result means the handshake needs another turn; the entry stays open but must
        // not be read yet.
        return result == 0;
    }
    case TLS_STATE_ACCEPTED:
        // The state is checked because continue_accept also returns true while the handshake still
        // waits for the peer.
        return continue_accept(index) && entry->state == TLS_STATE_ESTABLISHED;
    default:
        return true;
    }
}

}  // namespace

// Creates the contexts from the stored settings, then listens on the first resolved address that
// can be bound. If none can, both contexts are released and the call fails, so the settings must
// be in place before it runs.
int ecore_tls_open() {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_t* record = &context->tls;
    ecore_tls_transport_t* state = &context->tls_transport;
    if (record->port < 0) record->port = ECORE_TLS_DEFAULT_PORT;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    const ecore_tls_ctx_t* settings = &state->settings;
    // Without a certificate no server context is made here, and accept_connection turns
    // connections away while there is none.
    if (settings->server_cert[0] != '\0')
        state->server_ctx = tls_server_ctx_new(settings->server_key, settings->server_cert, settings->server_password,
                                               ECORE_PROTOCOL_TCP);
    state->client_ctx = tls_client_ctx_new(settings->client_key, settings->client_cert, settings->client_password,
                                           ECORE_PROTOCOL_TCP);

    addrinfo* addresses = nullptr;
    int listener = -1;
    if (ecore_get_addrinfo(&addresses, record->interface, record->port, ECORE_PROTOCOL_TCP) == 0) {
        for (addrinfo* address = addresses; address && listener < 0; address = address->ai_next) {
            // A resolver entry may leave the protocol open as 0; only those naming something other
            // than TCP are skipped.
            if (address->ai_protocol != 0 && address->ai_protocol != IPPROTO_TCP) continue;
            int socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
            if (socket < 0) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot create socket %s!\n", strerror(errno));
                continue;
            }
            int on = 1;
            // Limits an IPv6 listener to IPv6, so it does not also claim the port for IPv4.
            if (address->ai_family == AF_INET6 && setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) < 0) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot set socket option %s!\n", strerror(errno));
                close(socket);
                continue;
            }
            if (bind(socket, address->ai_addr, address->ai_addrlen) < 0 || listen(socket, 128) < 0) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot bind socket node:%s family:%d %s\n",
                          record->interface, address->ai_family, strerror(errno));
                close(socket);
                continue;
            }
            // Asks the socket for its address because with port 0 the system picks the port during
            // bind; the resolved address would still say 0.
            socklen_t length = sizeof context->tls_state.local_address;
            if (getsockname(socket, reinterpret_cast<sockaddr*>(&context->tls_state.local_address), &length) < 0) {
                SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot get socket name (%s)\n", strerror(errno));
                memcpy(&context->tls_state.local_address, address->ai_addr, address->ai_addrlen);
            }
            listener = socket;
        }
        freeaddrinfo(addresses);
    }
    if (listener < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot bind on port: %i\n", record->port);
        // SSL_CTX_free accepts NULL, so a context that was not made needs no check. Clearing the
        // pointers keeps a later release from freeing them twice.
        SSL_CTX_free(state->server_ctx);
        SSL_CTX_free(state->client_ctx);
        state->server_ctx = nullptr;
        state->client_ctx = nullptr;
        return CORE_UNDEFINED_ERROR;
    }
    ecore_set_state_socket(context->tls_state, listener);
    // The chosen port replaces the 0 in the record, converted from network byte order, before the
    // masquerade text is written. If the system picks 40000, both the record and the text say
    // 40000.
    if (record->port == 0) {
        const sockaddr* bound = reinterpret_cast<const sockaddr*>(&context->tls_state.local_address);
        record->port = ntohs(bound->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(bound)->sin6_port
                                                          : reinterpret_cast<const sockaddr_in*>(bound)->sin_port);
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Binding on port %i!\n", record->port);
    }
    snprintf(context->tls_state.masquerade_port, sizeof context->tls_state.masquerade_port, "%d", record->port);
    return 0;
}

// One turn of the transport: accept at most one connection, then go through the table, advancing
// set-up and reading what is established. The mutex is held for each entry's set-up step and
// released before read_connection, which takes it itself.
int ecore_tls_read(const ecore_fdset_t* wait_set) {
    ecore_context_t* context = ecore_context_get();
    ecore_tls_transport_t* state = &context->tls_transport;
    int listener = ecore_state_socket(context->tls_state);
    if (listener > 0 && ecore_fdset_ready(wait_set, listener)) {
        ecore_transport_lock();
        accept_connection(state, listener);
        ecore_transport_unlock();
    }
    // One buffer and one message array serve all connections of this turn, which works because
    // read_connection delivers everything before it returns.
    framed_list_t list{};
    for (int index = 0; index < ECORE_TLS_TABLE_SIZE; ++index) {
        ecore_transport_lock();
        ecore_tls_socket_t* entry = &state->table[index];
        bool established = false;
        if (entry->socket > 0) {
            bool readable = ecore_fdset_ready(wait_set, entry->socket);
            // Client set-up is tried on every turn (the wait wakes for it when the socket is ready
            // as the set-up asks), and set-up that is overdue is closed even when the peer stays
            // silent.
            bool client_setup = entry->state == TLS_STATE_CONNECTING || entry->state == TLS_STATE_CONNECTED;
            bool overdue = entry->state != TLS_STATE_ESTABLISHED && now_ms() > entry->handshake_deadline;
            // Set-up may finish on a turn when the socket was not reported readable; the entry is
            // then read only on a later turn that reports it.
            if (readable || client_setup || overdue) established = advance_setup(index) && readable;
        }
        ecore_transport_unlock();
        if (!established) continue;
        // Allocated at the first connection to be read, so turns with only set-up or nothing to do
        // need no memory. The extra byte takes the closing zero of a full read.
        if (!list.buffer) {
            list.buffer = static_cast<char*>(core_util_malloc(ECORE_TCP_BUFFER_SIZE + 1));
            if (!list.buffer) return CORE_NO_MEMORY;
        }
        read_connection(index, &list);
    }
    core_util_free(list.buffer);
    core_util_free(list.messages);
    return 0;
}
