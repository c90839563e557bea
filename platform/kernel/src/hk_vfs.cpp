// Character devices by major number, and the system calls of their files as user space makes
// them: open, read, write, ioctl (the old form under the big kernel lock), poll, fasync, close.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "hk_alloc.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_task.h"
#include "hk_vfs.h"

namespace {

// Maps major numbers to driver operations and plays the system calls on top of them. hk_open
// builds an OpenFile, hands its embedded file to the driver and the caller, and the later calls
// look that address up before going through f_op. The mutex in Vfs guards the tables and the hook,
// and it is released before driver functions or the hook run, so these may call back in. Fasync
// lists belong to the drivers instead and are changed between hk_irq_save and hk_irq_restore.
constexpr int kENXIO = 6, kEBUSY = 16, kEINVAL = 22, kENOTTY = 25, kENOMEM = 12;
constexpr int kENOIOCTLCMD = 515;
// Usable majors are 1 to 254; 0 asks for a free one, searched from 254 downwards.
constexpr unsigned kMajors = 255, kFirstDynamic = 254;
constexpr int kFasyncMagic = 0x4601;
constexpr unsigned kDefaultPollMask = 0x0001 | 0x0004 | 0x0040 | 0x0100;

struct Chrdev {
    std::string name;
    const file_operations* fops;
    // Internal registrations are exempt from the report in hk::check_quiescent_vfs.
    bool internal;
};

// The file and inode live inside this object, so the pointers given to drivers stay valid until it
// is deleted, and the address of f identifies it.
struct OpenFile {
    file f{};
    inode i{};
    unsigned sigio = 0;
    int fd = 0;
};

struct Vfs {
    std::mutex mutex;
    std::map<unsigned, Chrdev> majors;
    std::set<OpenFile*> files;
    // Counts up without reuse, so a descriptor number is not handed out again after a close.
    int next_fd = 3;
    hk_sigio_hook hook = nullptr;
};

Vfs& vfs() {
    static Vfs* instance = new Vfs;
    return *instance;
}

// The big kernel lock of the old ioctl entry.
std::recursive_mutex& big_lock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Compares addresses without reading through f, so a pointer to a closed file can be passed in and
// simply yields null.
OpenFile* open_file_locked(const file* f) {
    for (OpenFile* open : vfs().files)
        if (&open->f == f) return open;
    return nullptr;
}

OpenFile* known(const file* f, const char* what) {
    std::lock_guard<std::mutex> lock(vfs().mutex);
    OpenFile* open = open_file_locked(f);
    if (!open) hk_fault("%s of a file that is not open", what);
    return open;
}

// A system call ends: the signal that interrupted it is delivered.
long syscall_done(long result) {
    hk_signal_take();
    return result;
}

int register_locked(unsigned int major, const char* name, const file_operations* fops, bool internal) {
    if (major >= kMajors || !fops) return -kEINVAL;
    // A dynamic registration returns the major it found, while a fixed one returns 0. With 254
    // already taken the caller gets 253; with all of them taken it gets -EBUSY.
    if (major == 0) {
        for (unsigned candidate = kFirstDynamic; candidate > 0; --candidate) {
            if (vfs().majors.count(candidate)) continue;
            vfs().majors[candidate] = {name ? name : "", fops, internal};
            return static_cast<int>(candidate);
        }
        return -kEBUSY;
    }
    if (vfs().majors.count(major)) return -kEBUSY;
    vfs().majors[major] = {name ? name : "", fops, internal};
    return 0;
}

}  // namespace

extern "C" int hk_register_chrdev(unsigned int major, const char* name, const file_operations* fops) {
    std::lock_guard<std::mutex> lock(vfs().mutex);
    return register_locked(major, name, fops, false);
}

void hk::chrdev_register_internal(unsigned int major, const char* name, const file_operations* fops) {
    std::lock_guard<std::mutex> lock(vfs().mutex);
    register_locked(major, name, fops, true);
}

extern "C" void hk_unregister_chrdev(unsigned int major, const char* name) {
    std::lock_guard<std::mutex> lock(vfs().mutex);
    auto found = vfs().majors.find(major);
    // The name must match as well as the number, so one driver cannot remove another's entry by
    // major alone. A null name counts as empty, as it does when registering.
    if (found == vfs().majors.end() || found->second.name != (name ? name : "")) {
        hk_fault("unregister_chrdev of %u \"%s\" that is not registered", major, name ? name : "");
        return;
    }
    vfs().majors.erase(found);
}

extern "C" int hk_fasync_helper(int fd, file* filp, int on, fasync_struct** fapp) {
    fasync_struct* fresh = nullptr;
    if (on) {
        // Allocated before the list is walked, so a failure leaves the list untouched. If filp
        // turns out to be listed already, this entry is freed again.
        fresh = static_cast<fasync_struct*>(hk_kmalloc(sizeof(fasync_struct), 0));
        if (!fresh) return -kENOMEM;
    }
    unsigned long flags = hk_irq_save();
    int result = 0;
    // Points at the link rather than the entry, so the head and a middle entry are unlinked in the
    // same way.
    fasync_struct** link = fapp;
    for (; *link; link = &(*link)->fa_next) {
        if ((*link)->fa_file != filp) continue;
        // A file has at most one entry. Turning on again just updates its descriptor and returns
        // 0; turning off removes it and returns 1.
        if (on) {
            (*link)->fa_fd = fd;
            hk_kfree(fresh);
        } else {
            fasync_struct* gone = *link;
            *link = gone->fa_next;
            hk_kfree(gone);
            result = 1;
        }
        hk_irq_restore(flags);
        return result;
    }
    if (on) {
        *fresh = {kFasyncMagic, fd, *fapp, filp};
        *fapp = fresh;
        // 1 tells the driver that the list changed; turning off a file that was not listed returns
        // 0.
        result = 1;
    }
    hk_irq_restore(flags);
    return result;
}

extern "C" void hk_kill_fasync(fasync_struct** fapp, int sig, int band) {
    unsigned long flags = hk_irq_save();
    for (fasync_struct* fa = *fapp; fa; fa = fa->fa_next) {
        // A wrong magic ends the walk, since the fa_next of such an entry may point anywhere.
        if (fa->magic != kFasyncMagic) {
            hk_fault("kill_fasync: bad magic number in fasync_struct");
            break;
        }
        // The hook is copied under the mutex and called after its release, because a hook that
        // calls hk_sigio_count would otherwise lock the mutex twice.
        hk_sigio_hook hook;
        {
            std::lock_guard<std::mutex> lock(vfs().mutex);
            OpenFile* open = open_file_locked(fa->fa_file);
            // An entry whose file is no longer open is not counted, but the hook is still called
            // for it.
            if (open) ++open->sigio;
            hook = vfs().hook;
        }
        if (hook) hook(fa->fa_file, sig, band);
    }
    hk_irq_restore(flags);
}

extern "C" int hk_open(unsigned int major, unsigned int minor, unsigned int flags, file** out) {
    hk_might_sleep("open");
    *out = nullptr;
    const file_operations* fops;
    auto* open = new OpenFile;
    {
        std::lock_guard<std::mutex> lock(vfs().mutex);
        auto found = vfs().majors.find(major);
        if (found == vfs().majors.end()) {
            delete open;
            return static_cast<int>(syscall_done(-kENXIO));
        }
        fops = found->second.fops;
        open->fd = vfs().next_fd++;
        // Listed before the driver's open runs, so that calls the driver makes on the file from
        // there already recognise it.
        vfs().files.insert(open);
    }
    open->i.i_rdev = HK_MKDEV(major, minor);
    open->f.f_op = fops;
    open->f.f_flags = flags;
    // Bit 1 is reading and bit 2 writing: read-only gives 1, write-only 2 and other access modes
    // 3.
    open->f.f_mode = (flags & HK_O_ACCMODE) == HK_O_RDONLY ? 1u : (flags & HK_O_ACCMODE) == HK_O_WRONLY ? 2u : 3u;
    open->f.hk_inode = &open->i;
    int rc = fops->open ? fops->open(&open->i, &open->f) : 0;
    // A refused open discards the file without calling release, and the caller's pointer stays
    // null.
    if (rc < 0) {
        std::lock_guard<std::mutex> lock(vfs().mutex);
        vfs().files.erase(open);
        delete open;
        return static_cast<int>(syscall_done(rc));
    }
    *out = &open->f;
    return static_cast<int>(syscall_done(0));
}

extern "C" long hk_read(file* f, void* buf, size_t count) {
    hk_might_sleep("read");
    if (!known(f, "read")) return -kEINVAL;
    if (!f->f_op->read) return syscall_done(-kEINVAL);
    // The driver gets the address of f_pos and is the one to advance it; nothing here moves the
    // position.
    return syscall_done(f->f_op->read(f, static_cast<char*>(buf), count, &f->f_pos));
}

extern "C" long hk_write(file* f, const void* buf, size_t count) {
    hk_might_sleep("write");
    if (!known(f, "write")) return -kEINVAL;
    if (!f->f_op->write) return syscall_done(-kEINVAL);
    return syscall_done(f->f_op->write(f, static_cast<const char*>(buf), count, &f->f_pos));
}

extern "C" long hk_ioctl(file* f, unsigned int cmd, unsigned long arg) {
    hk_might_sleep("ioctl");
    if (!known(f, "ioctl")) return -kEINVAL;
    long rc;
    // The unlocked form wins when a driver has both, and it runs without the big lock.
    if (f->f_op->unlocked_ioctl) {
        rc = f->f_op->unlocked_ioctl(f, cmd, arg);
    } else if (f->f_op->ioctl) {
        std::lock_guard<std::recursive_mutex> lock(big_lock());
        rc = f->f_op->ioctl(f->hk_inode, f, cmd, arg);
    } else {
        return syscall_done(-kENOTTY);
    }
    // A driver's private "no such command" code must not reach user space, so it becomes -EINVAL.
    // A driver with no ioctl at all gave -ENOTTY above.
    return syscall_done(rc == -kENOIOCTLCMD ? -kEINVAL : rc);
}

extern "C" unsigned int hk_poll(file* f) {
    if (!known(f, "poll")) return 0;
    // The driver receives a null poll table, so it reports its current state without registering a
    // waiter. Without a poll function the file gets the default mask.
    return f->f_op->poll ? f->f_op->poll(f, nullptr) : kDefaultPollMask;
}

extern "C" int hk_fasync(file* f, int on) {
    hk_might_sleep("fcntl");
    OpenFile* open = known(f, "fasync");
    if (!open) return -kEINVAL;
    int rc = f->f_op->fasync ? f->f_op->fasync(open->fd, f, on) : 0;
    // hk_fasync_helper returns 1 when the list changed, and that is folded into 0 here. On an
    // error the flag keeps its old value, so hk_close still knows whether there is an entry to
    // remove.
    if (rc >= 0) {
        rc = 0;
        if (on)
            f->f_flags |= HK_FASYNC;
        else
            f->f_flags &= ~HK_FASYNC;
    }
    return static_cast<int>(syscall_done(rc));
}

extern "C" int hk_close(file* f) {
    hk_might_sleep("close");
    OpenFile* open = known(f, "close");
    if (!open) return -kEINVAL;
    if (f->f_op->flush) f->f_op->flush(f, nullptr);
    // Takes the file off the driver's list before release and before the memory goes; otherwise a
    // later hk_kill_fasync would walk an entry for a deleted file.
    if ((f->f_flags & HK_FASYNC) && f->f_op->fasync) f->f_op->fasync(-1, f, 0);
    // A release error is passed on to the caller, but the file is closed and freed all the same.
    int rc = f->f_op->release ? f->f_op->release(f->hk_inode, f) : 0;
    {
        std::lock_guard<std::mutex> lock(vfs().mutex);
        vfs().files.erase(open);
    }
    delete open;
    return static_cast<int>(syscall_done(rc));
}

extern "C" void hk_set_sigio_hook(hk_sigio_hook hook) {
    std::lock_guard<std::mutex> lock(vfs().mutex);
    vfs().hook = hook;
}

extern "C" unsigned int hk_sigio_count(const file* f) {
    std::lock_guard<std::mutex> lock(vfs().mutex);
    OpenFile* open = open_file_locked(f);
    return open ? open->sigio : 0;
}

void hk::check_quiescent_vfs() {
    std::lock_guard<std::mutex> lock(vfs().mutex);
    for (const auto& entry : vfs().majors)
        if (!entry.second.internal)
            hk_fault("character device %u \"%s\" still registered", entry.first, entry.second.name.c_str());
    if (!vfs().files.empty()) hk_fault("%zu device files still open", vfs().files.size());
}

// Files a test left open are forgotten with the drivers they belong to.
void hk::vfs_reset() {
    std::lock_guard<std::mutex> lock(vfs().mutex);
    // The drivers' release functions are not called, and file pointers a test still holds become
    // invalid.
    for (OpenFile* open : vfs().files) delete open;
    vfs().files.clear();
    vfs().majors.clear();
    vfs().hook = nullptr;
}
