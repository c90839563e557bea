// Upload budget and placing.
#include "WebUpload.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pagelog.h"
#include "rootfs.h"

namespace {

// Decides whether an upload has room and moves a received file into place. The declared length and
// later the real size go through the same test in fits, which measures the destination tree and
// the free space anew on each call. ReceivedUploadPath turns a form field into the path of the
// stored file, and RenameUploadFile moves a file, copying it when source and target lie on
// different file systems.
constexpr std::size_t kPathMax = 4096;
constexpr long kJffs2Magic = 0x72b6;
constexpr std::int64_t kJffs2Reserve = 65536;
constexpr std::int64_t kFreeReserve = 5119;
constexpr const char* kConfigPartition = "/config/";
constexpr const char* kNoFolder = "setTimeout$notice$Error:The destination folder does not exist!";
constexpr const char* kNoSpace = "setTimeout$notice$Error:No space left!";

// Sizes are summed in 64 bits and narrowed only on return, so a huge tree reads as INT_MAX instead
// of wrapping negative.
int within_int(std::int64_t value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

std::int64_t tree_size(const std::string& path) {
    struct stat st;
    // lstat counts a link by its own size and does not follow it, so a link to a parent folder
    // cannot make the recursion endless.
    if (rootfs_lstat(path.c_str(), &st) != 0) {
        WebDebug::warn("filename : %s, error info : %s", path.c_str(), std::strerror(errno));
        return 0;
    }
    std::int64_t size = st.st_size;
    if (!S_ISDIR(st.st_mode)) return size;
    DIR* dir = rootfs_opendir(path.c_str());
    if (dir == nullptr) return 0;
    const std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
    while (const dirent* entry = readdir(dir)) {
        // Descending into "." or ".." would recurse without end.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const std::string child = prefix + entry->d_name;
        if (child.size() > kPathMax) {
            WebDebug::warn("filename length > PATH_MAX");
            continue;
        }
        size += tree_size(child);
    }
    closedir(dir);
    return size;
}

// Whether `length` more bytes fit the folder's budget and the configuration partition.
bool fits(std::int64_t length, const char* folder, int maxSize) {
    const std::int64_t total = length + tree_size(folder) + 1;
    const std::int64_t free = GetPartionFreeSize(kConfigPartition);
    WebDebug::info("ContentLength = %lld, TotleSize = %lld, partion_free_size = %lld", static_cast<long long>(length),
                   static_cast<long long>(total), static_cast<long long>(free));
    // With maxSize 1000000 and a folder of 900000 bytes, at most 99999 more fit; with 20000 bytes
    // free, the length must be below 14881.
    return length >= 1 && total <= maxSize && length < free - kFreeReserve;
}

// Another file system: the copy goes to a temporary beside `to` that then replaces it.
bool copy_over(const char* from, const char* to) {
    FILE* in = rootfs_fopen(from, "rb");
    if (in == nullptr) return false;
    rootfs::ReplaceFile out(to);
    bool copied = out.is_open();
    char buffer[8192];
    while (copied) {
        const std::size_t read = std::fread(buffer, 1, sizeof buffer, in);
        if (read > 0) copied = out.write(buffer, read);
        // A short read means the end or an error; ferror below tells them apart before commit, so
        // a failed read does not replace the target.
        if (read < sizeof buffer) break;
    }
    copied = copied && !std::ferror(in) && out.commit();
    std::fclose(in);
    return copied;
}

}  // namespace

int GetDirSize(const char* path) { return path != nullptr ? within_int(tree_size(path)) : 0; }

int GetPartionFreeSize(const char* path) {
    struct statfs st;
    if (path == nullptr || rootfs_statfs(path, &st) != 0) return 0;
    std::int64_t free = static_cast<std::int64_t>(st.f_bfree) * static_cast<std::int64_t>(st.f_bsize);
    // The reserve can exceed what is free: 40000 bytes would give -25536, which the return raises
    // to 0.
    if (st.f_type == kJffs2Magic) free -= kJffs2Reserve;
    return within_int(free < 0 ? 0 : free);
}

int CheckUploadFile(HttpRequest* request, const char* folder, char* message, int maxSize) {
    if (request == nullptr || folder == nullptr || message == nullptr) return 0;
    if (rootfs_access(folder, F_OK) != 0) {
        std::strcpy(message, kNoFolder);
        return 0;
    }
    if (fits(request->getContentLength(), folder, maxSize)) return 1;
    std::strcpy(message, kNoSpace);
    return 0;
}

int CheckReceivedUploadFile(const char* file, const char* folder, char* message, int maxSize) {
    if (file == nullptr || folder == nullptr || message == nullptr) return 0;
    struct stat st;
    // A path that is not a regular file takes the same way out as one that is too large: it is
    // unlinked and the no-space notice is set.
    if (rootfs_lstat(file, &st) == 0 && S_ISREG(st.st_mode) && fits(st.st_size, folder, maxSize)) return 1;
    WebDebug::warn("uploaded file does not fit: removed");
    rootfs_unlink(file);
    std::strcpy(message, kNoSpace);
    return 0;
}

int RenameUploadFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return 0;
    if (rootfs_rename(from, to) == 0) return 1;
    // rename cannot cross file systems and reports EXDEV; the source is removed only after the
    // copy has been committed.
    if (errno == EXDEV && copy_over(from, to)) {
        rootfs_unlink(from);
        return 1;
    }
    WebDebug::warn("RenameUploadFile: %s", std::strerror(errno));
    return 0;
}

const char* ReceivedUploadPath(HttpRequest* request, const char* field, const char* pattern) {
    if (request == nullptr || field == nullptr || pattern == nullptr) return nullptr;
    const char* path = request->getParameter(field);
    const std::size_t length = std::strlen(pattern);
    // Everything but the last six characters must equal the pattern: for "/tmp/upXXXXXX" the value
    // has 13 characters and starts with "/tmp/up". The length test also keeps length - 6 from
    // wrapping.
    if (path == nullptr || length < 6 || std::strlen(path) != length || std::strncmp(path, pattern, length - 6) != 0) {
        return nullptr;
    }
    for (std::size_t i = length - 6; i < length; ++i) {
        // Letters and digits alone rule out "/" and ".", so the tail cannot lead to another
        // folder.
        if (!std::isalnum(static_cast<unsigned char>(path[i]))) return nullptr;
    }
    struct stat st;
    return rootfs_lstat(path, &st) == 0 && S_ISREG(st.st_mode) ? path : nullptr;
}
