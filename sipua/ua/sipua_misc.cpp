/*
 * Builds and tears down the account's line context together with the stack instance, and answers
 * registration and routing questions from it. On creation the stack is initialised first, then the
 * record is filled from the account's configuration and passed on as credentials, numbered
 * options, next hop and, for TLS, certificate files. Later calls find the same record through the
 * thread's stack context and return a fallback value, or do nothing, when there is none. Code that
 * changes the proxy in the record must also give the stack the new next hop.
 */
#include "ua/sipua_misc.h"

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
#include "ua/sipua_account_file.h"
#include "ua/sipua_config.h"
#include "ua/sipua_port.h"
#include "ua/sipua_register_api.h"
#include "ua/sipua_util.h"

namespace {

// Application type of messages that never take the outbound proxy.
constexpr int kDirectApplicationType = 16;
// Registration expiry lead: above this expiry the refresh comes 600 s early, else halfway.
constexpr int kLongExpiry = 1199;
// An expiry of 29 s or less gets no lead at all when no overlap is configured.
constexpr int kShortExpiry = 29;

bool ipv6_account(const LineContext* line) { return line != nullptr && line->address_family == 10; }

}  // namespace

// Returns 1 when the message goes to the outbound proxy. A request URI without a host gives 1
// before the account is consulted, so that answer does not depend on a configured proxy.
int sipua_misc_use_outbound_proxy(const core_message_t* message) {
    if (message == nullptr || message->method == nullptr || message->app_type == kDirectApplicationType) return 0;
    if (message->req_uri == nullptr || message->req_uri->host == nullptr) return 1;
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->use_outbound_configured == 0) return 0;
    // The conditional applies to the whole chain of tests. With the in-dialog setting off, only
    // REGISTER and messages whose app_flag is 0 take the proxy.
    return sipua_cfg_get_outbound_in_dialog() != 0 || std::strcmp(message->method, "REGISTER") == 0 || message->app_flag == 0 ? 1 : 0;
}

void sipua_misc_swap_outbound_proxies() {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->use_outbound == 0 || line->backup_outbound_host[0] == '\0') return;
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "change outbound order: %s -> %s\n", line->outbound_host,
              line->backup_outbound_host);
    // The primary is saved first because the backup overwrites it. With a:5060 as primary and
    // b:5080 as backup, the record ends with b:5080 and a:5060, and the stack receives "b 5080".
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

// User-Agent is tested last, so it wins when both headers match. When neither matches, the server
// type stays as it was.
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
    if (agent != nullptr && strncasecmp(agent, "kovarin", 7) == 0) line->server_type = 82;
}

// Returns 1 once more seconds than the expiry less its lead have passed since the start. With no
// overlap configured (-1), an expiry of 3600 is due after 3000 s, 600 after 300 s, and 20 after
// the full 20 s.
int sipua_reg_refresh_due(int start_seconds, int expires_seconds) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->active == 0) return 0;
    // The expiry granted by the server takes precedence; -1, set when the line is created, means
    // none is known and the caller's value counts.
    long long expiry = line->server_granted_expires != -1 ? line->server_granted_expires : expires_seconds;
    if (expiry == 0 || line->line_state != LS_REGISTERED) return 0;
    const long long overlap = line->reg_expires_overlap;
    if (overlap == -1) {
        if (expiry > kLongExpiry)
            expiry -= 600;
        else if (expiry > kShortExpiry)
            expiry /= 2;
    } else if (overlap + 20 < expiry) {
        // An overlap of 60 with an expiry of 3600 makes the refresh due after 3540 s.
        expiry -= overlap;
    } else {
        // Here the overlap would leave 20 s or less, so a fixed lead of 20 s replaces it: overlap
        // 60 and expiry 70 give 50 s. The floor of 5 s keeps short expiries positive, as 22 would
        // otherwise become 2.
        expiry -= 20;
        if (expiry <= 4) expiry = 5;
    }
    int now = 0;
    core_getsystemtime(&now);
    return static_cast<long long>(now) - start_seconds > expiry ? 1 : 0;
}

// An empty host marks an unused registrar entry, which gives -1 just like an index out of range.
int sipua_reg_get_server_uri(int server, char* out, int size) {
    if (server < 0 || server >= SIPUA_REGISTRAR_ENTRIES || out == nullptr) return -1;
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->registrars[server].host[0] == '\0') return -1;
    const sipua_server_entry_t& entry = line->registrars[server];
    return sipua_util_build_uri(line->display_name, line->user_name, entry.host, entry.port, nullptr,
                                entry.address_family, 1, out, size);
}

// The record comes from the caller, not from the thread's stack context, so this also serves a
// line that is not stored there.
int sipua_reg_get_account_uri(const LineContext* line, char* out, int size) {
    if (line == nullptr || out == nullptr || line->server_host[0] == '\0') return -1;
    return sipua_util_build_uri(line->display_name, line->user_name, line->server_host, line->server_port, nullptr,
                                line->address_family, 1, out, size);
}

int sipua_reg_get_aor_uri(const core_uri_t* uri, char* out, int size) {
    if (uri == nullptr || uri->username == nullptr || out == nullptr || size <= 0) return -1;
    const char* host = uri->host != nullptr ? uri->host : "";
    const bool bracket = ipv6_account(sipua_util_line_context());
    const char* open = bracket ? "[" : "";
    const char* close = bracket ? "]" : "";
    if (uri->port != nullptr && uri->port[0] != '\0')
        std::snprintf(out, static_cast<size_t>(size), "sip:%s@%s%s%s:%s", uri->username, open, host, close, uri->port);
    else
        std::snprintf(out, static_cast<size_t>(size), "sip:%s@%s%s%s", uri->username, open, host, close);
    return 0;
}

int sipua_misc_replace_all(char* text, std::size_t size, const char* pattern, const char* replacement) {
    if (text == nullptr || pattern == nullptr || replacement == nullptr || size == 0) return -1;
    if (text[0] == '\0' || pattern[0] == '\0') return -1;
    // Working on a copy lets the result be built completely before the buffer is overwritten.
    // strnlen keeps the read inside the buffer even when the text has no terminator.
    const std::string source(text, strnlen(text, size));
    const std::size_t pattern_length = std::strlen(pattern);
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = source.find(pattern); at != std::string::npos; at = source.find(pattern, from)) {
        result.append(source, from, at - from).append(replacement);
        // The search resumes in the source behind the match, so a replacement that contains the
        // pattern cannot loop. Replacing "%23" by "#" turns "a%23b" into "a#b".
        from = at + pattern_length;
    }
    result.append(source, from, std::string::npos);
    // With a size of 8, a result of 10 characters keeps 7 and the terminator.
    const std::size_t kept = result.size() < size ? result.size() : size - 1;
    std::memcpy(text, result.data(), kept);
    text[kept] = '\0';
    return 0;
}

// ---- Line context ------------------------------------------------------------------------------

namespace {

constexpr int kFirmwareVariantServerType5 = 40;
constexpr const char* kCertificateRoot = "//config//certs";

// 1 for an IPv4 literal, 2 for an IPv6 literal, 0 for a name.
int address_kind(const char* host) {
    // Sixteen bytes hold the binary IPv6 address, the larger of the two forms.
    unsigned char address[16];
    if (inet_pton(AF_INET, host, address) == 1) return 1;
    if (inet_pton(AF_INET6, host, address) == 1) return 2;
    return 0;
}

// The first loop classifies hosts up to the first empty entry and stores the kind in the line
// record only. The second copies every stack entry, empty ones included, so ECORE_SERVER_ENTRIES
// must not exceed the number of registrars in the record.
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

// Without a phone context (no memory for it) the phone-wide settings keep their defaults.
void set_int_options(const LineContext* line, const PhoneContext* phone) {
    // Each row pairs a stack option number with its value, so another integer setting needs only a
    // new row.
    const struct {
        int option;
        int value;
    } options[] = {
        {7, line->nat.rport},
        {16, line->rfc4475},
        {15, line->server_type},
        {19, phone != nullptr ? static_cast<int>(phone->send_response_by_request) : 1},
        {20, line->compact_header},
        {17, line->srv_ttl_timer},
        {21, line->cancel_timer},
    };
    for (const auto& entry : options) ecore_set_option(entry.option, &entry.value);
}

// "host port" of the next hop; a TLS hop on 5060 moves to 5061 in the record.
void give_next_hop_to_stack(LineContext* line) {
    const bool outbound = line->use_outbound != 0;
    // Being a reference, it carries the port correction into the record. For a line without
    // outbound proxy, sipua_reg_get_account_uri then also uses 5061.
    uint16_t& port = outbound ? line->outbound_port : line->server_port;
    if (line->transport == 2 && port == 5060) port = 5061;
    char next_hop[600];
    std::snprintf(next_hop, sizeof next_hop, "%s %d", outbound ? line->outbound_host : line->server_host, port);
    ecore_set_option(5, next_hop);
}

// The client certificate serves as certificate and key; the key's pass phrase is the setting
// "TlsKeyPassphrase" of the system settings, or the certificate path when that is empty. The
// TLS transport keeps its own copy; this one is wiped.
void give_tls_files_to_stack(const PhoneContext* phone) {
    const int ca_cert = phone != nullptr ? static_cast<int>(phone->ca_cert) : 1;
    const int dev_cert = phone != nullptr ? static_cast<int>(phone->dev_cert) : 1;
    auto files = std::make_unique<ecore_tls_ctx_t>();
    const char* ca = ca_cert == 0 ? "/phoneca" : ca_cert == 2 ? "/ca" : "";
    std::snprintf(files->ca_location, sizeof files->ca_location, "%s%s", kCertificateRoot, ca);
    std::snprintf(files->client_cert, sizeof files->client_cert, "%s%s", kCertificateRoot,
                  dev_cert == 1 ? "/server/WebServer.pem" : "/phonedev/WebServer.pem");
    // The copy takes the size of the key field, so the certificate field must not be smaller than
    // that.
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

// Fills a new record when the pointer is null and otherwise refills the existing one in place, so
// pointers to it stay valid. The order matters: settings are loaded and adjusted before they are
// given to the stack.
int sipua_reg_line_context_create(int index, LineContext** pointer) {
    LineContext* line = *pointer;
    if (line != nullptr) {
        // The list must be released before the record is cleared below, or its pointer would be
        // lost.
        sipua_cfg_codec_list_free(&line->codecs);
    } else {
        line = static_cast<LineContext*>(core_util_malloc(sizeof(LineContext)));
        if (line == nullptr) sipua_port_assert_fail("sipua_misc.c", 480);
        *pointer = line;
    }
    std::memset(line, 0, sizeof *line);
    line->line_id = index;
    ecore_context_set_account_index(index);
    sipua_cfg_load_account(index, line);

    const PhoneContext* phone = sipua_phone_context_get();
    // This comes after loading, to override the account's own server type, and before
    // set_int_options, which passes it on.
    if (phone != nullptr && phone->firmware_variant == kFirmwareVariantServerType5) line->server_type = 5;
    if (phone != nullptr && phone->enlock != 0) {
        char plain[PW_DATA_OUT_SIZE] = {};
        // The password is decrypted before ecore_add_authentication_info so that the stack
        // receives the plain text.
        pw_data_decrypt(line->password, plain);
        core_util_strncpy(line->password, plain, sizeof line->password - 1);
        std::memset(plain, 0, sizeof plain);
    }
    ecore_add_authentication_info(line->user_name, line->auth_name, line->password, nullptr, nullptr);
    // Without a phone context the stack keeps its own User-Agent.
    if (phone != nullptr) ecore_set_user_agent(phone->user_agent);
    set_int_options(line, phone);
    give_servers_to_stack(line);
    // Keep-alive type 0 passes an interval of 0, whatever interval is configured.
    const int keepalive = line->nat.keepalive_type != 0 ? line->nat.keepalive_interval_ms : 0;
    ecore_set_option(1, &keepalive);

    // Encoding forces transport 0. It has to be decided before the next hop and the TLS files, so
    // that port 5060 is not moved and no certificates are loaded for such a line.
    if (line->signal_encode != 0 && line->signal_encode_key[0] != '\0') {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Encode is enable\n");
        ecore_udp_set_encode_key(line->signal_encode_key);
        line->transport = 0;
    }
    give_next_hop_to_stack(line);
    line->line_state = LS_UNKNOW;
    line->server_granted_expires = -1;
    line->active = 1;
    // Transports 2 and 3 both need the certificate files, though only 2 moves the port.
    if (line->transport == 2 || line->transport == 3) give_tls_files_to_stack(phone);
    return 0;
}

// The codec list hangs off the record and so goes first. The caller's pointer is cleared, which
// makes a second call harmless.
void sipua_reg_line_context_free(LineContext** pointer) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "sipua_reg_line_context_free\n");
    if (pointer == nullptr || *pointer == nullptr) return;
    sipua_cfg_codec_list_free(&(*pointer)->codecs);
    std::memset((*pointer)->password, 0, sizeof (*pointer)->password);
    core_util_free(*pointer);
    *pointer = nullptr;
}

// The record still belongs to the stack context, so callers must not free it, and they have to
// handle null.
LineContext* sipua_reg_line_context_get() {
    // Threads without a stack context (index -1) have no line context.
    LineContext* line = ecore_context_line_index() >= 0 ? ecore_context_get()->line_context : nullptr;
    if (line == nullptr) SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Line context is NULL\n");
    return line;
}

int sipua_reg_get_line_id() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr ? line->line_id : -1;
}

// LS_UNKNOW is also the state of a newly created line, so a caller cannot tell that from a missing
// context.
int sipua_reg_get_line_state() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr ? line->line_state : LS_UNKNOW;
}

int sipua_misc_line_context_create(int index) {
    // The stack must be initialised first, because creating the line sets its options and
    // credentials.
    if (ecore_init() != 0) sipua_port_assert_fail("sipua_misc.c", 570);
    ecore_context_t* context = ecore_context_get();
    LineContext* line = context->line_context;
    sipua_reg_line_context_create(index, &line);
    // A record that was already present has been refilled at the same address, so only a new one
    // needs storing.
    if (context->line_context == nullptr) ecore_context_set_line_context(line);
    return 0;
}

void sipua_misc_line_context_destroy() {
    ecore_context_t* context = ecore_context_get();
    LineContext* line = context->line_context;
    // The stack thread's keep-alive reads the record: stop it first.
    ecore_quit();
    // Clearing the context's pointer before the record is freed keeps later lookups from returning
    // released memory; the local copy is what remains to free it.
    ecore_context_set_line_context(nullptr);
    if (line != nullptr) sipua_reg_line_context_free(&line);
}
