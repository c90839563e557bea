// OpenSSL's libraries opened and their functions looked up on first use.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "openssl_on_demand_table.h"

namespace openssl_on_demand {
namespace {

void* open_library(const char* name) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. The handle is never
    // closed, because the table's pointers lead into the library.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", name, dlerror());
        std::abort();
    }
    return handle;
}

void* find(void* library, const char* library_name, const char* name) {
    void* function = dlsym(library, name);
    if (function == nullptr) {
        std::fprintf(stderr, "%s has no %s\n", library_name, name);
        std::abort();
    }
    return function;
}

// Expects `table`, `library` and `library_name` in the scope where the list is expanded.
// RAND_bytes, for example, sets table.RAND_bytes from the lookup of "RAND_bytes".
#define OPENSSL_ON_DEMAND_FIND(name) \
    table.name = reinterpret_cast<decltype(table.name)>(find(library, library_name, #name));

crypto_t load_crypto() {
    const char* library_name = "libcrypto.so.3";
    void* library = open_library(library_name);
    crypto_t table;
    OPENSSL_ON_DEMAND_CRYPTO(OPENSSL_ON_DEMAND_FIND)
    return table;
}

ssl_t load_ssl() {
    const char* library_name = "libssl.so.3";
    void* library = open_library(library_name);
    ssl_t table;
    OPENSSL_ON_DEMAND_SSL(OPENSSL_ON_DEMAND_FIND)
    return table;
}

}  // namespace

const crypto_t& crypto() {
    // A local static is initialized once; threads that arrive meanwhile wait, so none sees a
    // half-filled table.
    static const crypto_t table = load_crypto();
    return table;
}

const ssl_t& ssl() {
    static const ssl_t table = load_ssl();
    return table;
}

}  // namespace openssl_on_demand
