// Least forms of the stack-instance calls (see ecore_stack_least.h). The UDP transport with the
// stack thread replaces ecore_init, ecore_listen_addr, ecore_release_transport, ecore_quit and
// the transport texts; the TLS transport replaces ecore_set_tls_ctx.
#include "stack/ecore_stack_least.h"
#include "stack/ecore_transport.h"
#include "stack/ecore_udp.h"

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
};

std::mutex g_mutex;
std::map<const ecore_context_t*, instance_t> g_instances;

instance_t& instance() { return g_instances[ecore_context_get()]; }

}  // namespace

void ecore_transport_texts_forget() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_instances.erase(ecore_context_get());
}

void ecore_release_transport() {
    // Closes every socket the listens opened and leaves fresh, closed transports behind, as
    // the stack's start leaves them.
    ecore_transports_free();
    ecore_transports_init();
    ecore_context_t* context = ecore_context_get();
    ecore_udp_fill_operations(&context->udp);
    ecore_udp_init(context);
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
