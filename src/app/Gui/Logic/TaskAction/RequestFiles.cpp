// The request files of the XSI requesters.
#include "RequestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include "rootfs.h"

namespace NS_TA {

// Reserves a file name by walking a ring of last + 1 names from the caller's counter, so
// successive requests spread over the set.
std::string TakeRequestFile(const std::string& dir, const std::string& prefix, int last, int& counter,
                            const std::function<bool(const std::string& path)>& held,
                            const std::function<void(const std::string& path)>& failed) {
    for (int tried = 0; tried <= last; ++tried) {
        const std::string name = prefix + std::to_string(counter);
        // With last 2 and counter 2, this try uses 2 and the next one 0.
        if (++counter > last) counter = 0;
        const std::string path = dir + name;
        if (held(path)) continue;
        // O_EXCL would refuse an existing entry; held is asked first, so a claimed file stays.
        rootfs_unlink(path.c_str());  // left behind by an earlier run
        const int fd = rootfs_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            failed(path);
            continue;
        }
        close(fd);
        return name;
    }
    return std::string();
}

}  // namespace NS_TA
