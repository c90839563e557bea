/*
 * Names the OpenSSL functions to be fetched at run time and turns the names into two structs of
 * function pointers, one per library. The lists are macros that apply X to each name, so the
 * struct members here and the lookups that fill them expand from the same list and cannot drift
 * apart. A call goes through the table, as in crypto().RAND_bytes(buffer, size). The first use of
 * a table opens its library and looks up the whole list, and the program aborts if the library or
 * a function is missing.
 */
#pragma once
// The tables of OpenSSL functions loaded on first use (see openssl_on_demand.h).
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#define OPENSSL_ON_DEMAND_CRYPTO(X)                                                                 \
    X(ERR_clear_error) X(ERR_print_errors_fp) X(BIO_new_file) X(BIO_free) X(PEM_read_bio_Parameters) \
    X(EVP_PKEY_free) X(X509_free) X(X509_get_subject_name) X(X509_get_issuer_name)                  \
    X(X509_NAME_oneline) X(X509_NAME_get_text_by_NID) X(X509_check_host) X(X509_check_ip_asc)        \
    X(X509_get_ext_d2i) X(GENERAL_NAMES_free) X(OPENSSL_sk_num) X(OPENSSL_sk_value)                  \
    X(ASN1_STRING_get0_data) X(OPENSSL_cleanse) X(RAND_bytes) X(CRYPTO_memcmp) X(HMAC) X(EVP_sha256) \
    X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_EncryptInit_ex) X(EVP_EncryptUpdate)          \
    X(EVP_EncryptFinal_ex) X(EVP_aes_128_ctr) X(EVP_DecodeBlock) X(EVP_EncodeBlock)

// Names must be real exported functions, not OpenSSL's convenience macros, which have no address.
// That is why SSL_CTX_ctrl and SSL_ctrl are here: many SSL_CTX_set_... macros expand to them.
#define OPENSSL_ON_DEMAND_SSL(X)                                                                    \
    X(OPENSSL_init_ssl) X(TLS_client_method) X(TLS_server_method) X(SSL_CTX_new) X(SSL_CTX_free)     \
    X(SSL_CTX_up_ref) X(SSL_CTX_ctrl) X(SSL_CTX_set_options) X(SSL_CTX_set_verify)                   \
    X(SSL_CTX_set_verify_depth) X(SSL_CTX_set_session_id_context) X(SSL_CTX_set_default_passwd_cb)   \
    X(SSL_CTX_set_default_passwd_cb_userdata) X(SSL_CTX_set0_tmp_dh_pkey)                            \
    X(SSL_CTX_use_certificate_chain_file) X(SSL_CTX_use_PrivateKey_file) X(SSL_CTX_check_private_key) \
    X(SSL_CTX_load_verify_locations) X(SSL_new) X(SSL_free) X(SSL_set_fd) X(SSL_get_fd)              \
    X(SSL_set_connect_state) X(SSL_set_accept_state) X(SSL_connect) X(SSL_do_handshake)              \
    X(SSL_is_init_finished) X(SSL_read) X(SSL_write) X(SSL_shutdown) X(SSL_get_error) X(SSL_want)    \
    X(SSL_ctrl) X(SSL_get_verify_result) X(SSL_get1_peer_certificate)

namespace openssl_on_demand {

// decltype does not evaluate its operand, so the pointer takes its type from OpenSSL's header
// without making the program link against the library.
#define OPENSSL_ON_DEMAND_ENTRY(name) decltype(&::name) name;
struct crypto_t {
    OPENSSL_ON_DEMAND_CRYPTO(OPENSSL_ON_DEMAND_ENTRY)
};
struct ssl_t {
    OPENSSL_ON_DEMAND_SSL(OPENSSL_ON_DEMAND_ENTRY)
};
#undef OPENSSL_ON_DEMAND_ENTRY

// The tables, loaded on the first call (from any thread).
const crypto_t& crypto();
const ssl_t& ssl();

}  // namespace openssl_on_demand

