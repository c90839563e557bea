#pragma once
// Named objects shared between processes:
// - ORV_BaseHelper::chMutex: a named lock over flock on <root>/run/orv/mutex/<name>.lock. The kernel
//   releases it when the holding process dies. Recursive within one object; threads of one process
//   using the same object exclude each other too.
// - ORV_MsgQueueHelper::chNamedObjectManager::GetNamedObject(name, size): a shared block, the file
//   <root>/run/orv/shm/<name> mapped read-write, created zero-filled; every process mapping the
//   name sees the others' writes. Creation runs under the global named-object mutex
//   (uCSystemNamedObjectHelpergetGlobalObject), which writers also hold around their updates.
//   FindNamedObject(name) maps a block that exists already and never makes one.
// Names: 1 to 31 characters of A-Z a-z 0-9 _ . -
#include <cstddef>
#include <mutex>

namespace ORV_BaseHelper {

class chMutex {
public:
    chMutex() = default;
    ~chMutex();
    chMutex(const chMutex&) = delete;
    chMutex& operator=(const chMutex&) = delete;

    // Opens (creating) the lock of `name`; nonzero on success.
    int OpenMutex(const char* name);
    // Takes the lock, waiting at most `ms` milliseconds (-1: no limit); nonzero when taken.
    int Lock(int ms = -1);
    // Releases one Lock; nonzero when the mutex was held by this object.
    int Unlock();
    void CloseMutex();

private:
    int fd_ = -1;
    std::recursive_timed_mutex local_;  // threads of this process sharing the object
    int depth_ = 0;                     // Lock calls held; guarded by local_
};

}  // namespace ORV_BaseHelper

namespace ORV_MsgQueueHelper {

// The process's handle on the system-wide mutex that guards the named objects.
ORV_BaseHelper::chMutex& uCSystemNamedObjectHelpergetGlobalObject();

class chNamedObjectManager {
public:
    // The shared block of `name`, at least `size` bytes; null on failure. The mapping lasts for
    // the life of the process; repeated calls give the same block.
    static void* GetNamedObject(const char* name, std::size_t size);
    // The shared block of `name` when some process has made it, else null; its size (at least
    // the largest one asked for) into *size when size is not null.
    static void* FindNamedObject(const char* name, std::size_t* size = nullptr);
};

}  // namespace ORV_MsgQueueHelper
