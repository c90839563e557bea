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
    // An empty host path means the logical path could not be mapped; nothing is removed then.
    if (host.empty()) return false;
    std::error_code error;
    fs::remove_all(host, error);  // removes links themselves, never what they point to
    // symlink_status looks at the link itself, so a remaining link with no target still counts as
    // something left. A path that never existed is no error and gives true.
    return !error && !fs::exists(fs::symlink_status(host, error));
}

bool MakeEmptyFolder(const std::string& path) {
    // The folder is made only after the removal succeeded, so old content never passes for a fresh
    // folder.
    return RemoveTree(path) && rootfs_mkdir_p(path.c_str(), 0755) == 0;
}

namespace {

// ReplaceFolder appends ".old" to the target: "/a/b/" would name an entry inside the folder,
// "/a/b" names one beside it. "/" itself stays.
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
    // lstat does not follow a link. A target that is a link or a file is therefore no folder, and
    // the call ends in false.
    if (::lstat(to.c_str(), &st) != 0) {
        if (errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0) return true;
        WebDebug::warn("ReplaceFolder: %s not placed", target.c_str());
        return false;
    }
    // The exchange swaps both names in one step, so the target name exists at every moment.
    if (S_ISDIR(st.st_mode) && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        // A failed removal is not reported, because the new folder is already in place.
        RemoveTree(staged);  // now the former target
        return true;
    }
    // A file system without the exchange: the target steps aside first and comes back on failure.
    const std::string aside = target + ".old";
    // errno still belongs to the exchange, so it must be tested before RemoveTree can change it.
    // An older ".old" folder goes first, since a rename cannot replace a folder that has content.
    if (S_ISDIR(st.st_mode) && (errno == EINVAL || errno == ENOSYS) && RemoveTree(aside) &&
        rootfs_rename(target.c_str(), aside.c_str()) == 0) {
        if (rootfs_rename(staged.c_str(), target.c_str()) == 0) {
            RemoveTree(aside);
            return true;
        }
        // The staged folder could not take the name, so the former target gets it back.
        rootfs_rename(aside.c_str(), target.c_str());
    }
    WebDebug::warn("ReplaceFolder: %s not replaced", target.c_str());
    return false;
}

namespace {

bool copy_folder(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const fs::file_status own = fs::symlink_status(to, error);
    // A link or file where the folder belongs is removed, so the copy does not run through a link
    // to another place.
    if (fs::is_symlink(own) || (fs::exists(own) && !fs::is_directory(own))) fs::remove(to, error);
    fs::create_directories(to, error);
    if (error || !fs::is_directory(fs::symlink_status(to, error))) return false;
    bool complete = true;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        const fs::path target = to / it->path().filename();
        if (fs::is_directory(status)) {
            // The recursive call stands before "&&", so an earlier failure does not keep later
            // folders from being copied.
            complete = copy_folder(it->path(), target) && complete;
        } else if (fs::is_regular_file(status)) {
            // A link in the way is replaced, never written through.
            if (fs::is_symlink(fs::symlink_status(target, error))) fs::remove(target, error);
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, error);
            if (error) {
                complete = false;
                // The loop ends on a set error, so it is cleared to let one failed file cost only
                // itself.
                error.clear();
                continue;
            }
            fs::permissions(target, status.permissions(), error);
            fs::last_write_time(target, fs::last_write_time(it->path(), error), error);
            // A mode or time that could not be set neither ends the walk nor makes the copy
            // incomplete.
            error.clear();
        }
    }
    // File errors were cleared above, so what remains comes from reading the folder itself.
    if (error) return false;
    // Done last: adding entries changes the folder's time, and a mode without write permission
    // would block them.
    fs::permissions(to, fs::symlink_status(from, error).permissions(), error);
    fs::last_write_time(to, fs::last_write_time(from, error), error);
    return complete;
}

}  // namespace

bool CopyTree(const std::string& from, const std::string& to) {
    const std::string source = rootfs::map(from);
    const std::string target = rootfs::map(to);
    if (source.empty() || target.empty()) return false;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (fs::is_regular_file(status)) {
        if (fs::is_symlink(fs::symlink_status(target, error))) fs::remove(target, error);
        fs::create_directories(fs::path(target).parent_path(), error);
        if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, error) && error) return false;
        fs::last_write_time(target, fs::last_write_time(source, error), error);
        return true;
    }
    // A link as the source is neither a regular file nor a folder here, so it is refused.
    if (!fs::is_directory(status)) return false;
    return copy_folder(source, target);
}
