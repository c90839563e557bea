#pragma once
// Adapter of one network job to the transfer library: downloads over HTTP, HTTPS, FTP and TFTP,
// uploads and deletes over HTTP(S), and ring downloads.
//
// Result codes of the operations: 0 success; the job's own error kinds (22, 40, 42, 43); a
// transfer code 1 to 501 (a server status, 401 for a refused login, 302 for an HTTPS redirect);
// 80 for every other library failure. No log line shows a password or the user information of
// a URL.
#include <cstdint>
#include <string>

#include "fetchkit.h"

namespace NS_TA {

// The largest body a transfer takes: the library's size limit (option 6), which the HTTPS
// download keeps to as well.
constexpr int32_t TA_DOWNLOAD_MAX_FILESIZE = 0x100000;

class CNetworkFileActionDownloadHelper {
public:
    void SetExtraInfo(const std::string& text);
    void SetSavedFilePath(const std::string& path);
    void SetRemoteFilePath(const std::string& url);
    void SetFileUsername(const std::string& user);
    void SetFilePassword(const std::string& password);
    void SetCharset(const std::string& charset) { m_strCharset = charset; }
    // The address the server redirected the last HTTP(S) download to, empty without one.
    void GetRedirectURL(std::string& out) const { out = m_strRedirectURL; }

    const std::string& GetRemoteFilePath() const { return m_strRemoteFilePath; }
    const std::string& GetFileUsername() const { return m_strUsername; }
    const std::string& GetFilePassword() const { return m_strPassword; }

    // No byte of the URL is 0x80 or above.
    bool IsRightAsciiUrl() const;
    // Moves "user:password@" out of the URL's host part into the user name and password; true
    // when it did.
    bool ParseUserInfoFromURL();

    // Downloads the URL into the saved file path by its scheme.
    int DownloadFile();
    // The protocol downloads; their size argument limits nothing (the library's limit does).
    int HttpDownload(int maxSize);
    int HttpsDownload(int maxSize);
    int FtpDownload(int maxSize);
    int TftpDownload(int maxSize);

    // Sends the saved file to the URL with PUT (put) or POST; sends DELETE.
    int TA_PostFile(bool put);
    int TA_DeleteFile();
    // 1 POST, 2 PUT, 3 DELETE.
    int TA_PostFile(int method);

    // The ring of the URL (an Alert-Info value): a fetched file's path or a built-in ring's index.
    // 80 for a null pointer.
    int DownloadRingFile(int* index, std::string* path);

private:
    int RingFileDownload(int* index, std::string* path);
    // Clears the redirect URL; 42 when the URL or the saved file path is empty, else 0.
    int StartDownload();
    // Stores an HTTPS body in the saved file path once it arrived whole; the status code.
    int ReceiveHttpsBody(dl_http_handle* handle, dl_status* status);
    // A request record over this helper's URL and login.
    url_info Request(int method, const char* url) const;

    std::string m_strExtraInfo;
    std::string m_strSavedFilePath;
    std::string m_strRemoteFilePath;
    std::string m_strUsername;
    std::string m_strPassword;
    std::string m_strCharset;
    std::string m_strRedirectURL;
};

}  // namespace NS_TA
