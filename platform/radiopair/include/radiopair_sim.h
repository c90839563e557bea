#pragma once
// The simulated adapter and headsets behind radiopair.h, for tests and demos. Not part of the
// service's interface.
//
// Script: bt_init reads /run/radiopair/devices.ini under the platform root, when present:
//   [adapter]  present=1  name=...  address=...
//   [device <any>]  mac=...  name=...  alias=...  type=5  class=...  paired=0  pin=<text>  found=1
// "pin" is the PIN the headset wants when paired (empty or missing: none is asked for); "found" how
// many times a scan reports it (0: out of range); "paired" devices are in the adapter's list from
// the start. At most kDeviceLimit devices.
//
// Behaviour: a scan reports every device in range (BT_FOUND_DEV, "found" times) and adds it to the
// adapter's list; pairing asks for the PIN (BT_REQ_PIN) when the device wants one, and reports
// BT_DEV_PAIR_CHANGED with the result; the headset profile's connect and disconnect report
// BT_PF_HS_CONNECTED / BT_PF_HS_DISCONNECTED. Events reach the callback from the service's thread,
// in order; at most kEventLimit wait, more are dropped.
//
// Journal: every call is recorded in the stand-ins' journal (component "radiopair"), e.g.
// {"call":"bt_pf_hs_ring","on":1,"result":0}. A PIN is never recorded.
#include <cstddef>
#include <string>

#include "radiopair.h"

inline constexpr std::size_t kRadiopairDeviceLimit = 64;
inline constexpr std::size_t kRadiopairEventLimit = 256;
inline constexpr const char* kRadiopairScript = "/run/radiopair/devices.ini";

struct radiopairx_device {
    std::string mac;
    std::string name;
    std::string alias;
    int type = BT_DEVICE_TYPE_HEADSET;
    bool paired = false;
    std::string pin;  // asked for when paired; empty: none
    int found = 1;    // reports per scan
};

// Back to a present adapter without devices, no injected errors, no callback; the service thread
// ends (its queued events are dropped).
void radiopairx_reset();
// Adds a device (or replaces the one with its address); false beyond the limit.
bool radiopairx_add_device(const radiopairx_device& device);
// The adapter's name as last set, and whether it is powered.
std::string radiopairx_adapter_name();
bool radiopairx_powered();
void radiopairx_set_adapter_address(const std::string& address);
// The next `times` calls of `call` (the function's name; -1: every call until cleared with 0) fail
// with `code` (bt_create_singleton returns null).
void radiopairx_fail(const char* call, int code, int times = 1);

// State of one device: in the adapter's list, paired, the headset profile set for it, connected.
struct radiopairx_state {
    bool known = false;
    bool paired = false;
    bool profile = false;
    bool connected = false;
};
radiopairx_state radiopairx_device_state(const std::string& mac);
bool radiopairx_ringing();

// The open adapter's handle (null: none).
BT_DONGLE radiopairx_dongle();
// An event of the open adapter carrying the address text (the pair-changed event: paired flag 1).
BT_MSG radiopairx_event(uint32_t event, const std::string& mac);
// Queues an event for the callback; false when the queue is full or no callback is set.
bool radiopairx_emit(const BT_MSG& msg);
// The adapter goes away (BT_ADAPTER_REMOVED of the open adapter, payload the connected headset's
// address) or comes back (BT_ADAPTER_ADDED without adapter).
void radiopairx_remove_adapter();
void radiopairx_add_adapter();
// Waits until every queued event has been delivered (at most timeout_ms); false on time-out.
bool radiopairx_drain(int timeout_ms = 5000);
