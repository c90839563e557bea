/*
 * Lays out the run directory: ensure creates it, the path functions only join strings and touch no
 * file, and queue_names lists what is in q/. Call ensure before creating anything under these
 * paths.
 */
#include "run_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "rootfs.h"

namespace run_dir {

namespace {
const char kBase[] = "/run/orv";
}

bool ensure() {
    static std::mutex mutex;
    static std::string done_for;  // the root the directories were made in
    std::lock_guard<std::mutex> lock(mutex);
    // Remembering the root, not just a flag, makes a changed root get its own directories.
    if (done_for == rootfs_root()) return true;
    // Only the phone's own user may reach the queues: the directories are owner-only.
    for (const char* sub : {"", "/q", "/mutex", "/shm"}) {
        std::string path = std::string(kBase) + sub;
        // The chmod also tightens a directory that already existed with a wider mode.
        if (rootfs_mkdir_p(path.c_str(), 0700) != 0 || rootfs_chmod(path.c_str(), 0700) != 0) return false;
    }
    done_for = rootfs_root();
    return true;
}

std::string socket_path(const std::string& queue) { return std::string(kBase) + "/q/" + queue; }
std::string lock_path(const std::string& queue) { return socket_path(queue) + ".lock"; }
std::string mutex_path(const std::string& name) { return std::string(kBase) + "/mutex/" + name + ".lock"; }
std::string shm_path(const std::string& name) { return std::string(kBase) + "/shm/" + name; }

std::vector<std::string> queue_names() {
    std::vector<std::string> names;
    DIR* dir = rootfs_opendir((std::string(kBase) + "/q").c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Lock files sit beside the sockets in q/, so "a.lock" is skipped and "a" is listed.
        if (name == "." || name == ".." || (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace run_dir
