#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "../msg/queue_internal.h"
#include "orv_named.h"
#include "rootfs.h"
#include "run_dir.h"

namespace ORV_BaseHelper {

chMutex::~chMutex() { CloseMutex(); }

int chMutex::OpenMutex(const char* name) {
    CloseMutex();
    if (!orv_detail::valid_name(name) || !run_dir::ensure()) return 0;
    fd_ = rootfs_open(run_dir::mutex_path(name).c_str(), O_RDWR | O_CREAT, 0600);
    return fd_ >= 0 ? 1 : 0;
}

int chMutex::Lock(int ms) {
    if (fd_ < 0) return 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    if (ms < 0)
        local_.lock();
    else if (!local_.try_lock_until(deadline))
        return 0;
    if (depth_ > 0) {
        ++depth_;
        return 1;
    }
    if (ms < 0) {
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                local_.unlock();
                return 0;
            }
    } else {
        // flock has no time-out: poll for the lock until the deadline.
        int pause_ms = 1;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                local_.unlock();
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            pause_ms = std::min(pause_ms * 2, 10);
        }
    }
    depth_ = 1;
    return 1;
}

int chMutex::Unlock() {
    if (fd_ < 0 || !local_.try_lock()) return 0;
    // try_lock succeeded: this thread owns local_ (recursively) and so holds the mutex if depth_ > 0.
    bool held = depth_ > 0;
    if (held && --depth_ == 0) ::flock(fd_, LOCK_UN);
    local_.unlock();  // the try_lock above
    if (held) local_.unlock();  // the Lock being released
    return held ? 1 : 0;
}

void chMutex::CloseMutex() {
    if (fd_ >= 0) ::close(fd_);  // also releases a lock still held
    fd_ = -1;
}

}  // namespace ORV_BaseHelper

namespace ORV_MsgQueueHelper {

ORV_BaseHelper::chMutex& uCSystemNamedObjectHelpergetGlobalObject() {
    static auto* global = [] {
        auto* mutex = new ORV_BaseHelper::chMutex;
        mutex->OpenMutex("orvNamedObjects");
        return mutex;
    }();
    return *global;
}

namespace {

struct Mapping {
    void* block;
    std::size_t size;
};

std::mutex& mappings_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The blocks this process has mapped, by name; guarded by mappings_mutex().
std::map<std::string, Mapping>& mappings() {
    static std::map<std::string, Mapping> mapped;
    return mapped;
}

// Maps the block file of `name`: made (or grown to `size`) with `create`, else only an existing
// one of its present size. Runs under the global named-object mutex and mappings_mutex().
void* map_block(const char* name, std::size_t size, bool create) {
    void* block = nullptr;
    int fd = rootfs_open(run_dir::shm_path(name).c_str(), create ? O_RDWR | O_CREAT : O_RDWR, 0600);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        const std::size_t present = static_cast<std::size_t>(st.st_size);
        if (!create) size = present;
        if (size > 0 && (present >= size || ::ftruncate(fd, static_cast<off_t>(size)) == 0)) {
            void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (address != MAP_FAILED) block = address;
        }
    }
    if (fd >= 0) ::close(fd);
    // A larger request maps the block again; the smaller mapping stays valid for its holders.
    if (block) mappings()[name] = {block, size};
    return block;
}

}  // namespace

void* chNamedObjectManager::GetNamedObject(const char* name, std::size_t size) {
    if (!orv_detail::valid_name(name) || size == 0 || !run_dir::ensure()) return nullptr;
    std::lock_guard<std::mutex> lock(mappings_mutex());
    auto known = mappings().find(name);
    if (known != mappings().end() && known->second.size >= size) return known->second.block;

    ORV_BaseHelper::chMutex& global = uCSystemNamedObjectHelpergetGlobalObject();
    global.Lock(-1);
    void* block = map_block(name, size, true);
    global.Unlock();
    return block;
}

void* chNamedObjectManager::FindNamedObject(const char* name, std::size_t* size) {
    if (!orv_detail::valid_name(name) || !run_dir::ensure()) return nullptr;
    std::lock_guard<std::mutex> lock(mappings_mutex());
    auto known = mappings().find(name);
    if (known == mappings().end()) {
        ORV_BaseHelper::chMutex& global = uCSystemNamedObjectHelpergetGlobalObject();
        global.Lock(-1);
        map_block(name, 0, false);
        global.Unlock();
        known = mappings().find(name);
        if (known == mappings().end()) return nullptr;
    }
    if (size != nullptr) *size = known->second.size;
    return known->second.block;
}

}  // namespace ORV_MsgQueueHelper
