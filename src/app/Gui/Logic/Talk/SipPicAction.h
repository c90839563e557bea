#pragma once
// The download of a caller's picture into a file directly under /tmp (a background job).
#include <string>

#include "NetworkFileAction.h"

class CSipPicAction : public NS_TA::CNetworkFileAction {
public:
    CSipPicAction(const std::string& strLocalPath, const std::string& strRemoteURL);

    // Downloads the picture (read jobs only); the error kind is TA_SUCCESS or TA_UNKNOWN_ERROR. A
    // local path that is not a plain file name directly under /tmp is refused.
    bool Exec() override;
};

// The path names a file directly under "/tmp/" (no further directory, not "." or "..").
bool IsSipPicturePath(const std::string& path);
