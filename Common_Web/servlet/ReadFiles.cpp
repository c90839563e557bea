// ReadFiles: names of a folder by extension.
#include "ReadFiles.h"

#include <dirent.h>
#include <strings.h>

#include <cstring>

#include "rootfs.h"

namespace {

// Lists the names in a folder that have a given ending. FindFiles opens the folder, drops the
// entries the two helpers reject, and appends the rest to the caller's list without clearing it.
bool skipped(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, ".svn") == 0;
}

bool ends_with_ignoring_case(const std::string& name, const std::string& extension) {
    // The length test comes first, because otherwise the pointer would start before the name. An
    // empty extension matches every name.
    return name.size() >= extension.size() &&
           strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0;
}

}  // namespace

int ReadFiles::FindFiles(std::list<std::string>* files, const std::string& folder, const std::string& extension,
                         bool withFolder, bool keepExtension) {
    if (files == nullptr) return 0;
    DIR* dir = rootfs_opendir(folder.c_str());
    if (dir == nullptr) return 0;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (skipped(entry->d_name) || !ends_with_ignoring_case(name, extension)) continue;
        // With ".cnf", "vpn.cnf" becomes "vpn" (7 - 4 = 3 characters).
        const std::string item = keepExtension ? name : name.substr(0, name.size() - extension.size());
        files->push_back(withFolder ? prefix + item : item);
    }
    closedir(dir);
    return 1;
}
