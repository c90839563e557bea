// The base library's file search: the files of one folder whose names match a one-'*' pattern.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "orv_file.h"
#include "rootfs.h"

namespace ORV_FileHelper {
namespace {

// Without a wildcard, head holds the whole pattern and must equal the name.
bool matches(std::string_view name, std::string_view head, std::string_view tail, bool wildcard) {
    if (!wildcard) return name == head;
    // The length test stops head and tail from sharing characters, so "ab*ba" rejects "aba" (3 <
    // 4), and keeps the subtraction below from wrapping.
    return name.size() >= head.size() + tail.size() && name.substr(0, head.size()) == head &&
           name.substr(name.size() - tail.size()) == tail;
}

bool is_regular_file(DIR* folder, const struct dirent* entry) {
    if (entry->d_type == DT_REG) return true;
    // Some file systems report no type, and a link hides that of its target; both are settled by
    // fstatat, which follows links with flags 0.
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
    struct stat st;
    return ::fstatat(::dirfd(folder), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool orvFindFiles(const char* folder, const char* pattern, std::vector<std::string>& names) {
    names.clear();
    if (!folder || !pattern) return false;
    const std::string_view text = pattern;
    const std::size_t star = text.find('*');
    // A second '*' is refused, leaving names empty.
    if (star != std::string_view::npos && text.find('*', star + 1) != std::string_view::npos) return false;
    const bool wildcard = star != std::string_view::npos;
    const std::string_view head = wildcard ? text.substr(0, star) : text;
    const std::string_view tail = wildcard ? text.substr(star + 1) : std::string_view();

    DIR* directory = rootfs_opendir(folder);
    if (!directory) return false;
    while (const struct dirent* entry = ::readdir(directory)) {
        if (matches(entry->d_name, head, tail, wildcard) && is_regular_file(directory, entry))
            names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    // readdir promises no order, so sorting by byte value makes the result repeatable.
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace ORV_FileHelper
