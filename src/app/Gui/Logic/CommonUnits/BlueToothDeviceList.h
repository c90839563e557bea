#pragma once
// The Bluetooth devices as the user interface receives them: one record per known or found headset,
// and the states of a record and of the adapter.
#include <string>

// State of one device record.
enum BT_STATE {
    BT_STATE_INIT = 0,         // not paired
    BT_STATE_PAIRING = 1,      // pairing started by this phone
    BT_STATE_ANSWER_PIN = 2,   // PIN sent, waiting for the pairing result
    BT_STATE_PAIRED = 3,       // paired, headset profile not connected
    BT_STATE_CONNECTED = 4,    // headset profile connected
    BT_STATE_CONNECTING = 5,   // headset profile connection started
    BT_STATE_DISCONNECT = 6,   // paired and disconnected
};

// State of the adapter (Bluetooth_GetDeviceState).
enum DEVICE_STATE {
    DEVICE_STATE_NONE = 0,     // not yet opened, creation failed, or removed
    DEVICE_STATE_IDLE = 1,     // open and idle
    DEVICE_STATE_CLOSED = 2,   // closed because Bluetooth was switched off
    DEVICE_STATE_SCANNING = 3,
};

// wParam of BT_UPDATE_UI; lParam the success flag.
enum OPERATION_RESULT {
    OPERATION_LIST_CHANGED = 1,
    OPERATION_CONNECT_FAILED = 2,
    OPERATION_SCAN_REFUSED = 3,
    OPERATION_DISCONNECT_FAILED = 4,
};

// Records 3 to 6 are paired; 1, 2 and 5 have a connection in progress.
inline bool BT_IsPairedState(int state) { return state >= BT_STATE_PAIRED && state <= BT_STATE_DISCONNECT; }
inline bool BT_IsConnectingState(int state) {
    return state == BT_STATE_PAIRING || state == BT_STATE_ANSWER_PIN || state == BT_STATE_CONNECTING;
}

struct DeviceInfo {
    std::string strName;           // the alias when the device has one, else its name
    char szMac[18] = {};           // "xx:xx:xx:xx:xx:xx" and its terminating zero
    int iDeviceType = 0;           // 5 headset, 0 unknown
    int eState = BT_STATE_INIT;    // BT_STATE
    bool bAutoConnect = true;
};
