// The file-job base class.
#include "FileAction.h"

namespace NS_TA {

bool CFileAction::Exec() { return IsRead() ? Read() : Write(); }

void CFileAction::SetFilePath(const std::string& filePath) {
    // An equal path leaves the stored string untouched, so references to its characters stay
    // valid. SetFileContent does the same.
    if (m_strFilePath != filePath) m_strFilePath = filePath;
}

void CFileAction::SetFileContent(const std::string& content) {
    if (m_strFileContent != content) m_strFileContent = content;
}

}  // namespace NS_TA
