#pragma once
// The base of jobs over one local file: its path, its content and the two directions.
#include <string>

#include "TaskAction.h"

namespace NS_TA {

class CFileAction : public CTaskAction {
public:
    explicit CFileAction(const std::string& filePath) : m_strFilePath(filePath) {}

    // Read() when the read flag is set, else Write(); their result.
    bool Exec() override;
    virtual bool Read() = 0;
    virtual bool Write() = 0;

    const std::string& GetFilePath() const { return m_strFilePath; }
    void SetFilePath(const std::string& filePath);
    const std::string& GetFileContent() const { return m_strFileContent; }
    void SetFileContent(const std::string& content);

private:
    std::string m_strFilePath;
    std::string m_strFileContent;
};

}  // namespace NS_TA
