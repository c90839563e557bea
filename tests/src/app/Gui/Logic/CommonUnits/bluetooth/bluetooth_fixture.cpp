// The Bluetooth manager's tests' fixture (see bluetooth_fixture.h).
#include "bluetooth_fixture.h"

#include <cstring>

#include "StatusManager.h"
#include "knobstore.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "orv_thread.h"
#include "support/wait.h"

namespace bluetooth_test {
namespace {

using namespace std::chrono_literals;

constexpr MSGID kBarrier = 0x00FFFF02;  // handled by nobody: the send returns once it is reached

// Gives 0 until the manager's thread is registered under its name, which is what launch() polls
// for.
HTHREAD Thread() { return msgGetThreadByName(BT_THREAD_NAME); }

}  // namespace

radiopairx_device Headset(const std::string& mac, bool paired, const std::string& pin, int found) {
    radiopairx_device device;
    device.mac = mac;
    // Names a headset by the address's last two characters: kHeadsetA ends in "0a" and becomes
    // "Headset 0a". The address needs at least two characters, or substr throws.
    device.name = "Headset " + mac.substr(mac.size() - 2);
    device.paired = paired;
    device.pin = pin;
    device.found = found;
    return device;
}

bluetoothx_timers Timers() { return bluetoothx_timer_ids(); }

void BluetoothTest::SetUp() {
    bluetoothx_reset();
    radiopairx_reset();
    stubjournal::clear();
    logsinkx_reset();
    static const char kDetail[] = "22=7";
    // The record carries the text's address as an integer, so the text is static and stays valid
    // after this function returns.
    const run_cmd_log_record detail = {1, 0, reinterpret_cast<intptr_t>(kDetail), 0};
    run_cmd_log_apply(&detail);
    log_ = std::make_unique<units_test::UnitsLog>();
    // A test that already runs a main thread keeps it; host_ then stays null, and TearDown leaves
    // that thread's status manager alone.
    if (msgGetThreadByName(ORVX_APP_QUEUE) == 0) host_ = std::make_unique<support::AppHost>(root_);
    notices_ = std::make_unique<units_test::Notifications>(BT_HEADSET_STATUS, BT_UPDATE_UI);
}

void BluetoothTest::TearDown() {
    bluetoothx_reset();
    radiopairx_reset();
    // The status manager is released on the main thread while that thread still runs, so this
    // comes before host_ is reset.
    if (host_) host_->run([] { NS_CU::CStatusManager::ReleaseInstance(); });
    notices_.reset();
    host_.reset();
    log_.reset();
    logsinkx_reset();
}

void BluetoothTest::launch(bool enabled) {
    configParser_SetConfigInt("BluetoothSwitch", enabled ? 1 : 0);
    Bluetooth_Init();
    ASSERT_TRUE(support::wait_until([] { return Thread() != 0; }, 10000ms));
    settle();
}

void BluetoothTest::start(bool enabled) {
    launch(enabled);
    fire(Timers().start);
}

void BluetoothTest::settle() {
    // A handled event may make the service report another: a few rounds reach the end of a chain.
    for (int round = 0; round < 6; ++round) {
        // The service is drained first, so that its events are already in the manager's queue when
        // the barrier is sent behind them.
        ASSERT_TRUE(radiopairx_drain());
        msgSendMsgToThread(Thread(), kBarrier, 0, 0);
    }
}

void BluetoothTest::fire(uintptr_t timer) {
    msgSendMsgToThread(Thread(), TM_TIMER, static_cast<WPARAM>(timer), 0);
    settle();
}

void BluetoothTest::command(MSGID id, WPARAM wParam, const char* text) {
    // The size counts the terminating zero: a 17-character address is sent as 18 bytes, and no
    // text as 0.
    const int size = text != nullptr ? static_cast<int>(std::strlen(text)) + 1 : 0;
    msgSendMsgToThreadEx(Thread(), id, wParam, 0, size, text);
    settle();
}

std::vector<DeviceInfo> BluetoothTest::devices() {
    std::list<DeviceInfo> list;
    // An empty list still counts as success: the tests call this after deleting every device and
    // expect no entries, not a failure.
    EXPECT_TRUE(Bluetooth_GetDeviceList(list));
    return {list.begin(), list.end()};
}

std::vector<DeviceInfo> BluetoothTest::scanned() {
    std::list<DeviceInfo> list;
    EXPECT_TRUE(Bluetooth_GetScanedDeviceList(list));
    return {list.begin(), list.end()};
}

std::vector<std::string> BluetoothTest::macs() {
    std::vector<std::string> found;
    for (const DeviceInfo& info : devices()) found.emplace_back(info.szMac);
    return found;
}

int BluetoothTest::state_of(const std::string& mac) {
    DeviceInfo info;
    // An address the manager does not list gives -1 in place of a state.
    return Bluetooth_GetBluetoothInfoByMac(mac.c_str(), info) ? info.eState : -1;
}

bool BluetoothTest::status_shown(int id) {
    TopPhoneStateList list;
    list.iWantedCount = TopPhoneStateList::kMaxEntries;
    if (!CommonUnits_GetTopStateList(&list)) return false;
    for (const PhoneStateData& entry : list.aStateData)
        if (entry.iStateId == id) return true;
    return false;
}

std::vector<std::pair<long, long>> BluetoothTest::notified(MSGID id) {
    // Notifications are posted to the main thread: wait for what was posted before this call.
    std::vector<std::pair<long, long>> found;
    msgSendMsgToThread(msgGetThreadByName(ORVX_APP_QUEUE), kBarrier, 0, 0);
    // received() keeps what came since SetUp, so a test that calls this twice sees the earlier
    // pairs again in front of the new ones.
    for (const support::QueueMessage& notice : notices_->received())
        if (notice.id == id) found.emplace_back(static_cast<long>(notice.wparam), static_cast<long>(notice.lparam));
    return found;
}

std::vector<stubjournal::Entry> BluetoothTest::calls(const std::string& call) {
    std::vector<stubjournal::Entry> found;
    for (const stubjournal::Entry& entry : stubjournal::entries("radiopair"))
        if (entry.call == call) found.push_back(entry);
    return found;
}

}  // namespace bluetooth_test
