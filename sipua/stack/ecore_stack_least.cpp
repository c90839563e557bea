// Least forms of the stack-instance calls (see ecore_stack_least.h). The UDP transport with the
// stack thread replaces ecore_init, ecore_listen_addr, ecore_release_transport, ecore_quit and
// the transport texts; the TLS transport replaces ecore_set_tls_ctx.
#include "stack/ecore_stack_least.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "stack/eCore.h"

namespace {

struct instance_t {
    ecore_transport_texts_t texts{};
    std::unique_ptr<ecore_tls_files_t> tls;
    std::vector<int> sockets;
};

std::mutex g_mutex;
std::map<const ecore_context_t*, instance_t> g_instances;

instance_t& instance() { return g_instances[ecore_context_get()]; }

int open_socket(int protocol, const char* address, int port, int family) {
    const int type = protocol == 6 ? SOCK_STREAM : SOCK_DGRAM;
    const int fd = socket(family == 10 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_storage storage{};
    socklen_t length;
    if (family == 10) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        in6->sin6_addr = in6addr_any;
        if (address != nullptr && inet_pton(AF_INET6, address, &in6->sin6_addr) != 1) address = nullptr;
        length = sizeof *in6;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        in->sin_addr.s_addr = htonl(INADDR_ANY);
        if (address != nullptr && inet_pton(AF_INET, address, &in->sin_addr) != 1) in->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof *in;
    }
    if (type == SOCK_STREAM) {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || (type == SOCK_STREAM && listen(fd, 8) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

void close_sockets(instance_t& entry) {
    for (int fd : entry.sockets) close(fd);
    entry.sockets.clear();
}

}  // namespace

int ecore_init() {
    std::lock_guard<std::mutex> lock(g_mutex);
    instance();
    return 0;
}

void ecore_quit() {
    ecore_context_t* context = ecore_context_get();
    ecore_clear_authentication_info();
    context->line_context = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_instances.find(context);
    if (it == g_instances.end()) return;
    close_sockets(it->second);
    g_instances.erase(it);
}

int ecore_listen_addr(int protocol, const char* address, int port, int family, int secure) {
    (void)secure;
    if (port <= 0 || port > 65535) return -1;
    const int fd = open_socket(protocol, address, port, family);
    if (fd < 0) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    instance().sockets.push_back(fd);
    return 0;
}

void ecore_release_transport() {
    std::lock_guard<std::mutex> lock(g_mutex);
    close_sockets(instance());
}

int ecore_set_tls_ctx(const ecore_tls_files_t* files) {
    if (files == nullptr) return -2;
    const bool client_key = files->client_key[0] != '\0';
    const bool server_key = files->server_key[0] != '\0';
    if (client_key != (files->client_cert[0] != '\0') || server_key != (files->server_cert[0] != '\0')) return -5;
    if ((client_key && files->client_key_passphrase[0] == '\0') ||
        (server_key && files->server_key_passphrase[0] == '\0'))
        return -3;
    std::lock_guard<std::mutex> lock(g_mutex);
    instance().tls = std::make_unique<ecore_tls_files_t>(*files);
    return 0;
}

ecore_transport_texts_t* ecore_transport_texts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return &instance().texts;
}

const ecore_tls_files_t* ecore_tls_files() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return instance().tls.get();
}
