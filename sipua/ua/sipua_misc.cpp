#include "ua/sipua_misc.h"

#include <cstring>

#include <atomic>

#include "msg/records.h"

namespace {

std::atomic<int> g_use_outbound_proxy{0};
std::atomic<int> g_in_dialog{0};

// Application type of messages that never take the outbound proxy.
constexpr int kDirectApplicationType = 16;

}  // namespace

int sipua_misc_use_outbound_proxy(const core_message_t* message) {
    if (message == nullptr || message->method == nullptr || message->app_type == kDirectApplicationType) return 0;
    if (message->req_uri == nullptr || message->req_uri->host == nullptr) return 1;
    if (g_use_outbound_proxy.load() == 0) return 0;
    return g_in_dialog.load() != 0 || std::strcmp(message->method, "REGISTER") == 0 || message->app_flag == 0 ? 1 : 0;
}

void sipua_misc_set_outbound_proxy_switches(int use_outbound_proxy, int in_dialog) {
    g_use_outbound_proxy.store(use_outbound_proxy);
    g_in_dialog.store(in_dialog);
}
