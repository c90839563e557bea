// The network file job.
#include "NetworkFileAction.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "LoadURL.h"
#include "TaskActionLog.h"
#include "URLHelpers.h"
#include "rootfs.h"

namespace NS_TA {
namespace {

// The URL check takes at most this many characters of the URL.
constexpr size_t kCheckUrlMax = 260;

// Translates the client's answer into the job's error kind, for example RESULT_NOK (1) into 74; a
// number outside the enum becomes TA_UNKNOWN_ERROR.
TaskActionErrorType check_error(int answer) {
    switch (answer) {
        case Load_URL::RESULT_OK: return TA_SUCCESS;
        case Load_URL::RESULT_NOK: return TA_URL_CHECK_NOK;
        case Load_URL::RESULT_OTHER_ANSWER: return TA_URL_CHECK_BAD_ANSWER;
        case Load_URL::RESULT_TIMEOUT: return TA_URL_CHECK_TIMEOUT;
        case Load_URL::RESULT_FAILED: return TA_URL_CHECK_FAILED;
        default: return TA_UNKNOWN_ERROR;
    }
}

// The text of a downloaded file up to its first NUL.
TaskActionErrorType load_text(const std::string& path, std::string& text) {
    FILE* file = rootfs_fopen(path.c_str(), "rb");
    if (!file) return TA_FILE_OPEN_FAILED;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // Stands for a size of 0 and for a failed seek, which leaves the size at -1.
    TaskActionErrorType result = TA_FILE_EMPTY;
    if (size > 0) {
        // The extra byte holds the NUL that stops strlen when the text has none.
        char* buffer = new (std::nothrow) char[static_cast<size_t>(size) + 1];
        if (!buffer) {
            result = TA_MEMORY_ERROR;
        } else {
            std::rewind(file);
            const size_t count = std::fread(buffer, 1, static_cast<size_t>(size), file);
            buffer[count] = '\0';
            text.assign(buffer, std::strlen(buffer));
            delete[] buffer;
            result = TA_SUCCESS;
        }
    }
    std::fclose(file);
    return result;
}

}  // namespace

// A failed helper allocation leaves a null pointer here and surfaces later, when PrepareHelper
// reports TA_MEMORY_ERROR.
CNetworkFileAction::CNetworkFileAction(const std::string& localPath, const std::string& remoteUrl)
    : CFileAction(localPath),
      m_strFilePathRemote(remoteUrl),
      m_pHelper(new (std::nothrow) CNetworkFileActionDownloadHelper) {
    m_nRequestType = TA_REQUEST_NETWORK_FILE;
}

CNetworkFileAction::~CNetworkFileAction() = default;

void CNetworkFileAction::SetUsername(const std::string& user) {
    if (m_strUsername != user) m_strUsername = user;
}

void CNetworkFileAction::SetPassword(const std::string& password) {
    if (m_strPassword != password) m_strPassword = password;
}

void CNetworkFileAction::GetRedirectURL(std::string& out) const {
    // Without a helper the caller's string stays as it was.
    if (m_pHelper) m_pHelper->GetRedirectURL(out);
}

bool CNetworkFileAction::PrepareHelper() {
    if (!m_pHelper) {
        SetTaskActionErrorType(TA_MEMORY_ERROR);
        return false;
    }
    // Set anew before every transfer, because DownloadFile may have moved a login out of the
    // helper's URL and overwritten its user name and password.
    m_pHelper->SetRemoteFilePath(m_strFilePathRemote);
    m_pHelper->SetSavedFilePath(GetFilePath());
    m_pHelper->SetFileUsername(m_strUsername);
    m_pHelper->SetFilePassword(m_strPassword);
    m_pHelper->SetCharset(m_strCharset);
    return true;
}

bool CNetworkFileAction::Read() {
    // The check comes before PrepareHelper, since it uses its own client and needs no helper.
    if (m_bCheckUrl) return CheckUrl();
    if (!PrepareHelper()) return false;
    const int result = m_pHelper->DownloadFile();
    if (result != 0) {
        // The helper's codes share the numbering of the error kinds, so a server status such as
        // 404 is stored as it is.
        SetTaskActionErrorType(static_cast<TaskActionErrorType>(result));
        TA_LOG(LOGSINK_WARNING, "download Fail\n");
        return false;
    }
    std::string text;
    // Reads back the file that the download just stored. After an empty HTTPS body that file has
    // been removed, so this gives TA_FILE_OPEN_FAILED and the former content stays.
    const TaskActionErrorType loaded = load_text(GetFilePath(), text);
    SetTaskActionErrorType(loaded);
    if (loaded != TA_SUCCESS) return false;
    SetFileContent(text);
    return true;
}

bool CNetworkFileAction::Write() {
    if (m_bCheckUrl) return CheckUrl();
    if (!PrepareHelper()) return false;
    // The delete flag wins over the put flag; with neither set the file goes out by POST.
    const int result = m_bDelete ? m_pHelper->TA_DeleteFile() : m_pHelper->TA_PostFile(m_bPut);
    SetTaskActionErrorType(static_cast<TaskActionErrorType>(result));
    return result == 0;
}

// True means only that the check ran: a "NOK" answer or a time-out also returns true, so callers
// must look at the error type. False is left for a failed allocation.
bool CNetworkFileAction::CheckUrl() {
    auto client = std::unique_ptr<Load_URL>(new (std::nothrow) Load_URL);
    if (!client) {
        SetTaskActionErrorType(TA_MEMORY_ERROR);
        return false;
    }
    // The cut follows the encoding, so the limit counts characters of the encoded URL.
    const std::string url = EncodeHttp(m_strFilePathRemote).substr(0, kCheckUrlMax);
    SetTaskActionErrorType(check_error(client->http_receive(url)));
    return true;
}

}  // namespace NS_TA
