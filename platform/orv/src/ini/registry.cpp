// The cached ini store: one cache per process over the ini files, with change detection on disk
// and locked read-merge-write flushes.
#include "orv_registry.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "ini_file.h"
#include "rootfs.h"

namespace {

// One ini file as this process last read or wrote it.
struct CachedFile {
    std::string path;  // logical, as first opened
    bool exists = false;
    orv_ini::FileIdentity identity;
    ini_text::Document document;
};

}  // namespace

struct _HREGISTRY_ {
    CachedFile* file;
    std::string section;
    std::vector<std::pair<std::string, std::string>> unflushed;  // in the order they were set

    // The value as this process sees it: its own unflushed value, else the file's.
    const std::string* find(const char* key) const {
        for (const auto& entry : unflushed)
            if (ini_text::same_name(entry.first, key)) return &entry.second;
        return file->document.value(section, key);
    }

    void set(const char* key, const char* value) {
        for (auto& entry : unflushed)
            if (ini_text::same_name(entry.first, key)) {
                entry.second = value;
                return;
            }
        unflushed.emplace_back(key, value);
    }
};

namespace {

class RegistryStore {
public:
    std::recursive_timed_mutex mutex;

    // The cached file of a logical path (created empty on first use); null when the root refuses
    // the path.
    CachedFile* file(const char* path) {
        std::string host = rootfs::map(path);
        if (host.empty()) return nullptr;
        auto& slot = files_[host];
        if (!slot) {
            slot = std::make_unique<CachedFile>();
            slot->path = path;
        }
        return slot.get();
    }

    // Reloads the file when it is not the one last read or written.
    static void refresh(CachedFile& file) {
        orv_ini::FileIdentity now;
        if (!orv_ini::stat_file(file.path, now)) {
            file.exists = false;
            file.document = {};
            return;
        }
        if (file.exists && now == file.identity) return;
        file.exists = orv_ini::load_file(file.path, file.document, &file.identity);
        if (!file.exists) file.document = {};
    }

    _HREGISTRY_* find_handle(CachedFile* file, const char* section) {
        auto it = handles_.find(handle_key(file, section));
        return it == handles_.end() ? nullptr : it->second.get();
    }

    _HREGISTRY_* handle(CachedFile* file, const char* section) {
        auto& slot = handles_[handle_key(file, section)];
        if (!slot) slot.reset(new _HREGISTRY_{file, section, {}});
        return slot.get();
    }

    template <typename Visit>
    void for_each_handle(Visit visit) {
        for (auto& entry : handles_) visit(*entry.second);
    }

private:
    // By the cached file itself (one per host path), so that a section of the same logical path
    // under another root is another handle.
    static std::string handle_key(const CachedFile* file, const char* section) {
        std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(file)) + '\n';
        for (const char* p = section; *p; ++p) key += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        return key;
    }

    std::map<std::string, std::unique_ptr<CachedFile>> files_;  // by host path
    std::map<std::string, std::unique_ptr<_HREGISTRY_>> handles_;
};

// Never destroyed: handles stay valid while other static objects are torn down at exit.
RegistryStore& store() {
    static RegistryStore* instance = new RegistryStore;
    return *instance;
}

using StoreGuard = std::lock_guard<std::recursive_timed_mutex>;

// The cached file of a path, checked against the disk; null when the root refuses the path.
CachedFile* fresh_file(const char* path) {
    CachedFile* file = store().file(path);
    if (file) RegistryStore::refresh(*file);
    return file;
}

// The handle of a section, also when the section or the file does not exist yet.
_HREGISTRY_* open_or_create(const char* path, const char* section) {
    if (!path || !section) return nullptr;
    CachedFile* file = fresh_file(path);
    return file ? store().handle(file, section) : nullptr;
}

const std::string* current_value(_HREGISTRY_* registry, const char* key) {
    if (!registry || !key) return nullptr;
    RegistryStore::refresh(*registry->file);
    return registry->find(key);
}

int flush(_HREGISTRY_& registry) {
    if (registry.unflushed.empty()) return 1;
    CachedFile& file = *registry.file;
    ini_text::Document merged;
    orv_ini::FileIdentity identity;
    bool written = orv_ini::update_file(
        file.path,
        [&](ini_text::Document& document) {
            bool changed = false;
            ini_text::Section& section = document.section(registry.section);
            for (const auto& entry : registry.unflushed) changed |= section.set(entry.first, entry.second);
            return changed;
        },
        &merged, &identity);
    if (!written) {
        orv_ini::warn_write_failed("registryFlush", file.path.c_str());
        return 0;
    }
    registry.unflushed.clear();
    file.document = std::move(merged);
    file.identity = identity;
    file.exists = true;
    return 1;
}

int set_and_flush(const char* path, const char* section, const char* key, const char* value) {
    StoreGuard guard(store().mutex);
    _HREGISTRY_* registry = open_or_create(path, section);
    if (!registry) return 0;
    auto pending = registry->unflushed;  // what earlier sets left for a later flush
    int changed = registrySetString(registry, key, value);
    if (flush(*registry)) return changed;
    // Not written: the value must not linger in the cache as if stored, nor reach the file with a
    // later flush.
    registry->unflushed = std::move(pending);
    return 0;
}

}  // namespace

_HREGISTRY_* registryOpen(const char* path, const char* section) {
    if (!path || !section) return nullptr;
    RegistryStore& s = store();
    StoreGuard guard(s.mutex);
    CachedFile* file = fresh_file(path);
    if (!file) return nullptr;
    _HREGISTRY_* existing = s.find_handle(file, section);
    bool has_section = file->exists && file->document.find(section);
    if (!has_section && !(existing && !existing->unflushed.empty())) return nullptr;
    return existing ? existing : s.handle(file, section);
}

_HREGISTRY_* registryCreate(const char* path, const char* section) {
    if (!path || !section) return nullptr;
    struct stat st;
    if (rootfs_stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    StoreGuard guard(store().mutex);
    return open_or_create(path, section);
}

int registryGetInt(_HREGISTRY_* registry, const char* key, int defaultValue) {
    StoreGuard guard(store().mutex);
    return orv_ini::read_int(current_value(registry, key), defaultValue);
}

int registryGetString(_HREGISTRY_* registry, const char* key, char* buffer, std::size_t bufferSize,
                      const char* defaultValue) {
    StoreGuard guard(store().mutex);
    return orv_ini::copy_string(current_value(registry, key), defaultValue, buffer, bufferSize);
}

int registrySetInt(_HREGISTRY_* registry, const char* key, int value) {
    return registrySetString(registry, key, std::to_string(value).c_str());
}

int registrySetString(_HREGISTRY_* registry, const char* key, const char* value) {
    if (!registry || !key || !value || !orv_ini::writable(registry->section, key, value)) {
        orv_ini::warn_refused("registrySetString", registry ? registry->file->path.c_str() : nullptr,
                              registry ? registry->section.c_str() : nullptr, key);
        return 0;
    }
    StoreGuard guard(store().mutex);
    const std::string* current = current_value(registry, key);
    if (current && *current == value) return 0;
    registry->set(key, value);
    return 1;
}

int registryFlush(_HREGISTRY_* registry) {
    if (!registry) return 0;
    StoreGuard guard(store().mutex);
    return flush(*registry);
}

int orvRegFlushAllFile() {
    RegistryStore& s = store();
    StoreGuard guard(s.mutex);
    int all = 1;
    s.for_each_handle([&](_HREGISTRY_& registry) {
        if (!flush(registry)) all = 0;
    });
    return all;
}

int orvGetRegistryInt(const char* path, const char* section, const char* key, int defaultValue) {
    StoreGuard guard(store().mutex);
    return registryGetInt(registryOpen(path, section), key, defaultValue);
}

int orvSetRegistryInt(const char* path, const char* section, const char* key, int value) {
    return set_and_flush(path, section, key, std::to_string(value).c_str());
}

int orvSetRegistryString(const char* path, const char* section, const char* key, const char* value) {
    return set_and_flush(path, section, key, value);
}

namespace ORV_SubClass {

std::string registryGetString(_HREGISTRY_* registry, const char* key, const char* defaultValue) {
    StoreGuard guard(store().mutex);
    const std::string* value = current_value(registry, key);
    return value ? *value : std::string(defaultValue ? defaultValue : "");
}

std::string orvGetRegistryString(const char* path, const char* section, const char* key,
                                 const char* defaultValue) {
    StoreGuard guard(store().mutex);
    return registryGetString(registryOpen(path, section), key, defaultValue);
}

}  // namespace ORV_SubClass

namespace ORV_RegistryHelper {

bool chRegistryStoreLock::Lock(int timeoutMs) {
    if (timeoutMs < 0) {
        store().mutex.lock();
        return true;
    }
    return store().mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

void chRegistryStoreLock::Unlock() { store().mutex.unlock(); }

bool registryFindString(_HREGISTRY_* registry, const char* key, std::string& value) {
    if (!registry || !key) return false;
    StoreGuard guard(store().mutex);
    const std::string* found = registry->find(key);
    if (!found) return false;
    value = *found;
    return true;
}

}  // namespace ORV_RegistryHelper
