// Line context of an account: creation with the settings handed to the stack, release, line id and state.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "msg/util.h"
#include "orv_cipher.h"
#include "orv_profile.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_options.h"
#include "stack/transport/ecore_udp.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"

namespace {

constexpr int kFirmwareVariantServerType5 = 40;
constexpr const char* kCertificateRoot = "//config//certs";

// 1 for an IPv4 literal, 2 for an IPv6 literal, 0 for a name.
int address_kind(const char* host) {
    // Sixteen bytes hold an address of either family; the parsed bytes are dropped and just the
    // success counts. inet_pton takes "::1" but not "[::1]", so a bracketed address counts as a
    // name.
    unsigned char address[16];
    if (inet_pton(AF_INET, host, address) == 1) return 1;
    if (inet_pton(AF_INET6, host, address) == 1) return 2;
    return 0;
}

// Works in two passes. The first stores the address kind in the account's own entries and stops at
// the first empty host, so configured servers must stand without gaps. The second copies a fixed
// number of entries, empty ones included, which needs ECORE_SERVER_ENTRIES to be no larger than
// SIPUA_REGISTRAR_ENTRIES.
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
    // The array ends with this function, so its address must not be used after the call.
    ecore_set_option(23, servers);
    ecore_set_option(24, &line->redundancy_type);
}

// Without a phone context (no memory for it) the phone-wide settings keep their defaults.
void set_int_options(const LineContext* line, const PhoneContext* phone) {
    // Values are widened to int in this table because the option call gets an address: the source
    // fields may have other widths.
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
    // A reference, so a port moved to 5061 is written back to the line context and later readers
    // of the port see it too.
    uint16_t& port = outbound ? line->outbound_port : line->server_port;
    if (line->transport == ECORE_TRANSPORT_TLS && port == CORE_SIP_DEFAULT_PORT) port = CORE_SIPS_DEFAULT_PORT;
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
    // Folder choice: 0 gives "//config//certs/phoneca", 2 gives "//config//certs/ca", and other
    // values, among them the default 1 used without a phone context, give "//config//certs"
    // itself.
    const char* ca = ca_cert == 0 ? "/phoneca" : ca_cert == 2 ? "/ca" : "";
    std::snprintf(files->ca_location, sizeof files->ca_location, "%s%s", kCertificateRoot, ca);
    std::snprintf(files->client_cert, sizeof files->client_cert, "%s%s", kCertificateRoot,
                  dev_cert == 1 ? "/server/WebServer.pem" : "/phonedev/WebServer.pem");
    // This copy and the pass phrase fallback below take the size of the destination, so
    // client_cert must be at least as large as client_key and client_password.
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

// Creates the line context or refills an existing one in place, so pointers to the record stay
// valid across a reload. Settings go from the account file into the record, are adjusted there,
// and then reach the stack.
int sipua_reg_line_context_create(int index, LineContext** pointer) {
    LineContext* line = *pointer;
    if (line != nullptr) {
        // The codec list must be freed before the memset below, which would otherwise erase the
        // last pointer to it.
        sipua_cfg_codec_list_free(&line->codecs);
    } else {
        line = static_cast<LineContext*>(core_util_malloc(sizeof(LineContext)));
        if (line == nullptr) sipua_port_assert_fail("sipua_misc.c", 480);
        *pointer = line;
    }
    std::memset(line, 0, sizeof *line);
    line->line_id = index;
    ecore_context_set_account_index(index);
    // Fills the record from the account's settings. The server type, password and transport
    // changes further down must come after it, or loading would overwrite them.
    sipua_cfg_load_account(index, line);

    const PhoneContext* phone = sipua_phone_context_get();
    if (phone != nullptr && phone->firmware_variant == kFirmwareVariantServerType5) line->server_type = 5;
    if (phone != nullptr && phone->enlock != 0) {
        // With enlock set the stored password is encrypted. It is decrypted into a separate buffer
        // and copied back before the authentication info is added; from then on the record holds
        // it in clear until sipua_reg_line_context_free wipes it.
        char plain[PW_DATA_OUT_SIZE] = {};
        pw_data_decrypt(line->password, plain);
        core_util_strncpy(line->password, plain, sizeof line->password - 1);
        std::memset(plain, 0, sizeof plain);
    }
    ecore_add_authentication_info(line->user_name, line->auth_name, line->password, nullptr, nullptr);
    // Without a phone context the stack keeps its own User-Agent.
    if (phone != nullptr) ecore_set_user_agent(phone->user_agent);
    set_int_options(line, phone);
    give_servers_to_stack(line);
    // Keepalive type 0 forces the interval to 0 even if one is configured. The option is set in
    // that case too, so refilling a line replaces an interval set earlier.
    const int keepalive = line->nat.keepalive_type != 0 ? line->nat.keepalive_interval_ms : 0;
    ecore_set_option(1, &keepalive);

    // The encode key belongs to the UDP transport, so the account is forced to UDP. This has to
    // happen before the next hop is built: with TLS still set, port 5060 would be moved to 5061
    // and the TLS files would be loaded.
    if (line->signal_encode != 0 && line->signal_encode_key[0] != '\0') {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Encode is enable\n");
        ecore_udp_set_encode_key(line->signal_encode_key);
        line->transport = ECORE_TRANSPORT_UDP;
    }
    give_next_hop_to_stack(line);
    line->line_state = LS_UNKNOW;
    // -1 stands for no expiry granted by the network yet; sipua_reg_notify replaces it when a
    // registration is shortened.
    line->server_granted_expires = -1;
    line->active = 1;
    // With NAPTR the transport is chosen by the DNS answer and may turn out to be TLS, so the
    // files are handed over in advance.
    if (line->transport == ECORE_TRANSPORT_TLS || line->transport == ECORE_TRANSPORT_DNS_NAPTR)
        give_tls_files_to_stack(phone);
    return 0;
}

// Takes the address of the caller's pointer so that it can be cleared, which makes a second call
// harmless. The codec list and the secrets are dealt with first, since they are out of reach once
// the record is freed.
void sipua_reg_line_context_free(LineContext** pointer) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "sipua_reg_line_context_free\n");
    if (pointer == nullptr || *pointer == nullptr) return;
    sipua_cfg_codec_list_free(&(*pointer)->codecs);
    explicit_bzero((*pointer)->password, sizeof (*pointer)->password);
    explicit_bzero(&(*pointer)->hoteling_credentials, sizeof (*pointer)->hoteling_credentials);
    core_util_free(*pointer);
    *pointer = nullptr;
}

// Callers must be ready for null; each such call also logs an error.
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

// Without a line context the answer is LS_UNKNOW, the same as for a freshly created line, so the
// two cases look alike to the caller.
int sipua_reg_get_line_state() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr ? line->line_state : LS_UNKNOW;
}
