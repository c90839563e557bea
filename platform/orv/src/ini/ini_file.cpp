#include "ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "orv_named.h"
#include "orv_trace.h"
#include "rootfs.h"

namespace orv_ini {
namespace {

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

// Reads the file's text; the descriptor's status tells which state of the file was read.
bool read_text(const std::string& path, std::string& text, struct stat& st) {
    int fd = rootfs_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) errno = EISDIR;
    text.clear();
    char chunk[8192];
    while (ok) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
        }
    }
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// The writers' lock: every ini write of every process holds the named mutex that the web pages
// hold while they replace configuration files in bulk, so no write is lost to another and none
// lands in the middle of an import. A lock on the file itself would not do: the atomic replace
// gives the file a new inode, and a writer waiting on the old one would merge into a file that is
// already gone. Opened per write, so threads of one process exclude each other as well.
class WriterLock {
public:
    WriterLock() : held_(mutex_.OpenMutex("WRLockiniFileName") && mutex_.Lock(-1)) {}
    ~WriterLock() {
        if (held_) mutex_.Unlock();
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool held() const { return held_; }

private:
    ORV_BaseHelper::chMutex mutex_;
    bool held_;
};

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size && mtime_ns == other.mtime_ns;
}

bool stat_file(const std::string& path, FileIdentity& identity) {
    struct stat st;
    if (rootfs_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    identity = identity_of(st);
    return true;
}

bool load_file(const std::string& path, ini_text::Document& document, FileIdentity* identity) {
    std::string text;
    struct stat st;
    if (!read_text(path, text, st)) return false;
    document = ini_text::parse(text);
    if (identity) *identity = identity_of(st);
    return true;
}

bool update_file(const std::string& path, const std::function<bool(ini_text::Document&)>& edit,
                 ini_text::Document* result, FileIdentity* identity) {
    WriterLock lock;
    if (!lock.held()) return false;

    std::string text;
    struct stat st;
    if (!read_text(path, text, st)) {
        if (errno != ENOENT) return false;
        text.clear();
    }
    ini_text::Document document = ini_text::parse(text);
    if (edit(document)) {
        // The replacement keeps the permissions of the file it replaces; a new file gets 0644.
        std::string changed = ini_text::format(document);
        if (rootfs_replace_file(path.c_str(), changed.data(), changed.size(), 0644) != 0) return false;
    }
    if (identity) {
        // Taken under the lock, so it is the state just written (or found unchanged).
        FileIdentity now;
        *identity = stat_file(path, now) ? now : FileIdentity{};
    }
    if (result) *result = std::move(document);
    return true;
}

bool writable(std::string_view section, std::string_view key, std::string_view value) {
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
    if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos) return false;
    auto first = key.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    char lead = key[first];
    return lead != '[' && lead != ';' && lead != '#';
}

int read_int(const std::string* value, int fallback) {
    if (!value) return fallback;
    const char* p = value->c_str();
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return fallback;
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    long long number = negative ? -magnitude : magnitude;
    if (number > INT_MAX) return INT_MAX;
    return static_cast<int>(number);
}

int copy_string(const std::string* value, const char* fallback, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 0;
    const char* text = value ? value->c_str() : (fallback ? fallback : "");
    std::size_t length = std::min(std::strlen(text), size - 1);
    std::memmove(buffer, text, length);  // the fallback may be the caller's buffer itself
    buffer[length] = '\0';
    return static_cast<int>(length);
}

void warn_refused(const char* source, const char* path, const char* section, const char* key) {
    std::string text = std::string("refused to write [") + (section ? section : "(null)") + "] " +
                       (key ? key : "(null)") + " of " + (path ? path : "(null)") +
                       ": missing argument, or a line break, ']' or '=' where it would change the file";
    orvWarningMessage(source, text.c_str());
}

void warn_write_failed(const char* source, const char* path) {
    std::string text = std::string("cannot write ") + path + ": " + std::strerror(errno);
    orvWarningMessage(source, text.c_str());
}

}  // namespace orv_ini
