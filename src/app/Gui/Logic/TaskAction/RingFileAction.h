#pragma once
// The ring-file job of an incoming call: an Alert-Info value either names a ring file, which is
// fetched, or a token that the transfer library maps to a built-in ring.
#include <memory>
#include <string>

#include "NetworkFileActionDownloadHelper.h"
#include "TaskAction.h"

namespace NS_TA {

class CRingFileAction : public CTaskAction {
public:
    explicit CRingFileAction(const std::string& ringUrl);
    ~CRingFileAction() override;

    // Download() with the read flag, else Upload().
    bool Exec() override;
    // The fetched file (local saved path, ring index -1) or the built-in ring (empty path, its
    // index); on failure 80 with an empty path and index -1. True on success.
    bool Download();
    // Not supported: TA_UPLOAD_NOT_SUPPORTED, false.
    bool Upload();

    // A further text for the transfer library.
    void SetExtraInfo(const std::string& text) { m_strExtraInfo = text; }
    std::string GetLocalSavedPath() const { return m_strLocalSavedPath; }
    int GetRingIndex() const { return m_nRingIndex; }

private:
    std::string m_strExtraInfo;
    std::string m_strRingUrl;
    std::string m_strLocalSavedPath;
    int m_nRingIndex = -1;
    std::unique_ptr<CNetworkFileActionDownloadHelper> m_pHelper;
};

}  // namespace NS_TA
