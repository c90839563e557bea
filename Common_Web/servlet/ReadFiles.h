#pragma once
// Directory listing for the pages' selection lists.
#include <list>
#include <string>

class ReadFiles {
public:
    // Appends to `files`, in directory order, the names in `folder` (a logical path) that end in
    // `extension` (letter case ignored; ".", ".." and ".svn" never), without the extension
    // unless `keepExtension`, after the folder and one "/" with `withFolder`. 1 when the folder
    // was read, else 0 (the list unchanged).
    int FindFiles(std::list<std::string>* files, const std::string& folder, const std::string& extension,
                  bool withFolder, bool keepExtension);
};
