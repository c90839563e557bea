// TLS connect and send: outgoing connections, the client handshake, held texts, sends, keep-alives.
#include "stack/transport/ecore_tls.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "openssl_on_demand.h"

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_addr.h"
#include "stack/transport/ecore_tls_shared.h"

using namespace tls_shared;

namespace {

// Sends the text held while the connection was being set up; false when the write failed.
bool send_pending_text(ecore_tls_socket_t* entry) {
    // Nothing held counts as success, so a handshake that was not started for a message still ends
    // with 0 in client_handshake.
    if (!entry->pending_text) return true;
    // Texts held one after another were joined into a single string, so they leave in their
    // original order in one call. The string is released whether or not the write worked; there is
    // no second attempt.
    int error = write_text(entry->ssl, entry->pending_text, static_cast<int>(strlen(entry->pending_text)));
    core_util_free(entry->pending_text);
    entry->pending_text = nullptr;
    return error == 0;
}

// Keeps the text (taken over) after those already held, to be sent once the connection is
// established; false when memory is short (the text is dropped).
bool hold_pending_text(ecore_tls_socket_t* entry, char* text) {
    // Takes ownership of text on every path. With nothing held yet, the entry simply adopts the
    // pointer without copying.
    if (entry->pending_text) {
        size_t held = strlen(entry->pending_text);
        size_t added = strlen(text);
        // Example: with 300 characters held and 200 added, the block grows to 501 bytes and 201
        // bytes are copied to offset 300, the last being the terminator. If the reallocation
        // fails, the old block is still valid and stays with the entry; only the new text is lost.
        auto* joined = static_cast<char*>(core_util_realloc(entry->pending_text, held + added + 1));
        if (joined) memcpy(joined + held, text, added + 1);
        core_util_free(text);
        if (!joined) return false;
        text = joined;
    }
    entry->pending_text = text;
    // The stack thread's wait may have begun before this connection: it watches it from its next
    // turn on.
    ecore_wakeup();
    return true;
}

// Binds the client socket to the TLS masquerade port when it is free, else leaves it to an
// ephemeral port (the phone's own listener usually holds that port).
void bind_source_port(int socket, int family) {
    // atoi yields 0 for an empty or non-numeric setting, which leaves the port to the system. Only
    // IPv4 is handled, because the address built below is a sockaddr_in.
    int port = atoi(ecore_context_get()->tls_state.masquerade_port);
    if (port <= 0 || family != AF_INET) return;
    int on = 1;
    // Allows the bind even if earlier connections from the same port are still lingering in
    // TIME_WAIT.
    if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "set socket option fail !\n");
        return;
    }
    // The zeroed address is the IPv4 wildcard: only the source port is fixed, and the system still
    // chooses the local address when connecting.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(socket, reinterpret_cast<sockaddr*>(&any), sizeof any) < 0)
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot bind socket %s\n", strerror(errno));
}

// Opens a non-blocking socket towards the address and starts connecting; the socket and its
// state (0 under way, 1 connected), or -1.
int open_connection(const addrinfo* address, const char* numeric, int index, int* connect_state) {
    // The returned socket belongs to the caller; each path that returns -1 after opening one
    // closes it first. connect_state is written only when a socket is returned.
    int socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (socket < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot create socket %s!\n", strerror(errno));
        return -1;
    }
    int on = 1;
    // The socket must be non-blocking before connect is called. Otherwise an unreachable peer
    // could hold up the caller, and the transport lock it holds, for the whole TCP connect
    // timeout.
    if ((address->ai_family == AF_INET6 && setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) < 0) ||
        !set_non_blocking(socket)) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot set socket flag!\n");
        close(socket);
        return -1;
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "socket node:%s , socket %d, family:%d set to non blocking mode\n",
              numeric, socket, address->ai_family);
    bind_source_port(socket, address->ai_family);
    if (connect(socket, address->ai_addr, address->ai_addrlen) == 0) {
        *connect_state = TLS_STATE_CONNECTED;
        return socket;
    }
    // errno still comes from the connect above. A fixed source port can clash when the same port
    // already has a connection to this peer. The replacement socket is deliberately not passed to
    // bind_source_port, so the system picks a free port for it.
    if (errno == EADDRNOTAVAIL || errno == EADDRINUSE) {
        // The masquerade port cannot be used towards this peer: an ephemeral port instead.
        close(socket);
        socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (socket < 0 || !set_non_blocking(socket)) {
            if (socket >= 0) close(socket);
            return -1;
        }
        if (connect(socket, address->ai_addr, address->ai_addrlen) == 0) {
            *connect_state = TLS_STATE_CONNECTED;
            return socket;
        }
    }
    // Judges whichever connect ran last, the first or the one from the ephemeral port. EINPROGRESS
    // is the normal answer of a non-blocking connect and the only one worth waiting for.
    if (errno != EINPROGRESS) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node:%s family:%d %s[%d]\n", numeric,
                  address->ai_family, strerror(errno), errno);
        close(socket);
        return -1;
    }
    // A wait that runs out is not a failure: 1 keeps the socket in the connecting state, and
    // send_over polls it again at the next send.
    int waited = tls_wait_connect(socket);
    if (waited < 0) {
        close(socket);
        return -1;
    }
    *connect_state = waited == 0 ? TLS_STATE_CONNECTED : TLS_STATE_CONNECTING;
    if (waited == 0)
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "socket node:%s , socket %d [pos=%d], family:%d, connected\n",
                  numeric, socket, index, address->ai_family);
    else
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "socket node:%s, socket %d [pos=%d], family:%d, in progress\n",
                  numeric, socket, index, address->ai_family);
    return socket;
}

// Result of a send that found no usable connection: 2 while the transaction's resolution is
// fresh (it will be tried again), else -1.
int no_connection_result(const core_transaction_t* transaction) {
    // Without a transaction there is nothing that could be tried again, so the answer is a plain
    // error.
    if (!transaction) return CORE_UNDEFINED_ERROR;
    bool resolved = core_transaction_has_service(&transaction->stack) ||
                    transaction->stack.host_record.addresses[0].address[0] != '\0';
    // The limit is inclusive and needs a resolved destination. Example: a transaction born at 100
    // gives 2 while the clock reads up to 109, and the error from 110 on.
    return resolved && core_getsystemtime(nullptr) - transaction->birth_time <= 9 ? 2 : CORE_UNDEFINED_ERROR;
}

// The name the phone was asked to reach: the SRV target in use, else the chosen host.
const char* server_name_of(const core_transaction_t* transaction, const char* chosen) {
    // ecore_tls_send connects to a numeric address, but SNI and the certificate check need the
    // name, so it is carried along separately. The pointer is borrowed from the transaction or the
    // caller; tls_socket_connect copies the text into the entry.
    if (transaction && core_transaction_has_service(&transaction->stack))
        return transaction->stack.service_record->candidates[0].host;
    return chosen;
}

// Sends the text over the entry (the text is released); the send result.
int send_over(int index, char* text, core_transaction_t* transaction, const core_message_t* message) {
    // Moves the entry as far as it will go, from connecting through connected to established, and
    // then writes. The result is 0 when written, 1 when held for later, 2 when the transaction may
    // try again, else an error. The transport lock must be held, since the index means nothing
    // once the table can change.
    ecore_tls_socket_t* entry = &tls()->table[index];
    if (entry->state == TLS_STATE_CONNECTING) {
        int connected = tls_wait_connect(entry->socket);
        if (connected < 0) {
            tls_socket_close(index);
            core_util_free(text);
            return no_connection_result(transaction);
        }
        if (connected == 0) entry->state = TLS_STATE_CONNECTED;
    }
    if (entry->state == TLS_STATE_CONNECTING || entry->state == TLS_STATE_CONNECTED) {
        // If TCP is still under way, TLS is not touched and the value 1 leads straight to holding
        // the text. Otherwise tls_connect starts the handshake or carries on with it.
        int connected = entry->state == TLS_STATE_CONNECTED ? tls_connect(index) : 1;
        if (connected < 0) {
            tls_socket_close(index);
            core_util_free(text);
            return CORE_UNDEFINED_ERROR;
        }
        // The connection is alive but not ready. client_handshake sends the held text itself as
        // soon as the handshake completes.
        if (connected == 1) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO,
                      "socket node:%s, socket %d [pos=%d], connected (ssl in progress)\n", entry->remote_ip,
                      entry->socket, index);
            return hold_pending_text(entry, text) ? 1 : CORE_UNDEFINED_ERROR;
        }
    }
    if (entry->state != TLS_STATE_ESTABLISHED || !entry->ssl) return hold_pending_text(entry, text) ? 1 : -1;
    // When tls_connect has just finished the handshake, the texts held earlier have already been
    // written by send_pending_text, so this one follows them in order.
    int error = write_text(entry->ssl, text, static_cast<int>(strlen(text)));
    core_util_free(text);
    if (error != 0) return no_connection_result(transaction);
    ecore_transport_sent(message);
    return 0;
}

}  // namespace

namespace tls_shared {

// Waits for the outcome of a non-blocking connect: 0 connected, 1 still under way after wait_ms,
// -1 failed. The socket is never closed here; that is left to the caller.
int wait_connect(int socket, int wait_ms) {
    pollfd entry{socket, POLLOUT, 0};
    int ready = poll(&entry, 1, wait_ms);
    if (ready == 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / select timeout (%d ms)\n", wait_ms);
        return 1;
    }
    if (ready < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / error in select %s[%d]\n",
                  strerror(errno), errno);
        return -1;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // A socket becomes writable when connecting fails as well as when it succeeds, so poll alone
    // proves nothing. SO_ERROR holds the real outcome, and 0 means connected.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / error in getsockopt %s[%d]\n",
                  strerror(errno), errno);
        return -1;
    }
    if (error != 0) {
        // The reason is in error, not in errno, because getsockopt itself succeeded.
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Cannot connect socket node / %s[%d]\n", strerror(error), error);
        return -1;
    }
    return 0;
}

// May be called again and again for one entry: the first call creates the session, later ones
// continue it. The result is 0 once established, 1 when the time ran out with the session kept,
// and -1 on failure, after which send_over and tls_socket_connect close the entry.
int client_handshake(int index, int wait_ms) {
    ecore_tls_transport_t* state = tls();
    ecore_tls_socket_t* entry = &state->table[index];
    if (!entry->ssl) {
        // The context is built at the first handshake that finds none and then serves the sessions
        // of all later client connections.
        if (!state->client_ctx) {
            OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
            state->client_ctx = tls_client_ctx_new(state->settings.client_key, state->settings.client_cert,
                                                   state->settings.client_password, ECORE_PROTOCOL_TCP);
        }
        if (!state->client_ctx || !new_session(entry, state->client_ctx)) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "SSL_new error\n");
            return -1;
        }
        SSL_set_connect_state(entry->ssl);
        // SNI carries names only, never a numeric address.
        if (entry->server_name[0] != '\0' && !is_numeric_address(entry->server_name))
            SSL_set_tlsext_host_name(entry->ssl, entry->server_name);
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s",
              SSL_is_init_finished(entry->ssl) ? "SSL_is_init_finished already done\n"
                                               : "SSL_is_init_finished not already done\n");
    // One deadline covers the whole loop, not each wait. Example: with wait_ms 500, if the first
    // wait takes 200, the next one gets at most 300.
    long long deadline = now_ms() + wait_ms;
    // Lives until the function returns, so it also covers writing the held text at the end.
    sigpipe_guard_t guard;
    for (;;) {
        // SSL_get_error also looks at this thread's error queue; an entry left by an earlier
        // operation could make a mere want-read look like a fatal error.
        ERR_clear_error();
        int result = SSL_connect(entry->ssl);
        if (result == 1) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "SSL_connect succeeded\n");
            break;
        }
        int error = SSL_get_error(entry->ssl, result);
        // Want-read and want-write only mean that the non-blocking socket has to become ready
        // first. Any other code ends the handshake for good.
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            tls_log_ssl_error(error);
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "SSL_connect error\n");
            return -1;
        }
        long long left = deadline - now_ms();
        // The remaining time is tested first, so wait_for_session never receives zero or a
        // negative time. Returning 1 leaves entry->ssl in place for the next call to resume.
        if (left <= 0 || !wait_for_session(entry->ssl, error, static_cast<int>(left))) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "SSL_connect (timeout not data to read) (%d ms)\n", wait_ms);
            return 1;
        }
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "SSL_is_init_finished done\n");
    // The certificate is judged before the state changes and before any held text is written, so
    // no SIP message reaches a server that was refused.
    if (check_server_certificate(entry) < 0) return -1;
    entry->state = TLS_STATE_ESTABLISHED;
    // A failed write yields -1 although the state already says established; the callers react by
    // closing the entry.
    return send_pending_text(entry) ? 0 : -1;
}

}  // namespace tls_shared

int tls_wait_connect(int socket) { return wait_connect(socket, ECORE_TLS_WAIT_MS); }

// Called from send_over and tls_socket_connect, which treat 1 as "keep the entry and try later"
// and only a negative result as a reason to close it.
int tls_connect(int index) { return client_handshake(index, ECORE_TLS_WAIT_MS); }

// Returns the index of a connection to the address, either one already open or a new one, or -1. A
// valid index does not mean that TLS is ready: TCP or the handshake may still be under way, so
// callers must look at the state.
int tls_socket_connect(const char* address, int port, const char* server_name) {
    ecore_tls_transport_t* state = tls();
    // A slot is free when its socket is 0. The slot found is not reserved until it is filled in
    // further down, so the caller must hold the transport lock throughout.
    int index = 0;
    while (index < ECORE_TLS_TABLE_SIZE && state->table[index].socket != 0) ++index;
    if (index == ECORE_TLS_TABLE_SIZE) return -1;
    addrinfo* addresses = nullptr;
    if (ecore_get_addrinfo(&addresses, address, port, ECORE_PROTOCOL_TCP) != 0) return -1;
    int socket = -1;
    int connect_state = TLS_STATE_CONNECTING;
    char numeric[65] = "";
    // The addresses are tried in resolver order until one yields a socket, be it connected or
    // still connecting; one that fails at once gives way to the next.
    for (const addrinfo* candidate = addresses; candidate && socket < 0; candidate = candidate->ai_next) {
        // Protocol 0 leaves the choice to the system and is accepted along with TCP.
        if (candidate->ai_protocol != 0 && candidate->ai_protocol != IPPROTO_TCP) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Skipping protocol %d\n", candidate->ai_protocol);
            continue;
        }
        int numeric_port = 0;
        if (!numeric_address(candidate->ai_addr, candidate->ai_addrlen, numeric, sizeof numeric, &numeric_port))
            copy_text(numeric, address, sizeof numeric);
        // Entries are stored under their numeric address, so a host given by name can turn out to
        // be connected already. Reusing that entry avoids a second connection to the same peer.
        int open = tls_socket_find(numeric, port);
        if (open >= 0) {
            freeaddrinfo(addresses);
            return open;
        }
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "New binding with %s\n", numeric);
        socket = open_connection(candidate, numeric, index, &connect_state);
    }
    freeaddrinfo(addresses);
    if (socket < 0) return -1;
    ecore_tls_socket_t* entry = &state->table[index];
    // The slot is written only now that a socket exists, so failed attempts leave the table
    // unchanged. The zeros matter: a null ssl makes client_handshake create a session, and a null
    // pending_text means that nothing is held.
    memset(entry, 0, sizeof *entry);
    entry->socket = socket;
    copy_text(entry->remote_ip, numeric, sizeof entry->remote_ip);
    entry->remote_port = port;
    entry->state = connect_state;
    // This name is used for SNI and for the certificate check. Without one given, the address
    // itself has to match the certificate.
    copy_text(entry->server_name, server_name && server_name[0] ? server_name : address, sizeof entry->server_name);
    // Set once when the connection is opened; repeated tls_connect calls do not extend it.
    entry->handshake_deadline = now_ms() + ECORE_TLS_HANDSHAKE_TIMEOUT_MS;
    // With TCP still connecting, the handshake is left to a later send. An unfinished handshake
    // returns 1 and keeps the entry; only a failure gives the slot back.
    if (connect_state == TLS_STATE_CONNECTED && tls_connect(index) < 0) {
        tls_socket_close(index);
        return -1;
    }
    return index;
}

// Turns the message into text, picks a connection by socket or by resolved destination, and leaves
// the writing to send_over. This function owns the text until then and frees it on each early
// return.
int ecore_tls_send(core_transaction_t* transaction, core_message_t* message, char* host, int port, int socket) {
    char buffer[ECORE_DESTINATION_HOST_SIZE];
    const char* chosen = host;
    ecore_choose_destination(transaction, message, ECORE_PROTOCOL_TLS, &chosen, &port, buffer);
    char* text = nullptr;
    size_t length = 0;
    if (tcp_message_to_str(message, &text, &length) != 0) return CORE_UNDEFINED_ERROR;
    ecore_transport_lock();
    int index = -1;
    // The test for a positive socket belongs in the loop condition: free slots hold 0, so a caller
    // without a socket would otherwise match an empty one.
    for (int i = 0; socket > 0 && i < ECORE_TLS_TABLE_SIZE; ++i)
        if (tls()->table[i].socket == socket) index = i;
    if (index >= 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Message sent: (reusing REQUEST connection)\n");
    } else {
        // The lookup may take a while: the connections stay free for the stack thread meanwhile.
        ecore_transport_unlock();
        addrinfo* addresses = nullptr;
        // The port is passed by address because resolution may change it; the value it leaves is
        // used for the table search and the connect below.
        int resolved = ecore_resolve_destination(&addresses, transaction, message, chosen, &port, ECORE_PROTOCOL_TLS);
        if (resolved < 0 || !addresses) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "Dns_srv can not find dns record in dns cache\n");
            if (addresses) freeaddrinfo(addresses);
            core_util_free(text);
            return resolved < 0 ? resolved : CORE_UNDEFINED_ERROR;
        }
        char destination[65] = "";
        int ignored_port = 0;
        // Only the first resolved address is used. It has to be in numeric form, because the
        // search below compares it with the addresses stored in the table.
        bool numeric = numeric_address(addresses->ai_addr, addresses->ai_addrlen, destination, sizeof destination,
                                       &ignored_port);
        freeaddrinfo(addresses);
        if (!numeric) {
            core_util_free(text);
            return CORE_UNDEFINED_ERROR;
        }
        ecore_transport_lock();
        // The search has to follow the relocking: another thread may have opened or closed
        // connections while the lookup ran unlocked.
        index = tls_socket_find(destination, port);
        if (index < 0) index = tls_socket_connect(destination, port, server_name_of(transaction, chosen));
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Message sent: (to dest=%s:%i)\n", destination, port);
        ecore_transport_set_destination(transaction, destination, port);
    }
    // Logged before the send, because send_over releases the text or hands it to the entry.
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s\n", text);
    // The comma expression frees the text first and then yields the result, as no entry is there
    // to take it over. The lock is kept until send_over returns, so the index stays valid.
    int result = index < 0 ? (core_util_free(text), no_connection_result(transaction))
                           : send_over(index, text, transaction, message);
    ecore_transport_unlock();
    return result;
}

// Sends a double CRLF to the host, or to the outbound proxy when the host is empty. The result is
// 0 only if the bytes were written.
int tls_send_keepalive(const char* host, int port) {
    if (!host) return CORE_UNDEFINED_ERROR;
    char buffer[ECORE_DESTINATION_HOST_SIZE];
    const char* target = host;
    if (target[0] == '\0') ecore_get_outbound_proxy(&target, &port, buffer, sizeof buffer);
    // Registrations often carry no port or the plain SIP one; both are replaced by the TLS
    // default, and any other port is kept.
    if (port == 0 || port == CORE_SIP_DEFAULT_PORT) port = ECORE_TLS_DEFAULT_PORT;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "TLS KeepAlive Message sent:(to dest %s:%d)\n", target, port);
    ecore_transport_lock();
    int index = tls_socket_find(target, port);
    // A missing connection is opened here, so the keep-alive also brings back one that was closed
    // since the last round.
    if (index < 0) index = tls_socket_connect(target, port, target);
    int result = -1;
    // Unlike a message, a keep-alive is not held: if the handshake is still under way, nothing is
    // sent and the result is -1.
    if (index >= 0 && tls()->table[index].ssl && tls()->table[index].state == TLS_STATE_ESTABLISHED)
        result = write_text(tls()->table[index].ssl, "\r\n\r\n", 4) == 0 ? 0 : -1;
    ecore_transport_unlock();
    return result;
}

int ecore_tls_keepalive(ecore_context_t* /*context*/) {
    for (ecore_reg_t* reg = ecore_context_get()->registrations; reg; reg = reg->next) {
        // Only registrations that are in force, have a server chosen and still have the
        // transaction that holds the destination are served.
        if (reg->state != ECORE_REG_REGISTERED || reg->server_index < 0 || !reg->last_transaction) continue;
        const core_nict_context_t* nict = reg->last_transaction->nict_context;
        // Names are skipped, so this round works with addresses already resolved.
        if (!nict || !nict->destination || !is_numeric_address(nict->destination)) continue;
        char host[256];
        copy_text(host, nict->destination, sizeof host);
        // The result is ignored on purpose of the loop's order: a server that cannot be reached
        // does not keep the remaining registrations from getting their keep-alive.
        tls_send_keepalive(host, nict->port);
    }
    return 0;
}
