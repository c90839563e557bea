// procfs: a tree of entries as kernel blocks, read in page windows as the 2.6.27 kernel does.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hk_alloc.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_netdev.h"
#include "hk_printk.h"
#include "hk_proc.h"
#include "hk_user.h"

namespace {

// Keeps a tree of entries, linked through subdir and next below a static root, and serves reads
// and writes of them by path. Creation, removal and lookup hold g_mutex; a read or write copies
// the entry under the lock and calls its handler after releasing it, so the handler can use the
// tree itself. A read gathers its output in rounds through one page, and the start pointer the
// handler sets decides which bytes are sent and how far the position moves.
constexpr int kENOENT = 2, kEFAULT = 14, kEACCES = 13, kEISDIR = 21, kEIO = 5;
constexpr long kPageSize = 4096;
// A handler is asked for at most 3072 bytes but has a page of 4096, so it can write somewhat past
// its count without leaving the page.
constexpr long kBlockSize = kPageSize - 1024;
constexpr unsigned kTypeMask = 0170000;
constexpr unsigned kOthersRead = 0004, kOthersWrite = 0002, kAllModes = 07777;

proc_dir_entry g_root = {"/proc", 5, HK_S_IFDIR | 0555, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr};
std::mutex g_mutex;
// Dummy open file passed to write_proc.
char g_file;

bool is_dir(const proc_dir_entry* entry) { return (entry->mode & kTypeMask) == HK_S_IFDIR; }

proc_dir_entry* child_locked(proc_dir_entry* dir, const std::string& name) {
    for (proc_dir_entry* entry = dir->subdir; entry; entry = entry->next)
        if (name == entry->name) return entry;
    return nullptr;
}

// Splits "a/b/c" below `dir`: the directory holding the last part, and that part.
proc_dir_entry* parent_of_locked(proc_dir_entry* dir, const std::string& path, std::string* last) {
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            *last = path.substr(start);
            return dir;
        }
        // Empty parts are skipped: "a//b" looks up "a", passes over the second slash and leaves
        // "b" as the last part. Missing directories on the way are not created.
        if (slash > start) {
            dir = child_locked(dir, path.substr(start, slash - start));
            if (!dir || !is_dir(dir)) return nullptr;
        }
        start = slash + 1;
    }
}

proc_dir_entry* lookup_locked(const char* path) {
    std::string text(path ? path : "");
    if (text.compare(0, 6, "/proc/") == 0) text.erase(0, 6);
    std::string last;
    proc_dir_entry* dir = parent_of_locked(&g_root, text, &last);
    if (!dir) return nullptr;
    // A path ending in a slash has an empty last part and means the directory itself, so "/proc/"
    // gives the root.
    return last.empty() ? dir : child_locked(dir, last);
}

proc_dir_entry* create(const char* name, unsigned int mode, proc_dir_entry* parent) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string last;
    proc_dir_entry* dir = parent_of_locked(parent ? parent : &g_root, name ? name : "", &last);
    if (!dir || last.empty() || child_locked(dir, last)) return nullptr;
    // The name lies in the same block, directly behind the entry, so one hk_kfree releases both.
    // The block is zeroed, so handlers, data and children start out null.
    auto* entry = static_cast<proc_dir_entry*>(hk_kmalloc(sizeof(proc_dir_entry) + last.size() + 1, HK_GFP_ZERO));
    if (!entry) return nullptr;
    char* copy = reinterpret_cast<char*>(entry + 1);
    std::memcpy(copy, last.c_str(), last.size() + 1);
    entry->name = copy;
    entry->namelen = static_cast<unsigned short>(last.size());
    if ((mode & kTypeMask) == HK_S_IFDIR) {
        // A mode without permission bits gets readable defaults: 0 becomes a regular file with
        // 0444, a bare directory type becomes 0555.
        if (!(mode & kAllModes)) mode |= 0555;
    } else {
        if (!(mode & kTypeMask)) mode |= HK_S_IFREG;
        if (!(mode & kAllModes)) mode |= 0444;
    }
    entry->mode = mode;
    entry->parent = dir;
    // New entries go to the front, so a directory lists its newest child first.
    entry->next = dir->subdir;
    dir->subdir = entry;
    return entry;
}

void free_tree_locked(proc_dir_entry* entry) {
    while (proc_dir_entry* child = entry->subdir) {
        // The child is unlinked before it is freed, since its next pointer is gone with its block.
        entry->subdir = child->next;
        free_tree_locked(child);
    }
    hk_kfree(entry);
}

bool allowed(const proc_dir_entry* entry, unsigned others_bit) {
    // Only the bits for others are consulted, never those of owner or group; the capability
    // overrides them.
    return hk_capable(HK_CAP_DAC_OVERRIDE) || (entry->mode & others_bit);
}

void overflow() { hk_printk("<3>proc_file_read: Apparent buffer overflow!\n"); }

}  // namespace

extern "C" proc_dir_entry* hk_create_proc_entry(const char* name, unsigned int mode,
                                                proc_dir_entry* parent) {
    return create(name, mode, parent);
}

extern "C" proc_dir_entry* hk_proc_mkdir(const char* name, proc_dir_entry* parent) {
    return create(name, HK_S_IFDIR | 0555, parent);
}

extern "C" void hk_remove_proc_entry(const char* name, proc_dir_entry* parent) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string last;
    proc_dir_entry* dir = parent_of_locked(parent ? parent : &g_root, name ? name : "", &last);
    proc_dir_entry** link = dir ? &dir->subdir : nullptr;
    while (link && *link && last != (*link)->name) link = &(*link)->next;
    if (!link || !*link) {
        hk_fault("remove_proc_entry of missing %s", name ? name : "(null)");
        return;
    }
    proc_dir_entry* entry = *link;
    *link = entry->next;
    // The fault only reports the leftover children; the whole subtree is freed all the same, so
    // pointers to entries below it are dead afterwards.
    if (entry->subdir) hk_fault("remove_proc_entry of %s while it holds entries", entry->name);
    free_tree_locked(entry);
}

extern "C" long hk_proc_read(const char* path, char* buf, size_t nbytes, long long* pos) {
    hk_might_sleep("proc read");
    proc_dir_entry entry;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        proc_dir_entry* found = lookup_locked(path);
        if (!found) return -kENOENT;
        // Handlers and mode come from this copy once the lock is released, but data is copied as a
        // pointer, so its owner must keep the target alive until the handler returns.
        entry = *found;
    }
    if (is_dir(&entry)) return -kEISDIR;
    if (!allowed(&entry, kOthersRead)) return -kEACCES;
    std::vector<char> page(kPageSize);
    long retval = 0;
    int eof = 0;
    while (nbytes > 0 && !eof) {
        long count = static_cast<long>(nbytes < static_cast<size_t>(kBlockSize) ? nbytes : kBlockSize);
        char* start = nullptr;
        // An entry without a read handler reads as empty, with result 0 and no error.
        if (!entry.read_proc) break;
        long n = entry.read_proc(page.data(), &start, static_cast<long>(*pos), static_cast<int>(count), &eof, entry.data);
        if (n == 0) break;
        if (n < 0) {
            // An error after some bytes were delivered ends the read with the count so far; only
            // an error in the first round reaches the caller.
            if (retval == 0) retval = n;
            break;
        }
        char* base = page.data();
        // A start below the page is the old convention: an offset to add to the position.
        bool offset_form = start != nullptr && reinterpret_cast<uintptr_t>(start) < reinterpret_cast<uintptr_t>(base);
        if (!start) {
            if (n > kPageSize) {
                overflow();
                n = kPageSize;
            }
            // With no start set, the handler has written the file from its beginning, so the part
            // already read is taken off. If it returns 100 at position 40, 60 bytes go out from
            // base + 40; at position 100 nothing is left and the read ends.
            n -= static_cast<long>(*pos);
            if (n <= 0) break;
            if (n > count) n = count;
            start = base + *pos;
        } else if (offset_form) {
            if (n > kPageSize) {
                overflow();
                n = kPageSize;
            }
            if (n > count) hk_printk("<4>proc_file_read: Read count exceeded\n");
        } else {
            long startoff = static_cast<long>(start - base);
            // A start inside the page leaves only the rest of the page: 1000 bytes in, at most
            // 3096 count.
            if (n > kPageSize - startoff) {
                overflow();
                n = kPageSize - startoff;
            }
            if (n > count) n = count;
        }
        // hk_copy_to_user returns the bytes it could not copy, so n becomes what arrived. In the
        // offset form the data lies at the page base and start is a plain number: 80 bytes with a
        // start of 1 move the buffer by 80 but the position by 1.
        n -= static_cast<long>(hk_copy_to_user(buf, offset_form ? base : start, static_cast<unsigned long>(n)));
        if (n == 0) {
            if (retval == 0) retval = -kEFAULT;
            break;
        }
        *pos += offset_form ? static_cast<long long>(reinterpret_cast<uintptr_t>(start)) : n;
        nbytes -= static_cast<size_t>(n);
        buf += n;
        retval += n;
    }
    return retval;
}

extern "C" long hk_proc_write(const char* path, const char* buf, size_t count) {
    hk_might_sleep("proc write");
    proc_dir_entry entry;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        proc_dir_entry* found = lookup_locked(path);
        if (!found) return -kENOENT;
        entry = *found;
    }
    if (is_dir(&entry)) return -kEISDIR;
    if (!allowed(&entry, kOthersWrite)) return -kEACCES;
    if (!entry.write_proc) return -kEIO;
    // The handler receives the caller's buffer as it came and has to fetch the bytes itself; its
    // result is returned unchanged.
    return entry.write_proc(reinterpret_cast<file*>(&g_file), buf, count, entry.data);
}

void hk::check_quiescent_proc() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the top level is walked, so a leftover directory is reported once, without its
    // children.
    for (proc_dir_entry* entry = g_root.subdir; entry; entry = entry->next)
        hk_fault("/proc/%s not removed", entry->name);
}

// Entries a test left are forgotten (a driver may have freed their data).
void hk::proc_reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_root.subdir = nullptr;
}
