#include "ua/sipua_misc.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "msg/records.h"
#include "msg/util.h"
#include "orv_cipher.h"
#include "orv_profile.h"
#include "stack/eCore.h"
#include "stack/ecore_stack.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_log.h"
#include "ua/sipua_port.h"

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

// ---- Line context ------------------------------------------------------------------------------

namespace {

constexpr int kFirmwareVariantServerType5 = 40;
constexpr int kLineStateUnknown = -1;  // LS_UNKNOW
constexpr const char* kCertificateRoot = "//config//certs";

int line_index() { return ecore_context_line_index(); }

// 1 for an IPv4 literal, 2 for an IPv6 literal, 0 for a name.
int address_kind(const char* host) {
    unsigned char address[16];
    if (inet_pton(AF_INET, host, address) == 1) return 1;
    if (inet_pton(AF_INET6, host, address) == 1) return 2;
    return 0;
}

void give_servers_to_stack(LineContext* line) {
    ecore_server_entry_t servers[ECORE_SERVER_ENTRIES] = {};
    for (int n = 0; n < SIPUA_REGISTRAR_ENTRIES && line->registrars[n].host[0] != '\0'; ++n) {
        sipua_server_entry_t& entry = line->registrars[n];
        entry.address_kind = address_kind(entry.host);
    }
    for (int n = 0; n < ECORE_SERVER_ENTRIES; ++n) {
        const sipua_server_entry_t& entry = line->registrars[n];
        core_util_strncpy(servers[n].host, entry.host, sizeof servers[n].host - 1);
        servers[n].port = entry.port;
        servers[n].transport = entry.transport;
        servers[n].expires = entry.expires;
        servers[n].failback_mode = entry.failback_mode;
        servers[n].retry_count = entry.retry_count;
        servers[n].failback_timeout = entry.failback_timeout;
        servers[n].reregister = entry.reregister;
    }
    ecore_set_option(23, servers);
    ecore_set_option(24, &line->redundancy_type);
}

void set_int_options(const LineContext* line) {
    const sipua_port_settings_t* settings = sipua_port_settings();
    const struct {
        int option;
        int value;
    } options[] = {
        {7, line->nat.rport},
        {16, line->rfc4475},
        {15, line->server_type},
        {19, settings->send_response_by_request},
        {20, line->compact_header},
        {17, line->srv_ttl_timer},
        {21, line->cancel_timer},
    };
    for (const auto& entry : options) ecore_set_option(entry.option, &entry.value);
}

// "host port" of the next hop; a TLS hop on 5060 moves to 5061 in the record.
void give_next_hop_to_stack(LineContext* line) {
    const bool outbound = line->use_outbound != 0;
    uint16_t& port = outbound ? line->outbound_port : line->server_port;
    if (line->transport == 2 && port == 5060) port = 5061;
    char next_hop[600];
    std::snprintf(next_hop, sizeof next_hop, "%s %d", outbound ? line->outbound_host : line->server_host, port);
    ecore_set_option(5, next_hop);
}

// The client certificate serves as certificate and key; the key's pass phrase is the setting
// "TlsKeyPassphrase" of the system settings, or the certificate path when that is empty. The
// TLS transport keeps its own copy; this one is wiped.
void give_tls_files_to_stack() {
    const sipua_port_settings_t* settings = sipua_port_settings();
    auto files = std::make_unique<ecore_tls_ctx_t>();
    const char* ca = settings->ca_cert == 0 ? "/phoneca" : settings->ca_cert == 2 ? "/ca" : "";
    std::snprintf(files->ca_location, sizeof files->ca_location, "%s%s", kCertificateRoot, ca);
    std::snprintf(files->client_cert, sizeof files->client_cert, "%s%s", kCertificateRoot,
                  settings->dev_cert == 1 ? "/server/WebServer.pem" : "/phonedev/WebServer.pem");
    std::memcpy(files->client_key, files->client_cert, sizeof files->client_key);
    orvGetProfileString("/config/system/system.ini", "https", "TlsKeyPassphrase", files->client_password,
                        sizeof files->client_password, "");
    if (files->client_password[0] == '\0')
        std::memcpy(files->client_password, files->client_cert, sizeof files->client_password);
    ecore_set_tls_ctx(files.get());
    // Not a plain memset: a store just before the record is freed may be dropped.
    explicit_bzero(files->client_password, sizeof files->client_password);
}

}  // namespace

int sipua_reg_line_context_create(int index, LineContext** pointer) {
    LineContext* line = *pointer;
    if (line != nullptr) {
        sipua_cfg_codec_list_free(&line->codecs);
    } else {
        line = static_cast<LineContext*>(core_util_malloc(sizeof(LineContext)));
        if (line == nullptr) sipua_port_assert_fail("sipua_misc.c", 480);
        *pointer = line;
    }
    std::memset(line, 0, sizeof *line);
    line->line_id = index;
    ecore_context_get()->account_index = index;
    sipua_cfg_load_account(index, line);

    const sipua_port_settings_t* settings = sipua_port_settings();
    if (settings->firmware_variant == kFirmwareVariantServerType5) line->server_type = 5;
    if (settings->enlock != 0) {
        char plain[PW_DATA_OUT_SIZE] = {};
        pw_data_decrypt(line->password, plain);
        core_util_strncpy(line->password, plain, sizeof line->password - 1);
        std::memset(plain, 0, sizeof plain);
    }
    ecore_add_authentication_info(line->user_name, line->auth_name, line->password, nullptr, nullptr);
    ecore_set_user_agent(settings->user_agent);
    set_int_options(line);
    give_servers_to_stack(line);
    const int keepalive = line->nat.keepalive_type != 0 ? line->nat.keepalive_interval_ms : 0;
    ecore_set_option(1, &keepalive);

    if (line->signal_encode != 0 && line->signal_encode_key[0] != '\0') {
        slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "[%03d] Encode is enable\n", line_index());
        char* key = ecore_context_get()->encode_key;
        core_util_strncpy(key, line->signal_encode_key, sizeof ecore_context_t::encode_key - 1);
        line->transport = 0;
    }
    give_next_hop_to_stack(line);
    line->line_state = kLineStateUnknown;
    line->server_granted_expires = -1;
    line->active = 1;
    if (line->transport == 2 || line->transport == 3) give_tls_files_to_stack();
    return 0;
}

void sipua_reg_line_context_free(LineContext** pointer) {
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "[%03d] sipua_reg_line_context_free\n", line_index());
    if (pointer == nullptr || *pointer == nullptr) return;
    sipua_cfg_codec_list_free(&(*pointer)->codecs);
    std::memset((*pointer)->password, 0, sizeof (*pointer)->password);
    core_util_free(*pointer);
    *pointer = nullptr;
}

LineContext* sipua_reg_line_context_get() {
    // Threads without a stack context (index -1) have no line context.
    LineContext* line = ecore_context_line_index() >= 0 ? ecore_context_get()->line_context : nullptr;
    if (line == nullptr)
        slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "[%03d] Line context is NULL\n", line_index());
    return line;
}

int sipua_reg_get_line_id() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr ? line->line_id : -1;
}

int sipua_reg_get_line_state() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr ? line->line_state : kLineStateUnknown;
}

int sipua_misc_line_context_create(int index) {
    if (ecore_init() != 0) sipua_port_assert_fail("sipua_misc.c", 570);
    ecore_context_t* context = ecore_context_get();
    LineContext* line = context->line_context;
    sipua_reg_line_context_create(index, &line);
    if (context->line_context == nullptr) context->line_context = line;
    return 0;
}

void sipua_misc_line_context_destroy() {
    ecore_context_t* context = ecore_context_get();
    LineContext* line = context->line_context;
    // The stack thread's keep-alive reads the record: stop it first.
    ecore_quit();
    context->line_context = nullptr;
    if (line != nullptr) sipua_reg_line_context_free(&line);
}
