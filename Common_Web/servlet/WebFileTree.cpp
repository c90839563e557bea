// Folder removal and replacement over the host paths of the root.
#include "WebFileTree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "pagelog.h"
#include "rootfs.h"

namespace fs = std::filesystem;

bool RemoveTree(const std::string& path) {
    const std::string host = rootfs::map(path);
    if (host.empty()) return false;
    std::error_code error;
    fs::remove_all(host, error);  // removes links themselves, never what they point to
    return !error && !fs::exists(fs::symlink_status(host, error));
}

bool MakeEmptyFolder(const std::string& path) {
    return RemoveTree(path) && rootfs_mkdir_p(path.c_str(), 0755) == 0;
}

namespace {

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool ReplaceFolder(const std::string& stagedPath, const std::string& targetPath) {
    const std::string staged = without_trailing_slash(stagedPath);
    const std::string target = without_trailing_slash(targetPath);
    const std::string from = rootfs::map(staged);
    const std::string to = rootfs::map(target);
    if (from.empty() || to.empty()) return false;
    struct stat st;
    if (::lstat(to.c_str(), &st) != 0) {
        if (errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0) return true;
        WebDebug::warn("ReplaceFolder: %s not placed", target.c_str());
        return false;
    }
    if (S_ISDIR(st.st_mode) && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        RemoveTree(staged);  // now the former target
        return true;
    }
    // A file system without the exchange: the target steps aside first and comes back on failure.
    const std::string aside = target + ".old";
    if (S_ISDIR(st.st_mode) && (errno == EINVAL || errno == ENOSYS) && RemoveTree(aside) &&
        rootfs_rename(target.c_str(), aside.c_str()) == 0) {
        if (rootfs_rename(staged.c_str(), target.c_str()) == 0) {
            RemoveTree(aside);
            return true;
        }
        rootfs_rename(aside.c_str(), target.c_str());
    }
    WebDebug::warn("ReplaceFolder: %s not replaced", target.c_str());
    return false;
}
