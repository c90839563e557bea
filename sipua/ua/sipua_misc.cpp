#include "ua/sipua_misc.h"

#include <cstring>
#include <string>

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

int sipua_misc_replace_all(char* text, std::size_t size, const char* pattern, const char* replacement) {
    if (text == nullptr || pattern == nullptr || replacement == nullptr || size == 0) return -1;
    if (text[0] == '\0' || pattern[0] == '\0') return -1;
    const std::string source(text, strnlen(text, size));
    const std::size_t pattern_length = std::strlen(pattern);
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = source.find(pattern); at != std::string::npos; at = source.find(pattern, from)) {
        result.append(source, from, at - from).append(replacement);
        from = at + pattern_length;
    }
    result.append(source, from, std::string::npos);
    const std::size_t kept = result.size() < size ? result.size() : size - 1;
    std::memcpy(text, result.data(), kept);
    text[kept] = '\0';
    return 0;
}
