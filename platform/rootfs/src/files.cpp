// Wrappers of the libc file calls taking logical paths.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "rootfs.h"

// Turns logical paths into host paths and runs the libc call on the result. Mapping and refusal
// sit in one helper, so a plain wrapper supplies just its call and its failure value, and errors
// come back through errno. Socket addresses and whole-file replacement take several steps, so two
// classes hold the descriptor and state they need; the C functions build such an object, check it
// and use it before it is destroyed. A replacement goes open, write, commit, and its temporary
// file is dropped if commit is not reached.
extern char** environ;

namespace {

// Runs `call` on the host path of `path`, or fails with `failure` when the path is refused.
template <typename Result, typename Call>
Result with_mapped(const char* path, Result failure, Call call) {
    if (!path) {
        errno = EFAULT;
        return failure;
    }
    std::string mapped = rootfs::map(path);
    if (mapped.empty()) {
        // An empty mapping has two causes: an empty path gives ENOENT, as libc does, and any other
        // was refused.
        errno = *path ? EACCES : ENOENT;
        return failure;
    }
    // `mapped` owns the characters, so the host pointer is good only while `call` runs and must
    // not be kept.
    return call(mapped.c_str());
}

// Works on the text alone: "name" gives ".", "/name" gives "/" and "/a/b" gives "/a". "/a/" also
// gives "/a", which is why mkdir_host_p strips trailing slashes first.
std::string parent_of(const std::string& host) {
    auto slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

// Climbs to the nearest existing directory, then creates on the way back. For /a/b/c with only /a
// present, stat fails for c and b and succeeds for /a, after which b and then c are made.
int mkdir_host_p(std::string host, mode_t mode) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    struct stat st;
    if (::stat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 0;
        errno = ENOTDIR;
        return -1;
    }
    std::string parent = parent_of(host);
    // "/" and "." are their own parents, so this comparison ends the recursion.
    if (parent != host && mkdir_host_p(parent, mode) != 0) return -1;
    // Another process may create the directory between the stat and this call, so EEXIST counts as
    // success.
    if (::mkdir(host.c_str(), mode) != 0 && errno != EEXIST) return -1;
    return 0;
}

}  // namespace

extern "C" {

FILE* rootfs_fopen(const char* path, const char* mode) {
    if (!mode) {
        errno = EINVAL;
        return nullptr;
    }
    // The "e" flag makes fopen set close-on-exec: "wb" becomes "wbe".
    std::string close_on_exec = std::string(mode) + "e";
    return with_mapped<FILE*>(path, nullptr, [&](const char* host) { return ::fopen(host, close_on_exec.c_str()); });
}

int rootfs_open(const char* path, int flags, mode_t mode) {
    return with_mapped(path, -1, [&](const char* host) { return ::open(host, flags | O_CLOEXEC, mode); });
}

DIR* rootfs_opendir(const char* path) {
    return with_mapped<DIR*>(path, nullptr, [](const char* host) { return ::opendir(host); });
}

int rootfs_stat(const char* path, struct stat* st) {
    return with_mapped(path, -1, [&](const char* host) { return ::stat(host, st); });
}

int rootfs_lstat(const char* path, struct stat* st) {
    return with_mapped(path, -1, [&](const char* host) { return ::lstat(host, st); });
}

int rootfs_access(const char* path, int how) {
    return with_mapped(path, -1, [&](const char* host) { return ::access(host, how); });
}

int rootfs_unlink(const char* path) {
    return with_mapped(path, -1, [](const char* host) { return ::unlink(host); });
}

int rootfs_rmdir(const char* path) {
    return with_mapped(path, -1, [](const char* host) { return ::rmdir(host); });
}

int rootfs_rename(const char* from, const char* to) {
    // The calls are nested so that both host strings are alive for the rename; if `to` is refused,
    // nothing is renamed.
    return with_mapped(from, -1, [&](const char* host_from) {
        return with_mapped(to, -1, [&](const char* host_to) { return ::rename(host_from, host_to); });
    });
}

int rootfs_chmod(const char* path, mode_t mode) {
    return with_mapped(path, -1, [&](const char* host) { return ::chmod(host, mode); });
}

int rootfs_mkdir_p(const char* path, mode_t mode) {
    return with_mapped(path, -1, [&](const char* host) { return mkdir_host_p(host, mode); });
}

int rootfs_statfs(const char* path, struct statfs* st) {
    return with_mapped(path, -1, [&](const char* host) { return ::statfs(host, st); });
}

char* rootfs_realpath(const char* path, char* resolved) {
    return with_mapped<char*>(path, nullptr, [&](const char* host) -> char* {
        char real[PATH_MAX];
        if (!::realpath(host, real)) return nullptr;
        std::string logical = rootfs::to_logical(real);
        if (logical.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        // `resolved` is written only on success; the size test above leaves room for the
        // terminator.
        std::memcpy(resolved, logical.c_str(), logical.size() + 1);
        return resolved;
    });
}

int rootfs_mkstemp(char* logical_template) {
    std::size_t length = logical_template ? std::strlen(logical_template) : 0;
    // The length test comes first so that the pointer never starts before the string; a null
    // template has length 0 and ends here too.
    if (length < 6 || std::strcmp(logical_template + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    return with_mapped(logical_template, -1, [&](const char* host) {
        std::string name = host;
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        // Only the six chosen characters go back, so the caller's template stays logical: with
        // root /r, "/tmp/aXXXXXX" may be created as "/r/tmp/aK3x9Qz" and is returned as
        // "/tmp/aK3x9Qz".
        if (fd >= 0) std::memcpy(logical_template + length - 6, name.c_str() + name.size() - 6, 6);
        return fd;
    });
}

int rootfs_inotify_add_watch(int fd, const char* path, uint32_t mask) {
    return with_mapped(path, -1, [&](const char* host) { return ::inotify_add_watch(fd, host, mask); });
}

int rootfs_bind_unix(int sock, const char* path) {
    // The object must outlive the bind, because a long path is reached through the descriptor it
    // holds.
    rootfs::UnixAddress address(path ? path : "");
    if (!address.valid()) return -1;
    return ::bind(sock, address.addr(), address.size());
}

int rootfs_connect_unix(int sock, const char* path) {
    rootfs::UnixAddress address(path ? path : "");
    if (!address.valid()) return -1;
    return ::connect(sock, address.addr(), address.size());
}

int rootfs_replace_file(const char* path, const void* data, size_t size, mode_t mode) {
    // With the default rule `mode` matters only for a new file; an existing target passes on its
    // own mode.
    rootfs::ReplaceFile file(path ? path : "", mode);
    if (!file.is_open() || !file.write(data, size)) return -1;
    return file.commit() ? 0 : -1;
}

pid_t rootfs_spawn(const char* program, char* const argv[]) {
    return with_mapped(program, static_cast<pid_t>(-1), [&](const char* host) -> pid_t {
        // The child gets this process's environment with PHONE_ROOT naming the root in use.
        std::string root_entry = std::string("PHONE_ROOT=") + rootfs_root();
        // The vector holds pointers, not copies, so `root_entry` has to stay alive until the spawn
        // returns. An inherited PHONE_ROOT is left out below, so the child sees one entry.
        std::vector<char*> env;
        for (char** entry = environ; entry && *entry; ++entry)
            if (std::strncmp(*entry, "PHONE_ROOT=", 11) != 0) env.push_back(*entry);
        env.push_back(root_entry.data());
        env.push_back(nullptr);
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, host, nullptr, nullptr, argv, env.data());
        if (rc != 0) {
            // posix_spawn returns its error number instead of setting errno, so it is copied for
            // the caller.
            errno = rc;
            return -1;
        }
        return pid;
    });
}

}  // extern "C"

namespace rootfs {

UnixAddress::UnixAddress(std::string_view logical) {
    address_.sun_family = AF_UNIX;
    std::string host = map(logical);
    if (host.empty()) {
        errno = EACCES;
        return;
    }
    std::string path = host;
    // The terminator needs a byte as well: with a 108-byte sun_path, 107 characters fit and 108
    // take the detour.
    if (path.size() >= sizeof address_.sun_path) {
        // Too long for sun_path: reach the socket through a descriptor of its directory.
        std::string directory = parent_of(host);
        dirfd_ = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirfd_ < 0) return;
        // With descriptor 7 and a socket named ctl.sock the path becomes
        // "/proc/self/fd/7/ctl.sock", whatever the directory's length. The name itself can still
        // be too long, hence the second check.
        path = "/proc/self/fd/" + std::to_string(dirfd_) + "/" + host.substr(host.find_last_of('/') + 1);
        if (path.size() >= sizeof address_.sun_path) {
            errno = ENAMETOOLONG;
            return;
        }
    }
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    size_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    valid_ = true;
}

UnixAddress::~UnixAddress() {
    if (dirfd_ >= 0) ::close(dirfd_);
}

namespace {

// Whether the process is gone: only then may its temporaries be removed.
bool process_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the temporaries of the target ("." name ".tmp-" pid "-" n) that writers killed during a
// replacement left behind; those of live writers stay.
void remove_orphan_temporaries(const std::string& directory, const std::string& name) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    const std::string prefix = "." + name + ".tmp-";
    const int saved = errno;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name + prefix.size(), &end, 10);
        // For target rom.bin, ".rom.bin.tmp-812-3" yields pid 812 followed by '-'. Names of
        // another shape are left alone, as are this process's own, which another thread may be
        // writing.
        if (end == entry->d_name + prefix.size() || *end != '-' || pid == ::getpid()) continue;
        if (process_gone(static_cast<pid_t>(pid))) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
    errno = saved;
}

// Makes a rename in the directory durable.
void sync_directory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the rename has taken effect, so a failure here is not reported.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

ReplaceFile::ReplaceFile(std::string_view logical, mode_t mode, ModeRule rule) {
    target_ = map(logical);
    if (target_.empty()) {
        errno = EACCES;
        return;
    }
    std::string directory = parent_of(target_);
    std::string name = target_.substr(target_.find_last_of('/') + 1);
    remove_orphan_temporaries(directory, name);
    // A new name per attempt; O_EXCL makes it ours, and the umask applies to `mode` as for open().
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        // The pid separates processes and the counter separates threads and attempts. The file
        // sits beside the target because rename cannot cross file systems.
        temporary_ = directory + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EEXIST) return;
    }
    if (fd_ < 0) return;
    struct stat st;
    // The umask has already trimmed the mode given to open: 0666 under umask 022 yields 0644, and
    // fchmod restores the exact bits.
    if (rule == ModeRule::Exact)
        ::fchmod(fd_, mode);
    else if (::stat(target_.c_str(), &st) == 0)
        ::fchmod(fd_, st.st_mode & 07777);  // a replaced file keeps its mode
}

ReplaceFile::~ReplaceFile() {
    // An open descriptor means commit() has not run; commit() clears it on success and failure
    // alike, so nothing is closed or unlinked twice.
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

bool ReplaceFile::write(const void* data, size_t size) {
    // A failed write is remembered, so later writes are refused and commit() cannot put a partial
    // file in place.
    if (fd_ < 0 || failed_) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return false;
        }
        // A write may be short: if 6 of 10 bytes went out, the next round starts at byte 6 with 4
        // left.
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReplaceFile::commit() {
    if (fd_ < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    bool ok = !failed_ && ::fsync(fd_) == 0;
    int saved = errno;
    ::close(fd_);
    fd_ = -1;
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
        sync_directory(parent_of(target_));
        return true;
    }
    // If `ok` holds here, the rename is what failed, so its errno replaces the one saved earlier;
    // the unlink below could overwrite it.
    if (ok) saved = errno;
    ::unlink(temporary_.c_str());
    errno = saved;
    return false;
}

}  // namespace rootfs
