// The simulated Bluetooth service (see radiopair_sim.h).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ini_text.h"
#include "radiopair.h"
#include "radiopair_sim.h"
#include "rootfs.h"
#include "stubjournal.h"

namespace {

// Simulates a Bluetooth adapter and its headsets in memory, with one worker thread that hands
// queued events to the callback. Service calls and test hooks take the same mutex and work on one
// shared state; as a rule a service call looks for an injected error, checks its arguments,
// changes the state, queues events and writes its journal entry before unlocking. bt_init has to
// come first, since without a callback no event is queued, and bt_create_singleton then supplies
// the handle that calls taking an adapter are checked against. The worker unlocks around the
// callback, so a callback may call the service again.
constexpr char kComponent[] = "radiopair";
constexpr char kDefaultAddress[] = "02:00:00:00:b1:01";
constexpr int kError = -1;
// A closed handle stays different from the open one until the slots come round: opens 1 to 16 use
// slots 0 to 15, and the 17th uses slot 0 again.
constexpr std::size_t kHandleSlots = 16;

struct Device {
    radiopairx_device script;
    bool known = false;  // in the adapter's list
    bool paired = false;
    bool awaiting_pin = false;
};

// The mutex guards every other field, and changed serves two kinds of waiter: the worker waiting
// for events or a stop, and radiopairx_drain waiting for an idle queue.
struct Service {
    std::mutex mutex;
    std::condition_variable changed;
    BT_EVENT_CALLBACK callback = nullptr;
    std::thread worker;
    bool stopping = false;
    bool delivering = false;
    std::deque<BT_MSG> events;

    bool present = true;
    bool powered = false;
    BT_DONGLE dongle = nullptr;
    // Counts opens and survives radiopairx_reset, so a handle from before a reset is not handed
    // straight out again.
    unsigned generation = 0;
    std::string name;
    std::string address = kDefaultAddress;
    bool scanning = false;
    std::vector<Device> devices;
    std::string profile;    // the address whose headset profile is set
    std::string connected;  // the headset whose profile is connected
    bool ringing = false;
    std::map<std::string, std::pair<int, int>> failures;  // call -> {code, times}
};

Service& service() {
    static Service* instance = new Service;  // the service thread may outlive static destruction
    return *instance;
}

char g_handles[kHandleSlots];

// Service calls run this with the mutex held, so the entries of concurrent calls follow the order
// of their effects.
void record(const char* call, std::vector<stubjournal::Field> fields, int result) {
    fields.push_back(stubjournal::number("result", result));
    stubjournal::record(kComponent, call, std::move(fields));
}

stubjournal::Field mac_field(const char* mac) { return stubjournal::text("mac", mac != nullptr ? mac : ""); }

// The injected error of the call, counted down; 0 for none. Called with the mutex held.
int injected(Service& s, const char* call) {
    auto it = s.failures.find(call);
    if (it == s.failures.end()) return 0;
    // Read first, since the entry may be erased on the next line. With times at 2 the first call
    // leaves 1 and the second erases the entry; -1 is never counted down.
    const int code = it->second.first;
    if (it->second.second > 0 && --it->second.second == 0) s.failures.erase(it);
    return code;
}

// Addresses are compared as the 17 characters an address field carries.
bool same_address(const std::string& a, const std::string& b) {
    return a.compare(0, BT_MAC_SIZE - 1, b, 0, BT_MAC_SIZE - 1) == 0;
}

// A device the adapter does not list yet is found too, so callers that need a listed one test
// known themselves. The pointer is good only while the mutex is held, as the table may grow and
// move.
Device* find(Service& s, const char* mac) {
    if (mac == nullptr) return nullptr;
    for (Device& device : s.devices)
        if (same_address(device.script.mac, mac)) return &device;
    return nullptr;
}

// The null test matters while no adapter is open: a null handle would equal the null dongle.
bool usable(const Service& s, BT_DONGLE dongle) { return dongle != nullptr && dongle == s.dongle && s.present; }

// Longer text is cut and then has no terminating zero: an 18-byte field holds a 17-character
// address and its zero, but 18 characters fill it.
void copy_text(char* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

void fill(const Device& device, BT_DEVICE_PROPERTY* property, const Service& s) {
    std::memset(property, 0, sizeof *property);
    copy_text(property->address, sizeof property->address, device.script.mac);
    copy_text(property->name, sizeof property->name, device.script.name);
    copy_text(property->alias, sizeof property->alias, device.script.alias);
    property->paired = device.paired ? 1 : 0;
    property->connected = s.connected == device.script.mac ? 1 : 0;
}

void worker_loop() {
    Service& s = service();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        // The predicate makes up for a notification sent before the wait began and for spurious
        // wake-ups. A stop wins over waiting events, which stay in the queue for radiopairx_reset
        // to clear.
        s.changed.wait(lock, [&] { return s.stopping || !s.events.empty(); });
        if (s.stopping) return;
        const BT_MSG msg = s.events.front();
        s.events.pop_front();
        const BT_EVENT_CALLBACK callback = s.callback;
        s.delivering = true;
        // The mutex is not recursive: a callback that calls bt_answer_pin, say, would deadlock if
        // it were still held.
        lock.unlock();
        if (callback != nullptr) callback(&msg);
        lock.lock();
        s.delivering = false;
        s.changed.notify_all();
    }
}

// Queues an event; with the mutex held.
bool queue(Service& s, const BT_MSG& msg) {
    if (s.callback == nullptr || s.events.size() >= kRadiopairEventLimit) return false;
    s.events.push_back(msg);
    // With notify_one the single wake-up could go to a thread in radiopairx_drain and leave the
    // worker asleep.
    s.changed.notify_all();
    return true;
}

// The pair-changed event has its flag in payload bytes 0 to 3 and the address from byte 4; other
// events have the address from byte 0. The rest of the payload is zero.
BT_MSG device_event(const Service& s, uint32_t event, const std::string& mac) {
    BT_MSG msg{};
    msg.bt_instance = s.dongle;
    msg.event = event;
    std::size_t at = 0;
    if (event == BT_DEV_PAIR_CHANGED) {
        const int32_t paired = 1;
        std::memcpy(msg.payload, &paired, sizeof paired);
        at = sizeof paired;
    }
    copy_text(reinterpret_cast<char*>(msg.payload) + at, BT_MAC_SIZE, mac);
    return msg;
}

// Overwrites the flag of 1 that device_event puts in, so that a failed pairing can be reported.
BT_MSG pair_event(const Service& s, const std::string& mac, bool paired) {
    BT_MSG msg = device_event(s, BT_DEV_PAIR_CHANGED, mac);
    const int32_t flag = paired ? 1 : 0;
    std::memcpy(msg.payload, &flag, sizeof flag);
    return msg;
}

// atoi gives 0 for text that does not start with a number, so the fallback covers only a missing
// or empty value.
int to_int(const std::string* value, int fallback) {
    if (value == nullptr || value->empty()) return fallback;
    return std::atoi(value->c_str());
}

// Without a script the state stays as it was. Called with the mutex held.
void load_script(Service& s) {
    FILE* file = rootfs_fopen(kRadiopairScript, "r");
    if (file == nullptr) return;
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    std::fclose(file);
    const ini_text::Document document = ini_text::parse(text);
    for (const ini_text::Section& section : document.sections) {
        const auto value = [&](const char* key) {
            const std::string* found = section.find(key);
            return found != nullptr ? *found : std::string();
        };
        if (ini_text::same_name(section.name, "adapter")) {
            s.present = to_int(section.find("present"), 1) != 0;
            if (section.find("name") != nullptr) s.name = value("name");
            if (section.find("address") != nullptr) s.address = value("address");
        } else if (section.name.compare(0, 6, "device") == 0 && !value("mac").empty() &&
                   s.devices.size() < kRadiopairDeviceLimit) {
            // Section names beginning with device get here, provided the section has an address
            // and the table has room; other sections are skipped without an error.
            Device device;
            device.script.mac = value("mac");
            device.script.name = value("name");
            device.script.alias = value("alias");
            device.script.type = to_int(section.find("type"), BT_DEVICE_TYPE_HEADSET);
            device.script.paired = to_int(section.find("paired"), 0) != 0;
            device.script.pin = value("pin");
            device.script.found = to_int(section.find("found"), 1);
            device.known = device.paired = device.script.paired;
            s.devices.push_back(device);
        }
    }
}

}  // namespace

// ---- The service ----

int bt_init(const BT_INIT_PARAM* param) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_init");
    if (result == 0 && (param == nullptr || param->callback == nullptr)) result = kError;
    if (result == 0) {
        s.callback = param->callback;
        load_script(s);
        // A repeated bt_init swaps the callback but keeps the running thread. A new thread first
        // blocks on the mutex, so it sees the state complete.
        if (!s.worker.joinable()) s.worker = std::thread(worker_loop);
    }
    record("bt_init",
           {stubjournal::number("param1", param ? param->param1 : 0), stubjournal::number("param2", param ? param->param2 : 0),
            stubjournal::number("param3", param ? param->param3 : 0)},
           result);
    return result;
}

BT_DONGLE bt_create_singleton(int index) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int error = injected(s, "bt_create_singleton");
    // An adapter that is already open yields the same handle again; a new one is made only after
    // bt_destroy, a removal or a reset.
    if (error == 0 && s.present && s.dongle == nullptr)
        s.dongle = reinterpret_cast<BT_DONGLE>(&g_handles[s.generation++ % kHandleSlots]);
    // An injected error hides the handle but does not close an open adapter.
    const BT_DONGLE dongle = error == 0 && s.present ? s.dongle : nullptr;
    record("bt_create_singleton", {stubjournal::number("index", index), stubjournal::number("opened", dongle != nullptr)},
           dongle != nullptr ? 0 : kError);
    return dongle;
}

int bt_power(BT_DONGLE dongle, int on) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_power");
    if (result == 0 && !usable(s, dongle)) result = kError;
    if (result == 0) s.powered = on != 0;
    record("bt_power", {stubjournal::number("on", on)}, result);
    return result;
}

int bt_destroy(BT_DONGLE dongle) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_destroy");
    // usable is not asked here: an open handle can be closed even when a script has marked the
    // adapter absent.
    if (result == 0 && (dongle == nullptr || dongle != s.dongle)) result = kError;
    if (result == 0) {
        s.dongle = nullptr;
        s.powered = false;
        s.scanning = false;
    }
    record("bt_destroy", {}, result);
    return result;
}

int bt_set_name(BT_DONGLE dongle, const char* name) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_set_name");
    if (result == 0 && (!usable(s, dongle) || name == nullptr)) result = kError;
    if (result == 0) s.name = name;
    record("bt_set_name", {stubjournal::text("name", name != nullptr ? name : "")}, result);
    return result;
}

int bt_get_property(BT_DONGLE dongle, BT_DEVICE_PROPERTY* property) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_get_property");
    if (result == 0 && (!usable(s, dongle) || property == nullptr)) result = kError;
    if (result == 0) {
        std::memset(property, 0, sizeof *property);
        copy_text(property->address, sizeof property->address, s.address);
        copy_text(property->name, sizeof property->name, s.name);
    }
    record("bt_get_property", {}, result);
    return result;
}

int bt_scan_device(BT_DONGLE dongle) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_scan_device");
    if (result == 0 && !usable(s, dongle)) result = kError;
    if (result == 0) {
        s.scanning = true;
        for (Device& device : s.devices) {
            // Out of range: the headset gets no event and is not added to the list, though an
            // earlier listing stays.
            if (device.script.found <= 0) continue;
            device.known = true;
            // Delivery starts after this call unlocks. With found at 3 the headset is reported
            // three times; once the queue is full the remaining reports are dropped, while the
            // device stays listed.
            for (int i = 0; i < device.script.found; ++i) queue(s, device_event(s, BT_FOUND_DEV, device.script.mac));
        }
    }
    record("bt_scan_device", {}, result);
    return result;
}

int bt_scan_device_stop(BT_DONGLE dongle) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_scan_device_stop");
    if (result == 0 && !usable(s, dongle)) result = kError;
    // Reports already queued are still delivered.
    if (result == 0) s.scanning = false;
    record("bt_scan_device_stop", {}, result);
    return result;
}

int bt_dev_get_type(BT_DONGLE dongle, const char* mac) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Device* device = usable(s, dongle) ? find(s, mac) : nullptr;
    const int type = device != nullptr && device->known ? device->script.type : BT_DEVICE_TYPE_UNKNOWN;
    record("bt_dev_get_type", {mac_field(mac), stubjournal::number("type", type)}, 0);
    return type;
}

int bt_dev_get_property(BT_DONGLE dongle, const char* mac, BT_DEVICE_PROPERTY* property) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_dev_get_property");
    const Device* device = usable(s, dongle) ? find(s, mac) : nullptr;
    // A headset that no scan or pairing has listed yet is an error, just like an unknown address.
    if (result == 0 && (device == nullptr || !device->known || property == nullptr)) result = kError;
    if (result == 0) fill(*device, property, s);
    record("bt_dev_get_property", {mac_field(mac)}, result);
    return result;
}

int bt_iterate_devices(BT_DONGLE dongle, BT_DEVICE previous, BT_DEVICE* next, BT_DEVICE_PROPERTY* property) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_iterate_devices");
    if (result == 0 && (!usable(s, dongle) || next == nullptr || property == nullptr)) result = kError;
    // Because a handle is one more than its own index, it is also the index to go on from. With
    // three entries of which 0 and 2 are listed, null gives handle 1, handle 1 skips to entry 2
    // and gives handle 3, and handle 3 ends the walk with null.
    if (result == 0) {
        // A device handle is its position in the table plus one.
        std::size_t at = reinterpret_cast<std::uintptr_t>(previous);
        while (at < s.devices.size() && !s.devices[at].known) ++at;
        *next = at < s.devices.size() ? reinterpret_cast<BT_DEVICE>(at + 1) : nullptr;
        // At the end of the walk the result is still 0 and property is left untouched, so callers
        // must test next.
        if (*next != nullptr) fill(s.devices[at], property, s);
    }
    record("bt_iterate_devices", {stubjournal::number("previous", reinterpret_cast<std::uintptr_t>(previous))}, result);
    return result;
}

int bt_remove_device(BT_DONGLE dongle, const char* mac) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_remove_device");
    Device* device = usable(s, dongle) ? find(s, mac) : nullptr;
    if (result == 0 && device == nullptr) result = kError;
    if (result == 0) {
        // The entry itself stays in the table: later entries keep their handles, and another scan
        // can list the headset again.
        device->known = device->paired = device->awaiting_pin = false;
        if (s.profile == mac) s.profile.clear();
        if (s.connected == mac) s.connected.clear();
    }
    record("bt_remove_device", {mac_field(mac)}, result);
    return result;
}

int bt_create_paired_device(BT_DONGLE dongle, const char* mac) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_create_paired_device");
    Device* device = usable(s, dongle) ? find(s, mac) : nullptr;
    if (result == 0 && device == nullptr) result = kError;
    if (result == 0) {
        device->known = true;
        if (!device->script.pin.empty()) {
            // Success here only means that pairing has begun; the outcome comes with the
            // pair-changed event after bt_answer_pin.
            device->awaiting_pin = true;
            queue(s, device_event(s, BT_REQ_PIN, device->script.mac));
        } else {
            device->paired = true;
            queue(s, pair_event(s, device->script.mac, true));
        }
    }
    record("bt_create_paired_device", {mac_field(mac)}, result);
    return result;
}

int bt_answer_pin(BT_DONGLE dongle, const char* mac, const char* pin) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_answer_pin");
    if (result == 0 && (!usable(s, dongle) || mac == nullptr || pin == nullptr)) result = kError;
    if (result == 0) {
        Device* device = find(s, mac);
        // An answer that was not asked for still returns 0, but changes nothing and queues no
        // event.
        if (device != nullptr && device->awaiting_pin) {
            // One answer per request: after a wrong PIN, bt_create_paired_device has to be called
            // again.
            device->awaiting_pin = false;
            device->paired = device->script.pin == pin;
            queue(s, pair_event(s, device->script.mac, device->paired));
        }
    }
    record("bt_answer_pin", {mac_field(mac), stubjournal::number("empty", pin == nullptr || *pin == '\0')}, result);
    return result;
}

int bt_answer_confirmation(BT_DONGLE dongle, const char* mac, int accept) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_answer_confirmation");
    // The answer is checked and recorded only; no device state depends on it.
    if (result == 0 && !usable(s, dongle)) result = kError;
    record("bt_answer_confirmation", {mac_field(mac), stubjournal::number("accept", accept)}, result);
    return result;
}

int bt_answer_authorize(BT_DONGLE dongle, int accept) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_answer_authorize");
    if (result == 0 && !usable(s, dongle)) result = kError;
    record("bt_answer_authorize", {stubjournal::number("accept", accept)}, result);
    return result;
}

int bt_dev_is_set_profile(BT_DONGLE dongle, const char* mac, int svclass, int* set) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_dev_is_set_profile");
    if (result == 0 && (!usable(s, dongle) || mac == nullptr || set == nullptr)) result = kError;
    if (result == 0) *set = svclass == BT_HEADSET_SVCLASS_ID && s.profile == mac ? 1 : 0;
    record("bt_dev_is_set_profile", {mac_field(mac), stubjournal::number("svclass", svclass)}, result);
    return result;
}

int bt_dev_set_profile(BT_DONGLE dongle, const char* mac, int svclass) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_dev_set_profile");
    const Device* device = usable(s, dongle) ? find(s, mac) : nullptr;
    if (result == 0 && (device == nullptr || svclass != BT_HEADSET_SVCLASS_ID)) result = kError;
    // One address is held, so setting the profile for a second headset takes it from the first.
    // Pairing is not needed here; bt_pf_hs_connect checks it.
    if (result == 0) s.profile = mac;
    record("bt_dev_set_profile", {mac_field(mac), stubjournal::number("svclass", svclass)}, result);
    return result;
}

int bt_dev_unset_profile(BT_DONGLE dongle, const char* mac, int svclass) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_dev_unset_profile");
    if (result == 0 && (!usable(s, dongle) || mac == nullptr || svclass != BT_HEADSET_SVCLASS_ID)) result = kError;
    if (result == 0 && s.profile == mac) s.profile.clear();
    record("bt_dev_unset_profile", {mac_field(mac), stubjournal::number("svclass", svclass)}, result);
    return result;
}

int bt_pf_hs_connect(void) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_pf_hs_connect");
    // The headset calls take no handle, so the open adapter is checked here. With no profile set
    // the search text is empty and matches no device that has an address.
    const Device* device = s.dongle != nullptr && s.present ? find(s, s.profile.c_str()) : nullptr;
    if (result == 0 && (device == nullptr || !device->paired)) result = kError;
    if (result == 0) {
        s.connected = s.profile;
        queue(s, device_event(s, BT_PF_HS_CONNECTED, s.connected));
    }
    record("bt_pf_hs_connect", {stubjournal::text("mac", s.profile)}, result);
    return result;
}

int bt_pf_hs_disconnect(void) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_pf_hs_disconnect");
    if (result == 0 && s.connected.empty()) result = kError;
    // Kept aside because the journal entry below needs the address after connected has been
    // cleared.
    const std::string mac = s.connected;
    if (result == 0) {
        queue(s, device_event(s, BT_PF_HS_DISCONNECTED, mac));
        s.connected.clear();
        s.ringing = false;
    }
    record("bt_pf_hs_disconnect", {stubjournal::text("mac", mac)}, result);
    return result;
}

int bt_pf_hs_ring(int on) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_pf_hs_ring");
    // Ringing needs a connected headset, even to switch it off.
    if (result == 0 && s.connected.empty()) result = kError;
    if (result == 0) s.ringing = on != 0;
    record("bt_pf_hs_ring", {stubjournal::number("on", on)}, result);
    return result;
}

int bt_pf_hs_get_property(BT_HS_PROPERTY* property) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    int result = injected(s, "bt_pf_hs_get_property");
    if (result == 0 && property == nullptr) result = kError;
    if (result == 0) {
        std::memset(property, 0, sizeof *property);
        copy_text(property->address, sizeof property->address, s.profile);
        // The state belongs to the headset whose profile is set: if another one is still
        // connected, this reads 0. Without a profile the address is empty and connected is 0.
        property->connected = !s.profile.empty() && s.connected == s.profile ? 1 : 0;
    }
    record("bt_pf_hs_get_property", {}, result);
    return result;
}

// ---- Test hooks ----

void radiopairx_reset() {
    // Must not be called from the event callback, where the worker would have to join itself.
    Service& s = service();
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.changed.notify_all();
        // Taken out under the mutex but joined after it is released, since the worker needs the
        // mutex to see stopping and to finish a delivery.
        worker = std::move(s.worker);
    }
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only now may stopping fall: if it were cleared before the join, the worker could miss it and
    // wait on.
    s.stopping = false;
    s.delivering = false;
    s.events.clear();
    s.callback = nullptr;
    s.present = true;
    s.powered = false;
    s.dongle = nullptr;
    s.name.clear();
    s.address = kDefaultAddress;
    s.scanning = false;
    s.devices.clear();
    s.profile.clear();
    s.connected.clear();
    s.ringing = false;
    s.failures.clear();
}

bool radiopairx_add_device(const radiopairx_device& script) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An address already in the table is replaced in place, which keeps its handle and works even
    // with a full table.
    Device* device = find(s, script.mac.c_str());
    if (device == nullptr) {
        if (s.devices.size() >= kRadiopairDeviceLimit) return false;
        s.devices.emplace_back();
        device = &s.devices.back();
    }
    device->script = script;
    device->known = device->paired = script.paired;
    device->awaiting_pin = false;
    return true;
}

std::string radiopairx_adapter_name() {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.name;
}

bool radiopairx_powered() {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.powered;
}

void radiopairx_set_adapter_address(const std::string& address) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.address = address;
}

void radiopairx_fail(const char* call, int code, int times) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (times == 0)
        s.failures.erase(call);
    else
        s.failures[call] = {code, times};
}

radiopairx_state radiopairx_device_state(const std::string& mac) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    radiopairx_state state;
    if (const Device* device = find(s, mac.c_str())) {
        state.known = device->known;
        state.paired = device->paired;
    }
    // No profile is held as an empty text, which an empty address would otherwise match.
    state.profile = !mac.empty() && s.profile == mac;
    state.connected = !mac.empty() && s.connected == mac;
    return state;
}

bool radiopairx_ringing() {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.ringing;
}

BT_DONGLE radiopairx_dongle() {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dongle;
}

BT_MSG radiopairx_event(uint32_t event, const std::string& mac) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return device_event(s, event, mac);
}

bool radiopairx_emit(const BT_MSG& msg) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return queue(s, msg);
}

void radiopairx_remove_adapter() {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Queued before the fields are cleared, because the event takes the open handle and the
    // connected address from them.
    queue(s, device_event(s, BT_ADAPTER_REMOVED, s.connected));
    s.present = false;
    // Earlier handles fail from here on. Devices keep their listing and pairing for when the
    // adapter returns.
    s.dongle = nullptr;
    s.powered = false;
    s.scanning = false;
    s.profile.clear();
    s.connected.clear();
    s.ringing = false;
}

void radiopairx_add_adapter() {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.present = true;
    BT_MSG msg{};
    msg.event = BT_ADAPTER_ADDED;
    queue(s, msg);
}

bool radiopairx_drain(int timeout_ms) {
    Service& s = service();
    std::unique_lock<std::mutex> lock(s.mutex);
    // An empty queue is not enough, as the last event may still be in its callback, which may
    // queue more. Called from the callback itself, this can only time out, since delivering stays
    // true until the callback returns.
    return s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return s.events.empty() && !s.delivering; });
}
