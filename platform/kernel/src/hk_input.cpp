// The input core: devices and handlers matched by id tables, handles with open counts and grab,
// the event path with the key-state rule, the character major 13 that hands each block of 32
// minors to its handler, and the generic event device that records what devices report.
#include <cstdio>
#include <mutex>
#include <vector>

#include "hk_alloc.h"
#include "hk_fault.h"
#include "hk_input.h"
#include "hk_internal.h"
#include "hk_lock.h"
#include "hk_printk.h"
#include "hk_vfs.h"

namespace {

constexpr int kENODEV = 19, kEBUSY = 16, kEINVAL = 22, kENOSYS = 38;
constexpr unsigned kInputMajor = 13;
// Eight blocks of 32 cover minors 0 to 255; minor 70 belongs to block 70 >> 5 = 2.
constexpr int kHandlerBlocks = 8;
// Applied by hk_input_register_device only if the driver left both repeat values at zero.
constexpr int kRepeatDelayMs = 250, kRepeatPeriodMs = 33;

// Lists of the kernel's kind, changed by the core only.
void list_init(list_head* head) { head->next = head->prev = head; }
bool list_is_empty(const list_head* head) { return head->next == head; }
// Adds at the tail, so handlers and devices are visited in the order they were registered.
void list_append(list_head* entry, list_head* head) {
    entry->prev = head->prev;
    entry->next = head;
    head->prev->next = entry;
    head->prev = entry;
}
void list_unlink(list_head* entry) {
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    // The removed entry points to itself again, so unlinking it a second time does no harm.
    list_init(entry);
}
// Gets from an embedded link back to its holder by subtracting the link's offset. The member must
// be the one this list runs through: a handle sits on its device's list by d_node and on its
// handler's by h_node.
template <typename T>
T* entry_of(list_head* node, list_head T::*member) {
    const T* null = nullptr;
    auto offset = reinterpret_cast<const char*>(&(null->*member)) - reinterpret_cast<const char*>(null);
    return reinterpret_cast<T*>(reinterpret_cast<char*>(node) - offset);
}

constexpr size_t kLongBits = 8 * sizeof(unsigned long);
// With 64-bit longs, number 70 is bit 6 of word 1.
bool bit(unsigned int nr, const unsigned long* map) { return (map[nr / kLongBits] >> (nr % kLongBits)) & 1ul; }
void flip(unsigned int nr, unsigned long* map) { map[nr / kLongBits] ^= 1ul << (nr % kLongBits); }
// The limit is tested first, so a code beyond the map is refused without reading past its end.
bool supported(unsigned int code, const unsigned long* map, unsigned int max) {
    return code <= max && bit(code, map);
}
// True if each wanted bit is present; an empty wanted map asks for nothing and so fits any device.
bool covers(const unsigned long* wanted, const unsigned long* have, size_t longs) {
    for (size_t i = 0; i < longs; ++i)
        if ((wanted[i] & have[i]) != wanted[i]) return false;
    return true;
}

struct Core {
    // Taken before a device's own mutex, which in turn comes before EventLock. Handler connect and
    // disconnect callbacks run with it held, so they must not register or unregister devices or
    // handlers.
    hk_mutex mutex{};  // the input mutex: device and handler lists
    list_head devices{&devices, &devices};
    list_head handlers{&handlers, &handlers};
    // Handlers with file operations, by block of 32 minors; a null slot is free.
    input_handler* table[kHandlerBlocks] = {};
    // Separate from the input mutex because records are added during event delivery.
    std::mutex records_mutex;
    std::vector<hk_input_record> records;
};

Core& core() {
    static Core* instance = new Core;
    return *instance;
}

// Serialises a section against event delivery, as the device's event lock does.
struct EventLock {
    // Initialised before the constructor body runs, so interrupts are off before preemption is;
    // the destructor undoes the two in reverse order.
    unsigned long flags = hk_irq_save();
    EventLock() { hk_preempt_disable(); }
    ~EventLock() {
        hk_preempt_enable();
        hk_irq_restore(flags);
    }
};

// Passes once through the preemption-off section that EventLock also uses. Where such sections
// exclude each other, a delivery already under way has ended by the time this returns.
void grace_period() {
    hk_preempt_disable();
    hk_preempt_enable();
}

// Returns the first entry that fits, or null for no table or no match. Only the id fields named in
// flags are compared, while the evbit and keybit maps are tested for each entry.
const input_device_id* match(const input_device_id* id, const input_dev* dev) {
    if (!id) return nullptr;
    // An entry with neither flags nor driver_info ends the table, even if its bitmaps are filled
    // in.
    for (; id->flags || id->driver_info; ++id) {
        if ((id->flags & INPUT_DEVICE_ID_MATCH_BUS) && id->bustype != dev->id.bustype) continue;
        if ((id->flags & INPUT_DEVICE_ID_MATCH_VENDOR) && id->vendor != dev->id.vendor) continue;
        if ((id->flags & INPUT_DEVICE_ID_MATCH_PRODUCT) && id->product != dev->id.product) continue;
        if ((id->flags & INPUT_DEVICE_ID_MATCH_VERSION) && id->version != dev->id.version) continue;
        if (!covers(id->evbit, dev->evbit, HK_INPUT_LONGS(EV_CNT))) continue;
        if (!covers(id->keybit, dev->keybit, HK_INPUT_LONGS(KEY_CNT))) continue;
        return id;
    }
    return nullptr;
}

void attach(input_dev* dev, input_handler* handler) {
    // The blacklist is tried first and overrides a match in id_table.
    if (handler->blacklist && match(handler->blacklist, dev)) return;
    const input_device_id* id = match(handler->id_table, dev);
    if (!id) return;
    int error = handler->connect(handler, dev, id);
    // -ENODEV is a handler's quiet way to decline a device. Other errors are logged, but
    // registration goes on.
    if (error && error != -kENODEV)
        hk_printk("<3>input: failed to attach handler %s to device %s, error: %d\n",
                  handler->name ? handler->name : "", dev->name ? dev->name : "", error);
}

// With the event lock held: to the grabbing handle, or to every open one.
void pass_event(input_dev* dev, unsigned int type, unsigned int code, int value) {
    // A grab shuts out the other handles and does not look at the grabbing handle's open count.
    if (input_handle* grab = dev->grab) {
        grab->handler->event(grab, type, code, value);
        return;
    }
    for (list_head* node = dev->h_list.next; node != &dev->h_list; node = node->next) {
        input_handle* handle = entry_of(node, &input_handle::d_node);
        if (handle->open) handle->handler->event(handle, type, code, value);
    }
}

// The core's rules: a key event passes only when it changes the key's state, a report only
// after something passed. Other supported types pass unchanged.
void handle_event(input_dev* dev, unsigned int type, unsigned int code, int value) {
    bool pass = false;
    switch (type) {
    case EV_SYN:
        if (code == SYN_CONFIG) {
            pass = true;
        } else if (code == SYN_REPORT && !dev->sync) {
            dev->sync = 1;
            pass = true;
        }
        break;
    case EV_KEY:
        // With the key up, value 1 differs from the stored 0, so it passes and the bit flips; a
        // second 1 equals the stored state and is dropped. The same holds for repeated releases.
        if (supported(code, dev->keybit, KEY_MAX) && bit(code, dev->key) != (value != 0)) {
            if (value != 2) flip(code, dev->key);
            pass = true;
        }
        break;
    // A relative movement of 0 says nothing and is dropped, whereas an absolute position of 0
    // passes.
    case EV_REL: pass = supported(code, dev->relbit, REL_MAX) && value != 0; break;
    case EV_ABS: pass = supported(code, dev->absbit, ABS_MAX); break;
    case EV_MSC: pass = supported(code, dev->mscbit, MSC_MAX); break;
    case EV_SW: pass = supported(code, dev->swbit, SW_MAX); break;
    case EV_LED: pass = supported(code, dev->ledbit, LED_MAX); break;
    case EV_SND: pass = supported(code, dev->sndbit, SND_MAX); break;
    default: break;
    }
    if (!pass) return;
    // Marks that something passed since the last report, so the next SYN_REPORT goes through; one
    // right after it, with nothing between, is dropped.
    if (type != EV_SYN) dev->sync = 0;
    pass_event(dev, type, code, value);
}

void disconnect_device(input_dev* dev) {
    hk_mutex_lock(&dev->mutex);
    // Set under the device mutex, so an open either finished earlier or sees the flag and fails
    // with -ENODEV.
    dev->going_away = 1;
    hk_mutex_unlock(&dev->mutex);
    EventLock lock;
    if (supported(EV_KEY, dev->evbit, EV_MAX)) {
        // Keys still down are released towards the handlers, as the device can no longer report
        // it. With two keys held, handlers get two events of value 0 and then one report.
        for (unsigned int code = 0; code <= KEY_MAX; ++code) {
            if (supported(code, dev->keybit, KEY_MAX) && bit(code, dev->key)) {
                flip(code, dev->key);
                pass_event(dev, EV_KEY, code, 0);
            }
        }
        // Sent through pass_event directly, so the sync rule of handle_event cannot hold it back.
        pass_event(dev, EV_SYN, SYN_REPORT, 1);
    }
    // Zero open counts make pass_event skip these handles when there is no grab. The handles stay
    // linked until their handlers disconnect them.
    for (list_head* node = dev->h_list.next; node != &dev->h_list; node = node->next)
        entry_of(node, &input_handle::d_node)->open = 0;
}

// The input major's open: the file goes to the handler of its block of minors.
int open_file(inode* node, file* f) {
    unsigned minor = node->i_rdev & ((1u << HK_MINORBITS) - 1);
    input_handler* handler = nullptr;
    hk_mutex_lock(&core().mutex);
    // Minors past the table leave handler null and end in -ENODEV.
    if (minor >> 5 < kHandlerBlocks) handler = core().table[minor >> 5];
    hk_mutex_unlock(&core().mutex);
    if (!handler || !handler->fops || !handler->fops->open) return -kENODEV;
    const file_operations* old = f->f_op;
    // The file gets the handler's operations before its open runs, so that open sees them and
    // later calls go straight to the handler. A failed open puts the old ones back.
    f->f_op = handler->fops;
    int error = f->f_op->open(node, f);
    if (error) f->f_op = old;
    return error;
}

const file_operations kInputFops = [] {
    file_operations fops{};
    fops.open = open_file;
    return fops;
}();

// The generic event device.
void record_event(input_handle* handle, unsigned int type, unsigned int code, int value) {
    std::lock_guard<std::mutex> lock(core().records_mutex);
    // Once full, the earliest records are kept and new events are dropped.
    if (core().records.size() >= HK_INPUT_RECORDS_MAX) return;
    hk_input_record record{};
    std::snprintf(record.device, sizeof record.device, "%s", handle->dev->name ? handle->dev->name : "");
    record.type = type;
    record.code = code;
    record.value = value;
    core().records.push_back(record);
}

int record_connect(input_handler* handler, input_dev* dev, const input_device_id*) {
    auto* handle = new input_handle{};
    handle->dev = dev;
    handle->handler = handler;
    handle->name = "evdev";
    int error = hk_input_register_handle(handle);
    // Opened right at connect, so events are recorded without anyone opening a file.
    if (!error) error = hk_input_open_device(handle);
    if (error) {
        // The failed open has already taken back its counts, so only the links and the memory
        // remain to undo.
        hk_input_unregister_handle(handle);
        delete handle;
    }
    return error;
}

void record_disconnect(input_handle* handle) {
    // Close needs the handle still linked and alive, and delete must come last because both lists
    // point into the handle.
    hk_input_close_device(handle);
    hk_input_unregister_handle(handle);
    delete handle;
}

// The 1 keeps this otherwise empty entry from reading as the end of the table; with nothing to
// compare, it fits any device. The second entry is the real end.
const input_device_id kEveryDevice[] = {{0, 0, 0, 0, 0, {}, {}, 1}, {}};

// One handler object serves the whole run, so hk::input_reset can register it again and
// hk::check_quiescent_input can tell it apart by address.
input_handler& recorder() {
    static input_handler* handler = [] {
        auto* h = new input_handler{};
        h->event = record_event;
        h->connect = record_connect;
        h->disconnect = record_disconnect;
        h->name = "evdev";
        h->id_table = kEveryDevice;
        return h;
    }();
    return *handler;
}

}  // namespace

extern "C" input_dev* hk_input_allocate_device(void) {
    // Zeroed memory gives empty capability maps, no callbacks, no users and no grab; the mutex and
    // list links below need real values.
    auto* dev = static_cast<input_dev*>(hk_kmalloc(sizeof(input_dev), HK_GFP_WAIT | HK_GFP_ZERO));
    if (!dev) return nullptr;
    hk_mutex_init(&dev->mutex);
    list_init(&dev->h_list);
    list_init(&dev->node);
    return dev;
}

extern "C" void hk_input_free_device(input_dev* dev) {
    if (!dev) return;
    // A registered device is still linked in the core's list. It has to go through
    // hk_input_unregister_device, which frees it as well.
    if (dev->hk_registered) {
        hk_fault("input_free_device of a registered device");
        return;
    }
    hk_kfree(dev);
}

extern "C" int hk_input_register_device(input_dev* dev) {
    // Without this bit hk_input_event would drop the device's reports as an unsupported type.
    dev->evbit[0] |= 1ul << EV_SYN;
    if (!dev->rep[REP_DELAY] && !dev->rep[REP_PERIOD]) {
        dev->rep[REP_DELAY] = kRepeatDelayMs;
        dev->rep[REP_PERIOD] = kRepeatPeriodMs;
    }
    hk_mutex_lock(&core().mutex);
    dev->hk_registered = 1;
    list_append(&dev->node, &core().devices);
    // Offers the device to the handlers already present; hk_input_register_handler does the same
    // for devices that came first, so the order of registering does not matter.
    for (list_head* node = core().handlers.next; node != &core().handlers; node = node->next)
        attach(dev, entry_of(node, &input_handler::node));
    hk_mutex_unlock(&core().mutex);
    return 0;
}

extern "C" void hk_input_unregister_device(input_dev* dev) {
    // Runs before the handlers leave, so they still receive the key releases.
    disconnect_device(dev);
    hk_mutex_lock(&core().mutex);
    // The next link is fetched ahead because disconnect unlinks the handle and may free it.
    for (list_head *node = dev->h_list.next, *next = node->next; node != &dev->h_list;
         node = next, next = node->next) {
        input_handle* handle = entry_of(node, &input_handle::d_node);
        handle->handler->disconnect(handle);
    }
    if (!list_is_empty(&dev->h_list)) hk_fault("input device still has handles after its handlers left");
    list_unlink(&dev->node);
    hk_mutex_unlock(&core().mutex);
    dev->hk_registered = 0;
    // The device is freed here, so the caller must not touch it or free it again.
    hk_kfree(dev);
}

extern "C" int hk_input_register_handler(input_handler* handler) {
    hk_mutex_lock(&core().mutex);
    // Must precede the attach loop, where connect links handles into this list.
    list_init(&handler->h_list);
    if (handler->fops) {
        // A handler with minor 64 takes block 2, minors 64 to 95. Both refusals below come before
        // the handler is linked, so a failed call leaves nothing to undo.
        int block = handler->minor >> 5;
        if (block < 0 || block >= kHandlerBlocks) {
            hk_mutex_unlock(&core().mutex);
            return -kEINVAL;
        }
        if (core().table[block]) {
            hk_mutex_unlock(&core().mutex);
            return -kEBUSY;
        }
        core().table[block] = handler;
    }
    list_append(&handler->node, &core().handlers);
    for (list_head* node = core().devices.next; node != &core().devices; node = node->next)
        attach(entry_of(node, &input_dev::node), handler);
    hk_mutex_unlock(&core().mutex);
    return 0;
}

extern "C" void hk_input_unregister_handler(input_handler* handler) {
    hk_mutex_lock(&core().mutex);
    // Disconnect removes the current handle from the list, so the next one is fetched first.
    for (list_head *node = handler->h_list.next, *next = node->next; node != &handler->h_list;
         node = next, next = node->next)
        handler->disconnect(entry_of(node, &input_handle::h_node));
    if (!list_is_empty(&handler->h_list)) hk_fault("input handler %s still has handles", handler->name);
    list_unlink(&handler->node);
    // Frees the block for another handler; open_file then answers -ENODEV for its minors.
    if (handler->fops) core().table[handler->minor >> 5] = nullptr;
    hk_mutex_unlock(&core().mutex);
}

extern "C" int hk_input_register_handle(input_handle* handle) {
    input_dev* dev = handle->dev;
    hk_mutex_lock(&dev->mutex);
    {
        // Keeps event delivery from walking the device's list while the links are being changed.
        EventLock lock;
        list_append(&handle->d_node, &dev->h_list);
    }
    hk_mutex_unlock(&dev->mutex);
    // No lock is taken for the handler's list: the input mutex guards it, and it is already held
    // when connect is called.
    list_append(&handle->h_node, &handle->handler->h_list);
    // Called once the handle is on both lists and the locks are released.
    if (handle->handler->start) handle->handler->start(handle);
    return 0;
}

extern "C" void hk_input_unregister_handle(input_handle* handle) {
    input_dev* dev = handle->dev;
    list_unlink(&handle->h_node);
    hk_mutex_lock(&dev->mutex);
    {
        EventLock lock;
        list_unlink(&handle->d_node);
    }
    hk_mutex_unlock(&dev->mutex);
}

extern "C" int hk_input_open_device(input_handle* handle) {
    input_dev* dev = handle->dev;
    int error = 0;
    hk_mutex_lock(&dev->mutex);
    if (dev->going_away) {
        hk_mutex_unlock(&dev->mutex);
        return -kENODEV;
    }
    {
        // Counted before the device's open callback, so events reported while it starts already
        // reach this handle.
        EventLock lock;
        ++handle->open;
    }
    // Only the first user starts the device; further opens just raise the count.
    if (!dev->users++ && dev->open) error = dev->open(dev);
    if (error) {
        // Both counts go back, so the next open tries the device's callback again.
        --dev->users;
        EventLock lock;
        --handle->open;
    }
    hk_mutex_unlock(&dev->mutex);
    return error;
}

extern "C" void hk_input_close_device(input_handle* handle) {
    input_dev* dev = handle->dev;
    hk_mutex_lock(&dev->mutex);
    // Closing gives up a grab held by this handle; otherwise the other handles would stay shut
    // out.
    if (dev->grab == handle) {
        EventLock lock;
        dev->grab = nullptr;
    }
    // The device's close callback runs only when the last user leaves.
    if (!--dev->users && dev->close) dev->close(dev);
    {
        EventLock lock;
        // disconnect_device may already have set this count to 0, so it must not be lowered
        // further.
        if (handle->open > 0) --handle->open;
    }
    hk_mutex_unlock(&dev->mutex);
}

extern "C" int hk_input_flush_device(input_handle* handle, file* f) {
    input_dev* dev = handle->dev;
    hk_mutex_lock(&dev->mutex);
    int error = dev->flush ? dev->flush(dev, f) : 0;
    hk_mutex_unlock(&dev->mutex);
    return error;
}

extern "C" int hk_input_grab_device(input_handle* handle) {
    input_dev* dev = handle->dev;
    hk_mutex_lock(&dev->mutex);
    int error = 0;
    {
        EventLock lock;
        // Any existing grab gives -EBUSY, even one held by this same handle.
        if (dev->grab)
            error = -kEBUSY;
        else
            dev->grab = handle;
    }
    hk_mutex_unlock(&dev->mutex);
    return error;
}

extern "C" void hk_input_release_device(input_handle* handle) {
    input_dev* dev = handle->dev;
    hk_mutex_lock(&dev->mutex);
    {
        EventLock lock;
        // A handle that does not hold the grab changes nothing.
        if (dev->grab == handle) dev->grab = nullptr;
    }
    hk_mutex_unlock(&dev->mutex);
    grace_period();
}

extern "C" void hk_input_event(input_dev* dev, unsigned int type, unsigned int code, int value) {
    // Events of a type the driver did not declare in evbit are dropped without a fault.
    if (!supported(type, dev->evbit, EV_MAX)) return;
    EventLock lock;
    handle_event(dev, type, code, value);
}

extern "C" void hk_input_inject_event(input_handle* handle, unsigned int type, unsigned int code, int value) {
    input_dev* dev = handle->dev;
    if (!supported(type, dev->evbit, EV_MAX)) return;
    EventLock lock;
    // While another handle holds the grab, injected events are dropped, so they cannot get around
    // it.
    if (!dev->grab || dev->grab == handle) handle_event(dev, type, code, value);
}

extern "C" int hk_input_get_keycode(input_dev* dev, int scancode, int* keycode) {
    if (scancode < 0) return -kEINVAL;
    // A driver's own lookup replaces the table, including its size checks.
    if (dev->getkeycode) return dev->getkeycode(dev, scancode, keycode);
    // A keycodesize of 0 means there is no table.
    if (!dev->keycodesize || static_cast<unsigned>(scancode) >= dev->keycodemax) return -kEINVAL;
    // With 2-byte entries, scancode 5 is found at byte 10.
    const char* table = static_cast<const char*>(dev->keycode) + scancode * dev->keycodesize;
    switch (dev->keycodesize) {
    case 1: *keycode = *reinterpret_cast<const unsigned char*>(table); break;
    case 2: *keycode = *reinterpret_cast<const unsigned short*>(table); break;
    default: *keycode = static_cast<int>(*reinterpret_cast<const unsigned int*>(table)); break;
    }
    return 0;
}

extern "C" int hk_input_set_keycode(input_dev* dev, int scancode, int keycode) {
    if (scancode < 0 || keycode < 0 || keycode > KEY_MAX) return -kEINVAL;
    if (dev->setkeycode) return dev->setkeycode(dev, scancode, keycode);
    if (!dev->keycodesize || static_cast<unsigned>(scancode) >= dev->keycodemax) return -kEINVAL;
    // Refuses a keycode the entry cannot hold: with 1-byte entries, 300 >> 8 is 1, so it is
    // rejected instead of being stored as 44.
    if (dev->keycodesize < sizeof(keycode) && (keycode >> (dev->keycodesize * 8))) return -kEINVAL;
    char* table = static_cast<char*>(dev->keycode) + scancode * dev->keycodesize;
    switch (dev->keycodesize) {
    case 1: *reinterpret_cast<unsigned char*>(table) = static_cast<unsigned char>(keycode); break;
    case 2: *reinterpret_cast<unsigned short*>(table) = static_cast<unsigned short>(keycode); break;
    default: *reinterpret_cast<unsigned int*>(table) = static_cast<unsigned int>(keycode); break;
    }
    return 0;
}

extern "C" int hk_input_ff_upload(input_dev* dev) {
    // Only tells whether the device has force feedback; no effect is passed on.
    return supported(EV_FF, dev->evbit, EV_MAX) && dev->ff ? 0 : -kENOSYS;
}

extern "C" int hk_input_ff_erase(input_dev* dev) { return hk_input_ff_upload(dev); }

extern "C" size_t hk_input_record_count(void) {
    std::lock_guard<std::mutex> lock(core().records_mutex);
    return core().records.size();
}

extern "C" int hk_input_record_get(size_t index, hk_input_record* out) {
    std::lock_guard<std::mutex> lock(core().records_mutex);
    if (index >= core().records.size()) return -1;
    *out = core().records[index];
    return 0;
}

extern "C" void hk_input_record_clear(void) {
    std::lock_guard<std::mutex> lock(core().records_mutex);
    core().records.clear();
}

void hk::check_quiescent_input() {
    hk_mutex_lock(&core().mutex);
    for (list_head* node = core().devices.next; node != &core().devices; node = node->next) {
        const input_dev* dev = entry_of(node, &input_dev::node);
        hk_fault("input device %s still registered", dev->name ? dev->name : "");
    }
    for (list_head* node = core().handlers.next; node != &core().handlers; node = node->next) {
        const input_handler* handler = entry_of(node, &input_handler::node);
        // The recorder is exempt because hk::input_reset leaves it registered on purpose.
        if (handler != &recorder()) hk_fault("input handler %s still registered", handler->name);
    }
    hk_mutex_unlock(&core().mutex);
}

// Devices and handlers a test left are forgotten; the major and the event device come back.
void hk::input_reset() {
    hk_mutex_lock(&core().mutex);
    // Only the list heads are reset: nothing is disconnected or freed, and leftover entries keep
    // their old links.
    list_init(&core().devices);
    list_init(&core().handlers);
    for (input_handler*& handler : core().table) handler = nullptr;
    hk_mutex_unlock(&core().mutex);
    hk_input_record_clear();
    hk::chrdev_register_internal(kInputMajor, "input", &kInputFops);
    // Called after the mutex is released, since registering takes it again. It also empties the
    // recorder's list of handles.
    hk_input_register_handler(&recorder());
}
