#pragma once
// The Bluetooth service: the adapter, scanning, device queries, pairing and the headset profile.
// Every call returns 0 on success and nonzero on error unless said otherwise. Events reach the
// callback given to bt_init on the service's own thread; the record is valid during the call only.
#include <cstddef>
#include <cstdint>

// An open adapter (null: none).
typedef struct bt_dongle* BT_DONGLE;
// A device of the adapter's own list, as bt_iterate_devices walks it (null: none).
typedef struct bt_device* BT_DEVICE;

enum BT_DEVICE_TYPE { BT_DEVICE_TYPE_UNKNOWN = 0, BT_DEVICE_TYPE_HEADSET = 5 };

constexpr int BT_HEADSET_SVCLASS_ID = 0x1108;
constexpr std::size_t BT_MAC_SIZE = 18;  // "xx:xx:xx:xx:xx:xx" and its terminating zero

// Event codes.
enum BT_EVENT : uint32_t {
    BT_ADAPTER_ADDED = 0x10000,
    BT_ADAPTER_REMOVED = 0x10001,
    BT_FOUND_DEV = 0x20002,
    BT_CREATE_DEV = 0x20003,
    BT_REQ_PIN = 0x20004,
    BT_PIN_CONFIRM = 0x20005,
    BT_PAIR_CANCEL = 0x20006,
    BT_AUTHORIZE = 0x20007,
    BT_DEV_DISCONNECT_REQUESTED = 0x30001,
    BT_DEV_PROPERTY_CHANGED = 0x30002,
    BT_FOUND_DEV_DISAPPEARED = 0x30003,
    BT_DEV_PAIR_CHANGED = 0x30004,
    BT_PF_HS_DISCONNECTED = 0x40001,
    BT_PF_HS_ANSWER_REQUEST = 0x40002,
    BT_PF_HS_CALL_TERMINATED = 0x40003,
    BT_PF_HS_SPK_GAIN = 0x40004,
    BT_PF_HS_MIC_GAIN = 0x40005,
    BT_PF_HS_CONNECTED = 0x40006,
};

// One device's properties. The text fields need not be terminated: a text filling its field has
// no zero.
struct BT_DEVICE_PROPERTY {
    char address[18];         // 0
    char name[66];            // 18
    uint32_t device_class;    // 84
    char alias[64];           // 88
    uint16_t vendor;          // 152
    uint16_t vendor_source;   // 154
    uint16_t product;         // 156
    uint16_t version;         // 158
    int32_t paired;           // 160, nonzero: paired
    uint8_t reserved1[8];     // 164
    int32_t connected;        // 172, nonzero: connected
    uint8_t reserved2[20];    // 176
};
static_assert(offsetof(BT_DEVICE_PROPERTY, name) == 18 && offsetof(BT_DEVICE_PROPERTY, device_class) == 84 &&
                  offsetof(BT_DEVICE_PROPERTY, alias) == 88 && offsetof(BT_DEVICE_PROPERTY, vendor) == 152 &&
                  offsetof(BT_DEVICE_PROPERTY, paired) == 160 && offsetof(BT_DEVICE_PROPERTY, connected) == 172,
              "property offsets");

constexpr std::size_t BT_MSG_PAYLOAD_SIZE = 452;

// One event: the adapter it belongs to, its code, and its payload (device events: the address
// text first; property events: a BT_DEVICE_PROPERTY; the pair-changed event: a 32-bit paired flag,
// then the address text).
struct BT_MSG {
    BT_DONGLE bt_instance;
    uint32_t event;
    unsigned char payload[BT_MSG_PAYLOAD_SIZE];
};

typedef void (*BT_EVENT_CALLBACK)(const BT_MSG* msg);

struct BT_INIT_PARAM {
    BT_EVENT_CALLBACK callback;
    int param1;
    int param2;
    int param3;
};

// The headset profile's state.
struct BT_HS_PROPERTY {
    char address[18];
    int32_t connected;
};

int bt_init(const BT_INIT_PARAM* param);
// Opens the adapter; null when there is none.
BT_DONGLE bt_create_singleton(int index);
int bt_power(BT_DONGLE dongle, int on);
int bt_destroy(BT_DONGLE dongle);
int bt_set_name(BT_DONGLE dongle, const char* name);
// The adapter's own address and name.
int bt_get_property(BT_DONGLE dongle, BT_DEVICE_PROPERTY* property);

int bt_scan_device(BT_DONGLE dongle);
int bt_scan_device_stop(BT_DONGLE dongle);

// The device's type (BT_DEVICE_TYPE_UNKNOWN also for a device the adapter does not know).
int bt_dev_get_type(BT_DONGLE dongle, const char* mac);
int bt_dev_get_property(BT_DONGLE dongle, const char* mac, BT_DEVICE_PROPERTY* property);
// The adapter's devices one by one: `previous` null for the first; `next` becomes null after the
// last one.
int bt_iterate_devices(BT_DONGLE dongle, BT_DEVICE previous, BT_DEVICE* next, BT_DEVICE_PROPERTY* property);
int bt_remove_device(BT_DONGLE dongle, const char* mac);

int bt_create_paired_device(BT_DONGLE dongle, const char* mac);
int bt_answer_pin(BT_DONGLE dongle, const char* mac, const char* pin);
int bt_answer_confirmation(BT_DONGLE dongle, const char* mac, int accept);
int bt_answer_authorize(BT_DONGLE dongle, int accept);

// *set: whether the profile of the service class is set for the device.
int bt_dev_is_set_profile(BT_DONGLE dongle, const char* mac, int svclass, int* set);
int bt_dev_set_profile(BT_DONGLE dongle, const char* mac, int svclass);
int bt_dev_unset_profile(BT_DONGLE dongle, const char* mac, int svclass);

// The headset profile: these act on the headset whose profile was set last.
int bt_pf_hs_connect(void);
int bt_pf_hs_disconnect(void);
int bt_pf_hs_ring(int on);
int bt_pf_hs_get_property(BT_HS_PROPERTY* property);
