// OpenSSL on demand: the libraries come in with the first call of theirs, and the calls answer
// as the libraries do.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "openssl_on_demand.h"

namespace {

bool loaded(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

std::string hex(const unsigned char* data, unsigned int size) {
    std::string text;
    char digits[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        text += digits;
    }
    return text;
}

TEST(OpensslOnDemandTest, LibrariesComeInWithTheirFirstCallAndAnswerAsThemselves) {
    ASSERT_FALSE(loaded("libcrypto.so.3"));
    ASSERT_FALSE(loaded("libssl.so.3"));

    // HMAC-SHA-256 of the second published test case.
    unsigned char mac[32];
    unsigned int length = 0;
    const char key[] = "Jefe";
    const char data[] = "what do ya want for nothing?";
    ASSERT_NE(HMAC(EVP_sha256(), key, 4, reinterpret_cast<const unsigned char*>(data), 28, mac, &length),
              nullptr);
    EXPECT_EQ(hex(mac, length), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_TRUE(loaded("libcrypto.so.3"));
    EXPECT_FALSE(loaded("libssl.so.3"));

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION), 1);  // a macro over SSL_CTX_ctrl
    SSL* session = SSL_new(context);
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(SSL_is_init_finished(session));
    SSL_free(session);
    SSL_CTX_free(context);
    EXPECT_TRUE(loaded("libssl.so.3"));
}

}  // namespace
