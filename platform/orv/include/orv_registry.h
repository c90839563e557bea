#pragma once
// The cached ini store ("registry"): sections of ini files held in memory, changed in memory and
// written back by a flush. Paths are logical and go through the file-system root; the file rules
// and the integer and string reads are those of orv_profile.h.
//
// One cache per process. Every open and get checks the file on disk again (inode, size and
// modification time) and reloads it when another process has replaced it; values set here and
// not yet flushed stay over the reloaded file. Other processes see a set value once it is
// flushed. A flush is a locked read-merge-write: it reads the file again, writes only the keys set
// here into it and replaces it in one rename, so two processes that flush different keys of one
// file both keep theirs, and no reader ever sees half a file.
//
// Handles belong to the library and stay valid for the life of the process; one handle per file
// and section, whichever way the path or section is spelled. All functions are safe from any
// thread.
#include <cstddef>
#include <string>

struct _HREGISTRY_;  // a cached section; opaque

// The cached section, or 0 when the file cannot be read or has no such section.
_HREGISTRY_* registryOpen(const char* path, const char* section);

// The cached section as registryOpen gives it, also when the file or the section does not exist
// yet (the next flush of a set value creates them); 0 when the root refuses the path or something
// other than a regular file stands at it.
_HREGISTRY_* registryCreate(const char* path, const char* section);

int registryGetInt(_HREGISTRY_* registry, const char* key, int defaultValue);
// Copies the value or the default into buffer (cut to bufferSize - 1, always terminated); the
// number of characters copied.
int registryGetString(_HREGISTRY_* registry, const char* key, char* buffer, std::size_t bufferSize,
                      const char* defaultValue);

// Changes the cached value; nonzero only when it differs from the current one (0 also when the
// handle is 0, or the key or value would change the file's structure: see orvSetProfileString).
int registrySetInt(_HREGISTRY_* registry, const char* key, int value);
int registrySetString(_HREGISTRY_* registry, const char* key, const char* value);

// Writes the section's unflushed values to its file; nonzero on success (also when there was
// nothing to write). On failure the values stay unflushed.
int registryFlush(_HREGISTRY_* registry);

// Flushes every section of every file with unflushed values; nonzero when all were written.
int orvRegFlushAllFile();

// One call on a file: read a value, or set one and flush at once. The set forms create a missing
// section or file; nonzero only when the stored value changed and was written. A set that could
// not be written leaves nothing behind: reads give the stored value again.
int orvGetRegistryInt(const char* path, const char* section, const char* key, int defaultValue);
int orvSetRegistryInt(const char* path, const char* section, const char* key, int value);
int orvSetRegistryString(const char* path, const char* section, const char* key, const char* value);

namespace ORV_SubClass {

// The string reads as string objects (a null default reads as the empty text).
std::string registryGetString(_HREGISTRY_* registry, const char* key, const char* defaultValue);
std::string orvGetRegistryString(const char* path, const char* section, const char* key,
                                 const char* defaultValue);

}  // namespace ORV_SubClass

namespace ORV_RegistryHelper {

// The store's global lock (recursive). While a thread holds it no other thread of the process
// opens, reads, changes, reloads or flushes a cached file, so several look-ups see one state.
// Lock(-1) waits without limit; Lock(ms) waits at most ms and returns false when the lock was not
// had in time.
class chRegistryStoreLock {
public:
    static bool Lock(int timeoutMs = -1);
    static void Unlock();
};

// Document access for readers that hold the store's lock: the value of `key` in the section as
// it was when the handle was last opened or read, without checking the file again. False (and
// `value` untouched) when the section has no such key, so a missing key can be told from an
// empty value.
bool registryFindString(_HREGISTRY_* registry, const char* key, std::string& value);

}  // namespace ORV_RegistryHelper
