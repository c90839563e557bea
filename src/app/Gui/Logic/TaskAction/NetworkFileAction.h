#pragma once
// The network file job: downloads a URL into a local file and loads its text (read direction),
// uploads the local file with POST or PUT or sends DELETE (write direction), or, in URL-check
// mode, only asks a plain HTTP server whether a request is accepted.
#include <memory>
#include <string>

#include "FileAction.h"
#include "NetworkFileActionDownloadHelper.h"

namespace NS_TA {

class CNetworkFileAction : public CFileAction {
public:
    CNetworkFileAction(const std::string& localPath, const std::string& remoteUrl);
    ~CNetworkFileAction() override;

    // With the check flag: CheckUrl(). Otherwise downloads into the file path and stores its text
    // (up to the first NUL) as the file content; true when both worked.
    bool Read() override;
    // With the check flag: CheckUrl(). Otherwise DELETE (delete flag), PUT (put flag) or POST of the
    // file; true when the server accepted it.
    bool Write() override;
    // Asks the URL with one plain HTTP GET whether the answer body is "OK" (0), "NOK" (74),
    // something else (75), none in time (76) or none at all (73). True: the outcome is the error
    // kind. No local file is touched.
    bool CheckUrl();

    const std::string& GetFilePathRemote() const { return m_strFilePathRemote; }
    void SetUsername(const std::string& user);
    void SetPassword(const std::string& password);
    void SetCharset(const std::string& charset) { m_strCharset = charset; }
    void SetPut(bool put) { m_bPut = put; }
    bool IsPut() const { return m_bPut; }
    void SetDelete(bool remove) { m_bDelete = remove; }
    bool IsDelete() const { return m_bDelete; }
    void SetCheckUrl(bool check) { m_bCheckUrl = check; }
    // Kept for the requester; the job does not read it.
    void SetSendMess2UI(bool send) { m_bSendMess2UI = send; }
    bool IsSendMess2UI() const { return m_bSendMess2UI; }
    // The address the server redirected the last HTTP(S) download to, empty without one.
    void GetRedirectURL(std::string& out) const;

private:
    // Gives the helper the job's URL, file path, login and charset; false (TA_MEMORY_ERROR) when
    // the job has no helper.
    bool PrepareHelper();

    std::string m_strFilePathRemote;
    std::string m_strUsername;
    std::string m_strPassword;
    std::string m_strCharset = "UTF-8";
    bool m_bCheckUrl = false;
    bool m_bDelete = false;
    bool m_bPut = false;
    bool m_bSendMess2UI = true;
    std::unique_ptr<CNetworkFileActionDownloadHelper> m_pHelper;
};

}  // namespace NS_TA
