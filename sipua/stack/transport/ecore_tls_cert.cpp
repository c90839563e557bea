// TLS certificates and verification: settings, client and server contexts, certificate checks.
#include "stack/transport/ecore_tls.h"

#include <sys/stat.h>

#include <cstring>

#include "openssl_on_demand.h"

#include "rootfs.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/ecore_ua_services.h"
#include "stack/transport/ecore_tls_shared.h"

using namespace tls_shared;

namespace {

// The host path of a logical path setting; false when the setting is empty or refused.
bool host_path(const char* logical, char* path, size_t size) {
    // The empty test comes first, so rootfs_map is asked only about real settings. The contents of
    // path count only when this returns true, which is why the callers join it with && or ?:
    // before they open anything.
    return logical[0] != '\0' && rootfs_map(logical, path, size) == 0;
}

// A failure here is only logged and the context stays usable, merely without these CA
// certificates. An empty setting counts as a failure too: the client context calls this
// unconditionally and so logs the error, while the server context tests the setting first.
void load_ca_location(SSL_CTX* ctx, const char* logical) {
    char path[ECORE_TLS_TEXT_SIZE];
    struct stat info{};
    bool loaded = false;
    // stat tells which form the setting has. A directory is passed as the third argument, where
    // OpenSSL looks certificates up by hashed file name; anything else goes in as the second, a
    // single PEM file that may hold several certificates.
    if (host_path(logical, path, sizeof path) && stat(path, &info) == 0)
        loaded = S_ISDIR(info.st_mode) ? SSL_CTX_load_verify_locations(ctx, nullptr, path) == 1
                                       : SSL_CTX_load_verify_locations(ctx, path, nullptr) == 1;
    if (!loaded) SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Couldn't read CA list\n");
}

// Method, protocol floor, options and password callback shared by both contexts.
SSL_CTX* ctx_new(const SSL_METHOD* method, const char* password) {
    // The new context belongs to the caller, who must release it with SSL_CTX_free on each later
    // failure path.
    SSL_CTX* ctx = SSL_CTX_new(method);
    if (!ctx) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Couldn't create SSL_CTX!\n");
        ERR_print_errors_fp(stderr);
        return nullptr;
    }
    // Only a floor is set: TLS 1.0 and 1.1 are refused, and the highest version is whatever the
    // library supports.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // The cipher preference option matters only on the server side and has no effect in a client
    // context, so both kinds can share one set.
    SSL_CTX_set_options(ctx, SSL_OP_ALL | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION |
                                 SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_default_passwd_cb(ctx, tls_password_cb);
    // OpenSSL keeps this pointer, not a copy, so the password text must stay valid as long as the
    // context may load a key. Both calls must come before SSL_CTX_use_PrivateKey_file, which
    // invokes the callback when the PEM key is encrypted.
    SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<char*>(password));
    return ctx;
}

// Finite-field Diffie-Hellman parameters come from the file if it can be opened, parsed and set.
// In every other case OpenSSL's automatic choice is switched on, so this never makes building the
// server context fail.
void tls_load_dh_params(SSL_CTX* ctx, const char* logical) {
    char path[ECORE_TLS_TEXT_SIZE];
    BIO* file = host_path(logical, path, sizeof path) ? BIO_new_file(path, "r") : nullptr;
    if (!file) {
        // An empty setting is an ordinary configuration and falls through to the automatic
        // parameters silently; only a file that was named but could not be opened is logged.
        if (logical[0] != '\0') SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Couldn't open DH file!\n");
        SSL_CTX_set_dh_auto(ctx, 1);
        return;
    }
    // The parsed parameters do not depend on the BIO, so it is closed at once, before the result
    // is tested, and neither branch below has to do it.
    EVP_PKEY* parameters = PEM_read_bio_Parameters(file, nullptr);
    BIO_free(file);
    // The context owns the parameters once they are set.
    if (!parameters || SSL_CTX_set0_tmp_dh_pkey(ctx, parameters) != 1) {
        // Reached both when parsing failed, where the pointer is null and the free does nothing,
        // and when setting failed, where ownership was not taken over and the parameters would
        // otherwise leak.
        EVP_PKEY_free(parameters);
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Couldn't set DH param!\n");
        SSL_CTX_set_dh_auto(ctx, 1);
    }
}

// Whether the certificate names the host: a DNS name (subject alternative names, wildcards as
// RFC 6125 allows, the common name only without DNS names) or a numeric address.
bool certificate_names_host(X509* certificate, const char* host) {
    // An address is compared with the IP entries of the certificate, not with its DNS names. Both
    // check functions can also return 0 or a negative error, so comparing with 1 makes an internal
    // error count as a mismatch.
    if (is_numeric_address(host)) return X509_check_ip_asc(certificate, host, 0) == 1;
    // The length 0 says that host is NUL-terminated. The flag accepts a wildcard only as a whole
    // label: "*" may stand for a label, but "www*" may not.
    return X509_check_host(certificate, host, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

// Used only for the log after a name mismatch. It shows the first DNS name, whereas the check
// itself considered them all, so a certificate may carry more names than the line suggests.
void log_certificate_names(X509* certificate) {
    // Both buffers start as empty strings because the lookup leaves common_name untouched when the
    // subject has none, and alt_name is filled only if a DNS entry turns up.
    char common_name[256] = "";
    char alt_name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common_name, sizeof common_name);
    // The result is a decoded copy owned by this function, or null when the certificate lacks the
    // extension. The loop condition and GENERAL_NAMES_free both cope with null.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        // name->d is a union selected by type, so dNSName may be read only after this test.
        if (name->type != GEN_DNS) continue;
        copy_text(alt_name, reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)), sizeof alt_name);
        break;
    }
    GENERAL_NAMES_free(names);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "common_name:%s  subject_alt_name:%s\n", common_name, alt_name);
}

// Given a buffer and its size, X509_NAME_oneline cuts long names and still terminates them, so
// subjects and issuers of more than 255 characters appear shortened.
void tls_log_certificate(const char* prefix, X509* certificate) {
    char subject[256];
    char issuer[256];
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
    X509_NAME_oneline(X509_get_issuer_name(certificate), issuer, sizeof issuer);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s subject:%s\n", prefix, subject);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "%s issuer: %s\n", prefix, issuer);
}

}  // namespace

namespace tls_shared {

// Runs after SSL_connect has succeeded and before the entry becomes established. It looks for a
// certificate first, then at the chain verdict, and compares the host name only when the chain
// verified. client_handshake gives up on a negative result.
int check_server_certificate(ecore_tls_socket_t* entry) {
    // The get1 form takes a reference of its own, hence the X509_free on the single exit below.
    X509* certificate = SSL_get1_peer_certificate(entry->ssl);
    if (!certificate) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "No certificate received\n");
        return CORE_UNDEFINED_ERROR;
    }
    tls_log_certificate("tls_connect: remote certificate: ", certificate);
    int result = 0;
    // The client context verifies with SSL_VERIFY_NONE, so the handshake completes whatever the
    // chain looks like; the verdict OpenSSL stored in the session is picked up here.
    long verified = SSL_get_verify_result(entry->ssl);
    if (verified != X509_V_OK) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Failed to verify remote certificate\n");
        tls_log_verify_error(verified);
        if (sipua_cfg_get_trust_certificates() != 0) result = -1;
    } else if (sipua_cfg_get_cn_validation() == 1 && !certificate_names_host(certificate, entry->server_name)) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Common name and subject alt name doesn't match host name\n");
        log_certificate_names(certificate);
        result = -1;
    }
    X509_free(certificate);
    return result;
}

}  // namespace tls_shared

// OpenSSL calls this while reading an encrypted key; user is the pointer registered in ctx_new.
// The result is the password length without the terminator. Example: with size 8 and a password of
// 10 characters, strnlen stops at 7, seven bytes are copied, buffer[7] becomes the terminator and
// 7 is returned.
int tls_password_cb(char* buffer, int size, int /*rwflag*/, void* user) {
    const char* password = static_cast<const char*>(user);
    // The size must be tested before the cast below: for size 0, the unsigned subtraction of 1
    // would wrap to the largest size_t and remove the limit on the copy.
    if (!password || password[0] == '\0' || size <= 0) return 0;
    size_t length = strnlen(password, static_cast<size_t>(size) - 1);
    memcpy(buffer, password, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// Takes a code from SSL_get_error, not one from the OpenSSL error queue. The result is 0 for every
// code, so callers have to decide about failure themselves.
int tls_log_ssl_error(int code) {
    const char* text = nullptr;
    switch (code) {
    case SSL_ERROR_NONE: return 0;
    case SSL_ERROR_SSL: text = "SSL ERROR"; break;
    case SSL_ERROR_WANT_READ: text = "SSL want read"; break;
    case SSL_ERROR_WANT_WRITE: text = "SSL want write"; break;
    case SSL_ERROR_SYSCALL: text = "SSL ERROR SYSCALL"; break;
    case SSL_ERROR_ZERO_RETURN: text = "SSL ERROR ZERO RETURN - SHUTDOWN"; break;
    default: text = "SSL problem"; break;
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "%s\n", text);
    return 0;
}

// The codes are OpenSSL's X509_V_ERR_* numbers as returned by SSL_get_verify_result. Codes without
// a row, such as 33 to 49, keep the default text. Each code occurs once, so running through the
// whole table without a break still picks one text.
void tls_log_verify_error(long code) {
    static const struct {
        long code;
        const char* text;
    } kTexts[] = {
        {2, "unable to get issuer certificate"},
        {3, "unable to get certificate CRL"},
        {4, "unable to decrypt certificate's signature"},
        {5, "unable to decrypt CRL's signature"},
        {6, "unable to decode issuer public key"},
        {7, "certificate signature failure"},
        {8, "CRL signature failure"},
        {9, "certificate is not yet valid"},
        {10, "certificate has expired"},
        {11, "CRL is not yet valid"},
        {12, "CRL has expired"},
        {13, "format error in certificate's notBefore field"},
        {14, "format error in certificate's notAfter field"},
        {15, "format error in CRL's lastUpdate field"},
        {16, "format error in CRL's nextUpdate field"},
        {17, "out of memory"},
        {18, "self signed certificate"},
        {19, "self signed certificate in certificate chain"},
        {20, "unable to get local issuer certificate"},
        {21, "unable to verify the first certificate"},
        {22, "certificate chain too long"},
        {23, "certificate revoked"},
        {24, "invalid CA certificate"},
        {25, "path length constraint exceeded"},
        {26, "unsupported certificate purpose"},
        {27, "certificate not trusted"},
        {28, "certificate rejected"},
        {29, "subject issuer mismatch"},
        {30, "authority and subject key identifier mismatch"},
        {31, "authority and issuer serial number mismatch"},
        {32, "key usage does not include certificate signing"},
        {50, "application verification failure"},
    };
    const char* text = "unknown errror";
    for (const auto& row : kTexts)
        if (row.code == code) text = row.text;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "verification failure: %.63s\n", text);
}

// All checks come before the first write, so refused settings leave the stored ones as they were.
// A certificate without its key, or the reverse, is a syntax error; a key without a password is a
// wrong state.
int ecore_set_tls_ctx(const ecore_tls_ctx_t* settings) {
    if (!settings) return CORE_BAD_PARAMETER;
    bool client_cert = settings->client_cert[0] != '\0';
    bool client_key = settings->client_key[0] != '\0';
    bool server_cert = settings->server_cert[0] != '\0';
    bool server_key = settings->server_key[0] != '\0';
    // From here on the certificate flag speaks for the key as well, which is why the choice of
    // sources below tests only the certificates.
    if (client_cert != client_key) return CORE_SYNTAX_ERROR;
    if (client_key && settings->client_password[0] == '\0') return CORE_WRONG_STATE;
    if (server_cert != server_key) return CORE_SYNTAX_ERROR;
    if (server_key && settings->server_password[0] == '\0') return CORE_WRONG_STATE;

    ecore_tls_ctx_t* stored = &tls()->settings;
    // The caller's structure must not be the stored one, as this would erase it before it is
    // copied. A client context that already exists keeps what it loaded, because client_handshake
    // builds one only when there is none.
    memset(stored, 0, sizeof *stored);
    const char* const client[3] = {settings->client_key, settings->client_password, settings->client_cert};
    const char* const server[3] = {settings->server_key, settings->server_password, settings->server_cert};
    // Each side prefers its own key, password and certificate and borrows the other side's when it
    // has none. Example: with only the server set given, for_client and for_server both point at
    // server, so the phone also presents that certificate as a client. With neither set given,
    // both are null and the fields stay empty.
    const char* const* for_client = client_cert ? client : server_cert ? server : nullptr;
    const char* const* for_server = server_cert ? server : client_cert ? client : nullptr;
    if (for_client) {
        copy_text(stored->client_key, for_client[0], ECORE_TLS_TEXT_SIZE);
        copy_text(stored->client_password, for_client[1], ECORE_TLS_TEXT_SIZE);
        copy_text(stored->client_cert, for_client[2], ECORE_TLS_TEXT_SIZE);
    }
    if (for_server) {
        copy_text(stored->server_key, for_server[0], ECORE_TLS_TEXT_SIZE);
        copy_text(stored->server_password, for_server[1], ECORE_TLS_TEXT_SIZE);
        copy_text(stored->server_cert, for_server[2], ECORE_TLS_TEXT_SIZE);
    }
    copy_text(stored->dh_file, settings->dh_file, ECORE_TLS_TEXT_SIZE);
    copy_text(stored->random_file, settings->random_file, ECORE_TLS_TEXT_SIZE);
    copy_text(stored->ca_location, settings->ca_location, ECORE_TLS_TEXT_SIZE);
    return 0;
}

// Null is returned only for a protocol other than TCP or when no context could be made.
// Certificate and key problems are logged and the context is still returned, since a client can
// connect without a certificate of its own.
SSL_CTX* tls_client_ctx_new(const char* key_file, const char* cert_file, const char* password, int protocol) {
    if (protocol != ECORE_PROTOCOL_TCP) return nullptr;
    SSL_CTX* ctx = ctx_new(TLS_client_method(), password);
    if (!ctx) return nullptr;
    char path[ECORE_TLS_TEXT_SIZE];
    if (cert_file[0] != '\0') {
        if (!host_path(cert_file, path, sizeof path) || SSL_CTX_use_certificate_chain_file(ctx, path) != 1)
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Couldn't read client certificate file %s!\n", cert_file);
        // The path buffer is reused, as the certificate file has already been read. The comparison
        // of key and certificate runs only if the key was loaded.
        if (!host_path(key_file, path, sizeof path) || SSL_CTX_use_PrivateKey_file(ctx, path, SSL_FILETYPE_PEM) != 1)
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Couldn't read client pkey file %s!\n", key_file);
        else if (SSL_CTX_check_private_key(ctx) != 1)
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Private key does not match the certificate public key!\n");
    }
    load_ca_location(ctx, ecore_context_get()->tls_transport.settings.ca_location);
    // The chain is still evaluated in this mode, but a bad one does not abort the handshake;
    // check_server_certificate decides afterwards.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // Up to ten intermediate certificates are accepted; the server's own certificate and the trust
    // anchor do not count.
    SSL_CTX_set_verify_depth(ctx, 10);
    return ctx;
}

// Stricter than the client counterpart: without a usable key that matches the certificate, the
// context is freed and null is returned. CA and Diffie-Hellman problems do not stop it.
SSL_CTX* tls_server_ctx_new(const char* key_file, const char* cert_file, const char* password, int protocol) {
    if (protocol != ECORE_PROTOCOL_TCP) return nullptr;
    SSL_CTX* ctx = ctx_new(TLS_server_method(), password);
    if (!ctx) return nullptr;
    const ecore_tls_ctx_t* settings = &ecore_context_get()->tls_transport.settings;
    char path[ECORE_TLS_TEXT_SIZE];
    // Failure is only logged at this point, but it does not go unnoticed: without a certificate,
    // SSL_CTX_check_private_key below fails and the context is dropped there.
    if (!host_path(cert_file, path, sizeof path) || SSL_CTX_use_certificate_chain_file(ctx, path) != 1)
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Couldn't read certificate file!\n");
    if (settings->ca_location[0] != '\0') load_ca_location(ctx, settings->ca_location);
    SSL_CTX_set_verify_depth(ctx, 5);
    if (!host_path(key_file, path, sizeof path) || SSL_CTX_use_PrivateKey_file(ctx, path, SSL_FILETYPE_PEM) != 1) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Couldn't read key file: %s\n", key_file);
        SSL_CTX_free(ctx);
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR,
                  "check_private_key: Key '%s' does not match the public key of the certificate\n", key_file);
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // Done only once key and certificate are known to match, as nothing after this point can
    // reject the context.
    tls_load_dh_params(ctx, settings->dh_file);
    static const unsigned char kSessionIdContext[4] = {1, 0, 0, 0};
    // OpenSSL resumes a session only under the same id context it was created with. The length
    // passed must not exceed 32 bytes; this one has 4.
    SSL_CTX_set_session_id_context(ctx, kSessionIdContext, sizeof kSessionIdContext);
    return ctx;
}
