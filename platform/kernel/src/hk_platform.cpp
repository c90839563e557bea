// The platform bus: devices of the board, drivers matched to them by name.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_platform.h"
#include "hk_printk.h"

namespace {

// Pairs board devices with drivers whose names are equal, in whichever order the two arrive.
// Registering a driver probes the unbound devices of its name, and adding a device looks for a
// driver already present. The bus lock covers the lists and the binding fields, while driver
// callbacks run after it is released, so the work is first collected into local lists. A
// successful probe binds the device until its driver is unregistered or the bus is reset.
constexpr int kEBUSY = 16, kENODEV = 19, kENXIO = 6;

// pdev holds pointers into name and bus_id, so those strings must not change once the device is
// added.
struct Device {
    std::string name;
    std::string bus_id;
    platform_device pdev{};
    platform_driver* bound = nullptr;
    int probe_result = 0;
};

// Devices are never moved: the platform_device handed out stays valid until reset.
struct Bus {
    std::mutex mutex;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<platform_driver*> drivers;
};

Bus& bus() {
    static Bus* instance = new Bus;
    return *instance;
}

// Caller holds the bus lock. The pointer is only compared, not followed, so an unknown one gives
// null.
Device* device_of(const platform_device* pdev) {
    for (auto& device : bus().devices)
        if (&device->pdev == pdev) return device.get();
    return nullptr;
}

// Probes outside the bus lock: drivers register devices and sleep in probe.
void probe(platform_driver* driver, Device* device) {
    // Set before the probe so the driver can already find itself through the device; a failed
    // probe clears it again.
    device->pdev.dev.driver = &driver->driver;
    int rc = driver->probe ? driver->probe(&device->pdev) : 0;
    std::lock_guard<std::mutex> lock(bus().mutex);
    device->probe_result = rc;
    if (rc == 0) {
        device->bound = driver;
        return;
    }
    device->pdev.dev.driver = nullptr;
    // These two codes mean that the device is not there, which is an ordinary answer, so they are
    // recorded without a message.
    if (rc != -kENODEV && rc != -kENXIO)
        hk_printk("<4>%s: probe of %s failed with error %d\n", driver->driver.name,
                  device->bus_id.c_str(), rc);
}

}  // namespace

// Returns 0 even when probes fail; their outcome is kept per device and read with
// hk_platform_probe_result.
extern "C" int hk_platform_driver_register(platform_driver* driver) {
    hk_might_sleep("platform_driver_register");
    std::vector<Device*> matching;
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        auto& drivers = bus().drivers;
        if (std::find(drivers.begin(), drivers.end(), driver) != drivers.end()) return -kEBUSY;
        drivers.push_back(driver);
        for (auto& device : bus().devices)
            if (!device->bound && device->name == driver->driver.name) matching.push_back(device.get());
    }
    for (Device* device : matching) probe(driver, device);
    return 0;
}

extern "C" void hk_platform_driver_unregister(platform_driver* driver) {
    hk_might_sleep("platform_driver_unregister");
    std::vector<Device*> bound;
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        auto& drivers = bus().drivers;
        auto found = std::find(drivers.begin(), drivers.end(), driver);
        if (found == drivers.end()) {
            hk_fault("platform driver %s unregistered without registration", driver->driver.name);
            return;
        }
        // Removed from the list first, so a device added from now on no longer finds this driver.
        drivers.erase(found);
        for (auto& device : bus().devices)
            if (device->bound == driver) bound.push_back(device.get());
    }
    for (Device* device : bound) {
        // The device still counts as bound while remove runs; the binding is cleared afterwards.
        if (driver->remove) driver->remove(&device->pdev);
        std::lock_guard<std::mutex> lock(bus().mutex);
        device->bound = nullptr;
        device->pdev.dev.driver = nullptr;
    }
}

extern "C" platform_device* hk_platform_device_add(const char* name, int id) {
    auto device = std::make_unique<Device>();
    device->name = name;
    // Name "eth" with id 0 gives "eth.0"; a negative id gives plain "eth".
    device->bus_id = id < 0 ? device->name : device->name + "." + std::to_string(id);
    device->pdev.id = id;
    device->pdev.name = device->name.c_str();
    device->pdev.dev.bus_id = device->bus_id.c_str();
    platform_driver* driver = nullptr;
    // Taken before the unique_ptr moves into the list; the Device itself keeps its address.
    Device* added = device.get();
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        // The search does not stop at a match, so among drivers of equal name the last one
        // registered is probed.
        for (platform_driver* candidate : bus().drivers)
            if (device->name == candidate->driver.name) driver = candidate;
        bus().devices.push_back(std::move(device));
    }
    if (driver) probe(driver, added);
    return &added->pdev;
}

extern "C" int hk_platform_device_bound(const platform_device* pdev) {
    std::lock_guard<std::mutex> lock(bus().mutex);
    Device* device = device_of(pdev);
    return device && device->bound;
}

extern "C" int hk_platform_probe_result(const platform_device* pdev) {
    std::lock_guard<std::mutex> lock(bus().mutex);
    Device* device = device_of(pdev);
    // 0 also stands for an unknown device or one not yet probed, so it does not by itself prove a
    // binding.
    return device ? device->probe_result : 0;
}

// Calls shutdown where a driver has one and leaves drivers registered and devices bound.
extern "C" void hk_platform_shutdown(void) {
    std::vector<std::pair<platform_driver*, platform_device*>> bound;
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        for (auto& device : bus().devices)
            if (device->bound) bound.emplace_back(device->bound, &device->pdev);
    }
    for (auto& entry : bound)
        if (entry.first->shutdown) entry.first->shutdown(entry.second);
}

void hk::check_quiescent_platform() {
    std::lock_guard<std::mutex> lock(bus().mutex);
    for (const platform_driver* driver : bus().drivers)
        hk_fault("platform driver %s still registered", driver->driver.name);
}

void hk::platform_reset() {
    std::lock_guard<std::mutex> lock(bus().mutex);
    // Destroys the devices, so platform_device pointers handed out earlier are invalid from here
    // on. Drivers are merely forgotten: the bus does not own them, and their remove is not called.
    bus().devices.clear();
    bus().drivers.clear();
}
