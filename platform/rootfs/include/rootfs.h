#pragma once
// Relocatable file-system root. Code keeps the system's logical absolute paths ("/config/...");
// they are turned into host paths only here, at the system call.
//
// Mapping of a logical path:
// - A relative path is returned unchanged.
// - An absolute path is normalised lexically ("." and ".." resolved, repeated '/' collapsed, a
//   trailing '/' kept); a ".." that would climb above "/" refuses the path (errno EACCES).
// - The longest matching prefix of the prefix table decides: by default /dev/urandom, /dev/random,
//   /dev/null, /dev/zero, /proc/self/ and /proc/net/ pass through to the host unchanged; each key of
//   [paths] in platform.ini ("/proc/net/ = /some/dir/") adds or replaces a prefix with its host
//   target. A prefix ending in '/' also matches the directory itself ("/proc/net").
// - Otherwise the result is <PHONE_ROOT> + path; with PHONE_ROOT unset or "/" that is the identity.
//
// The wrappers below take logical paths and behave as the libc calls they wrap (descriptors they
// open are close-on-exec); a refused path fails with EACCES. Settings are read once (see platform_settings.h); rootfs_reload() reads the
// environment and platform.ini again (tests).
#include <dirent.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/un.h>
#include <stdint.h>

#include <string>
#include <string_view>

extern "C" {

// Writes the host path of `logical` into buf; 0 on success, -1 with errno EACCES (refused) or
// ENAMETOOLONG (buffer too small).
int rootfs_map(const char* logical, char* buf, size_t size);

// The root directory, "/" by default, without a trailing '/' unless it is "/".
const char* rootfs_root(void);
void rootfs_reload(void);

FILE* rootfs_fopen(const char* path, const char* mode);
int rootfs_open(const char* path, int flags, mode_t mode);
DIR* rootfs_opendir(const char* path);
int rootfs_stat(const char* path, struct stat* st);
int rootfs_lstat(const char* path, struct stat* st);
int rootfs_access(const char* path, int how);
int rootfs_unlink(const char* path);
int rootfs_rmdir(const char* path);
int rootfs_rename(const char* from, const char* to);
int rootfs_chmod(const char* path, mode_t mode);
// Creates the directory and its missing parents; 0 also when it exists already.
int rootfs_mkdir_p(const char* path, mode_t mode);
int rootfs_statfs(const char* path, struct statfs* st);
// Resolves like realpath into `resolved` (PATH_MAX bytes) and gives the logical form back when the
// result lies under the root; NULL on failure.
char* rootfs_realpath(const char* path, char* resolved);
// Like mkstemp on a logical template ending in "XXXXXX", which receives the chosen name.
int rootfs_mkstemp(char* logical_template);
int rootfs_inotify_add_watch(int fd, const char* path, uint32_t mask);

// Binds or connects an AF_UNIX socket to a logical path (see rootfs::UnixAddress).
int rootfs_bind_unix(int sock, const char* path);
int rootfs_connect_unix(int sock, const char* path);

// Replaces the file's content as one step: the data goes to a temporary file in the same directory
// that is renamed over the target, so a reader or a crash sees the old or the new content whole.
// 0 on success, -1 with errno; the target is untouched on failure.
int rootfs_replace_file(const char* path, const void* data, size_t size, mode_t mode);

// Starts `program` (a logical path, run directly, no shell) with argv (argv[0] first, NULL last)
// and the current environment with PHONE_ROOT set to this root. The child's pid, or -1.
pid_t rootfs_spawn(const char* program, char* const argv[]);

}  // extern "C"

namespace rootfs {

// The host path of `logical`; empty (errno EACCES) when refused.
std::string map(std::string_view logical);

// The logical path of a host path under the root, or the host path unchanged when outside it.
std::string to_logical(std::string_view host);

// An AF_UNIX address for a logical path. When the host path does not fit sun_path (107 bytes) the
// address takes the form /proc/self/fd/<dirfd>/<name> over a descriptor of the parent directory,
// held as long as the object lives. valid() is false when the path was refused or the directory
// could not be opened (errno set).
class UnixAddress {
public:
    explicit UnixAddress(std::string_view logical);
    ~UnixAddress();
    UnixAddress(const UnixAddress&) = delete;
    UnixAddress& operator=(const UnixAddress&) = delete;

    bool valid() const { return valid_; }
    const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t size() const { return size_; }

private:
    sockaddr_un address_{};
    socklen_t size_ = 0;
    int dirfd_ = -1;
    bool valid_ = false;
};

// Writes a file through a temporary in the same directory; commit() makes it the file's content
// (fsync, rename, fsync of the directory); destroying it without commit() leaves the target
// untouched. Opening one removes the target's temporaries whose writers are no longer alive.
class ReplaceFile {
public:
    // The new content's mode: that of the file it replaces (`mode` for a new file, under the
    // umask), or exactly `mode` in every case.
    enum class ModeRule { KeepTarget, Exact };

    ReplaceFile(std::string_view logical, mode_t mode = 0644, ModeRule rule = ModeRule::KeepTarget);
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    bool write(const void* data, size_t size);
    bool commit();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace rootfs
