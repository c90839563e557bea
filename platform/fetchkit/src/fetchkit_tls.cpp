// The certificates of a transfer: the trust set read from a folder of PEM files and the check of
// the device certificate file.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "fetchkit_internal.h"
#include "logsink.h"
#include "rootfs.h"

namespace fetchkit {

namespace {

namespace fs = std::filesystem;

// Bounds of the walk through a trust folder.
constexpr int kMaxFiles = 256;
constexpr int kMaxDepth = 8;
constexpr uintmax_t kMaxFileBytes = 1024 * 1024;
constexpr int kMaxBundleBytes = 4 * 1024 * 1024;

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Never asks for a password: encrypted keys are not used.
int no_password(char*, int, int, void*) { return 0; }

// Appends every certificate of the host file to `bundle`; the other PEM blocks are skipped.
void add_certificates(const std::string& host_file, BIO* bundle) {
    Bio in(BIO_new_file(host_file.c_str(), "r"), BIO_free);
    if (!in) return;
    while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, no_password, nullptr)) {
        PEM_write_bio_X509(bundle, certificate);
        X509_free(certificate);
    }
    ERR_clear_error();  // the end of the file, or a block that is no certificate
}

}  // namespace

std::string trust_bundle(const std::string& folder) {
    const std::string host = rootfs::map(folder);
    if (folder.empty() || host.empty()) return {};
    Bio bundle(BIO_new(BIO_s_mem()), BIO_free);
    if (!bundle) return {};
    std::error_code error;
    int files = 0;
    fs::recursive_directory_iterator it(host, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || it->file_size(ignored) > kMaxFileBytes) continue;
        if (++files > kMaxFiles || BIO_pending(bundle.get()) > kMaxBundleBytes) {
            log(LOGSINK_WARNING, "trust folder %s: only the first %d files are read\n", folder.c_str(), files - 1);
            break;
        }
        add_certificates(it->path().string(), bundle.get());
    }
    char* data = nullptr;
    long length = BIO_get_mem_data(bundle.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

bool usable_device_certificate(const std::string& file) {
    const std::string host = rootfs::map(file);
    if (file.empty() || host.empty()) return false;
    Bio in(BIO_new_file(host.c_str(), "r"), BIO_free);
    if (!in) return false;
    X509* certificate = PEM_read_bio_X509(in.get(), nullptr, no_password, nullptr);
    BIO_reset(in.get());
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in.get(), nullptr, no_password, nullptr);
    const bool usable = certificate != nullptr && key != nullptr;
    X509_free(certificate);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return usable;
}

}  // namespace fetchkit
