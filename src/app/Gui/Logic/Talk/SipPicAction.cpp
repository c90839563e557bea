// The caller-picture download job (see SipPicAction.h).
#include "SipPicAction.h"

#include "TalkLog.h"

namespace {

constexpr char kPictureDirectory[] = "/tmp/";

}  // namespace

bool IsSipPicturePath(const std::string& path) {
    const std::string prefix = kPictureDirectory;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string name = path.substr(prefix.size());
    // With the prefix removed, "/tmp/a.png" leaves "a.png" and passes; "/tmp/x/a.png" fails on the
    // slash and "/tmp/" on the empty name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

CSipPicAction::CSipPicAction(const std::string& strLocalPath, const std::string& strRemoteURL)
    : CNetworkFileAction(strLocalPath, strRemoteURL) {
    m_nRequestType = NS_TA::TA_REQUEST_SIP_PICTURE;
}

bool CSipPicAction::Exec() {
    bool succeeded = false;
    // The path is checked before the base class runs, so a refused job downloads nothing. A
    // refusal, a job that is not a read and a failed download all end as TA_UNKNOWN_ERROR.
    if (!IsSipPicturePath(GetFilePath()))
        TALK_LOG(LOGSINK_WARNING, "CSipPicAction: refused local path (%s)\n", GetFilePath().c_str());
    else
        succeeded = IsRead() && CNetworkFileAction::Exec();
    SetTaskActionErrorType(succeeded ? NS_TA::TA_SUCCESS : NS_TA::TA_UNKNOWN_ERROR);
    return succeeded;
}
