// Directory scans of the toolbelt: the files of a folder by name suffix, its subdirectories.
#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "rootfs.h"
#include "toolbelt.h"

namespace {

// Empty parts are left out, because an empty suffix would match every name: ".jpg,,.png" gives two
// suffixes. A filter of commas alone gives none, which Matches() takes as no filter.
std::vector<std::string> Suffixes(const std::string& filter) {
    std::vector<std::string> suffixes;
    std::size_t start = 0;
    while (start <= filter.size()) {
        const std::size_t comma = filter.find(',', start);
        const std::string suffix = filter.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!suffix.empty()) suffixes.push_back(suffix);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return suffixes;
}

// Compares with regard to case, so ".jpg" does not take "a.JPG". The size test comes first because
// the subtraction would wrap around for a name shorter than the suffix.
bool Matches(const std::string& name, const std::vector<std::string>& suffixes) {
    if (suffixes.empty()) return true;
    for (const std::string& suffix : suffixes)
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

// An empty directory adds no slash, which would otherwise turn a relative name into an absolute
// one.
std::string Joined(const std::string& directory, const std::string& name) {
    return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Depth-first; `prefix` is the bare-name path below the searched directory.
bool Scan(const std::string& directory, const std::string& prefix, const std::vector<std::string>& suffixes,
          bool fullPath, bool recursive, std::list<std::string>& files) {
    DIR* folder = rootfs_opendir(directory.c_str());
    if (folder == nullptr) return false;
    // Subdirectories are remembered and searched after closedir(), so one directory is open at a
    // time however deep the tree is. It also puts the files of a folder ahead of those below it.
    std::vector<std::string> subdirectories;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = Joined(directory, name);
        struct stat st {};
        // Follows links, so a link to a regular file counts as a file, while an entry that cannot
        // be examined, such as a dangling link, is passed over.
        if (rootfs_stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (recursive && entry->d_type != DT_LNK) subdirectories.push_back(name);  // no link loops
        } else if (S_ISREG(st.st_mode) && Matches(name, suffixes)) {
            // Bare names found below the top keep their relative path: b.txt in the subdirectory
            // "a" is listed as "a/b.txt".
            files.push_back(fullPath ? path : prefix + name);
        }
    }
    closedir(folder);
    // The result of the inner scans is ignored, so an unreadable subdirectory is skipped and the
    // files found elsewhere still count.
    for (const std::string& sub : subdirectories)
        Scan(Joined(directory, sub), prefix + sub + "/", suffixes, fullPath, recursive, files);
    return true;
}

}  // namespace

bool CommonAPI_FindFilesInDirectory(std::list<std::string>& files, const std::string& directory,
                                    const std::string& filter, bool fullPath, bool recursive) {
    // Cleared before the scan, so that old contents do not remain when the directory cannot be
    // opened.
    files.clear();
    return Scan(directory, "", Suffixes(filter), fullPath, recursive, files);
}

bool CommonAPI_FindDirectoryInDirectory(std::list<std::string>& directories, const std::string& directory,
                                        bool fullPath) {
    directories.clear();
    DIR* folder = rootfs_opendir(directory.c_str());
    if (folder == nullptr) return false;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = Joined(directory, name);
        struct stat st {};
        // rootfs_lstat looks at the entry itself, so a link to a directory shows up as a link and
        // is left out.
        if (rootfs_lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) directories.push_back(fullPath ? path : name);
    }
    closedir(folder);
    return true;
}
