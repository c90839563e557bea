#pragma once
// The Bluetooth manager's tests: the manager on its own thread over the simulated Bluetooth service,
// its log lines (module 22, detail level), its notifications as the main thread's registry offers
// them, and helpers that wait until the manager has handled everything it was sent and the
// service reported.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "BlueToothManager.h"
#include "CommonUnitsInterface.h"
#include "radiopair_sim.h"
#include "stubjournal.h"
#include "support/app_host.h"
#include "support/phone_root.h"
#include "units_fixture.h"

namespace bluetooth_test {

inline constexpr char kHeadsetA[] = "00:11:22:33:44:0a";
inline constexpr char kHeadsetB[] = "00:11:22:33:44:0b";
inline constexpr char kHeadsetC[] = "00:11:22:33:44:0c";
inline constexpr char kConfigFile[] = "/config/data/bluetoothconfig.xml";

radiopairx_device Headset(const std::string& mac, bool paired, const std::string& pin = "", int found = 1);

// The four timers' ids of the running manager.
bluetoothx_timers Timers();

class BluetoothTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the switch and launches the manager's thread (bt_init, the start timer set).
    void launch(bool enabled);
    // launch, then the start timer's expiry: the full initialisation.
    void start(bool enabled);
    // Waits until the manager has handled what was posted to it and what the service reported.
    void settle();
    // Delivers a timer's expiry on the manager's thread and settles.
    void fire(uintptr_t timer);
    // Sends a command to the manager's thread as the posting functions do, and settles.
    void command(MSGID id, WPARAM wParam, const char* text = nullptr);

    std::vector<DeviceInfo> devices();
    std::vector<DeviceInfo> scanned();
    std::vector<std::string> macs();
    int state_of(const std::string& mac);
    bool status_shown(int id);
    // The notifications of one id: (wParam, lParam) pairs.
    std::vector<std::pair<long, long>> notified(MSGID id);
    // The service calls of one name in the journal, in order.
    std::vector<stubjournal::Entry> calls(const std::string& call);
    int logged(const std::string& text) { return log_->count(text); }

    support::PhoneRoot root_;
    std::unique_ptr<units_test::UnitsLog> log_;
    std::unique_ptr<support::AppHost> host_;  // the main thread, unless the test runs one
    std::unique_ptr<units_test::Notifications> notices_;
};

}  // namespace bluetooth_test
