/*
 * Carries SIP messages over TLS with one listening socket and a fixed table of accepted and opened
 * connections. The stack's wait uses ecore_tls_set_fdset and then ecore_tls_read, which accepts,
 * moves handshakes on and delivers framed messages. Senders enter through ecore_tls_send, which
 * reuses or opens a connection and leaves the text on it while the handshake still runs. The table
 * is shared between threads under the transport mutex, which is released while messages are
 * delivered. ecore_set_tls_ctx has to store the certificates before ecore_tls_open builds the
 * contexts.
 */
#include "stack/ecore_tls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "msg/util.h"
#include "rootfs.h"
#include "stack/core_transaction.h"
#include "stack/eCore.h"
#include "stack/ecore_addr.h"
#include "stack/ecore_incoming.h"
#include "stack/ecore_objects.h"
#include "ua/sipua_register_api.h"
#include "ua/sipua_util.h"
#include "ua/sipua_log.h"

namespace {

int line() { return ecore_context_line_index(); }

// Keeps a write to a connection the peer has closed from raising SIGPIPE: the signal is blocked
// on this thread while the guard lives, and one that became pending meanwhile is taken.
class sigpipe_guard_t {
public:
    // A SIGPIPE that is already pending has another cause, so it is noted before the block and the
    // destructor leaves it alone.
    sigpipe_guard_t() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    // The signal has to be taken before the old mask comes back, or it would be delivered the
    // moment it is unblocked. The zero timeout makes sigtimedwait return at once. Guards may nest,
    // as when client_handshake leads to write_text: the inner one restores a mask in which SIGPIPE
    // is still blocked.
    ~sigpipe_guard_t() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec none{0, 0};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    // A copy would restore the mask a second time, when the thread may already rely on another
    // one.
    sigpipe_guard_t(const sigpipe_guard_t&) = delete;
    sigpipe_guard_t& operator=(const sigpipe_guard_t&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool was_pending_ = false;
};

ecore_tls_transport_t* tls() { return &ecore_context_get()->tls_transport; }

// Monotonic milliseconds for the deadlines, so setting the wall clock neither shortens nor
// stretches a handshake. 5 s and 250000000 ns give 5250.
long long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Cuts the text to size - 1 characters and zero-ends it; null is copied as an empty text. size
// must be at least 1.
void copy_text(char* to, const char* from, size_t size) {
    snprintf(to, size, "%s", from ? from : "");
}

// The buffer has the size of the larger IPv6 form, so it serves both families. The SNI name, the
// kind of certificate check and the choice of keep-alive targets depend on this answer.
bool is_numeric_address(const char* host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, buffer) == 1 || inet_pton(AF_INET6, host, buffer) == 1;
}

// The host path of a logical path setting; false when the setting is empty or refused.
bool host_path(const char* logical, char* path, size_t size) {
    return logical[0] != '\0' && rootfs_map(logical, path, size) == 0;
}

// Waits at most timeout_ms for the socket to become readable or writable as the session asks.
bool wait_for_session(SSL* ssl, int error, int timeout_ms) {
    // Anything but a wish to write is waited for as reading. A poll error gives false just like a
    // timeout, so callers end their wait in both cases.
    pollfd entry{SSL_get_fd(ssl), static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    return poll(&entry, 1, timeout_ms) > 0;
}

// OpenSSL takes a directory and a single file through different arguments, so the type of the path
// is looked up first; in a directory it finds certificates by their hashed file names. Failure, an
// empty setting included, is only logged, and later chain checks run without these authorities.
void load_ca_location(SSL_CTX* ctx, const char* logical) {
    char path[ECORE_TLS_TEXT_SIZE];
    struct stat info{};
    bool loaded = false;
    if (host_path(logical, path, sizeof path) && stat(path, &info) == 0)
        loaded = S_ISDIR(info.st_mode) ? SSL_CTX_load_verify_locations(ctx, nullptr, path) == 1
                                       : SSL_CTX_load_verify_locations(ctx, path, nullptr) == 1;
    if (!loaded) slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Couldn't read CA list\n", line());
}

// Method, protocol floor, options and password callback shared by both contexts.
SSL_CTX* ctx_new(const SSL_METHOD* method, const char* password) {
    SSL_CTX* ctx = SSL_CTX_new(method);
    if (!ctx) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Couldn't create SSL_CTX!\n", line());
        ERR_print_errors_fp(stderr);
        return nullptr;
    }
    // A peer that offers nothing newer than TLS 1.1 fails the handshake.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_ALL | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION |
                                 SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_default_passwd_cb(ctx, tls_password_cb);
    // OpenSSL keeps this pointer and not the text, so the password has to stay in place while key
    // files are loaded with the context. ecore_tls_open passes the stored settings, which live in
    // the stack context.
    SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<char*>(password));
    return ctx;
}

// Prefers the parameters of the named file and falls back to OpenSSL's automatic choice when no
// file is set, it cannot be opened or its content is refused. An empty setting is a normal case
// and is not logged.
void tls_load_dh_params(SSL_CTX* ctx, const char* logical) {
    char path[ECORE_TLS_TEXT_SIZE];
    BIO* file = host_path(logical, path, sizeof path) ? BIO_new_file(path, "r") : nullptr;
    if (!file) {
        if (logical[0] != '\0')
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Couldn't open DH file!\n", line());
        SSL_CTX_set_dh_auto(ctx, 1);
        return;
    }
    EVP_PKEY* parameters = PEM_read_bio_Parameters(file, nullptr);
    BIO_free(file);
    // The context owns the parameters once they are set.
    if (!parameters || SSL_CTX_set0_tmp_dh_pkey(ctx, parameters) != 1) {
        // Ownership passes only when the set call succeeds, so here the parameters still have to
        // be freed; null is accepted too.
        EVP_PKEY_free(parameters);
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Couldn't set DH param!\n", line());
        SSL_CTX_set_dh_auto(ctx, 1);
    }
}

// A failure while reading from or writing to the session that means the connection is gone.
bool connection_gone(int error) {
    // SSL_ERROR_ZERO_RETURN is the peer's orderly close. After either of the other two the session
    // is broken and cannot be used again.
    return error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN;
}

// Writes the whole text, waiting at most a second for the socket each time the session asks;
// 0 written, else the last OpenSSL error code.
int write_text(SSL* ssl, const char* text, int length) {
    sigpipe_guard_t guard;
    // One deadline covers all attempts. The callers hold the transport mutex, so a peer that takes
    // data slowly must not stretch the waiting beyond ECORE_TLS_WAIT_MS in total.
    long long deadline = now_ms() + ECORE_TLS_WAIT_MS;
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier
        // call could turn a plain want-read into a fatal error.
        ERR_clear_error();
        // Partial writes are not enabled, so success means that the whole text went out. After a
        // want-read or want-write OpenSSL demands the same text and length again, which the loop
        // gives it.
        int written = SSL_write(ssl, text, length);
        if (written == length) return 0;
        int error = SSL_get_error(ssl, written);
        tls_log_ssl_error(error);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return error;
        long long left = deadline - now_ms();
        if (left <= 0 || !wait_for_session(ssl, error, static_cast<int>(left))) return error;
    }
}

// Whether the certificate names the host: a DNS name (subject alternative names, wildcards as
// RFC 6125 allows, the common name only without DNS names) or a numeric address.
bool certificate_names_host(X509* certificate, const char* host) {
    // The OpenSSL checks return 1 for a match, 0 for none and a negative number for an error, so
    // only 1 counts. The flag below refuses a wildcard that covers part of a label, such as sip*,
    // while a * for a whole label still matches.
    if (is_numeric_address(host)) return X509_check_ip_asc(certificate, host, 0) == 1;
    return X509_check_host(certificate, host, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

void log_certificate_names(X509* certificate) {
    char common_name[256] = "";
    char alt_name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common_name, sizeof common_name);
    // A certificate without the extension gives a null list, which the loop test and
    // GENERAL_NAMES_free both accept. Only the first DNS entry is logged, even when there are
    // more.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_DNS) continue;
        copy_text(alt_name, reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)), sizeof alt_name);
        break;
    }
    GENERAL_NAMES_free(names);
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] common_name:%s  subject_alt_name:%s\n", line(), common_name,
               alt_name);
}

void tls_log_certificate(const char* prefix, X509* certificate) {
    char subject[256];
    char issuer[256];
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
    X509_NAME_oneline(X509_get_issuer_name(certificate), issuer, sizeof issuer);
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] %s subject:%s\n", line(), prefix, subject);
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] %s issuer: %s\n", line(), prefix, issuer);
}

// Checks the server certificate of an established client session; 0 accepted, -1 refused.
int check_server_certificate(ecore_tls_socket_t* entry) {
    // This call hands over a reference of its own, which is released at the end whatever the
    // verdict.
    X509* certificate = SSL_get1_peer_certificate(entry->ssl);
    if (!certificate) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] No certificate received\n", line());
        return -1;
    }
    tls_log_certificate("tls_connect: remote certificate: ", certificate);
    int result = 0;
    long verified = SSL_get_verify_result(entry->ssl);
    // The client context lets the handshake finish on a bad chain, so the recorded result is
    // judged here. A failed chain refuses the connection when the trust setting is not 0. The name
    // is compared for a chain that verified, and only with name validation set to 1.
    if (verified != X509_V_OK) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Failed to verify remote certificate\n", line());
        tls_log_verify_error(verified);
        if (sipua_cfg_get_trust_certificates() != 0) result = -1;
    } else if (sipua_cfg_get_cn_validation() == 1 && !certificate_names_host(certificate, entry->server_name)) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR,
                   "[%03d] Common name and subject alt name doesn't match host name\n", line());
        log_certificate_names(certificate);
        result = -1;
    }
    X509_free(certificate);
    return result;
}

// Sends the text held while the connection was being set up; false when the write failed.
bool send_pending_text(ecore_tls_socket_t* entry) {
    if (!entry->pending_text) return true;
    // Several messages may have been joined in this text; they go out in one write, in the order
    // they were queued. The text is released even after a failed write, because the entry is then
    // closed by the caller of client_handshake.
    int error = write_text(entry->ssl, entry->pending_text, static_cast<int>(strlen(entry->pending_text)));
    core_util_free(entry->pending_text);
    entry->pending_text = nullptr;
    return error == 0;
}

// Keeps the text (taken over) after those already held, to be sent once the connection is
// established; false when memory is short (the text is dropped).
bool hold_pending_text(ecore_tls_socket_t* entry, char* text) {
    if (entry->pending_text) {
        // With 300 characters held and 200 new ones the joined text needs 501 bytes, and copying
        // added + 1 brings the closing zero along. When the realloc fails the old text is still
        // valid and stays held.
        size_t held = strlen(entry->pending_text);
        size_t added = strlen(text);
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

// Whether the closed connection was the one to the registrar of an account server.
bool is_registrar_connection(const ecore_tls_socket_t* entry) {
    // Needs the peer's address and port, so it has to run before tls_socket_close zeroes the
    // entry.
    const ecore_context_t* context = ecore_context_get();
    for (const ecore_registered_address_t& registered : context->registered)
        if (registered.address[0] != '\0' && strcasecmp(registered.address, entry->remote_ip) == 0 &&
            registered.port == entry->remote_port)
            return true;
    return false;
}

// Makes the session of an entry whose socket is open.
bool new_session(ecore_tls_socket_t* entry, SSL_CTX* ctx) {
    entry->ssl = SSL_new(ctx);
    if (!entry->ssl) return false;
    // The entry takes its own reference, so ecore_tls_free can drop the shared one while sessions
    // still exist. It is taken only after SSL_new worked, which keeps it paired with the
    // SSL_CTX_free in tls_socket_close. After a false result the caller closes the half-filled
    // entry.
    SSL_CTX_up_ref(ctx);
    entry->ctx = ctx;
    if (SSL_set_fd(entry->ssl, entry->socket) != 1) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] BIO_new_socket error\n", line());
        return false;
    }
    return true;
}

bool set_non_blocking(int socket) {
    // F_SETFL replaces the whole set of flags, so the present ones are read first and kept.
    int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Numeric text and port of a socket address; false when it has none.
bool numeric_address(const sockaddr* address, socklen_t length, char* text, size_t size, int* port) {
    char service[16];
    // The numeric flags keep getnameinfo from asking DNS, so this can run while the transport
    // mutex is held.
    if (getnameinfo(address, length, text, static_cast<socklen_t>(size), service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    *port = atoi(service);
    return true;
}

// Takes one connection per call, with the transport mutex held; the wait reports the listener
// again while more are queued.
void accept_connection(ecore_tls_transport_t* state, int listener) {
    ecore_context_t* context = ecore_context_get();
    sockaddr_storage peer{};
    socklen_t peer_length = context->tls.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    int socket = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length);
    if (socket < 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Error accepting TLS socket\n", line());
        return;
    }
    // Without a usable server certificate and key there is no server context. The connection is
    // accepted all the same and then closed, since in the queue it would keep the listener
    // readable and wake the wait again and again.
    if (!state->server_ctx) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] TLS connection rejected\n", line());
        close(socket);
        return;
    }
    int index = 0;
    while (index < ECORE_TLS_TABLE_SIZE && state->table[index].socket > 0) ++index;
    // A full table gives up the connection in slot 0 to make room, whatever its state.
    // tls_socket_connect, in contrast, fails when no slot is free.
    if (index == ECORE_TLS_TABLE_SIZE) {
        index = 0;
        tls_socket_close(0);
    }
    ecore_tls_socket_t* entry = &state->table[index];
    entry->socket = socket;
    entry->state = TLS_STATE_ACCEPTED;
    entry->handshake_deadline = now_ms() + ECORE_TLS_HANDSHAKE_TIMEOUT_MS;
    // The handshake is driven by later reads, so a silent client holds nothing up.
    if (!set_non_blocking(socket) || !new_session(entry, state->server_ctx)) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Cannot create ssl connection context\n", line());
        tls_socket_close(index);
        return;
    }
    // SSL_do_handshake in continue_accept needs to know which side it plays before its first step.
    SSL_set_accept_state(entry->ssl);
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] New TLS connection accepted\n", line());
    // The port stored here is the peer's source port, so a later send finds this entry by address
    // only if it goes to that same port; an answer normally finds it by its socket.
    if (numeric_address(reinterpret_cast<sockaddr*>(&peer), peer_length, entry->remote_ip, sizeof entry->remote_ip,
                        &entry->remote_port)) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] Message received from: %s:%i\n", line(),
                   entry->remote_ip, entry->remote_port);
    } else {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Message received from: NULL:%i getnameinfo failure\n",
                   line(), 0);
        // The connection stays usable for reading and for answers that name its socket, though a
        // search for a peer's address will not find it.
        entry->remote_ip[0] = '\0';
        entry->remote_port = 0;
    }
}

// One step of the server handshake of an accepted entry; false when the entry was closed.
bool continue_accept(int index) {
    sigpipe_guard_t guard;
    ecore_tls_socket_t* entry = &tls()->table[index];
    ERR_clear_error();
    int result = SSL_do_handshake(entry->ssl);
    if (result == 1) {
        entry->state = TLS_STATE_ESTABLISHED;
        return true;
    }
    int error = SSL_get_error(entry->ssl, result);
    // Needing more data is no failure: the entry stays accepted and the next readiness brings
    // another step, until advance_setup finds handshake_deadline passed.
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

// One list serves all connections of an ecore_tls_read call. The buffer and the array are reused,
// count returns to 0 after each delivery, and ecore_tls_read frees both at the end.
struct framed_list_t {
    char* buffer;
    framed_message_t* messages;
    int count;
    int capacity;
};

// Called by tcp_frame_received for each complete message. Only its place is noted, because
// delivery has to wait until the transport mutex is released. The array grows from 0 to 8, then
// 16, then 32 places; when it cannot grow, the old array stays valid and the message is left out.
void collect_framed(const char* message, int length, void* user) {
    auto* list = static_cast<framed_list_t*>(user);
    if (list->count == list->capacity) {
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
        // The byte after a message may be the first of the next one. With two messages of 300
        // bytes at offsets 0 and 300, zero-ending the first overwrites offset 300, so that byte
        // has to be back before the second is handed on.
        char after = text[length];
        text[length] = '\0';
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Received TLS message: \n", line());
        ecore_handle_incoming_message(text, length, socket, host, port);
        text[length] = after;
    }
    list->count = 0;
}

// READ_DRAINED means that the session has nothing more for now, READ_FULL that the buffer filled
// up first and another pass is needed, READ_CLOSED that the connection has ended.
enum read_outcome_t { READ_DRAINED, READ_FULL, READ_CLOSED };

// Fills the buffer with the entry's held bytes and what the session has, up to a full buffer,
// and frames it into the list. Under the transport mutex.
read_outcome_t read_and_frame(int index, framed_list_t* list) {
    sigpipe_guard_t guard;  // a read can answer with an alert
    ecore_tls_socket_t* entry = &tls()->table[index];
    int count = 0;
    // At most 40959 bytes (ECORE_TCP_HELD_LIMIT) are held, one fewer than the 40960 of
    // ECORE_TCP_BUFFER_SIZE, so the copy fits and at least one byte is left for SSL_read.
    if (entry->reassembly.held_text && entry->reassembly.held_length > 0) {
        count = entry->reassembly.held_length;
        memcpy(list->buffer, entry->reassembly.held_text, static_cast<size_t>(count));
    }
    int held = count;
    read_outcome_t outcome = READ_FULL;
    // Reading goes on until the session itself reports nothing more, because bytes that OpenSSL
    // has already decrypted do not show up in a poll of the socket.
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
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "[%03d] TLS closed\n", line());
            return READ_CLOSED;
        }
        outcome = READ_DRAINED;
        break;
    }
    // Framing the held bytes again without new ones would raise composite_count on each empty
    // wake-up and in the end drop the incomplete message.
    if (count > held) {
        // The buffer is allocated one byte longer than ECORE_TCP_BUFFER_SIZE, which leaves room
        // for this zero after a full read. tcp_frame_received needs the byte at count to be
        // writable.
        list->buffer[count] = '\0';
        tcp_frame_received(&entry->reassembly, list->buffer, count, collect_framed, list);
    }
    return outcome;
}

// Reads an established entry until the session has nothing more; messages are handed on
// between reads without the transport mutex.
void read_connection(int index, framed_list_t* list) {
    ecore_tls_transport_t* state = tls();
    for (;;) {
        ecore_transport_lock();
        ecore_tls_socket_t* entry = &state->table[index];
        // While messages were delivered without the mutex, another thread may have closed this
        // entry, so its state is checked afresh on each pass.
        if (entry->socket <= 0 || entry->state != TLS_STATE_ESTABLISHED) {
            ecore_transport_unlock();
            return;
        }
        read_outcome_t outcome = read_and_frame(index, list);
        int socket = entry->socket;
        // The peer's data is copied while the mutex is held, as tls_socket_close zeroes the entry
        // and the handlers run only after the unlock.
        char host[sizeof entry->remote_ip];
        memcpy(host, entry->remote_ip, sizeof host);
        int port = entry->remote_port;
        bool registrar = outcome == READ_CLOSED && is_registrar_connection(entry);
        if (outcome == READ_CLOSED) tls_socket_close(index);
        ecore_transport_unlock();
        deliver_framed(list, socket, host, port);
        // Reported after the unlock and after the entry is closed, so whatever reacts to the lost
        // registrar connection can send over TLS again without meeting the dead entry.
        if (registrar) sipua_reg_report_fail(-1, nullptr);
        // Only a full buffer calls for another pass; the bytes still waiting in the session would
        // otherwise lie there until the socket has new data.
        if (outcome != READ_FULL) return;
    }
}

// Both are defined further down. The stack thread calls them with a wait of 0, so one slow peer
// does not hold up the others; the senders wait up to ECORE_TLS_WAIT_MS.
int wait_connect(int socket, int wait_ms);
int client_handshake(int index, int wait_ms);

// Advances an entry that is not established yet without waiting; false when it is not ready
// to be read.
bool advance_setup(int index) {
    ecore_tls_socket_t* entry = &tls()->table[index];
    // Checked before any step, so a peer that lets the handshake crawl is closed just like a
    // silent one.
    if (entry->state != TLS_STATE_ESTABLISHED && now_ms() > entry->handshake_deadline) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] socket node:%s, socket %d [pos=%d], socket error\n",
                   line(), entry->remote_ip, entry->socket, index);
        tls_socket_close(index);
        return false;
    }
    switch (entry->state) {
    case TLS_STATE_CONNECTING: {
        // With a wait of 0 this is only a look: 1 means that the connect is still under way and
        // the entry is left for the next turn.
        int connected = wait_connect(entry->socket, 0);
        if (connected == 1) return false;
        if (connected < 0) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR,
                       "[%03d] socket node:%s, socket %d [pos=%d], socket error\n", line(), entry->remote_ip,
                       entry->socket, index);
            tls_socket_close(index);
            return false;
        }
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] socket node:%s , socket %d [pos=%d], connected\n",
                   line(), entry->remote_ip, entry->socket, index);
        entry->state = TLS_STATE_CONNECTED;
        // The server waits for the client's first handshake message: it goes now.
        [[fallthrough]];
    }
    case TLS_STATE_CONNECTED: {
        int result = client_handshake(index, 0);
        // 0 means established, 1 keeps the entry until the server's next handshake message, and a
        // negative result ends it.
        if (result < 0) tls_socket_close(index);
        return result == 0;
    }
    case TLS_STATE_ACCEPTED:
        return continue_accept(index) && entry->state == TLS_STATE_ESTABLISHED;
    default:
        return true;
    }
}

}  // namespace

// OpenSSL calls this when it meets an encrypted key file, and expects the length without the
// closing zero. With a size of 1024 up to 1023 characters are copied and a longer password is cut.
// Without a password the length is 0.
int tls_password_cb(char* buffer, int size, int /*rwflag*/, void* user) {
    const char* password = static_cast<const char*>(user);
    if (!password || password[0] == '\0' || size <= 0) return 0;
    size_t length = strnlen(password, static_cast<size_t>(size) - 1);
    memcpy(buffer, password, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// Only logs, and returns 0 for any code. SSL_ERROR_NONE leaves no line in the log.
int tls_log_ssl_error(int code) {
    const char* text = nullptr;
    switch (code) {
    case SSL_ERROR_NONE: return 0;
    case SSL_ERROR_SSL: text = "SSL ERROR"; break;
    case SSL_ERROR_WANT_READ: text = "SSL want read"; break;
    case SSL_ERROR_WANT_WRITE: text = "SSL want write"; break;
    case SSL_ERROR_SYSCALL: text = "SSL ERROR SYSCALL"; break;
    case SSL_ERROR_ZERO_RETURN: text = "SSL ERROR ZERO RETURN - SHUTDOWN"; break;
    default: text = "SSL problem"; break;
    }
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] %s\n", line(), text);
    return 0;
}

void tls_log_verify_error(long code) {
    static const struct {
        long code;
        const char* text;
    } kTexts[] = {
        {2, "unable to get issuer certificate"},
        {3, "unable to get certificate CRL"},
        {4, "unable to decrypt certificate's signature"},
        {5, "unable to decrypt CRL's signature"},
        {6, "unable to decode issuer public key"},
        {7, "certificate signature failure"},
        {8, "CRL signature failure"},
        {9, "certificate is not yet valid"},
        {10, "certificate has expired"},
        {11, "CRL is not yet valid"},
        {12, "CRL has expired"},
        {13, "format error in certificate's notBefore field"},
        {14, "format error in certificate's notAfter field"},
        {15, "format error in CRL's lastUpdate field"},
        {16, "format error in CRL's nextUpdate field"},
        {17, "out of memory"},
        {18, "self signed certificate"},
        {19, "self signed certificate in certificate chain"},
        {20, "unable to get local issuer certificate"},
        {21, "unable to verify the first certificate"},
        {22, "certificate chain too long"},
        {23, "certificate revoked"},
        {24, "invalid CA certificate"},
        {25, "path length constraint exceeded"},
        {26, "unsupported certificate purpose"},
        {27, "certificate not trusted"},
        {28, "certificate rejected"},
        {29, "subject issuer mismatch"},
        {30, "authority and subject key identifier mismatch"},
        {31, "authority and issuer serial number mismatch"},
        {32, "key usage does not include certificate signing"},
        {50, "application verification failure"},
    };
    // Stays in use when no row has the code, as for 33. Code 10 logs that the certificate has
    // expired, and the format below caps the text at 63 characters.
    const char* text = "unknown errror";
    for (const auto& row : kTexts)
        if (row.code == code) text = row.text;
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] verification failure: %.63s\n", line(), text);
}

// Returns -2 for null settings, -5 for a certificate without its key or the reverse, and -3 for a
// key without its password. These checks come before anything is stored, so a refused call leaves
// the earlier settings as they were. Contexts that are already built keep the files they were made
// with.
int ecore_set_tls_ctx(const ecore_tls_ctx_t* settings) {
    if (!settings) return -2;
    bool client_cert = settings->client_cert[0] != '\0';
    bool client_key = settings->client_key[0] != '\0';
    bool server_cert = settings->server_cert[0] != '\0';
    bool server_key = settings->server_key[0] != '\0';
    if (client_cert != client_key) return -5;
    if (client_key && settings->client_password[0] == '\0') return -3;
    if (server_cert != server_key) return -5;
    if (server_key && settings->server_password[0] == '\0') return -3;

    ecore_tls_ctx_t* stored = &tls()->settings;
    // The old texts are wiped first, so a field not given now ends up empty. settings must not
    // point at the stored record itself, which this would erase before the copies.
    memset(stored, 0, sizeof *stored);
    const char* const client[3] = {settings->client_key, settings->client_password, settings->client_cert};
    const char* const server[3] = {settings->server_key, settings->server_password, settings->server_cert};
    // One certificate can serve both roles: when only the server's is given the client uses it
    // too, and the reverse. With neither, both pointers are null and the fields stay empty, so
    // ecore_tls_open builds no server context.
    const char* const* for_client = client_cert ? client : server_cert ? server : nullptr;
    const char* const* for_server = server_cert ? server : client_cert ? client : nullptr;
    if (for_client) {
        copy_text(stored->client_key, for_client[0], ECORE_TLS_TEXT_SIZE);
        copy_text(stored->client_password, for_client[1], ECORE_TLS_TEXT_SIZE);
        copy_text(stored->client_cert, for_client[2], ECORE_TLS_TEXT_SIZE);
    }
    if (for_server) {
        copy_text(stored->server_key, for_server[0], ECORE_TLS_TEXT_SIZE);
        copy_text(stored->server_password, for_server[1], ECORE_TLS_TEXT_SIZE);
        copy_text(stored->server_cert, for_server[2], ECORE_TLS_TEXT_SIZE);
    }
    copy_text(stored->dh_file, settings->dh_file, ECORE_TLS_TEXT_SIZE);
    copy_text(stored->random_file, settings->random_file, ECORE_TLS_TEXT_SIZE);
    copy_text(stored->ca_location, settings->ca_location, ECORE_TLS_TEXT_SIZE);
    return 0;
}

// A client can connect without a certificate of its own, so trouble with its files is only logged.
// Null comes back only for a protocol other than TCP or when the context could not be created. The
// caller owns the result.
SSL_CTX* tls_client_ctx_new(const char* key_file, const char* cert_file, const char* password, int protocol) {
    if (protocol != ECORE_PROTOCOL_TCP) return nullptr;
    SSL_CTX* ctx = ctx_new(TLS_client_method(), password);
    if (!ctx) return nullptr;
    char path[ECORE_TLS_TEXT_SIZE];
    if (cert_file[0] != '\0') {
        if (!host_path(cert_file, path, sizeof path) || SSL_CTX_use_certificate_chain_file(ctx, path) != 1)
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Couldn't read client certificate file %s!\n", line(),
                       cert_file);
        if (!host_path(key_file, path, sizeof path) || SSL_CTX_use_PrivateKey_file(ctx, path, SSL_FILETYPE_PEM) != 1)
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Couldn't read client pkey file %s!\n", line(),
                       key_file);
        else if (SSL_CTX_check_private_key(ctx) != 1)
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR,
                       "[%03d] Private key does not match the certificate public key!\n", line());
    }
    load_ca_location(ctx, ecore_context_get()->tls_transport.settings.ca_location);
    // The handshake may finish on a bad chain, but OpenSSL still records the verification result,
    // and check_server_certificate decides on it before any text is sent.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_verify_depth(ctx, 10);
    return ctx;
}

// A server cannot work without a matching key, so unlike in the client's case a key failure frees
// the context and returns null; accept_connection then turns peers away.
SSL_CTX* tls_server_ctx_new(const char* key_file, const char* cert_file, const char* password, int protocol) {
    if (protocol != ECORE_PROTOCOL_TCP) return nullptr;
    SSL_CTX* ctx = ctx_new(TLS_server_method(), password);
    if (!ctx) return nullptr;
    const ecore_tls_ctx_t* settings = &ecore_context_get()->tls_transport.settings;
    char path[ECORE_TLS_TEXT_SIZE];
    // A failure is only logged at this point. Without a certificate SSL_CTX_check_private_key
    // fails further down, and the context is given up there.
    if (!host_path(cert_file, path, sizeof path) || SSL_CTX_use_certificate_chain_file(ctx, path) != 1)
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Couldn't read certificate file!\n", line());
    if (settings->ca_location[0] != '\0') load_ca_location(ctx, settings->ca_location);
    SSL_CTX_set_verify_depth(ctx, 5);
    if (!host_path(key_file, path, sizeof path) || SSL_CTX_use_PrivateKey_file(ctx, path, SSL_FILETYPE_PEM) != 1) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Couldn't read key file: %s\n", line(), key_file);
        SSL_CTX_free(ctx);
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR,
                   "[%03d] check_private_key: Key '%s' does not match the public key of the certificate\n", line(),
                   key_file);
        SSL_CTX_free(ctx);
        return nullptr;
    }
    tls_load_dh_params(ctx, settings->dh_file);
    static const unsigned char kSessionIdContext[4] = {1, 0, 0, 0};
    SSL_CTX_set_session_id_context(ctx, kSessionIdContext, sizeof kSessionIdContext);
    return ctx;
}

// Zeroes the table without closing anything, so it must run only when no connection is left, as on
// a fresh context or after ecore_tls_free. The stored settings are not touched here.
int ecore_tls_init(ecore_context_t* /*context*/) {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_state_reset(context->tls_state);
    ecore_tls_transport_t* state = &context->tls_transport;
    state->server_ctx = nullptr;
    state->client_ctx = nullptr;
    memset(state->table, 0, sizeof state->table);
    return 0;
}

// Empties a slot whatever stage it has reached; text still pending is dropped. While other threads
// may use the table, the caller has to hold the transport mutex.
void tls_socket_close(int index) {
    ecore_tls_socket_t* entry = &tls()->table[index];
    if (entry->ssl) {
        sigpipe_guard_t guard;
        // Sends the close notice, so it has to come before the socket is closed. The peer's own
        // notice is not waited for.
        SSL_shutdown(entry->ssl);
    }
    if (entry->socket > 0) close(entry->socket);
    SSL_free(entry->ssl);
    SSL_CTX_free(entry->ctx);
    core_util_free(entry->pending_text);
    tcp_reassembly_clear(&entry->reassembly);
    // A zero socket is what marks the slot as free for accept_connection and tls_socket_connect.
    memset(entry, 0, sizeof *entry);
}

int ecore_tls_free(ecore_context_t* /*context*/) {
    ecore_context_t* context = ecore_context_get();
    ecore_tls_transport_t* state = &context->tls_transport;
    // Running sessions hold references of their own, so the shared contexts may be released before
    // the table is emptied.
    SSL_CTX_free(state->server_ctx);
    SSL_CTX_free(state->client_ctx);
    state->server_ctx = nullptr;
    state->client_ctx = nullptr;
    for (int i = 0; i < ECORE_TLS_TABLE_SIZE; ++i)
        if (state->table[i].socket > 0 || state->table[i].ssl) tls_socket_close(i);
    memset(state->table, 0, sizeof state->table);
    ecore_transport_state_clear(context->tls_state);
    // The passwords go with the other settings, so ecore_set_tls_ctx has to be called again before
    // the next ecore_tls_open if certificates are wanted.
    memset(&state->settings, 0, sizeof state->settings);
    return 0;
}

// Builds the contexts, then binds the listener. Returns -1 when no address could be bound, with
// the contexts released again. A missing or unusable server certificate does not stop it, since
// the phone can still open connections of its own.
int ecore_tls_open() {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_t* record = &context->tls;
    ecore_tls_transport_t* state = &context->tls_transport;
    if (record->port < 0) record->port = ECORE_TLS_DEFAULT_PORT;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    const ecore_tls_ctx_t* settings = &state->settings;
    if (settings->server_cert[0] != '\0')
        state->server_ctx = tls_server_ctx_new(settings->server_key, settings->server_cert, settings->server_password,
                                               ECORE_PROTOCOL_TCP);
    state->client_ctx = tls_client_ctx_new(settings->client_key, settings->client_cert, settings->client_password,
                                           ECORE_PROTOCOL_TCP);

    addrinfo* addresses = nullptr;
    int listener = -1;
    if (ecore_get_addrinfo(&addresses, record->interface, record->port, ECORE_PROTOCOL_TCP) == 0) {
        // Candidates are tried in turn until one binds and listens; a failed one has its socket
        // closed before the next is tried.
        for (addrinfo* address = addresses; address && listener < 0; address = address->ai_next) {
            if (address->ai_protocol != 0 && address->ai_protocol != IPPROTO_TCP) continue;
            int socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
            if (socket < 0) {
                slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Cannot create socket %s!\n", line(),
                           strerror(errno));
                continue;
            }
            int on = 1;
            // Without this option an IPv6 listener on the wildcard address could claim the same
            // port for IPv4 as well.
            if (address->ai_family == AF_INET6 && setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) < 0) {
                slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Cannot set socket option %s!\n", line(),
                           strerror(errno));
                close(socket);
                continue;
            }
            if (bind(socket, address->ai_addr, address->ai_addrlen) < 0 || listen(socket, 128) < 0) {
                slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Cannot bind socket node:%s family:%d %s\n",
                           line(), record->interface, address->ai_family, strerror(errno));
                close(socket);
                continue;
            }
            socklen_t length = sizeof context->tls_state.local_address;
            if (getsockname(socket, reinterpret_cast<sockaddr*>(&context->tls_state.local_address), &length) < 0) {
                slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Cannot get socket name (%s)\n", line(),
                           strerror(errno));
                // When the bound address cannot be read back, the address that was asked for is
                // kept.
                memcpy(&context->tls_state.local_address, address->ai_addr, address->ai_addrlen);
            }
            listener = socket;
        }
        freeaddrinfo(addresses);
    }
    if (listener < 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] Cannot bind on port: %i\n", line(), record->port);
        SSL_CTX_free(state->server_ctx);
        SSL_CTX_free(state->client_ctx);
        state->server_ctx = nullptr;
        state->client_ctx = nullptr;
        return -1;
    }
    ecore_set_state_socket(context->tls_state, listener);
    // Port 0 lets the system choose, so the real port is read back from the bound address and
    // turned from network order: the bytes 0x13 0xC5 become 5061.
    if (record->port == 0) {
        const sockaddr* bound = reinterpret_cast<const sockaddr*>(&context->tls_state.local_address);
        record->port = ntohs(bound->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(bound)->sin6_port
                                                          : reinterpret_cast<const sockaddr_in*>(bound)->sin_port);
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] Binding on port %i!\n", line(), record->port);
    }
    // bind_source_port reads this text later, to try the same port for outgoing connections.
    snprintf(context->tls_state.masquerade_port, sizeof context->tls_state.masquerade_port, "%d", record->port);
    return 0;
}

int ecore_tls_set_socket(int descriptor) {
    ecore_set_state_socket(ecore_context_get()->tls_state, descriptor);
    return 0;
}

// What the wait watches an entry for: writing while the TCP connect is under way or before
// the handshake began or while it wants to write, else reading.
static short wait_events(const ecore_tls_socket_t& entry) {
    if (entry.state == TLS_STATE_CONNECTING) return POLLOUT;
    // An entry without a session is a client that has yet to send its first handshake message. A
    // connected socket is normally writable at once, so the wait returns quickly and the handshake
    // starts.
    if (entry.state != TLS_STATE_ESTABLISHED && (!entry.ssl || SSL_want_write(entry.ssl))) return POLLOUT;
    return POLLIN;
}

// Returns -1 when there is neither a listener nor a connection to wait for. The mutex is needed
// around the table because senders open and close entries on other threads.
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
    return any ? 0 : -1;
}

// One turn of the stack thread: at most one new connection is taken, then each used slot gets a
// set-up step if it needs one and is read if it is established and readable. Returns -4 when the
// receive buffer cannot be allocated.
int ecore_tls_read(const ecore_fdset_t* wait_set) {
    ecore_context_t* context = ecore_context_get();
    ecore_tls_transport_t* state = &context->tls_transport;
    int listener = ecore_state_socket(context->tls_state);
    if (listener > 0 && ecore_fdset_ready(wait_set, listener)) {
        ecore_transport_lock();
        accept_connection(state, listener);
        ecore_transport_unlock();
    }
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
            // advance_setup stands first in the condition because it has to run even when the
            // socket is not readable. An established entry passes through it unchanged.
            if (readable || client_setup || overdue) established = advance_setup(index) && readable;
        }
        ecore_transport_unlock();
        if (!established) continue;
        // Allocated once the first connection has data and then used for the remaining slots, so a
        // turn that only moves handshakes on needs no buffer.
        if (!list.buffer) {
            list.buffer = static_cast<char*>(core_util_malloc(ECORE_TCP_BUFFER_SIZE + 1));
            if (!list.buffer) return -4;
        }
        // Called without the mutex, which it takes for each read and releases before it delivers.
        read_connection(index, &list);
    }
    core_util_free(list.buffer);
    core_util_free(list.messages);
    return 0;
}

namespace {

// As tls_wait_connect with a wait of wait_ms.
int wait_connect(int socket, int wait_ms) {
    // The result is 0 for connected, 1 for still under way after wait_ms and -1 for failed. The
    // socket stays open in each case; closing it is up to the caller.
    pollfd entry{socket, POLLOUT, 0};
    int ready = poll(&entry, 1, wait_ms);
    if (ready == 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Cannot connect socket node / select timeout (%d ms)\n",
                   line(), wait_ms);
        return 1;
    }
    if (ready < 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Cannot connect socket node / error in select %s[%d]\n",
                   line(), strerror(errno), errno);
        return -1;
    }
    // A socket also turns writable when its connect fails, so only SO_ERROR tells a connection
    // from a refused or unreachable peer.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO,
                   "[%03d] Cannot connect socket node / error in getsockopt %s[%d]\n", line(), strerror(errno), errno);
        return -1;
    }
    if (error != 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Cannot connect socket node / %s[%d]\n", line(),
                   strerror(error), error);
        return -1;
    }
    return 0;
}

// The client handshake of tls_connect, waiting at most wait_ms for the server.
int client_handshake(int index, int wait_ms) {
    // Returns 0 once established, 1 while still under way and -1 on failure, after which the
    // caller closes the entry. It can be called again and again: the first call makes the session
    // and later ones carry on where it stopped.
    ecore_tls_transport_t* state = tls();
    ecore_tls_socket_t* entry = &state->table[index];
    if (!entry->ssl) {
        // Normally ecore_tls_open has made this context; it is built on demand when a connection
        // is wanted without one.
        if (!state->client_ctx) {
            OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
            state->client_ctx = tls_client_ctx_new(state->settings.client_key, state->settings.client_cert,
                                                   state->settings.client_password, ECORE_PROTOCOL_TCP);
        }
        if (!state->client_ctx || !new_session(entry, state->client_ctx)) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] SSL_new error\n", line());
            return -1;
        }
        // Fixes the client role before the first handshake step.
        SSL_set_connect_state(entry->ssl);
        // SNI carries names only, never a numeric address.
        if (entry->server_name[0] != '\0' && !is_numeric_address(entry->server_name))
            SSL_set_tlsext_host_name(entry->ssl, entry->server_name);
    }
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO,
               SSL_is_init_finished(entry->ssl) ? "[%03d] SSL_is_init_finished already done\n"
                                                : "[%03d] SSL_is_init_finished not already done\n",
               line());
    // With wait_ms 0 there is a single SSL_connect attempt: if it wants more, the time left is 0
    // or less and 1 is returned without polling. With a longer wait the deadline limits the sum of
    // all polls, however many steps the handshake takes.
    long long deadline = now_ms() + wait_ms;
    sigpipe_guard_t guard;
    for (;;) {
        ERR_clear_error();
        int result = SSL_connect(entry->ssl);
        if (result == 1) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] SSL_connect succeeded\n", line());
            break;
        }
        int error = SSL_get_error(entry->ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            tls_log_ssl_error(error);
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] SSL_connect error\n", line());
            return -1;
        }
        long long left = deadline - now_ms();
        if (left <= 0 || !wait_for_session(entry->ssl, error, static_cast<int>(left))) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] SSL_connect (timeout not data to read) (%d ms)\n",
                       line(), wait_ms);
            return 1;
        }
    }
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] SSL_is_init_finished done\n", line());
    // The certificate is judged before the state changes and before pending text goes out, so a
    // refused server receives no SIP message.
    if (check_server_certificate(entry) < 0) return -1;
    entry->state = TLS_STATE_ESTABLISHED;
    return send_pending_text(entry) ? 0 : -1;
}

}  // namespace

// This and tls_connect are the forms for the sending path, where the caller may block for up to
// ECORE_TLS_WAIT_MS.
int tls_wait_connect(int socket) { return wait_connect(socket, ECORE_TLS_WAIT_MS); }

int tls_connect(int index) { return client_handshake(index, ECORE_TLS_WAIT_MS); }

// remote_ip normally holds numeric text, so a host name has to be resolved before the search.
// Entries still being set up match as well, which lets several messages to one peer share a
// connection instead of opening one each. The first match wins.
int tls_socket_find(const char* address, int port) {
    const ecore_tls_transport_t* state = tls();
    for (int i = 0; i < ECORE_TLS_TABLE_SIZE; ++i)
        if (state->table[i].socket != 0 && state->table[i].remote_port == port &&
            strcasecmp(state->table[i].remote_ip, address) == 0)
            return i;
    return -1;
}

namespace {

// Binds the client socket to the TLS masquerade port when it is free, else leaves it to an
// ephemeral port (the phone's own listener usually holds that port).
void bind_source_port(int socket, int family) {
    int port = atoi(ecore_context_get()->tls_state.masquerade_port);
    // An empty or zero port text and IPv6 sockets leave the choice of the source port to the
    // system.
    if (port <= 0 || family != AF_INET) return;
    int on = 1;
    // Lets the bind succeed while earlier connections from this port still linger in TIME_WAIT.
    if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] set socket option fail !\n", line());
        return;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(socket, reinterpret_cast<sockaddr*>(&any), sizeof any) < 0)
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Cannot bind socket %s\n", line(), strerror(errno));
}

// Opens a non-blocking socket towards the address and starts connecting; the socket and its
// state (0 under way, 1 connected), or -1.
int open_connection(const addrinfo* address, const char* numeric, int index, int* connect_state) {
    // The index serves only the log here. The caller owns the returned socket; with -1 there is
    // nothing left to close.
    int socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (socket < 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Cannot create socket %s!\n", line(), strerror(errno));
        return -1;
    }
    int on = 1;
    if ((address->ai_family == AF_INET6 && setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) < 0) ||
        !set_non_blocking(socket)) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Cannot set socket flag!\n", line());
        close(socket);
        return -1;
    }
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] socket node:%s , socket %d, family:%d set to non blocking mode\n",
               line(), numeric, socket, address->ai_family);
    bind_source_port(socket, address->ai_family);
    if (connect(socket, address->ai_addr, address->ai_addrlen) == 0) {
        *connect_state = TLS_STATE_CONNECTED;
        return socket;
    }
    // This happens when the same pair of ports and addresses is still in use. The socket is
    // replaced, since a binding cannot be taken back.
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
    // errno comes from whichever connect ran last. EINPROGRESS is the usual answer of a
    // non-blocking connect; anything else is final for this address, and tls_socket_connect goes
    // on to the next one.
    if (errno != EINPROGRESS) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Cannot connect socket node:%s family:%d %s[%d]\n", line(),
                   numeric, address->ai_family, strerror(errno), errno);
        close(socket);
        return -1;
    }
    // A quick peer is connected within this wait. Otherwise the socket is returned as connecting,
    // and a later send or advance_setup carries on from there.
    int waited = tls_wait_connect(socket);
    if (waited < 0) {
        close(socket);
        return -1;
    }
    *connect_state = waited == 0 ? TLS_STATE_CONNECTED : TLS_STATE_CONNECTING;
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO,
               waited == 0 ? "[%03d] socket node:%s , socket %d [pos=%d], family:%d, connected\n"
                           : "[%03d] socket node:%s, socket %d [pos=%d], family:%d, in progress\n",
               line(), numeric, socket, index, address->ai_family);
    return socket;
}

}  // namespace

// Returns the slot of a new connection, or of an open one when a resolved address is already in
// the table, else -1. The caller holds the transport mutex. The entry returned need not be
// established yet, so its state has to be checked before writing.
int tls_socket_connect(const char* address, int port, const char* server_name) {
    ecore_tls_transport_t* state = tls();
    int index = 0;
    while (index < ECORE_TLS_TABLE_SIZE && state->table[index].socket != 0) ++index;
    if (index == ECORE_TLS_TABLE_SIZE) return -1;
    addrinfo* addresses = nullptr;
    if (ecore_get_addrinfo(&addresses, address, port, ECORE_PROTOCOL_TCP) != 0) return -1;
    int socket = -1;
    int connect_state = TLS_STATE_CONNECTING;
    char numeric[65] = "";
    for (const addrinfo* candidate = addresses; candidate && socket < 0; candidate = candidate->ai_next) {
        if (candidate->ai_protocol != 0 && candidate->ai_protocol != IPPROTO_TCP) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Skipping protocol %d\n", line(),
                       candidate->ai_protocol);
            continue;
        }
        int numeric_port = 0;
        if (!numeric_address(candidate->ai_addr, candidate->ai_addrlen, numeric, sizeof numeric, &numeric_port))
            copy_text(numeric, address, sizeof numeric);
        // The search is repeated for each candidate because the address given may be a name that
        // resolves to a peer already connected.
        int open = tls_socket_find(numeric, port);
        if (open >= 0) {
            freeaddrinfo(addresses);
            return open;
        }
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] New binding with %s\n", line(), numeric);
        socket = open_connection(candidate, numeric, index, &connect_state);
    }
    freeaddrinfo(addresses);
    if (socket < 0) return -1;
    // The slot is filled only once a socket is open, so failed candidates leave it free.
    ecore_tls_socket_t* entry = &state->table[index];
    memset(entry, 0, sizeof *entry);
    entry->socket = socket;
    copy_text(entry->remote_ip, numeric, sizeof entry->remote_ip);
    entry->remote_port = port;
    entry->state = connect_state;
    // Both SNI and the certificate check use this text. Without a server name the given address is
    // used, and the certificate then has to name that address.
    copy_text(entry->server_name, server_name && server_name[0] ? server_name : address, sizeof entry->server_name);
    entry->handshake_deadline = now_ms() + ECORE_TLS_HANDSHAKE_TIMEOUT_MS;
    // A result of 1 is no error: the handshake goes on from ecore_tls_read until
    // handshake_deadline.
    if (connect_state == TLS_STATE_CONNECTED && tls_connect(index) < 0) {
        tls_socket_close(index);
        return -1;
    }
    return index;
}

namespace {

// Result of a send that found no usable connection: 2 while the transaction's resolution is
// fresh (it will be tried again), else -1.
int no_connection_result(const core_transaction_t* transaction) {
    if (!transaction) return -1;
    // Either an SRV target or a host address counts as resolved. With a birth time of 100 the
    // result is 2 up to time 109 and -1 from 110 on; an unresolved transaction gets -1 at once.
    bool resolved = transaction->stack.service_record.candidates[0].host[0] != '\0' ||
                    transaction->stack.host_record.addresses[0].address[0] != '\0';
    return resolved && core_getsystemtime(nullptr) - transaction->birth_time <= 9 ? 2 : -1;
}

// The name the phone was asked to reach: the SRV target in use, else the chosen host.
const char* server_name_of(const core_transaction_t* transaction, const char* chosen) {
    // A certificate normally carries the name of the service and not the numeric address that DNS
    // gave, so the name has to be passed down next to the address.
    if (transaction && transaction->stack.service_record.candidates[0].host[0] != '\0')
        return transaction->stack.service_record.candidates[0].host;
    return chosen;
}

// Sends the text over the entry (the text is released); the send result.
int send_over(int index, char* text, core_transaction_t* transaction, const core_message_t* message) {
    // Gives 0 for sent, 1 for held until the handshake is done, and -1 or 2 when the connection
    // failed. Each path frees the text or passes it to hold_pending_text, so the caller must not
    // touch it afterwards.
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
        // A connect still under way counts as 1 without trying the handshake, so the text is held
        // and goes out from send_pending_text later.
        int connected = entry->state == TLS_STATE_CONNECTED ? tls_connect(index) : 1;
        if (connected < 0) {
            tls_socket_close(index);
            core_util_free(text);
            return -1;
        }
        if (connected == 1) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO,
                       "[%03d] socket node:%s, socket %d [pos=%d], connected (ssl in progress)\n", line(),
                       entry->remote_ip, entry->socket, index);
            return hold_pending_text(entry, text) ? 1 : -1;
        }
    }
    if (entry->state != TLS_STATE_ESTABLISHED || !entry->ssl) return hold_pending_text(entry, text) ? 1 : -1;
    int error = write_text(entry->ssl, text, static_cast<int>(strlen(text)));
    core_util_free(text);
    if (error != 0) return no_connection_result(transaction);
    // Reached only when the whole text was written; a text that is merely held has returned
    // before.
    ecore_transport_sent(message);
    return 0;
}

}  // namespace

// Returns 0 for sent, 1 for held on a connection still being set up, 2 for worth another try and a
// negative value for failure. A given socket that is still in the table is used as it is;
// otherwise the destination is resolved and a connection to it is found or opened.
int ecore_tls_send(core_transaction_t* transaction, core_message_t* message, char* host, int port, int socket) {
    char buffer[ECORE_DESTINATION_HOST_SIZE];
    const char* chosen = host;
    ecore_choose_destination(transaction, message, ECORE_PROTOCOL_TLS, &chosen, &port, buffer);
    char* text = nullptr;
    size_t length = 0;
    if (tcp_message_to_str(message, &text, &length) != 0) return -1;
    ecore_transport_lock();
    int index = -1;
    // A socket of 0 or less skips the search. One that has been closed in the meantime is not
    // found, and the message then goes by address.
    for (int i = 0; socket > 0 && i < ECORE_TLS_TABLE_SIZE; ++i)
        if (tls()->table[i].socket == socket) index = i;
    if (index >= 0) {
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Message sent: (reusing REQUEST connection)\n", line());
    } else {
        // The lookup may take a while: the connections stay free for the stack thread meanwhile.
        ecore_transport_unlock();
        addrinfo* addresses = nullptr;
        int resolved = ecore_resolve_destination(&addresses, transaction, message, chosen, &port, ECORE_PROTOCOL_TLS);
        if (resolved < 0 || !addresses) {
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "[%03d] Dns_srv can not find dns record in dns cache\n",
                       line());
            if (addresses) freeaddrinfo(addresses);
            core_util_free(text);
            return resolved < 0 ? resolved : -1;
        }
        char destination[65] = "";
        int ignored_port = 0;
        bool numeric = numeric_address(addresses->ai_addr, addresses->ai_addrlen, destination, sizeof destination,
                                       &ignored_port);
        freeaddrinfo(addresses);
        if (!numeric) {
            core_util_free(text);
            return -1;
        }
        ecore_transport_lock();
        // The table may have changed during the lookup, so the search is made only after the mutex
        // is taken again. A new connection is opened just when no entry has that address and port.
        index = tls_socket_find(destination, port);
        if (index < 0) index = tls_socket_connect(destination, port, server_name_of(transaction, chosen));
        slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "[%03d] Message sent: (to dest=%s:%i)\n", line(), destination,
                   port);
        ecore_transport_set_destination(transaction, destination, port);
    }
    // Logged before the send, because send_over releases the text.
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s\n", text);
    int result = index < 0 ? (core_util_free(text), no_connection_result(transaction))
                           : send_over(index, text, transaction, message);
    ecore_transport_unlock();
    return result;
}

// An empty host means the outbound proxy, while null is refused. Returns 0 only when the four
// bytes went out. A connection opened here that is not established yet gives -1, but it stays in
// the table and ecore_tls_read completes its handshake for a later keep-alive.
int tls_send_keepalive(const char* host, int port) {
    if (!host) return -1;
    char buffer[ECORE_DESTINATION_HOST_SIZE];
    const char* target = host;
    if (target[0] == '\0') ecore_get_outbound_proxy(&target, &port, buffer, sizeof buffer);
    // 5060 is the usual port of unencrypted SIP, so it is replaced just like a missing port.
    if (port == 0 || port == 5060) port = ECORE_TLS_DEFAULT_PORT;
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] TLS KeepAlive Message sent:(to dest %s:%d)\n", line(),
               target, port);
    ecore_transport_lock();
    int index = tls_socket_find(target, port);
    // A host name usually misses in the search above, as the table holds numeric addresses.
    // tls_socket_connect resolves it and searches again before it opens anything.
    if (index < 0) index = tls_socket_connect(target, port, target);
    int result = -1;
    if (index >= 0 && tls()->table[index].ssl && tls()->table[index].state == TLS_STATE_ESTABLISHED)
        result = write_text(tls()->table[index].ssl, "\r\n\r\n", 4) == 0 ? 0 : -1;
    ecore_transport_unlock();
    return result;
}

// Pings the peer of each registration whose last transaction went to a numeric address;
// destinations given as names are skipped. Results are ignored and 0 is returned, so a dead
// connection does not keep the others from being served.
int ecore_tls_keepalive(ecore_context_t* /*context*/) {
    for (ecore_reg_t* reg = ecore_context_get()->registrations; reg; reg = reg->next) {
        if (reg->state != 2 || reg->server_index < 0 || !reg->last_transaction) continue;
        const core_nict_context_t* nict = reg->last_transaction->nict_context;
        if (!nict || !nict->destination || !is_numeric_address(nict->destination)) continue;
        char host[256];
        copy_text(host, nict->destination, sizeof host);
        tls_send_keepalive(host, nict->port);
    }
    return 0;
}
