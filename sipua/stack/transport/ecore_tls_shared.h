#pragma once
// What the TLS files share: the guard against SIGPIPE, the calling thread's TLS state, time,
// text and socket helpers, the certificate check of a client session and the steps of an
// outgoing connection. Only ecore_tls_*.cpp include it.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstddef>
#include <ctime>

#include <openssl/ssl.h>

#include "stack/transport/ecore_tls.h"

// Helpers shared by the TLS files (ecore_tls_*.cpp); nothing outside the TLS transport uses them.
namespace tls_shared {

// Keeps a write to a connection the peer has closed from raising SIGPIPE: the signal is blocked
// on this thread while the guard lives, and one that became pending meanwhile is taken.
class sigpipe_guard_t {
public:
    sigpipe_guard_t() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~sigpipe_guard_t() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec none{0, 0};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    sigpipe_guard_t(const sigpipe_guard_t&) = delete;
    sigpipe_guard_t& operator=(const sigpipe_guard_t&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool was_pending_ = false;
};

ecore_tls_transport_t* tls();
long long now_ms();
void copy_text(char* to, const char* from, size_t size);
bool is_numeric_address(const char* host);
// Waits at most timeout_ms for the socket to become readable or writable as the session asks.
bool wait_for_session(SSL* ssl, int error, int timeout_ms);
// Writes the whole text, waiting at most a second for the socket each time the session asks;
// 0 written, else the last OpenSSL error code.
int write_text(SSL* ssl, const char* text, int length);
// Makes the session of an entry whose socket is open.
bool new_session(ecore_tls_socket_t* entry, SSL_CTX* ctx);
bool set_non_blocking(int socket);
// Numeric text and port of a socket address; false when it has none.
bool numeric_address(const sockaddr* address, socklen_t length, char* text, size_t size, int* port);

// Checks the server certificate of an established client session; 0 accepted, -1 refused.
int check_server_certificate(ecore_tls_socket_t* entry);

// As tls_wait_connect with a wait of wait_ms.
int wait_connect(int socket, int wait_ms);
// The client handshake of tls_connect, waiting at most wait_ms for the server.
int client_handshake(int index, int wait_ms);

}  // namespace tls_shared
