// Account services: the outbound proxy, the server flavour, text replacement, the line context's life.
#include "ua/services/sipua_misc.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "orv_cipher.h"
#include "orv_profile.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_stack.h"
#include "stack/engine/core_port.h"
#include "stack/transport/ecore_udp.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"

namespace {

// Application type of messages that never take the outbound proxy.
constexpr int kDirectApplicationType = 16;

}  // namespace

// Checks run from the message to the account. Once a request host and an account with
// use_outbound_configured are present, a non-zero sipua_cfg_get_outbound_in_dialog() gives 1 for
// any method; with 0, only REGISTER or a message whose app_flag is 0 gets 1.
int sipua_misc_use_outbound_proxy(const core_message_t* message) {
    if (message == nullptr || message->method == nullptr || message->app_type == kDirectApplicationType) return 0;
    // Answered before the account is looked at, so a message without a request host yields 1 even
    // when there is no line context.
    if (message->req_uri == nullptr || message->req_uri->host == nullptr) return 1;
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->use_outbound_configured == 0) return 0;
    return sipua_cfg_get_outbound_in_dialog() != 0 || std::strcmp(message->method, "REGISTER") == 0 || message->app_flag == 0 ? 1 : 0;
}

// Exchanges the two host and port pairs in the line context itself, so a second call restores the
// first order.
void sipua_misc_swap_outbound_proxies() {
    LineContext* line = sipua_reg_line_context_get();
    // An empty backup must stop here, or the swap would leave the account with no outbound host.
    if (line == nullptr || line->use_outbound == 0 || line->backup_outbound_host[0] == '\0') return;
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "change outbound order: %s -> %s\n", line->outbound_host,
              line->backup_outbound_host);
    // The current pair is saved first because the copies below overwrite it.
    char old_host[100];
    core_util_strncpy(old_host, line->outbound_host, sizeof old_host - 1);
    const uint16_t old_port = line->outbound_port;
    core_util_strncpy(line->outbound_host, line->backup_outbound_host, sizeof line->outbound_host - 1);
    line->outbound_port = line->backup_outbound_port;
    core_util_strncpy(line->backup_outbound_host, old_host, sizeof line->backup_outbound_host - 1);
    line->backup_outbound_port = old_port;
    char next_hop[600];
    std::snprintf(next_hop, sizeof next_hop, "%s %d", line->outbound_host, line->outbound_port);
    ecore_set_option(5, next_hop);
}

// The status code is not checked here, so the caller chooses which answers count. When neither
// header matches, server_type keeps its earlier value.
void sipua_misc_detect_server_type(const ecore_event_t* event) {
    const core_message_t* answer = event != nullptr ? event->response : nullptr;
    if (answer == nullptr) {
        SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_ERROR, "Request is NULL!\n");
        return;
    }
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return;
    const char* server = sipua_util_get_header_value(answer, "Server");
    if (server != nullptr && std::strstr(server, "innovaphone") != nullptr) line->server_type = 0x4000;
    const char* agent = sipua_util_get_header_value(answer, "User-Agent");
    // Tested last, so 82 replaces 0x4000 when both headers match.
    if (agent != nullptr && strncasecmp(agent, "kovarin", 7) == 0) line->server_type = 82;
}

int sipua_misc_replace_all(char* text, std::size_t size, const char* pattern, const char* replacement) {
    if (text == nullptr || pattern == nullptr || replacement == nullptr || size == 0) return CORE_UNDEFINED_ERROR;
    // An empty pattern would match without moving the search on, and the loop below would never
    // end.
    if (text[0] == '\0' || pattern[0] == '\0') return CORE_UNDEFINED_ERROR;
    // strnlen keeps the read inside the buffer even when no NUL is found within size bytes.
    const std::string source(text, strnlen(text, size));
    const std::size_t pattern_length = std::strlen(pattern);
    std::string result;
    std::size_t from = 0;
    // The search resumes behind each match in the untouched copy: "aaa" with "aa" replaced by "b"
    // matches at 0, goes on from 2 and gives "ba".
    for (std::size_t at = source.find(pattern); at != std::string::npos; at = source.find(pattern, from)) {
        result.append(source, from, at - from).append(replacement);
        from = at + pattern_length;
    }
    result.append(source, from, std::string::npos);
    // One byte stays free for the NUL: with size 8, a result of 10 characters keeps 7.
    const std::size_t kept = result.size() < size ? result.size() : size - 1;
    std::memcpy(text, result.data(), kept);
    text[kept] = '\0';
    return 0;
}

int sipua_misc_line_context_create(int index) {
    if (ecore_init() != 0) sipua_port_assert_fail("sipua_misc.c", 570);
    ecore_context_t* context = ecore_context_get();
    LineContext* line = context->line_context;
    sipua_reg_line_context_create(index, &line);
    // A record the context already holds stays in place; only an empty slot is filled.
    if (context->line_context == nullptr) ecore_context_set_line_context(line);
    return 0;
}

void sipua_misc_line_context_destroy() {
    ecore_context_t* context = ecore_context_get();
    LineContext* line = context->line_context;
    // The stack thread's keep-alive reads the record: stop it first.
    ecore_quit();
    // The slot is cleared before the record is freed, so the context never points at freed memory.
    ecore_context_set_line_context(nullptr);
    if (line != nullptr) sipua_reg_line_context_free(&line);
}
