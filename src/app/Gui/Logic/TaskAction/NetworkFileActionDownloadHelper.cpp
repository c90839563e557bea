// Transfers of the network jobs through the transfer library.
#include "NetworkFileActionDownloadHelper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "TaskAction.h"
#include "TaskActionLog.h"
#include "URLHelpers.h"
#include "rootfs.h"

namespace NS_TA {
namespace {

// The size argument of the protocol downloads.
constexpr int kDownloadSizeArgument = 0xA00000;
// Bytes asked for per read of an HTTPS body; the buffer of this size lies on the stack.
constexpr int kHttpsChunk = 4096;
// Counted on the encoded URL, not on the URL as it was set.
constexpr size_t kUploadUrlMax = 499;
// The ring download's buffers: 500 bytes, texts cut to 499 characters.
constexpr size_t kRingBuffer = 500;
// The largest transfer code passed on unchanged.
constexpr int kLastTransferCode = 501;

// Brings a library code into the range the job reports: 0 stays success, 404 stays 404, while -3
// or 502 becomes TA_UNKNOWN_ERROR. The helper's own error kinds are small positive numbers and
// pass through as well.
int transfer_result(int code) {
    if (code == 0) return TA_SUCCESS;
    return code < 0 || code > kLastTransferCode ? TA_UNKNOWN_ERROR : code;
}

// A decimal port text; 0 for anything that is none.
int port_number(const std::string& text) {
    // strtol reports overflow through errno and does not clear it on success, so an old value
    // would spoil a good port. "8080" gives 8080; "", "0" and "70000" give 0.
    errno = 0;
    char* end = nullptr;
    const long port = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

// Needs a size of at least 1, as the last byte is kept for the NUL: 600 characters into a 500-byte
// buffer leave the first 499.
void copy_cut(char* buffer, size_t size, const std::string& text) {
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Keeps a file that cannot be read apart from one too big for memory, because TA_PostFile stops
// only on the latter.
enum class FileRead { Read, Unreadable, NoMemory };

// The whole content of a local file.
FileRead read_whole_file(const std::string& path, std::string& content) {
    content.clear();
    FILE* file = rootfs_fopen(path.c_str(), "rb");
    if (!file) return FileRead::Unreadable;
    FileRead result = FileRead::Unreadable;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // An empty file passes: nothing is read, 0 equals 0, and the result is Read with empty
    // content. A size above INT32_MAX is reported as NoMemory without trying to allocate.
    if (size >= 0 && size <= INT32_MAX && std::fseek(file, 0, SEEK_SET) == 0) {
        try {
            content.resize(static_cast<size_t>(size));
            result = std::fread(&content[0], 1, content.size(), file) == content.size() ? FileRead::Read
                                                                                         : FileRead::Unreadable;
        } catch (const std::bad_alloc&) {
            result = FileRead::NoMemory;
        }
    } else if (size > INT32_MAX) {
        result = FileRead::NoMemory;
    }
    std::fclose(file);
    // A short read may have filled part of the string; callers get the whole file or nothing.
    if (result != FileRead::Read) content.clear();
    return result;
}

}  // namespace

void CNetworkFileActionDownloadHelper::SetExtraInfo(const std::string& text) {
    if (m_strExtraInfo != text) m_strExtraInfo = text;
}

void CNetworkFileActionDownloadHelper::SetSavedFilePath(const std::string& path) {
    if (m_strSavedFilePath != path) m_strSavedFilePath = path;
}

void CNetworkFileActionDownloadHelper::SetRemoteFilePath(const std::string& url) {
    if (m_strRemoteFilePath != url) m_strRemoteFilePath = url;
}

void CNetworkFileActionDownloadHelper::SetFileUsername(const std::string& user) {
    if (m_strUsername != user) m_strUsername = user;
}

void CNetworkFileActionDownloadHelper::SetFilePassword(const std::string& password) {
    if (m_strPassword != password) m_strPassword = password;
}

bool CNetworkFileActionDownloadHelper::IsRightAsciiUrl() const {
    for (char c : m_strRemoteFilePath)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool CNetworkFileActionDownloadHelper::ParseUserInfoFromURL() {
    const std::string& url = m_strRemoteFilePath;
    const size_t at = UrlUserInfoEnd(url);
    if (at == std::string::npos) return false;
    const size_t start = UrlHostStart(url);
    const size_t colon = url.find(':', start);
    // A colon behind the at sign belongs to a port or path. User information without a password is
    // therefore left in the URL and the login stays unchanged.
    if (colon == std::string::npos || colon > at) return false;
    m_strUsername = url.substr(start, colon - start);
    m_strPassword = url.substr(colon + 1, at - colon - 1);
    // Comes last, because url refers to this very member and the positions found above hold only
    // for its old text.
    m_strRemoteFilePath = url.substr(0, start) + url.substr(at + 1);
    return true;
}

int CNetworkFileActionDownloadHelper::DownloadFile() {
    // Runs before the ASCII check, so that check no longer sees the login. A login in the URL
    // replaces the one given through the setters.
    ParseUserInfoFromURL();
    if (!IsRightAsciiUrl()) {
        TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::DownloadFile TA_FILE_INVALID_PATH\n");
        return TA_FILE_INVALID_PATH;
    }
    using Download = int (CNetworkFileActionDownloadHelper::*)(int);
    // Stays null for an unknown scheme, which is how the refusal below recognises it.
    Download download = nullptr;
    switch (GetNetworkFileProtocolType(m_strRemoteFilePath)) {
        case NFPT_HTTP: download = &CNetworkFileActionDownloadHelper::HttpDownload; break;
        case NFPT_HTTPS: download = &CNetworkFileActionDownloadHelper::HttpsDownload; break;
        case NFPT_FTP: download = &CNetworkFileActionDownloadHelper::FtpDownload; break;
        case NFPT_TFTP: download = &CNetworkFileActionDownloadHelper::TftpDownload; break;
        case NFPT_UNKNOWN: break;
    }
    if (!download) {
        TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::DownloadFile TA_PROTOCOL_NOT_SUPPORTED\n");
        return TA_PROTOCOL_NOT_SUPPORTED;
    }
    TA_LOG(LOGSINK_NORMAL, "CNetworkFileActionDownloadHelper::DownloadFile switch (eProtocolType)\n");
    // The four downloads leave their parameter unnamed and ignore this size. Their raw codes are
    // narrowed here, so a direct caller of one of them gets the library's own negative codes too.
    return transfer_result((this->*download)(kDownloadSizeArgument));
}

int CNetworkFileActionDownloadHelper::StartDownload() {
    // Cleared at the start of each protocol download, so a redirect of an earlier transfer does
    // not pass for one of this transfer.
    m_strRedirectURL.clear();
    return m_strRemoteFilePath.empty() || m_strSavedFilePath.empty() ? TA_FILE_INVALID_PATH : 0;
}

// The record only borrows its texts: the URL must outlive it, and the user name and password
// members must not change while it is in use. Fields not set here are zero, so a download carries
// no header or body.
url_info CNetworkFileActionDownloadHelper::Request(int method, const char* url) const {
    url_info info{};
    info.method = method;
    info.url = url;
    info.user = m_strUsername.c_str();
    info.password = m_strPassword.c_str();
    return info;
}

int CNetworkFileActionDownloadHelper::HttpDownload(int) {
    if (int refused = StartDownload()) return refused;
    TA_LOG(LOGSINK_NORMAL, "Http download file: '%s' start.\n", UrlForLog(m_strRemoteFilePath).c_str());
    const url_info info = Request(DL_METHOD_GET, m_strRemoteFilePath.c_str());
    char redirect[DL_REDIRECT_BUFFER_SIZE] = {};
    dl_status status{};
    // The library writes the saved file itself here, unlike the HTTPS path, which collects the
    // body first.
    int code = dl_http_recv_to_file(&info, m_strSavedFilePath.c_str(), redirect, &status);
    if (code != 0)
        TA_LOG(LOGSINK_WARNING, "dl_http_recv_to_file err! ret_response = %d, %s\n\n", static_cast<int>(status.code),
               status.text);
    // Taken over even when the transfer failed, so a caller can still ask where the server
    // pointed.
    if (redirect[0] != '\0') m_strRedirectURL = redirect;
    if (code == DL_ERR_HTTP_LOGIN) code = 401;
    TA_LOG(LOGSINK_NORMAL, "ret_response = %d, %s\n", code, status.text);
    return code;
}

int CNetworkFileActionDownloadHelper::HttpsDownload(int) {
    if (int refused = StartDownload()) return refused;
    TA_LOG(LOGSINK_NORMAL, "CNetworkFileActionDownloadHelper::HttpsDownload start\n");
    const url_info info = Request(DL_METHOD_GET, m_strRemoteFilePath.c_str());
    char redirect[DL_REDIRECT_BUFFER_SIZE] = {};
    dl_status status{};
    dl_http_handle* handle = nullptr;
    int code = dl_http_open(&handle, &info, redirect, &status);
    // The body is read only after a successful open; the handle is closed here on both paths, so
    // ReceiveHttpsBody can return early without closing it.
    if (code == 0) code = ReceiveHttpsBody(handle, &status);
    dl_http_close(handle);
    TA_LOG(LOGSINK_NORMAL, "CNetworkFileActionDownloadHelper::HttpsDownload end\n");
    // Both codes are turned into the matching HTTP status before DownloadFile narrows the result,
    // so a caller can tell a refused login or a redirect from other failures.
    if (code == DL_ERR_HTTP_LOGIN) code = 401;
    if (code == DL_ERR_HTTP_REDIRECT) code = 302;
    if (redirect[0] != '\0') m_strRedirectURL = redirect;
    return code;
}

// Collects the body in memory and touches the saved file only after the read that returns 0. A
// read error, an oversized body or a lack of memory thus leaves an earlier file as it was.
int CNetworkFileActionDownloadHelper::ReceiveHttpsBody(dl_http_handle* handle, dl_status* status) {
    std::string body;
    char chunk[kHttpsChunk];
    for (;;) {
        // Cleared for every read, so a logged text belongs to the read that failed and not to an
        // earlier one.
        std::memset(status, 0, sizeof *status);
        const int count = dl_http_read(handle, chunk, sizeof chunk, status);
        if (count == 0) break;
        if (count < 0) {
            TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::HttpsDownload read err! res = %d, %s\n\n", count,
                   status->text);
            return count;
        }
        // Tested before the append, so the string never grows past the limit. The limit is
        // 1,048,576 bytes: 256 full chunks of 4096 just fit, and one more byte is refused.
        if (body.size() + static_cast<size_t>(count) > static_cast<size_t>(TA_DOWNLOAD_MAX_FILESIZE)) {
            TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::HttpsDownload body above %d bytes\n",
                   static_cast<int>(TA_DOWNLOAD_MAX_FILESIZE));
            return DL_ERR_TOO_LARGE;
        }
        try {
            body.append(chunk, static_cast<size_t>(count));
        } catch (const std::bad_alloc&) {
            TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::HttpsDownload realloc ram err!\n");
            return TA_MEMORY_ERROR;
        }
    }
    // An empty body stores nothing, and no earlier file stays behind as if it had arrived now.
    if (body.empty()) {
        rootfs_unlink(m_strSavedFilePath.c_str());
        return 0;
    }
    rootfs::ReplaceFile file(m_strSavedFilePath);
    if (!file.is_open()) {
        TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::HttpsDownload open file err!\n\n");
        return TA_FILE_OPEN_FAILED;
    }
    // The order matters: commit runs only when the whole body was written.
    if (!file.write(body.data(), body.size()) || !file.commit()) {
        TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::HttpsDownload write file err!\n\n");
        return TA_FILE_OPEN_FAILED;
    }
    return 0;
}

int CNetworkFileActionDownloadHelper::FtpDownload(int) {
    if (int refused = StartDownload()) return refused;
    std::string user, password, host, path, port;
    // The user and password filled in here are not used; the login comes from the members, where
    // DownloadFile has already put one found in the URL. 21 is the standard FTP port.
    ParserURLPath(m_strRemoteFilePath, user, password, host, path, port, "21");
    TA_LOG(LOGSINK_NORMAL, "dl_ftp_recv_to_file[RemoteFile[%s], user = %s, port = %s\n",
           UrlForLog(m_strRemoteFilePath).c_str(), m_strUsername.c_str(), port.c_str());
    dl_status status{};
    int code = dl_ftp_recv_to_file(host.c_str(), port_number(port), m_strUsername.c_str(), m_strPassword.c_str(),
                                   path.c_str(), m_strSavedFilePath.c_str(), &status);
    if (code != 0)
        TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::FtpDownload err! res = %d, %s\n\n", code,
               status.text);
    // Gives FTP the same 401 for a refused login as HTTP and HTTPS.
    if (code == DL_ERR_FTP_LOGIN) code = 401;
    return code;
}

int CNetworkFileActionDownloadHelper::TftpDownload(int) {
    if (int refused = StartDownload()) return refused;
    std::string user, password, host, path, port;
    // 69 is the standard TFTP port. TFTP knows no login, so the user and password filled in here
    // go no further.
    ParserURLPath(m_strRemoteFilePath, user, password, host, path, port, "69");
    dl_status status{};
    const int code =
        dl_tftp_recv_to_file(host.c_str(), port_number(port), path.c_str(), m_strSavedFilePath.c_str(), &status);
    if (code != 0)
        TA_LOG(LOGSINK_WARNING, "CNetworkFileActionDownloadHelper::TftpDownload err! res = %d, %s\n\n", code,
               status.text);
    TA_LOG(LOGSINK_NORMAL, "CNetworkFileActionDownloadHelper::TftpDownload end\n");
    return code;
}

// The argument is a method code and not a bool, so this reaches the int overload; passing put
// itself on would call this function again without end.
int CNetworkFileActionDownloadHelper::TA_PostFile(bool put) { return TA_PostFile(put ? DL_METHOD_PUT : DL_METHOD_POST); }

int CNetworkFileActionDownloadHelper::TA_DeleteFile() { return TA_PostFile(static_cast<int>(DL_METHOD_DELETE)); }

// The shared path of POST, PUT and DELETE. Opening the request is the whole exchange: its code is
// the result, no answer body is read, and the stored redirect URL stays as it was.
int CNetworkFileActionDownloadHelper::TA_PostFile(int method) {
    TA_LOG(LOGSINK_NORMAL, "CNetworkFileActionDownloadHelper::TA_PostFile(%d)\n", method);
    if (!IsRightAsciiUrl()) return TA_FILE_INVALID_PATH;
    const std::string url = EncodeHttp(m_strRemoteFilePath).substr(0, kUploadUrlMax);
    std::string body;
    // DELETE skips the file, so its body stays empty and its Content-Length is 0.
    if (method != DL_METHOD_DELETE && read_whole_file(m_strSavedFilePath, body) == FileRead::NoMemory)
        return TA_UNKNOWN_ERROR;
    // The length counts the bytes of the body just read, so this must follow the read. Each header
    // field ends with CR LF, as HTTP requires.
    const std::string header = "Content-Type:application/xml;charset=" + m_strCharset +
                               "\r\nContent-Length:" + std::to_string(body.size()) + "\r\n";
    TA_LOG(LOGSINK_NORMAL, "PostFile: \n remotePath[%s]\n\n", UrlForLog(url).c_str());
    url_info info = Request(method, url.c_str());
    // The record points into header, body and url, so these strings must stay alive and unchanged
    // until the request is done.
    info.header = header.c_str();
    if (method != DL_METHOD_DELETE) info.body = body.data();
    char answer[DL_REDIRECT_BUFFER_SIZE] = {};
    dl_status status{};
    dl_http_handle* handle = nullptr;
    int code = dl_http_open(&handle, &info, answer, &status);
    if (code == DL_ERR_HTTP_LOGIN) code = 401;
    dl_http_close(handle);
    TA_LOG(LOGSINK_NORMAL, "IRet = %d\n", code);
    return transfer_result(code);
}

// Checks both pointers once, as RingFileDownload writes through them on every path.
int CNetworkFileActionDownloadHelper::DownloadRingFile(int* index, std::string* path) {
    if (!index || !path) return TA_UNKNOWN_ERROR;
    return RingFileDownload(index, path);
}

// Leaves exactly one answer for the caller: a path with index -1 for a fetched file, an empty path
// with the library's index for a built-in ring, or an empty path with -1 on failure.
int CNetworkFileActionDownloadHelper::RingFileDownload(int* index, std::string* path) {
    char url[kRingBuffer];
    char extra[kRingBuffer];
    char saved[kRingBuffer] = {};
    copy_cut(url, sizeof url, m_strRemoteFilePath);
    copy_cut(extra, sizeof extra, m_strExtraInfo);
    const int answer = dl_distinctive_ringtone_download(url, extra, index, saved, sizeof saved);
    // Ends the text even if the library filled the buffer to its last byte, so the test and copy
    // below stay within it.
    saved[sizeof saved - 1] = '\0';
    TA_LOG(LOGSINK_NORMAL, "distinctive_ringtone_download: return %d\n", answer);
    // A path counts more than the return value: once one is given, the download is a success
    // whatever answer says.
    if (saved[0] != '\0') {
        *path = saved;
        *index = -1;
        return TA_SUCCESS;
    }
    path->clear();
    // The index was written by the library through the pointer passed above and must stay
    // untouched here.
    if (answer == 1) return TA_SUCCESS;
    *index = -1;
    return TA_UNKNOWN_ERROR;
}

}  // namespace NS_TA
