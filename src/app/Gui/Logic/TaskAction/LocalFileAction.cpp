// The local file job: reading and replacing a file under the platform's path root.
#include "LocalFileAction.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "TaskActionCallbackBase.h"
#include "rootfs.h"

namespace NS_TA {
namespace {

// Loads a regular file's text into the job's content, or replaces a file with that content, and
// records the outcome as the job's error type. Both directions refuse an empty path first, and set
// an error before they return false. A file opened for reading belongs to a File handle, so an
// early return closes it too. Writing keeps the permission bits of the file it replaces and, in a
// synchronous job, ends with the callback.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The permission bits of an existing file, for its replacement; 0644 for a new one.
mode_t mode_to_keep(const char* path) {
    struct stat st;
    // The mask drops the file type bits: a regular file with mode 0100600 gives 0600.
    return rootfs_stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644;
}

}  // namespace

CLocalFileAction::CLocalFileAction(const std::string& filePath) : CFileAction(filePath) {
    m_nRequestType = TA_REQUEST_LOCAL_FILE;
}

bool CLocalFileAction::Read() {
    const std::string& path = GetFilePath();
    if (path.empty()) {
        SetTaskActionErrorType(TA_FILE_INVALID_PATH);
        return false;
    }
    File file(rootfs_fopen(path.c_str(), "rb"));
    struct stat st;
    // fopen can also open a directory for reading, so the type is checked on the open handle
    // before its size is used.
    if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetTaskActionErrorType(TA_FILE_OPEN_FAILED);
        return false;
    }
    long length = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) length = std::ftell(file.get());
    std::rewind(file.get());
    // The -1 that stays after a failed seek also ends here.
    if (length <= 0) {
        SetTaskActionErrorType(TA_FILE_EMPTY);
        return false;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(length)]);
    if (!buffer) {
        SetTaskActionErrorType(TA_MEMORY_ERROR);
        return false;
    }
    const size_t got = std::fread(buffer.get(), 1, static_cast<size_t>(length), file.get());
    file.reset();
    // The buffer has no terminator, so the count read bounds the search: the five bytes a, b, NUL,
    // c, d give "ab".
    SetFileContent(std::string(buffer.get(), strnlen(buffer.get(), got)));
    SetTaskActionErrorType(TA_SUCCESS);
    return true;
}

bool CLocalFileAction::Write() {
    const std::string& path = GetFilePath();
    if (path.empty()) {
        SetTaskActionErrorType(TA_FILE_INVALID_PATH);
        return false;
    }
    const std::string& content = GetFileContent();
    if (content.empty()) {
        SetTaskActionErrorType(TA_FILE_CONTENT_EMPTY);
        return false;
    }
    rootfs::ReplaceFile file(path, mode_to_keep(path.c_str()));
    if (!file.is_open() || !file.write(content.data(), content.size()) || !file.commit()) {
        SetTaskActionErrorType(TA_FILE_OPEN_FAILED);
        return false;
    }
    SetTaskActionErrorType(TA_SUCCESS);
    CTaskActionCallbackBase* callback = GetCallback();
    if (IsSync() && callback) {
        // Holds the job for the length of the call, so a callback that gives up its own reference
        // cannot end it midway; nothing after Release touches the job.
        AddRef();
        callback->OnTaskActionCallback(this);
        Release();
    }
    return true;
}

}  // namespace NS_TA
