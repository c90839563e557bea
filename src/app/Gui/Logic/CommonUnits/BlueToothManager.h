#pragma once
// The Bluetooth headset manager: switches the adapter on and off, scans for headsets, pairs them
// (asking the user for a PIN when a headset wants one), connects and disconnects the headset
// profile, reconnects a preferred headset automatically, rings the headset, turns its buttons into
// the phone's headset keys and tells the voice channel and the user interface what happened.
//
// Everything runs on the thread "bluetooththread": commands and the service's events arrive as
// messages, the four timers are thread timers identified by the address of the member holding
// their interval (-1 while the start, scan and auto-connect timers are not running). Other threads
// post commands through the Bluetooth_* functions, read copies of the lists under the list lock,
// and read the enabled flag and the adapter state (atomics). The adapter handle is set and cleared
// under the list lock, under which other threads use it.
#include <atomic>
#include <list>
#include <string>
#include <vector>

#include "BlueToothDeviceList.h"
#include "orv_msg.h"
#include "orv_thread.h"
#include "radiopair.h"

constexpr char BT_THREAD_NAME[] = "bluetooththread";

// Messages of "bluetooththread".
constexpr MSGID BT_MSG_EVENT = 0xA55;
constexpr MSGID BT_CMD_ENABLE_FROM_WEB = 0xA59;
constexpr MSGID BT_CMD_HS_RING = 0xA5A;
constexpr MSGID BT_CMD_ENABLE = 0xA5B;
constexpr MSGID BT_CMD_SCAN = 0xA5C;
constexpr MSGID BT_CMD_ANSWER_PIN = 0xA5D;
constexpr MSGID BT_CMD_CONNECT = 0xA5E;
constexpr MSGID BT_CMD_DELETE = 0xA5F;
constexpr MSGID BT_CMD_SET_NAME = 0xA60;
constexpr MSGID BT_CMD_MOVE = 0xA61;
constexpr MSGID BT_CMD_AUTO_CONNECT = 0xA62;

// Notifications to the phone application.
constexpr MSGID BT_HEADSET_STATUS = 0xA56;  // wParam 1 connected, 0 disconnected
constexpr MSGID BT_REQUEST_PIN = 0xA57;
constexpr MSGID BT_UPDATE_UI = 0xA58;       // wParam OPERATION_RESULT, lParam success

// The headset's buttons as the phone's headset keys (PHONE_MSG_EXP_KEY to "app_ziRazod").
constexpr MSGID BT_PHONE_MSG_EXP_KEY = 0xA8006;
constexpr WPARAM BT_KEY_HEADSET_OPEN = 0x2000084;
constexpr WPARAM BT_KEY_HEADSET_CLOSE = 0x2000085;

// Status-bar ids.
constexpr int BT_STATUS_ON = 23;
constexpr int BT_STATUS_HEADSET = 24;

class CBlueToothManager : public ORV_MsgQueueHelper::chThreadLocal {
public:
    static CBlueToothManager* GetInstance();

    int TryThreadMessage(ORV_MsgQueueHelper::msgObject& msg) override;
    ~CBlueToothManager() override;
    int AfterThreadLaunched() override;
    void BeforeThreadShutdown() override;

    // Any thread.
    bool IsEnable() const { return m_bEnable.load(); }
    int GetDeviceState() const { return m_iDeviceState.load(); }
    // Copies of the lists appended to the caller's list; the first record of the address.
    bool GetDeviceList(std::list<DeviceInfo>& out);
    bool GetScanedDeviceList(std::list<DeviceInfo>& out);
    bool GetBluetoothInfoByMac(const char* mac, DeviceInfo& out);
    // The phone's own adapter: its name and address.
    bool GetDeviceInfo(DeviceInfo& out);

    // Answers a PIN confirmation (with an adapter).
    bool AnswerConfirmPIN(bool accept);
    // An adapter is open and the current headset is paired with its profile connected.
    bool IsBTHSUsable();

    // The service's event callback (its thread): a copy goes to "bluetooththread".
    static void OnServiceEvent(const BT_MSG* msg);

private:
    friend struct CBlueToothManagerHolder;
    friend struct bluetoothx_timers bluetoothx_timer_ids();
    CBlueToothManager();

    // The list lock, held for a scope.
    class Locked {
    public:
        explicit Locked(CBlueToothManager& manager) : lock_(manager.m_listLock) { lock_.Lock(); }
        ~Locked() { lock_.Unlock(); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        ORV_MsgQueueHelper::chCriticalSection& lock_;
    };

    // ---- Timers ----
    void StartTimer(int& member, int intervalMs);
    void StopTimer(int& member);
    void StartSaveTimer();
    void SetAutoConnectTimer(bool on);
    void OnTimer(uintptr_t id);
    void OnAutoConnectTimer();

    // ---- Adapter and switch ----
    void DoRealInit();
    void InitDongle();
    void DestroyDongle(bool adapterGone);
    void SetDeviceName(const char* name);
    void SetEnable(bool on);
    void StartScan();
    void StopScan();

    // ---- Headsets ----
    bool ConnectDevice(const std::string& mac);
    bool DisconnectDevice(const std::string& mac);
    bool StartPairing(const std::string& mac);
    void AnswerPin(const std::string& mac, const std::string& pin);
    bool ConnectPairedHS(const std::string& mac);
    void SetProfile(const std::string& mac, bool set);
    bool IsDeviceConnected(const std::string& mac);
    bool IsAdapterPaired(const std::string& mac);
    bool TakeWaitingConnect();
    void HandleConnected(const std::string& mac);
    void HandleDisconnected(const std::string& mac);
    void HandlePairChanged(const std::string& mac, bool paired);
    void HandleAdapterRemoved(const std::string& mac);
    void PlayRing(bool on);
    void SetAutoConnect(const std::string& mac, bool on);
    void AutoConnect(int index);
    void PostHeadsetKey();
    void ProcessCallBackEvent(const BT_MSG* msg);
    void UpdateUI(int result, bool success);
    void SetDeviceState(const std::string& mac, int state);
    bool IsCurrentConnected();

    // ---- The device list (BlueToothDeviceList.cpp) ----
    DeviceInfo* FindDevice(const std::string& mac);
    void LoadFile();
    void SaveFile();
    void GetDeviceFromDrive();
    void CopyBluetoothInfo(DeviceInfo& info, const BT_DEVICE_PROPERTY& property, int type);
    void OnFoundDevice(const std::string& mac);
    void UpdateScanedDeviceInfo();
    bool DeleteDevice(const char* mac);
    bool AdjustDevicePos(const std::string& mac, bool up);
    void ClearDeviceList();
    // Removes a record from both lists; with the lock held.
    void EraseDevice(std::list<DeviceInfo>::iterator it);
    void UpdateDeviceName(const BT_DEVICE_PROPERTY& property);
    int PairedCount() const;
    int AutoConnectCount() const;
    void LogDeviceList() const;

    BT_DONGLE m_BTDongleInstance = nullptr;
    std::list<DeviceInfo> m_listDevice;
    std::list<DeviceInfo*> m_listScan;
    ORV_MsgQueueHelper::chCriticalSection m_listLock;

    std::string m_strCurrentDevice;
    std::atomic<bool> m_bEnable{false};
    std::atomic<int> m_iDeviceState{DEVICE_STATE_NONE};
    int m_iStartTimer = -1;
    int m_iSaveTimer = 5000;
    int m_iScanTimer = -1;
    int m_iAutoConnectTimer = -1;
    int m_iAutoConnectIndex = -1;
    bool m_bAllowAutoConnect = true;
    bool m_bScanning = false;
    std::vector<std::string> m_listWaitingConnect;
};

// Tests: ends the manager's thread and destroys the manager; the next GetInstance makes a new one.
void bluetoothx_reset();
// Tests: the ids of the current manager's four thread timers (TM_TIMER's wParam).
struct bluetoothx_timers {
    uintptr_t start;
    uintptr_t save;
    uintptr_t scan;
    uintptr_t auto_connect;
};
bluetoothx_timers bluetoothx_timer_ids();
