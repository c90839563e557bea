// The Bluetooth headset manager (see BlueToothManager.h).
#include "BlueToothManager.h"

#include <cstring>
#include <mutex>

#include "CommonUnitsInterface.h"
#include "CommonUnitsLog.h"
#include "CommonUnitsSeam.h"
#include "VoiceChannelInterface.h"
#include "knobstore.h"
#include "orvmsghandler.h"

using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::msgObject;

namespace {

// Runs one Bluetooth headset adapter from a message thread of its own. The flat functions at the
// end turn calls into queue messages, and the service's callback puts its events on the same
// queue; TryThreadMessage hands both to the methods that talk to the adapter. Connecting takes
// several steps: ConnectDevice starts pairing or the headset profile, and later events carry on
// through HandlePairChanged and HandleConnected. These steps share m_strCurrentDevice, the list of
// waiting connects and the flag that pauses auto connect. The service must be initialised first; a
// start timer then loads the records and opens the adapter.
constexpr int kTimerMs = 5000;
constexpr int kIdleTickMs = 500;
// Only the last waiting connect is ever taken; older ones beyond this are dropped.
constexpr std::size_t kWaitingConnectLimit = 16;
constexpr char kSwitchKey[] = "BluetoothSwitch";
constexpr char kNameKey[] = "BluetoothAdapterName";
// The service's initialisation numbers, passed as they are.
constexpr int kInitParam1 = 6;
constexpr int kInitParam2 = 9;
constexpr int kInitParam3 = 0;

// The table is indexed by the state value, so its order must follow BT_STATE. Values outside 0 to
// 6 give "BT_STATE_UNKNOWN" instead of reading past the table.
const char* StateName(int state) {
    static const char* const kNames[] = {"BT_STATE_INIT",      "BT_STATE_PAIRING",   "BT_STATE_ANSWER_PIN",
                                         "BT_STATE_PAIRED",    "BT_STATE_CONNECTED", "BT_STATE_CONNECTING",
                                         "BT_STATE_DISCONNECT"};
    return state >= 0 && state <= BT_STATE_DISCONNECT ? kNames[state] : "BT_STATE_UNKNOWN";
}

struct EventName {
    uint32_t code;
    const char* name;
};
// This table is also a filter: ProcessCallBackEvent drops an event whose code is not listed,
// before its switch. A new case there needs an entry here too.
constexpr EventName kEventNames[] = {
    {BT_ADAPTER_ADDED, "BT_ADAPTER_ADDED"},
    {BT_ADAPTER_REMOVED, "BT_ADAPTER_REMOVED"},
    {BT_FOUND_DEV, "BT_FOUND_DEV"},
    {BT_CREATE_DEV, "BT_CREATE_DEV"},
    {BT_REQ_PIN, "BT_REQ_PIN"},
    {BT_PIN_CONFIRM, "BT_PIN_CONFIRM"},
    {BT_PAIR_CANCEL, "BT_PAIR_CANCEL"},
    {BT_AUTHORIZE, "BT_AUTHORIZE"},
    {BT_DEV_DISCONNECT_REQUESTED, "BT_DEV_DISCONNECT_REQUESTED"},
    {BT_DEV_PROPERTY_CHANGED, "BT_DEV_PROPERTY_CHANGED"},
    {BT_FOUND_DEV_DISAPPEARED, "BT_FOUND_DEV_DISAPPEARED"},
    {BT_DEV_PAIR_CHANGED, "BT_DEV_PAIR_CHANGED"},
    {BT_PF_HS_DISCONNECTED, "BT_PF_HS_DISCONNECTED"},
    {BT_PF_HS_ANSWER_REQUEST, "BT_PF_HS_ANSWER_REQUEST"},
    {BT_PF_HS_CALL_TERMINATED, "BT_PF_HS_CALL_TERMINATED"},
    {BT_PF_HS_SPK_GAIN, "BT_PF_HS_SPK_GAIN"},
    {BT_PF_HS_MIC_GAIN, "BT_PF_HS_MIC_GAIN"},
    {BT_PF_HS_CONNECTED, "BT_PF_HS_CONNECTED"},
};

// Returns nullptr for a code without an entry, which the caller takes as an unknown event.
const char* EventNameOf(uint32_t code) {
    for (const EventName& entry : kEventNames)
        if (entry.code == code) return entry.name;
    return nullptr;
}

// The address text at the start of a payload, read within its field.
std::string PayloadAddress(const unsigned char* payload) {
    const char* text = reinterpret_cast<const char*>(payload);
    return std::string(text, strnlen(text, BT_MAC_SIZE - 1));
}

// A command's text: the extra data up to its terminating zero, never past its end.
std::string ExtraText(const msgObject& msg) {
    const char* data = static_cast<const char*>(msg.GetExtraData());
    // Missing or empty extra data becomes an empty string, so the handlers need no null check of
    // their own.
    if (data == nullptr || msg.GetExtraSize() <= 0) return {};
    return std::string(data, strnlen(data, static_cast<std::size_t>(msg.GetExtraSize())));
}

bool SessionExists() {
    const commonunitsx_talk_t* talk = commonunits_talk();
    return talk != nullptr && talk->session_exist(false);
}

// A timer's id is the address of its member: distinct for each timer without a table of numbers,
// and valid as long as the manager stays where it is.
uintptr_t TimerId(const int& member) { return reinterpret_cast<uintptr_t>(&member); }

void Notify(MSGID id, WPARAM wParam, LPARAM lParam) { OrvMsgHandler_NotifyApp(false, id, wParam, lParam); }

}  // namespace

// The one instance, destroyed at the process end; tests replace it (bluetoothx_reset).
struct CBlueToothManagerHolder {
    CBlueToothManagerHolder() {
        // The queue layer is set up before the holder, so that it outlives the manager at the end.
        msgGetThreadByName(BT_THREAD_NAME);
    }
    ~CBlueToothManagerHolder() { Reset(); }
    CBlueToothManager* Get() {
        // The lock covers both the test and the creation, so two threads asking first at the same
        // moment still get one manager.
        std::lock_guard<std::mutex> lock(mutex);
        if (manager == nullptr) manager = new CBlueToothManager;
        return manager;
    }
    void Reset() {
        // The pointer is detached under the lock, but the shutdown runs outside it. A thread that
        // calls Get meanwhile does not wait on this mutex for the shutdown; it gets a new manager.
        CBlueToothManager* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            old = manager;
            manager = nullptr;
        }
        if (old == nullptr) return;
        // The thread must end before the delete, since its messages run methods of this object.
        chProcessLocal::ShutdownLocalThread(old);
        delete old;
    }
    std::mutex mutex;
    CBlueToothManager* manager = nullptr;
};

namespace {

CBlueToothManagerHolder& Holder() {
    // Built on the first call; C++ makes the initialisation of a local static thread-safe.
    static CBlueToothManagerHolder holder;
    return holder;
}

}  // namespace

CBlueToothManager* CBlueToothManager::GetInstance() { return Holder().Get(); }

void bluetoothx_reset() { Holder().Reset(); }

// The ids are addresses inside the current manager, so they must be fetched again after
// bluetoothx_reset.
bluetoothx_timers bluetoothx_timer_ids() {
    const CBlueToothManager* manager = CBlueToothManager::GetInstance();
    return {TimerId(manager->m_iStartTimer), TimerId(manager->m_iSaveTimer), TimerId(manager->m_iScanTimer),
            TimerId(manager->m_iAutoConnectTimer)};
}

CBlueToothManager::CBlueToothManager() : chThreadLocal(BT_THREAD_NAME) {
    // The stored switch counts as on for the value 1 alone; other values mean off.
    m_bEnable = configParser_GetConfigInt(kSwitchKey) == 1;
}

CBlueToothManager::~CBlueToothManager() {
    // The thread has ended: its timers went with its queue.
    m_iAutoConnectTimer = -1;
    DestroyDongle(false);
}

// ---- Thread ----

int CBlueToothManager::AfterThreadLaunched() {
    const BT_INIT_PARAM param = {&CBlueToothManager::OnServiceEvent, kInitParam1, kInitParam2, kInitParam3};
    if (bt_init(&param) != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Init bluetooth fail\n");
        COMMONUNITS_LOG(LOGSINK_ERROR, "Init bluetooth error\n");
        return 1;
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Init adapter successful\n");
    m_iDeviceState = DEVICE_STATE_NONE;
    // The adapter is not opened here but 5000 ms later, when OnTimer sees this id and calls
    // DoRealInit.
    StartTimer(m_iStartTimer, kTimerMs);
    return 1;
}

void CBlueToothManager::BeforeThreadShutdown() {}

// Does no work on the caller's thread: it passes the event's sizeof(BT_MSG) bytes on to the
// manager's queue. The thread is looked up by name and not through GetInstance, so a late event
// does not create a manager.
void CBlueToothManager::OnServiceEvent(const BT_MSG* msg) {
    if (msg == nullptr) return;
    msgPostMsgToThreadEx(msgGetThreadByName(BT_THREAD_NAME), BT_MSG_EVENT, 0, 0, sizeof(BT_MSG), msg);
}

// Returns 1 for a message handled here; the rest goes to the base class. The commands, events and
// timers all pass through this switch, one at a time on the manager's thread.
int CBlueToothManager::TryThreadMessage(msgObject& msg) {
    switch (msg.message) {
        case BT_MSG_EVENT:
            // Extra data shorter than a BT_MSG is turned into nullptr, which ProcessCallBackEvent
            // logs and drops, so no field is read past the data.
            ProcessCallBackEvent(msg.GetExtraSize() >= static_cast<int>(sizeof(BT_MSG))
                                     ? static_cast<const BT_MSG*>(msg.GetExtraData())
                                     : nullptr);
            return 1;
        // This message carries no value: the switch is read again from the configuration.
        // SetEnable does nothing when it has not changed.
        case BT_CMD_ENABLE_FROM_WEB: SetEnable(configParser_GetConfigInt(kSwitchKey) == 1); return 1;
        case BT_CMD_HS_RING: PlayRing(msg.wParam == 1); return 1;
        case BT_CMD_ENABLE: SetEnable(msg.wParam == 1); return 1;
        case BT_CMD_SCAN:
            if (msg.wParam == 1)
                StartScan();
            else
                StopScan();
            return 1;
        case BT_CMD_ANSWER_PIN: {
            const std::string text = ExtraText(msg);
            // The text is "mac&pin", split at the first '&'. In "12:34:56:78:9a:bc&0000" it stands
            // at 17, giving the 17-character address and "0000". An address has no '&', so one
            // inside the PIN is kept. Text without a separator is ignored.
            const std::size_t amp = text.find('&');
            if (amp != std::string::npos) AnswerPin(text.substr(0, amp), text.substr(amp + 1));
            return 1;
        }
        case BT_CMD_CONNECT: {
            const std::string mac = ExtraText(msg);
            // wParam 1 connects, other values disconnect. Only an immediate refusal is reported
            // here; the outcome of a request that was started comes later with the service's
            // events.
            if (msg.wParam == 1) {
                if (!ConnectDevice(mac)) UpdateUI(OPERATION_CONNECT_FAILED, false);
            } else if (!DisconnectDevice(mac)) {
                UpdateUI(OPERATION_DISCONNECT_FAILED, false);
            }
            return 1;
        }
        case BT_CMD_DELETE: {
            const std::string mac = ExtraText(msg);
            // A null address is posted with size 0 and arrives as nullptr again, while an empty
            // string has size 1 for its zero. DeleteDevice can therefore tell the two apart.
            DeleteDevice(msg.GetExtraSize() > 0 ? mac.c_str() : nullptr);
            return 1;
        }
        case BT_CMD_SET_NAME: SetDeviceName(ExtraText(msg).c_str()); return 1;
        case BT_CMD_MOVE:
            AdjustDevicePos(ExtraText(msg), msg.wParam == 1);
            UpdateUI(OPERATION_LIST_CHANGED, true);
            return 1;
        case BT_CMD_AUTO_CONNECT: SetAutoConnect(ExtraText(msg), msg.wParam == 1); return 1;
        case TM_TIMER: OnTimer(static_cast<uintptr_t>(msg.wParam)); return 1;
        case TM_IDLE: msg.ReplyMessage(kIdleTickMs); return 1;
        default: return chThreadLocal::TryThreadMessage(msg);
    }
}

// ---- Timers ----

void CBlueToothManager::StartTimer(int& member, int intervalMs) {
    member = intervalMs;
    timerSetThreadTimer(TimerId(member), intervalMs);
}

void CBlueToothManager::StopTimer(int& member) {
    timerKillThreadTimer(TimerId(member));
    member = -1;
}

// Unlike the other timers this one keeps its interval in m_iSaveTimer throughout. It must not go
// through StopTimer, which would overwrite the interval with -1.
void CBlueToothManager::StartSaveTimer() { timerSetThreadTimer(TimerId(m_iSaveTimer), m_iSaveTimer); }

void CBlueToothManager::SetAutoConnectTimer(bool on) {
    // A request for the state the timer already has is dropped, so repeated calls do not restart a
    // running period.
    if (on == (m_iAutoConnectTimer != -1)) return;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Set auto connect timer: %s\n", on ? "enable" : "disable");
    if (on)
        StartTimer(m_iAutoConnectTimer, kTimerMs);
    else
        StopTimer(m_iAutoConnectTimer);
}

void CBlueToothManager::OnTimer(uintptr_t id) {
    if (id == TimerId(m_iStartTimer)) {
        // Used once: without the stop a repeating timer would load the records and open the
        // adapter again every 5000 ms.
        StopTimer(m_iStartTimer);
        if (m_bEnable) CommonUnits_AddStatus(BT_STATUS_ON, "");
        DoRealInit();
    } else if (id == TimerId(m_iSaveTimer)) {
        // Killed directly and not by StopTimer, so that the interval remains for the next
        // StartSaveTimer.
        timerKillThreadTimer(TimerId(m_iSaveTimer));
        SaveFile();
    } else if (id == TimerId(m_iScanTimer)) {
        // Ends a scan that was not stopped by command within the 5000 ms, then has the user
        // interface fetch the list.
        StopScan();
        UpdateUI(OPERATION_LIST_CHANGED, true);
    } else if (id == TimerId(m_iAutoConnectTimer)) {
        OnAutoConnectTimer();
    }
}

// A tick is skipped while auto connect is paused, a scan runs, a call exists or the current
// headset is connected. The timer itself runs on, so the next tick tests again.
void CBlueToothManager::OnAutoConnectTimer() {
    COMMONUNITS_LOG(LOGSINK_DETAIL, "auto connect %s\n", m_bAllowAutoConnect ? "enable" : "disable");
    if (!m_bAllowAutoConnect) return;
    if (m_bScanning) {
        COMMONUNITS_LOG(LOGSINK_DETAIL, "Device is Scaning\n");
        return;
    }
    if (SessionExists()) {
        COMMONUNITS_LOG(LOGSINK_DETAIL, "Talk exist, auto connect disable\n");
        return;
    }
    if (IsCurrentConnected()) {
        COMMONUNITS_LOG(LOGSINK_DETAIL, "one device is already connecting\n");
        return;
    }
    const int paired = PairedCount();
    COMMONUNITS_LOG(LOGSINK_DETAIL, "Begin auto connect, paried num is = %d\n", paired);
    // Picks the paired record after the last one tried, wrapping at the end: with 3 paired and a
    // last index of 2, (2 + 1) % 3 gives 0. From -1 it starts at 0. The test for paired > 0 also
    // keeps the modulo from dividing by zero.
    if (paired > 0) AutoConnect((m_iAutoConnectIndex + 1) % paired);
}

// ---- Adapter and switch ----

void CBlueToothManager::DoRealInit() {
    LoadFile();
    InitDongle();
    SetDeviceName(configParser_GetConfigString(kNameKey).c_str());
    GetDeviceFromDrive();
    if (m_bEnable && PairedCount() > 0) SetAutoConnectTimer(true);
}

void CBlueToothManager::InitDongle() {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "InitDongle\n");
    // Closes a handle that is still open, so that opening again does not leave the old one behind.
    DestroyDongle(false);
    BT_DONGLE dongle = bt_create_singleton(0);
    if (dongle == nullptr) {
        m_iDeviceState = DEVICE_STATE_NONE;
        COMMONUNITS_LOG(LOGSINK_ERROR, "Create dongle failed\n");
        return;
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Init dongle successful\n");
    {
        // The handle is published under the lock because other threads use it.
        Locked lock(*this);
        m_BTDongleInstance = dongle;
    }
    bt_power(dongle, 1);
    m_iDeviceState = DEVICE_STATE_IDLE;
}

// With no open handle this does nothing and leaves the device state as it is. Otherwise the
// adapter is powered off before it is destroyed.
void CBlueToothManager::DestroyDongle(bool adapterGone) {
    if (m_BTDongleInstance == nullptr) return;
    // Other threads use the handle only under the lock: once cleared nobody reaches the old one.
    Locked lock(*this);
    BT_DONGLE dongle = m_BTDongleInstance;
    bt_power(dongle, 0);
    bt_destroy(dongle);
    m_BTDongleInstance = nullptr;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Destroy dongle\n");
    // The two results differ in what follows: BT_ADAPTER_ADDED opens the adapter again from NONE,
    // but not from CLOSED. An adapter closed by the switch thus stays closed when it is plugged in
    // again.
    m_iDeviceState = adapterGone ? DEVICE_STATE_NONE : DEVICE_STATE_CLOSED;
}

void CBlueToothManager::SetDeviceName(const char* name) {
    // An empty name is neither stored nor sent, so an unset configuration entry does not blank the
    // adapter's name. Without an adapter the name is not stored either.
    if (m_BTDongleInstance == nullptr || name == nullptr || *name == '\0') return;
    configParser_SetConfigString(kNameKey, name);
    bt_set_name(m_BTDongleInstance, name);
}

// Switching on repeats the full start through DoRealInit; switching off closes the adapter and
// empties the list. An unchanged value returns before anything is written.
void CBlueToothManager::SetEnable(bool on) {
    if (on == m_bEnable) return;
    m_bEnable = on;
    configParser_SetConfigInt(kSwitchKey, on ? 1 : 0);
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Set enable = %d\n", on ? 1 : 0);
    SetAutoConnectTimer(on);
    m_bAllowAutoConnect = on;
    if (on) {
        CommonUnits_AddStatus(BT_STATUS_ON, "");
        DoRealInit();
    } else {
        CommonUnits_RemoveStatus(BT_STATUS_ON);
        // The headset's disconnection is reported by an adapter that is closed by then.
        CommonUnits_RemoveStatus(BT_STATUS_HEADSET);
        // Comes before DestroyDongle, as the disconnection needs the open handle.
        if (!m_strCurrentDevice.empty()) DisconnectDevice(m_strCurrentDevice);
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Destroy dongle and clear device list\n");
        DestroyDongle(false);
        // Saved before the list is cleared, so that the records are still there to be written.
        SaveFile();
        ClearDeviceList();
        Notify(BT_HEADSET_STATUS, 0, 0);
    }
    // No device is current after a change in either direction; the next connect chooses one.
    m_strCurrentDevice.clear();
}

// Without an adapter the scan is refused with OPERATION_SCAN_REFUSED. The earlier results are
// cleared even when a scan is already running; that scan then goes on with an empty list.
void CBlueToothManager::StartScan() {
    if (m_BTDongleInstance == nullptr) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Dongle error\n");
        UpdateUI(OPERATION_SCAN_REFUSED, false);
        return;
    }
    {
        Locked lock(*this);
        m_listScan.clear();
    }
    if (m_bScanning) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Already in scaning\n");
        return;
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Start to scan bluetooth\n");
    if (bt_scan_device(m_BTDongleInstance) != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Scan device error\n");
        return;
    }
    m_iDeviceState = DEVICE_STATE_SCANNING;
    StartTimer(m_iScanTimer, kTimerMs);
    // Auto connect is paused for the time of the scan; StopScan allows it again.
    m_bAllowAutoConnect = false;
    m_bScanning = true;
}

void CBlueToothManager::StopScan() {
    // A timer of -1 means that no scan is running, so the stop command and the timer may both
    // arrive and the second does nothing.
    if (m_iScanTimer == -1) return;
    StopTimer(m_iScanTimer);
    if (m_BTDongleInstance == nullptr) {
        // The scan ended with its adapter.
        m_bAllowAutoConnect = true;
        m_bScanning = false;
        return;
    }
    if (bt_scan_device_stop(m_BTDongleInstance) != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Stop scan error\n");
        return;
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Stop scan bluetooth\n");
    m_iDeviceState = DEVICE_STATE_IDLE;
    UpdateScanedDeviceInfo();
    m_bAllowAutoConnect = true;
    m_bScanning = false;
}

// ---- Headsets ----

void CBlueToothManager::SetDeviceState(const std::string& mac, int state) {
    DeviceInfo* info = FindDevice(mac);
    if (info == nullptr || info->eState == state) return;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Change BT[%s] State [%s]==>[%s]\n", info->szMac, StateName(info->eState),
                    StateName(state));
    Locked lock(*this);
    info->eState = state;
}

// Goes by the recorded state and does not ask the adapter, as IsDeviceConnected does.
bool CBlueToothManager::IsCurrentConnected() {
    const DeviceInfo* current = FindDevice(m_strCurrentDevice);
    return current != nullptr && current->eState == BT_STATE_CONNECTED;
}

void CBlueToothManager::UpdateUI(int result, bool success) {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Update UI, state = %d, success = %d\n", result, success ? 1 : 0);
    Notify(BT_UPDATE_UI, result, success ? 1 : 0);
}

// True means that the connection was started, was put on the waiting list or already exists, not
// that the headset is connected by now. False means an immediate refusal.
bool CBlueToothManager::ConnectDevice(const std::string& mac) {
    if (m_iScanTimer != -1) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Connect not avaliable while device is scaning\n");
        return false;
    }
    // One connection is made at a time. While A is connecting, requests for B and then C are both
    // put on the list and return true; when A is done, TakeWaitingConnect takes C and drops B.
    for (const DeviceInfo& info : m_listDevice) {
        if (!BT_IsConnectingState(info.eState)) continue;
        COMMONUNITS_LOG(LOGSINK_NORMAL, "mac[%s] is in connecting, state = %d\n", info.szMac, info.eState);
        COMMONUNITS_LOG(LOGSINK_NORMAL, "There is already one device connecting to device\n");
        // The oldest entry goes first, which holds the list to 16 entries.
        if (m_listWaitingConnect.size() >= kWaitingConnectLimit) m_listWaitingConnect.erase(m_listWaitingConnect.begin());
        m_listWaitingConnect.push_back(mac);
        return true;
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "ready connect device\n");
    // Paused so that the auto connect timer does not choose another device during this attempt.
    // The failure paths below and HandleDisconnected allow it again.
    m_bAllowAutoConnect = false;
    // The previous device is released first. If the service refuses, that device stays current and
    // the new connect fails. An address no longer in the list counts as released and does not
    // block.
    if (!m_strCurrentDevice.empty() && m_strCurrentDevice != mac && !DisconnectDevice(m_strCurrentDevice)) {
        m_bAllowAutoConnect = true;
        return false;
    }
    bool ok = FindDevice(mac) != nullptr;
    if (ok) {
        // Chooses the next step by asking the adapter, not by the record: an unpaired device is
        // paired first, a paired one gets its headset profile, and a connected one goes straight
        // to the end state.
        if (!IsAdapterPaired(mac)) {
            COMMONUNITS_LOG(LOGSINK_NORMAL, "begin to pair device mac=%s\n", mac.c_str());
            ok = StartPairing(mac);
        } else if (!IsDeviceConnected(mac)) {
            ok = ConnectPairedHS(mac);
        } else {
            COMMONUNITS_LOG(LOGSINK_NORMAL, "mac[%s] is already connected\n", mac.c_str());
            HandleConnected(mac);
        }
    }
    if (ok) {
        // Needed for the second step: once pairing succeeds, HandlePairChanged connects the
        // headset profile because the address equals the current device.
        m_strCurrentDevice = mac;
    } else {
        m_bAllowAutoConnect = true;
        m_strCurrentDevice.clear();
    }
    return ok;
}

// A missing adapter or a failed query counts as not paired.
bool CBlueToothManager::IsAdapterPaired(const std::string& mac) {
    BT_DEVICE_PROPERTY property{};
    return m_BTDongleInstance != nullptr && bt_dev_get_property(m_BTDongleInstance, mac.c_str(), &property) == 0 &&
           property.paired != 0;
}

bool CBlueToothManager::StartPairing(const std::string& mac) {
    // This state makes a later BT_REQ_PIN ask the user; in other states the request gets an empty
    // PIN. On failure it returns to INIT, as a record left in PAIRING would send later connects to
    // the waiting list.
    SetDeviceState(mac, BT_STATE_PAIRING);
    if (m_BTDongleInstance == nullptr || bt_create_paired_device(m_BTDongleInstance, mac.c_str()) != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Create paired device[%s] error\n", mac.c_str());
        SetDeviceState(mac, BT_STATE_INIT);
        return false;
    }
    return true;
}

void CBlueToothManager::AnswerPin(const std::string& mac, const std::string& pin) {
    if (m_BTDongleInstance == nullptr || mac.empty()) return;
    if (bt_answer_pin(m_BTDongleInstance, mac.c_str(), pin.c_str()) != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Answer PIN error\n");
        SetDeviceState(mac, BT_STATE_INIT);
        return;
    }
    // An empty PIN gives the pairing up, so the record returns to INIT. Any other PIN leaves it in
    // ANSWER_PIN, which still counts as connecting, until the pairing result arrives.
    SetDeviceState(mac, pin.empty() ? BT_STATE_INIT : BT_STATE_ANSWER_PIN);
}

bool CBlueToothManager::ConnectPairedHS(const std::string& mac) {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Connect paired hs device mac=%s\n", mac.c_str());
    SetDeviceState(mac, BT_STATE_CONNECTING);
    // bt_pf_hs_connect takes no address, so the headset profile has to be set on the wanted device
    // beforehand.
    SetProfile(mac, true);
    if (bt_pf_hs_connect() != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Connect paired hs device error\n");
        // Back to PAIRED, so that the record no longer counts as connecting and later requests are
        // not held up.
        SetDeviceState(mac, BT_STATE_PAIRED);
        return false;
    }
    return true;
}

void CBlueToothManager::SetProfile(const std::string& mac, bool set) {
    if (m_BTDongleInstance == nullptr) return;
    int isSet = 0;
    // Returns when the profile is already as wanted. If the query fails, the change is tried
    // anyway. Errors are logged and not returned.
    if (bt_dev_is_set_profile(m_BTDongleInstance, mac.c_str(), BT_HEADSET_SVCLASS_ID, &isSet) == 0 &&
        (isSet != 0) == set)
        return;
    if (set) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Set profile paired hs device mac=%s\n", mac.c_str());
        if (bt_dev_set_profile(m_BTDongleInstance, mac.c_str(), BT_HEADSET_SVCLASS_ID) != 0)
            COMMONUNITS_LOG(LOGSINK_ERROR, "Set profile BT_HEADSET_SVCLASS_ID error\n");
    } else {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Unset profile paired hs device mac=%s\n", mac.c_str());
        if (bt_dev_unset_profile(m_BTDongleInstance, mac.c_str(), BT_HEADSET_SVCLASS_ID) != 0)
            COMMONUNITS_LOG(LOGSINK_ERROR, "Unset profile BT_HEADSET_SVCLASS_ID error\n");
    }
}

// Takes two questions, as the headset property names no device: the profile must be set on this
// address, and the headset must be connected. Without the first, another headset's connection
// would count as this one's. A failed query means not connected.
bool CBlueToothManager::IsDeviceConnected(const std::string& mac) {
    if (m_BTDongleInstance == nullptr) return false;
    int isSet = 0;
    if (bt_dev_is_set_profile(m_BTDongleInstance, mac.c_str(), BT_HEADSET_SVCLASS_ID, &isSet) != 0 || isSet == 0)
        return false;
    BT_HS_PROPERTY property{};
    if (bt_pf_hs_get_property(&property) != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Get hs property error\n");
        return false;
    }
    return property.connected != 0;
}

// True means that nothing is left to disconnect or that the request was accepted; false means that
// the service refused it.
bool CBlueToothManager::DisconnectDevice(const std::string& mac) {
    if (FindDevice(mac) == nullptr) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Get mac[%s] info error\n", mac.c_str());
        return true;
    }
    if (!IsDeviceConnected(mac)) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "Disconnect device[%s], no need disconnect\n", mac.c_str());
        SetDeviceState(mac, BT_STATE_DISCONNECT);
        return true;
    }
    // This call takes no address either; the check above has made sure that the connected headset
    // is this device. The record changes when HandleDisconnected receives the event.
    if (bt_pf_hs_disconnect() != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "Disconnect paired hs device[%s] error\n", mac.c_str());
        return false;
    }
    SetProfile(mac, false);
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Ready to disconnect device[%s]\n", mac.c_str());
    return true;
}

bool CBlueToothManager::TakeWaitingConnect() {
    if (m_listWaitingConnect.empty()) return false;
    // The newest request wins. The address is copied before the clear, which would destroy the
    // element, and the list is emptied first because ConnectDevice may add to it again. The result
    // says that a request was taken, not that it succeeded.
    const std::string mac = m_listWaitingConnect.back();
    m_listWaitingConnect.clear();
    ConnectDevice(mac);
    return true;
}

void CBlueToothManager::HandleConnected(const std::string& mac) {
    // Set before the waiting connect is taken: a record still in CONNECTING would make
    // ConnectDevice put that request back on the list.
    SetDeviceState(mac, BT_STATE_CONNECTED);
    // A newer request replaces this connection, so the headset is not announced for it.
    if (TakeWaitingConnect()) return;
    UpdateUI(OPERATION_LIST_CHANGED, true);
    // The next auto connect round starts again with the first paired record.
    m_iAutoConnectIndex = -1;
    CommonUnits_AddStatus(BT_STATUS_HEADSET, "");
    Notify(BT_HEADSET_STATUS, 1, 0);
}

void CBlueToothManager::HandleDisconnected(const std::string& mac) {
    SetProfile(mac, false);
    SetDeviceState(mac, BT_STATE_DISCONNECT);
    if (TakeWaitingConnect()) return;
    // When the user changes headsets, the old one's event arrives after the new one has become
    // current. It must not remove the new one's status or restart auto connect.
    if (mac != m_strCurrentDevice) return;
    CommonUnits_RemoveStatus(BT_STATUS_HEADSET);
    if (m_bEnable) CommonUnits_AddStatus(BT_STATUS_ON, "");
    Notify(BT_HEADSET_STATUS, 0, 0);
    m_bAllowAutoConnect = true;
    SetAutoConnectTimer(true);
    UpdateUI(OPERATION_LIST_CHANGED, true);
}

void CBlueToothManager::HandlePairChanged(const std::string& mac, bool paired) {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Pair state mac[%s], state[%d]\n", mac.c_str(), paired ? 1 : 0);
    DeviceInfo* info = FindDevice(mac);
    if (info == nullptr) return;
    if (paired) {
        // A record that already counts as paired keeps its state, so CONNECTED is not lowered to
        // PAIRED; PAIRING and ANSWER_PIN become PAIRED.
        if (!BT_IsPairedState(info->eState)) SetDeviceState(mac, BT_STATE_PAIRED);
        // Carries on what ConnectDevice began: the pairing of the current device is done, and the
        // headset profile follows.
        if (mac == m_strCurrentDevice) {
            if (!IsDeviceConnected(mac))
                ConnectPairedHS(mac);
            else
                HandleConnected(mac);
            return;
        }
        // Another device has been paired. It is connected only if it allows auto connect and the
        // current device is known but not connected; with no current record nothing is started.
        const DeviceInfo* current = FindDevice(m_strCurrentDevice);
        if (current != nullptr && current->eState != BT_STATE_CONNECTED && info->bAutoConnect &&
            !IsDeviceConnected(mac))
            ConnectPairedHS(mac);
    } else {
        SetDeviceState(mac, BT_STATE_INIT);
    }
    UpdateUI(OPERATION_LIST_CHANGED, true);
}

void CBlueToothManager::HandleAdapterRemoved(const std::string& mac) {
    // The adapter is already gone or was never opened, so there is nothing to close.
    if (m_iDeviceState == DEVICE_STATE_NONE) return;
    if (const DeviceInfo* info = FindDevice(mac)) {
        if (info->eState == BT_STATE_CONNECTED) {
            CommonUnits_RemoveStatus(BT_STATUS_HEADSET);
            Notify(BT_HEADSET_STATUS, 0, 0);
        }
        // No record is left in a connected or connecting state: CONNECTED and CONNECTING become
        // DISCONNECT, while PAIRING and ANSWER_PIN become INIT.
        SetDeviceState(mac, BT_IsPairedState(info->eState) ? BT_STATE_DISCONNECT : BT_STATE_INIT);
    }
    // true leaves the state at NONE, from which BT_ADAPTER_ADDED can open the adapter again.
    DestroyDongle(true);
}

void CBlueToothManager::PlayRing(bool on) {
    // Ring requests are dropped unless the current headset is recorded as connected.
    if (m_BTDongleInstance == nullptr || !IsCurrentConnected()) return;
    if (bt_pf_hs_ring(on ? 1 : 0) != 0)
        COMMONUNITS_LOG(LOGSINK_ERROR, on ? "Bluetooth headset play ring error\n" : "Bluetooth headset stop ring error\n");
}

void CBlueToothManager::SetAutoConnect(const std::string& mac, bool on) {
    DeviceInfo* info = FindDevice(mac);
    if (info == nullptr) return;
    {
        Locked lock(*this);
        info->bAutoConnect = on;
    }
    // The file is written later by the save timer, not within this command.
    StartSaveTimer();
    if (on) {
        COMMONUNITS_LOG(LOGSINK_NORMAL, "set auto connect, begin timer\n");
        SetAutoConnectTimer(true);
    } else if (AutoConnectCount() == 0) {
        SetAutoConnectTimer(false);
    }
}

// The index counts paired records, not list positions: with the states INIT, PAIRED, PAIRED, index
// 1 is the third record. An index of -1 takes the first paired record that allows auto connect. An
// index beyond the paired records connects nothing.
void CBlueToothManager::AutoConnect(int index) {
    int count = 0;
    for (const DeviceInfo& info : m_listDevice) {
        if (!BT_IsPairedState(info.eState)) continue;
        if (index == -1 ? info.bAutoConnect : count == index) {
            if (!info.bAutoConnect) return;
            COMMONUNITS_LOG(LOGSINK_NORMAL, "Auto connect, mac = [%s]\n", info.szMac);
            m_iAutoConnectIndex = count;
            ConnectDevice(info.szMac);
            return;
        }
        ++count;
    }
}

void CBlueToothManager::PostHeadsetKey() {
    // One headset button serves both ways: during a call that runs over Bluetooth it closes,
    // otherwise it opens, which includes a call held on another voice channel.
    const WPARAM key = SessionExists() && voice_IsBluetoothMode() ? BT_KEY_HEADSET_CLOSE : BT_KEY_HEADSET_OPEN;
    msgPostMsgToThread(msgGetThreadByName(ORVX_APP_QUEUE), BT_PHONE_MSG_EXP_KEY, key, 0);
}

void CBlueToothManager::ProcessCallBackEvent(const BT_MSG* msg) {
    if (msg == nullptr) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "ProcessCallBackEvent: pMsg == NULL\n");
        return;
    }
    const uint32_t event = msg->event;
    // Events of an adapter closed since they were queued are dropped here. Added and removed are
    // let through, as they may concern an adapter that has no open handle.
    if (msg->bt_instance != m_BTDongleInstance && event != BT_ADAPTER_ADDED && event != BT_ADAPTER_REMOVED) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "ProcessCallBackEvent: pMsg->bt_instance != m_BTDongleInstance\n");
        return;
    }
    const char* name = EventNameOf(event);
    if (name == nullptr) {
        COMMONUNITS_LOG(LOGSINK_WARNING, "BlutTooth CallBack Event: 0x%x\n", event);
        return;
    }
    COMMONUNITS_LOG(LOGSINK_NORMAL, "BlutTooth CallBack Event: %s\n", name);
    // Read for every event, though not every payload starts with an address; the cases with
    // another layout read the payload themselves.
    const std::string mac = PayloadAddress(msg->payload);
    switch (event) {
        case BT_ADAPTER_ADDED:
            // An adapter that is open or was closed by the switch is left alone. After opening,
            // the first paired device that allows it is connected.
            if (m_iDeviceState == DEVICE_STATE_NONE) {
                InitDongle();
                AutoConnect(-1);
            }
            break;
        case BT_ADAPTER_REMOVED: HandleAdapterRemoved(mac); break;
        case BT_FOUND_DEV: OnFoundDevice(mac); break;
        case BT_REQ_PIN: {
            const DeviceInfo* info = FindDevice(mac);
            // The user is asked for pairings started from this phone. For an unknown device or one
            // in another state, an empty PIN is sent at once.
            if (info != nullptr && info->eState == BT_STATE_PAIRING)
                Notify(BT_REQUEST_PIN, 0, 0);
            else
                AnswerPin(mac, "");
            break;
        }
        case BT_AUTHORIZE:
            if (m_BTDongleInstance != nullptr) {
                COMMONUNITS_LOG(LOGSINK_NORMAL, "Reject answer connect request\n");
                // 0 refuses the request.
                if (bt_answer_authorize(m_BTDongleInstance, 0) != 0)
                    COMMONUNITS_LOG(LOGSINK_ERROR, "Answer connect request error\n");
            }
            break;
        case BT_DEV_PROPERTY_CHANGED: {
            BT_DEVICE_PROPERTY property;
            // Copied out because the payload is a plain byte array, which need not be aligned for
            // the structure.
            std::memcpy(&property, msg->payload, sizeof property);
            UpdateDeviceName(property);
            break;
        }
        case BT_FOUND_DEV_DISAPPEARED:
            if (m_BTDongleInstance != nullptr) {
                bt_remove_device(m_BTDongleInstance, mac.c_str());
                SetDeviceState(mac, BT_STATE_DISCONNECT);
            }
            break;
        case BT_DEV_PAIR_CHANGED: {
            // The payload holds a 4-byte flag and then the address, which is therefore read from
            // offset 4.
            int32_t paired = 0;
            std::memcpy(&paired, msg->payload, sizeof paired);
            HandlePairChanged(PayloadAddress(msg->payload + sizeof paired), paired != 0);
            break;
        }
        case BT_PF_HS_CONNECTED:
            // The headset may have connected by itself, without ConnectPairedHS. IsDeviceConnected
            // needs the profile set, or it would report this device as not connected.
            SetProfile(mac, true);
            HandleConnected(mac);
            break;
        case BT_PF_HS_DISCONNECTED: HandleDisconnected(mac); break;
        case BT_PF_HS_ANSWER_REQUEST:
        case BT_PF_HS_CALL_TERMINATED: PostHeadsetKey(); break;
        // Listed events without a case of their own are logged above and need nothing more.
        default: break;
    }
}

// Confirms or refuses for the current device, as no address is passed. True means that the service
// accepted the answer.
bool CBlueToothManager::AnswerConfirmPIN(bool accept) {
    if (m_BTDongleInstance == nullptr) return false;
    if (bt_answer_confirmation(m_BTDongleInstance, m_strCurrentDevice.c_str(), accept ? 1 : 0) != 0) {
        COMMONUNITS_LOG(LOGSINK_ERROR, "AnswerConfirm PIN error\n");
        return false;
    }
    return true;
}

// Needs an open adapter, a record for the current device, and the adapter's own word that it is
// paired and connected. The recorded state is not enough here.
bool CBlueToothManager::IsBTHSUsable() {
    return m_BTDongleInstance != nullptr && FindDevice(m_strCurrentDevice) != nullptr &&
           IsAdapterPaired(m_strCurrentDevice) && IsDeviceConnected(m_strCurrentDevice);
}

// ---- The flat functions ----

namespace {

HTHREAD Thread() { return CBlueToothManager::GetInstance()->GetThreadHandle(); }

bool Post(MSGID id, WPARAM wParam, const char* text = nullptr) {
    // The size includes the terminating zero; without text it is 0. A true result means that the
    // message was queued, not that the command has been carried out.
    const int size = text != nullptr ? static_cast<int>(std::strlen(text)) + 1 : 0;
    return msgPostMsgToThreadEx(Thread(), id, wParam, 0, size, text) == 1;
}

}  // namespace

void Bluetooth_Init() {
    CBlueToothManager* manager = CBlueToothManager::GetInstance();
    // The thread's name serves as the mark that it runs, so a later call does not launch it again.
    if (msgGetThreadByName(BT_THREAD_NAME) == 0) chProcessLocal::LaunchLocalThread(manager);
}

// Sent and not posted, unlike the other commands; the result depends on what the send returns.
bool Bluetooth_SetEnable(bool on) { return msgSendMsgToThread(Thread(), BT_CMD_ENABLE, on ? 1 : 0, 0) > 0; }
bool Bluetooth_HSPlayRing() { return Post(BT_CMD_HS_RING, 1); }
bool Bluetooth_HSStopRing() { return Post(BT_CMD_HS_RING, 0); }

bool Bluetooth_StartScanDevice() {
    // The result of the post is not passed on. A missing adapter is reported later through
    // BT_UPDATE_UI.
    Post(BT_CMD_SCAN, 1);
    return true;
}

bool Bluetooth_StopScanDevice() {
    Post(BT_CMD_SCAN, 0);
    return true;
}

bool Bluetooth_AnswerPin(const char* mac, const char* pin) {
    if (mac == nullptr || pin == nullptr) return false;
    // Joined with '&' to fit one text; TryThreadMessage splits it again at the first '&'.
    Post(BT_CMD_ANSWER_PIN, 0, (std::string(mac) + "&" + pin).c_str());
    return true;
}

// False means a null address. Whether the connect was refused is told later by
// OPERATION_CONNECT_FAILED.
bool Bluetooth_ConnectDevice(const char* mac) {
    if (mac == nullptr) return false;
    Post(BT_CMD_CONNECT, 1, mac);
    return true;
}

bool Bluetooth_DisconnectDevice(const char* mac) {
    if (mac == nullptr) return false;
    Post(BT_CMD_CONNECT, 0, mac);
    return true;
}

bool Bluetooth_DeleteDevice(const char* mac) {
    // A null address is allowed here, unlike in the neighbouring functions, and reaches
    // DeleteDevice as nullptr.
    Post(BT_CMD_DELETE, 0, mac);
    return true;
}

bool Bluetooth_SetDeviceName(const char* name) {
    if (name == nullptr) return false;
    Post(BT_CMD_SET_NAME, 0, name);
    return true;
}

bool Bluetooth_AdjustDevicePos(const char* mac, bool up) {
    if (mac == nullptr) return false;
    Post(BT_CMD_MOVE, up ? 1 : 0, mac);
    return true;
}

bool Bluetooth_SetAutoConnect(const char* mac, bool on) {
    if (mac == nullptr) return false;
    // Here the result does tell whether the command was queued.
    return Post(BT_CMD_AUTO_CONNECT, on ? 1 : 0, mac);
}

// Read straight from the manager on the caller's thread, so a command still in the queue does not
// show yet.
bool Bluetooth_IsEnable() { return CBlueToothManager::GetInstance()->IsEnable(); }
int Bluetooth_GetDeviceState() { return CBlueToothManager::GetInstance()->GetDeviceState(); }
