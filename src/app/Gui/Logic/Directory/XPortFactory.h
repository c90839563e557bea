#pragma once
// Import and export of the local contacts from and to a file. Until the file formats are read and
// written, every request answers 1 (not done) and changes nothing.
#include <string>

namespace NS_DIRECTORY {

class XPortFactory {
public:
    // 0 when the contacts (and groups) of the file were taken: `append` keeps the present ones.
    static int ImportByPath(const std::string& path, bool append, bool appendGroups, bool check);
    // 0 when the contacts and groups were written to the file.
    static int ExportToPath(const std::string& path);
};

}  // namespace NS_DIRECTORY
