// The ring-file job.
#include "RingFileAction.h"

#include <new>

namespace NS_TA {

// Fetches a ring through a download helper, whose result code becomes the job's error kind; Exec
// chooses the direction by the read flag.
CRingFileAction::CRingFileAction(const std::string& ringUrl)
    : m_strRingUrl(ringUrl), m_pHelper(new (std::nothrow) CNetworkFileActionDownloadHelper) {
    m_nRequestType = TA_REQUEST_RING_FILE;
}

CRingFileAction::~CRingFileAction() = default;

bool CRingFileAction::Exec() { return IsRead() ? Download() : Upload(); }

bool CRingFileAction::Upload() {
    SetTaskActionErrorType(TA_UPLOAD_NOT_SUPPORTED);
    return false;
}

bool CRingFileAction::Download() {
    // The constructor allocates with nothrow, so a failed allocation shows up here as null.
    if (!m_pHelper) {
        SetTaskActionErrorType(TA_MEMORY_ERROR);
        return false;
    }
    // Reset first, so that a repeated run does not show the previous ring.
    m_nRingIndex = -1;
    m_strLocalSavedPath.clear();
    m_pHelper->SetRemoteFilePath(m_strRingUrl);
    m_pHelper->SetExtraInfo(m_strExtraInfo);
    const int result = m_pHelper->DownloadRingFile(&m_nRingIndex, &m_strLocalSavedPath);
    SetTaskActionErrorType(static_cast<TaskActionErrorType>(result));
    return result == TA_SUCCESS;
}

}  // namespace NS_TA
