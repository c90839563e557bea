// Local-address probes, host resolution and address formatting of the transports.
#include "stack/transport/ecore_addr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"

namespace {

// Returned by both interface probes when they fall back to the loopback address, so a caller still
// gets usable text together with the error.
constexpr int kNoNetwork = -10;

void copy_out(char* out, int size, const char* text) {
    if (out == nullptr || size <= 0) return;
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

// Opens a datagram socket of the family, connects it to the target and reads back the local
// address into local; false after a printed system error (the socket is closed either way).
bool probe_local_address(int family, const sockaddr* target, socklen_t target_length, sockaddr_storage* local,
                         const char* setsockopt_text, const char* connect_text, const char* getsockname_text) {
    // Connecting a datagram socket only fixes its peer and makes the kernel choose a route. That
    // choice sets the socket's local address, which getsockname then reads.
    const int sock = socket(family, SOCK_DGRAM, 0);
    if (sock < 0) {
        std::perror(setsockopt_text);
        return false;
    }
    const int on = 1;
    bool ok = false;
    socklen_t length = sizeof *local;
    // Without SO_BROADCAST the kernel refuses a connect towards a broadcast address. The chain
    // stops at the first failing call, so one error text is printed.
    if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        std::perror(setsockopt_text);
    else if (connect(sock, target, target_length) != 0)
        std::perror(connect_text);
    else if (getsockname(sock, reinterpret_cast<sockaddr*>(local), &length) != 0)
        std::perror(getsockname_text);
    else
        ok = true;
    close(sock);
    return ok;
}

}  // namespace

int get_output_if(char* out, int size) {
    const ecore_context_t* context = ecore_context_get();
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(ECORE_PROBE_PORT);
    sockaddr_storage local{};
    // inet_pton returns 1 only for a valid IPv4 text. Any other result skips the probe, opens no
    // socket and ends in the loopback fallback.
    if (inet_pton(AF_INET, context->options.ipv4_probe, &target.sin_addr) == 1 &&
        probe_local_address(AF_INET, reinterpret_cast<const sockaddr*>(&target), sizeof target, &local,
                            "DEBUG: [get_output_if] setsockopt(SOL_SOCKET, SO_BROADCAST",
                            "DEBUG: [get_output_if] connect", "DEBUG: [get_output_if] getsockname")) {
        const in_addr address = reinterpret_cast<const sockaddr_in*>(&local)->sin_addr;
        if (address.s_addr != 0) {
            // inet_ntoa returns a buffer that its next call overwrites, so the text is copied out
            // at once.
            copy_out(out, size, inet_ntoa(address));
            return 0;
        }
    }
    copy_out(out, size, "127.0.0.1");
    return kNoNetwork;
}

int get_output_if6(char* out, int size) {
    const ecore_context_t* context = ecore_context_get();
    // The fallback is written first, so each failing path below can just return; only a successful
    // probe overwrites it.
    copy_out(out, size, "::1");
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(ECORE_PROBE_PORT);
    sockaddr_storage local{};
    if (inet_pton(AF_INET6, context->options.ipv6_probe, &target.sin6_addr) != 1 ||
        !probe_local_address(AF_INET6, reinterpret_cast<const sockaddr*>(&target), sizeof target, &local,
                             "DEBUG: [get_output_if6] setsockopt(SOL_SOCKET, SO_BROADCAST",
                             "DEBUG: [get_output_if6] connect", "DEBUG: [get_output_if6] getsockname"))
        return kNoNetwork;
    const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr;
    char text[INET6_ADDRSTRLEN];
    if (IN6_IS_ADDR_UNSPECIFIED(&address) || inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr)
        return kNoNetwork;
    copy_out(out, size, text);
    return 0;
}

int ecore_get_addrinfo(addrinfo** result, const char* host, int port, int protocol) {
    *result = nullptr;
    if (host == nullptr) return CORE_BAD_PARAMETER;
    addrinfo hints{};
    // Both IPv4 and IPv6 results are wanted; the callers walk the list and use each entry's own
    // family.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_protocol = protocol;
    char port_text[11];
    std::snprintf(port_text, sizeof port_text, "%i", port);
    const int error = getaddrinfo(host, port_text, &hints, result);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "DNS resolution with %s:%i\n", host, port);
    // An empty result counts as a failure too, so a return of 0 guarantees at least one list
    // entry.
    if (error != 0 || *result == nullptr) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "getaddrinfo failure. %s:%s (%d)\n", host, port_text, error);
        if (*result != nullptr) freeaddrinfo(*result);
        *result = nullptr;
        return CORE_UNKNOWN_HOST;
    }
    return 0;
}

// Formats into a 100-byte buffer and, when that is too small, grows it to the exact size and
// formats again. A text of 250 characters makes the second round use 251 bytes.
char* ecore_strdup_printf(const char* format, ...) {
    size_t size = 100;
    auto* buffer = static_cast<char*>(core_util_malloc(size));
    va_list args;
    va_start(args, format);
    while (buffer != nullptr) {
        va_list attempt;
        // vsnprintf uses up its argument list, so each round works on a fresh copy and args stays
        // valid for the next.
        va_copy(attempt, args);
        const int needed = std::vsnprintf(buffer, size, format, attempt);
        va_end(attempt);
        if (needed < 0) {
            core_util_free(buffer);
            buffer = nullptr;
            break;
        }
        // needed excludes the ending zero: 99 characters fit into 100 bytes, while 100 characters
        // need another round with 101.
        if (static_cast<size_t>(needed) < size) break;
        size = static_cast<size_t>(needed) + 1;
        auto* grown = static_cast<char*>(core_util_realloc(buffer, size));
        // A failed realloc leaves the old block allocated, so it is freed here. The NULL then ends
        // the loop and becomes the result.
        if (grown == nullptr) core_util_free(buffer);
        buffer = grown;
    }
    va_end(args);
    return buffer;
}
