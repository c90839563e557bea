#pragma once
// A job that reads a whole local file into its content, or writes its content to a local file.
#include <string>

#include "FileAction.h"

namespace NS_TA {

class CLocalFileAction : public CFileAction {
public:
    explicit CLocalFileAction(const std::string& filePath);

    // The file's bytes up to the first NUL become the content. False with 42 for an empty path,
    // 43 for a file that cannot be opened or is no regular file, 45 for an empty file (the content
    // is then left as it was), 40 without memory.
    bool Read() override;
    // Replaces the file with the content through a temporary file, so that a write that fails
    // midway leaves the former file whole. False with 42 for an empty path, 44 for an empty
    // content (nothing is created or changed), 43 when the file cannot be written. A synchronous
    // job with a callback calls it here, on the caller's thread; an asynchronous one comes back
    // only through the hand-back to the calling thread.
    bool Write() override;
};

}  // namespace NS_TA
