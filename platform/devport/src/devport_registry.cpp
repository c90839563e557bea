// Devices registered in the process under their logical paths.
#include <map>
#include <mutex>
#include <string>

#include "devport_internal.h"

namespace devx {

namespace {

// Maps logical paths to shared devices, with every access to the map under this mutex.
std::mutex g_mutex;
std::map<std::string, std::shared_ptr<Device>, std::less<>> g_devices;

}  // namespace

bool register_device(const std::string& path, std::shared_ptr<Device> device) {
    if (!device) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    // emplace leaves an existing entry alone and reports false.
    return g_devices.emplace(path, std::move(device)).second;
}

void unregister_device(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Drops only the registry's reference; open descriptors hold their own.
    g_devices.erase(path);
}

std::shared_ptr<Device> find_device(const char* path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_devices.find(std::string_view(path));
    // The reference is copied under the lock, so a concurrent unregister cannot destroy the
    // device.
    return found == g_devices.end() ? nullptr : found->second;
}

}  // namespace devx
