// The phone's installed certificates: the device certificate (option 2) and the trusted ones
// (the files directly in the folder of option 1), their descriptions, installing and removing.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "fetchkit_internal.h"
#include "logsink.h"
#include "rootfs.h"

// Reads, compares, installs and removes the certificate files of the phone, with OpenSSL doing the
// parsing. The exported calls take the two places from the current options, bring paths into one
// plain form and report a dl_cert_result. An install parses the given file in memory, compares the
// certificate with the factory's and the installed ones, and writes it out again as fresh PEM text
// instead of copying the file. Installs and removals share one mutex, because the checks and the
// write that follows them must see the same folder. File access goes through logical paths, except
// that folder walks use the mapped real path.
static_assert(sizeof(dl_cert_info) == 260, "certificate record of 260 bytes");
// The char arrays follow each other without padding: 64 + 64 = 128, 128 + 68 = 196, 196 + 64 =
// 260. Changing one field's size moves those behind it.
static_assert(offsetof(dl_cert_info, issued_by) == 64 && offsetof(dl_cert_info, expiration) == 128 &&
                  offsetof(dl_cert_info, path) == 196,
              "fields of the certificate record at bytes 0, 64, 128 and 196");
// The count takes 4 bytes and the records need no alignment, so none is lost between them: 4 + 10
// * 260 = 2604 bytes.
static_assert(sizeof(dl_trust_ca_list) == 4 + DL_TRUST_CA_MAX * 260, "a count and ten records");

namespace fetchkit {

namespace {

namespace fs = std::filesystem;

// Also keeps the sizes well inside the int that BIO_new_mem_buf takes.
constexpr std::uintmax_t kMaxCertificateFile = 1024 * 1024;
// Bounds the walk through the factory folder; files skipped as too large do not count towards it.
constexpr int kMaxFactoryFiles = 256;

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Installs and removals one at a time, so two installs never pick the same name.
std::mutex g_install_mutex;

// Password callback that supplies an empty password. Without a callback OpenSSL would ask for one
// on the terminal when it meets an encrypted PEM block, and the call would hang there; with this
// one, reading an encrypted key fails.
int no_password(char*, int, int, void*) { return 0; }

// A unique_ptr whose deleter is a function pointer has no default constructor, so an empty result
// must name its deleter.
Certificate no_certificate() { return Certificate(nullptr, X509_free); }

// The bytes of a logical file of at most 1 MiB; false when it cannot be read or is larger.
bool read_small_file(const std::string& logical, std::string& bytes) {
    struct stat st;
    // The type is checked before opening, so a folder, device or pipe is turned away here and
    // cannot block the read.
    if (rootfs_stat(logical.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) > kMaxCertificateFile) {
        return false;
    }
    FILE* in = rootfs_fopen(logical.c_str(), "rb");
    if (in == nullptr) return false;
    bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    // The file may have become shorter since the stat; the text keeps just the bytes really read.
    bytes.resize(read);
    return true;
}

// The first certificate of PEM or DER bytes.
Certificate first_certificate(const std::string& bytes) {
    Bio in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), BIO_free);
    // PEM is tried first, since its reader skips text before the BEGIN line; DER has no such
    // marker and is parsed from the first byte.
    Certificate certificate(in ? PEM_read_bio_X509(in.get(), nullptr, no_password, nullptr) : nullptr, X509_free);
    if (!certificate) {
        // d2i_X509 moves the pointer it is given, so it gets a copy and not the buffer's own.
        const unsigned char* der = reinterpret_cast<const unsigned char*>(bytes.data());
        certificate.reset(d2i_X509(nullptr, &der, static_cast<long>(bytes.size())));
    }
    // OpenSSL keeps errors in a queue per thread. The failed PEM attempt on a DER file would stay
    // there and could be taken for the error of a later, unrelated OpenSSL call on this thread.
    ERR_clear_error();
    return certificate;
}

Certificate file_certificate(const std::string& logical) {
    std::string bytes;
    return read_small_file(logical, bytes) ? first_certificate(bytes) : no_certificate();
}

// Logical paths of the regular files directly in a folder, in name order.
std::vector<std::string> folder_files(const std::string& folder, bool& readable) {
    std::vector<std::string> files;
    std::error_code error;
    fs::directory_iterator it(rootfs::map(folder), error);
    // An empty folder text counts as unreadable whatever the mapping makes of it, and is refused
    // before folder.back() is used, which needs at least one character.
    readable = !error && !folder.empty();
    if (!readable) return files;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        // is_regular_file follows links, so a link to a file would pass it; the second test leaves
        // links out.
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) {
            files.push_back(prefix + it->path().filename().string());
        }
    }
    // A directory walk has no defined order; sorting makes the list the same from call to call.
    std::sort(files.begin(), files.end());
    return files;
}

// The installed trusted certificates: the files of the folder that hold one.
struct Installed {
    std::string path;
    Certificate certificate;
};
std::vector<Installed> installed_trusted(const std::string& folder, bool& readable) {
    std::vector<Installed> installed;
    for (const std::string& file : folder_files(folder, readable)) {
        // Files without a certificate are passed over, so they neither appear in the list nor use
        // up one of the ten places.
        Certificate certificate = file_certificate(file);
        if (certificate) installed.push_back(Installed{file, std::move(certificate)});
    }
    return installed;
}

// Whether any file below the factory folder holds this certificate.
bool among_factory_certificates(X509* certificate) {
    std::error_code error;
    fs::recursive_directory_iterator it(rootfs::map(DL_FACTORY_TRUST_FOLDER), fs::directory_options::none, error);
    int files = 0;
    for (; !error && it != fs::recursive_directory_iterator() && files < kMaxFactoryFiles; it.increment(error)) {
        std::error_code ignored;
        // On failure file_size returns the largest uintmax_t value, so a file whose size is
        // unknown is skipped by the same comparison.
        if (!it->is_regular_file(ignored) || it->file_size(ignored) > kMaxCertificateFile) continue;
        ++files;
        Bio in(BIO_new_file(it->path().c_str(), "r"), BIO_free);
        while (in) {
            Certificate other(PEM_read_bio_X509(in.get(), nullptr, no_password, nullptr), X509_free);
            if (!other) break;
            if (X509_cmp(other.get(), certificate) == 0) {
                ERR_clear_error();
                return true;
            }
        }
        ERR_clear_error();
    }
    return false;
}

// A missing file, or one without a certificate, counts as different, which lets a first install go
// ahead.
bool same_certificate(const std::string& file, X509* certificate) {
    Certificate other = file_certificate(file);
    return other && X509_cmp(other.get(), certificate) == 0;
}

// Cuts a text to fit a field of `size` bytes without splitting a UTF-8 sequence.
void copy_field(char* field, std::size_t size, const std::string& text) {
    // One byte is kept for the terminator. For a 64-byte field and a longer text the cut starts at
    // 63; if a two-byte letter lies at bytes 62 and 63, text[63] is a continuation byte, so the
    // length drops to 62 and the letter is left out whole.
    std::size_t length = std::min(text.size(), size - 1);
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory; the text is copied so that it outlives the BIO.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string name_text(const X509_NAME* name) {
    Bio out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_ONELINE) < 0) return {};
    return bio_text(out.get());
}

void describe(X509* certificate, const std::string& path, dl_cert_info* record) {
    // Zeroing first leaves a field as an empty text when its value cannot be printed.
    std::memset(record, 0, sizeof *record);
    copy_field(record->issued_to, sizeof record->issued_to, name_text(X509_get_subject_name(certificate)));
    copy_field(record->issued_by, sizeof record->issued_by, name_text(X509_get_issuer_name(certificate)));
    Bio out(BIO_new(BIO_s_mem()), BIO_free);
    if (out && ASN1_TIME_print(out.get(), X509_get0_notAfter(certificate)) == 1) {
        copy_field(record->expiration, sizeof record->expiration, bio_text(out.get()));
    }
    copy_field(record->path, sizeof record->path, path);
    ERR_clear_error();
}

// A logical path with repeated and trailing '/' dropped; empty when a component is "." or "..".
std::string plain_path(const std::string& path) {
    std::string out;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "." || part == "..") return {};
        if (!part.empty()) out += "/" + part;
        at = end + 1;
    }
    return path.empty() || path[0] != '/' ? std::string() : out;
}

// Expects a path from plain_path: "/a/b" gives "/a", and "/a" gives an empty text, for which
// write_pem creates no folder.
std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool write_pem(const std::string& path, BIO* pem, mode_t mode) {
    const std::string folder = parent_of(path);
    if (!folder.empty() && rootfs_mkdir_p(folder.c_str(), 0755) != 0) return false;
    const std::string text = bio_text(pem);
    return !text.empty() && rootfs_replace_file(path.c_str(), text.data(), text.size(), mode) == 0;
}

// A free name for a trusted certificate in the folder: its subject hash, then "_1" ... .
std::string trusted_name(const std::string& folder, X509* certificate) {
    char name[32];
    const unsigned long hash = X509_subject_name_hash(certificate);
    // Different certificates can share a subject, and so a hash. The loop offers eleven names, for
    // example 0a1b2c3d.pem, then 0a1b2c3d_1.pem up to 0a1b2c3d_10.pem; an empty result means all
    // are taken.
    for (int n = 0; n <= DL_TRUST_CA_MAX; ++n) {
        if (n == 0) {
            std::snprintf(name, sizeof name, "%08lx.pem", hash);
        } else {
            std::snprintf(name, sizeof name, "%08lx_%d.pem", hash, n);
        }
        const std::string path = plain_path(folder) + "/" + name;
        if (rootfs_access(path.c_str(), F_OK) != 0) return path;
    }
    return {};
}

int install_device_certificate(const char* path) {
    const CertificatePlaces places = certificate_places();
    std::string bytes;
    if (path == nullptr) return DL_CERT_FAILED;
    if (!read_small_file(path, bytes)) return DL_CERT_UNUSABLE;
    Bio in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), BIO_free);
    Certificate certificate(PEM_read_bio_X509(in.get(), nullptr, no_password, nullptr), X509_free);
    // Rewinds the memory BIO, because reading the certificate has moved past it. The key is then
    // found even when it stands before the certificate in the file.
    BIO_reset(in.get());
    Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, no_password, nullptr), EVP_PKEY_free);
    const bool usable = certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
    ERR_clear_error();
    if (!usable) return DL_CERT_UNUSABLE;
    const std::string target = plain_path(places.device_certificate);
    if (target.empty()) return DL_CERT_FAILED;
    // The factory's certificate is tested first, so when it is also the installed one the answer
    // is DL_CERT_SERVER_FACTORY.
    if (same_certificate(DL_FACTORY_DEVICE_CERTIFICATE, certificate.get())) return DL_CERT_SERVER_FACTORY;
    if (same_certificate(target, certificate.get())) return DL_CERT_SERVER_EXISTS;
    Bio pem(BIO_new(BIO_s_mem()), BIO_free);
    // Only the certificate and its key are written, the key without encryption, since no cipher is
    // given. Hence the mode 0600.
    const bool written = pem && PEM_write_bio_X509(pem.get(), certificate.get()) == 1 &&
                         PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
                         write_pem(target, pem.get(), 0600);
    ERR_clear_error();
    if (!written) return DL_CERT_FAILED;
    log(LOGSINK_NORMAL, "device certificate installed: %s\n", target.c_str());
    return 0;
}

int install_trusted_certificate(const char* path) {
    const CertificatePlaces places = certificate_places();
    if (path == nullptr) return DL_CERT_FAILED;
    Certificate certificate = file_certificate(path);
    if (!certificate) return DL_CERT_UNUSABLE;
    if (plain_path(places.trust_folder).empty()) return DL_CERT_FAILED;
    if (among_factory_certificates(certificate.get())) return DL_CERT_TRUST_FACTORY;
    bool readable = false;
    // The readable flag is not consulted: a trust folder that does not exist yet gives an empty
    // list, and write_pem creates it.
    const std::vector<Installed> installed = installed_trusted(places.trust_folder, readable);
    for (const Installed& entry : installed) {
        if (X509_cmp(entry.certificate.get(), certificate.get()) == 0) return DL_CERT_TRUST_EXISTS;
    }
    // Tested after the comparison, so a certificate already installed is reported as such even
    // when all ten places are taken.
    if (installed.size() >= DL_TRUST_CA_MAX) return DL_CERT_TRUST_FULL;
    const std::string target = trusted_name(places.trust_folder, certificate.get());
    Bio pem(BIO_new(BIO_s_mem()), BIO_free);
    const bool written = !target.empty() && pem && PEM_write_bio_X509(pem.get(), certificate.get()) == 1 &&
                         write_pem(target, pem.get(), 0644);
    ERR_clear_error();
    if (!written) return DL_CERT_FAILED;
    log(LOGSINK_NORMAL, "trusted certificate installed: %s\n", target.c_str());
    return 0;
}

// The device certificate file, or a plain file name directly in the trust folder.
bool removable(const std::string& path, const CertificatePlaces& places) {
    const std::string plain = plain_path(path);
    if (plain.empty()) return false;
    if (plain == plain_path(places.device_certificate)) return true;
    const std::string folder = plain_path(places.trust_folder);
    // Comparing the parent with the folder, and not just the beginning of the path, refuses files
    // in subfolders: "/ca/x/a.pem" has the parent "/ca/x", not "/ca".
    return !folder.empty() && parent_of(plain) == folder;
}

}  // namespace

}  // namespace fetchkit

extern "C" {

int dl_get_ser_ca_info(dl_cert_info* record) {
    if (record == nullptr) return DL_CERT_FAILED;
    const std::string file = fetchkit::plain_path(fetchkit::certificate_places().device_certificate);
    if (file.empty()) return DL_CERT_FAILED;
    fetchkit::Certificate certificate = fetchkit::file_certificate(file);
    if (!certificate) return DL_CERT_FAILED;
    fetchkit::describe(certificate.get(), file, record);
    return 0;
}

int dl_get_trust_ca_info(dl_trust_ca_list* list) {
    if (list == nullptr) return DL_CERT_FAILED;
    // Cleared before the first check that can fail, so a failed call leaves a count of 0.
    std::memset(list, 0, sizeof *list);
    const std::string folder = fetchkit::certificate_places().trust_folder;
    if (fetchkit::plain_path(folder).empty()) return DL_CERT_FAILED;
    bool readable = false;
    const std::vector<fetchkit::Installed> installed = fetchkit::installed_trusted(folder, readable);
    if (!readable) return DL_CERT_FAILED;
    // The count is the true number and may exceed the records: with 12 certificate files it is 12
    // while ten records are filled. Readers must stop at DL_TRUST_CA_MAX.
    list->count = static_cast<int32_t>(installed.size());
    for (std::size_t i = 0; i < installed.size() && i < DL_TRUST_CA_MAX; ++i) {
        fetchkit::describe(installed[i].certificate.get(), installed[i].path, &list->records[i]);
    }
    return 0;
}

int dl_install_ser_ca(const char* path) {
    std::lock_guard<std::mutex> lock(fetchkit::g_install_mutex);
    const int result = fetchkit::install_device_certificate(path);
    if (result != 0) fetchkit::log(LOGSINK_WARNING, "device certificate not installed: %d\n", result);
    return result;
}

int dl_install_ca(const char* path) {
    std::lock_guard<std::mutex> lock(fetchkit::g_install_mutex);
    const int result = fetchkit::install_trusted_certificate(path);
    if (result != 0) fetchkit::log(LOGSINK_WARNING, "trusted certificate not installed: %d\n", result);
    return result;
}

int dl_del_ca(const char* path) {
    std::lock_guard<std::mutex> lock(fetchkit::g_install_mutex);
    if (path == nullptr || !fetchkit::removable(path, fetchkit::certificate_places())) return DL_CERT_FAILED;
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link is refused instead of being judged by
    // its target.
    if (rootfs_lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || rootfs_unlink(path) != 0) return DL_CERT_FAILED;
    fetchkit::log(LOGSINK_NORMAL, "certificate removed: %s\n", path);
    return 0;
}

}  // extern "C"
