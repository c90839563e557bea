// The Bluetooth headset manager over the simulated service: the file and its reconciliation with the
// adapter, the start with the switch on and off, scans and the two lists, moving, connecting with
// its queue, pairing with a PIN, the connected headset (ring, buttons), switching off, the automatic
// connection, events of the service, property fields that fill their width, and the read functions
// on another thread while the manager works (label threads). The manager's timers are stood in
// for: the test delivers their expiries.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "bluetooth_fixture.h"
#include "bluetooth_talk_table.h"
#include "knobstore.h"
#include "orv_thread.h"
#include "orvmsghandler.h"

namespace bluetooth_test {
namespace {

// The manager's timers: set on its thread, answered here, so none runs by itself.
std::mutex g_mutex;
// Both containers are written on the manager's thread and read on the test's, so each access holds
// g_mutex. An entry here means the timer is running; setting it again replaces the interval.
std::map<uintptr_t, int> g_running;  // id -> interval
// Grows with every recorded set and loses nothing on a kill, so it shows that a timer was set
// again while already running, which g_running cannot.
std::vector<uintptr_t> g_sets;

bool OnBluetoothThread() {
    const ORV_MsgQueueHelper::chThreadLocal* thread = ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread();
    return thread != nullptr && std::string(thread->GetThreadName()) == BT_THREAD_NAME;
}
// Records the timer and starts nothing, so its expiry comes only when a test calls fire(). Calls
// from other threads are answered -1 and leave no trace here.
int SetTimer(uintptr_t id, int interval_ms) {
    if (!OnBluetoothThread()) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_running[id] = interval_ms;
    g_sets.push_back(id);
    return 1;
}
int KillTimer(uintptr_t id) {
    if (!OnBluetoothThread()) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_running.erase(id) > 0 ? 1 : 0;
}
constexpr orvx_timer_hooks kTimerHooks = {SetTimer, KillTimer};

class ManagerTest : public BluetoothTest {
protected:
    void SetUp() override {
        {
            // The containers are globals and outlive each test, so the timers of the test before
            // must go before a new manager sets its own.
            std::lock_guard<std::mutex> lock(g_mutex);
            g_running.clear();
            g_sets.clear();
        }
        set_call(false);
        // The hooks go in before the manager can start and come out after the base TearDown has
        // reset it, so the timers it sets in between arrive here.
        orvx_set_timer_hooks(&kTimerHooks);
        BluetoothTest::SetUp();
        // Listens on the main thread that the base SetUp provides; TearDown therefore drops it
        // before the base class takes that thread down.
        keys_ = std::make_unique<units_test::Notifications>(BT_PHONE_MSG_EXP_KEY, BT_PHONE_MSG_EXP_KEY);
    }
    void TearDown() override {
        keys_.reset();
        BluetoothTest::TearDown();
        orvx_set_timer_hooks(nullptr);
    }

    // The last interval in milliseconds, or -1 for a timer that is not running; running() relies
    // on no timer being set with -1.
    static int interval(uintptr_t timer) {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_running.find(timer);
        return it != g_running.end() ? it->second : -1;
    }
    static bool running(uintptr_t timer) { return interval(timer) != -1; }
    static std::size_t sets() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_sets.size();
    }
    // `from` is an earlier sets(): the search starts at the first set after it. With 7 sets at
    // that time, only index 7 and later count.
    static bool set_since(std::size_t from, uintptr_t timer) {
        std::lock_guard<std::mutex> lock(g_mutex);
        return std::find(g_sets.begin() + static_cast<std::ptrdiff_t>(from), g_sets.end(), timer) != g_sets.end();
    }
    // Scan for `ms` of stand-in time: the command, then the scan timer's expiry.
    void scan() {
        // The expiry follows at once, without the 5000 ms the timer was set to, and ends the scan.
        command(BT_CMD_SCAN, 1);
        fire(Timers().scan);
    }
    void connect(const char* mac) { command(BT_CMD_CONNECT, 1, mac); }
    std::vector<long> keys() {
        std::vector<long> found;
        msgSendMsgToThread(msgGetThreadByName(ORVX_APP_QUEUE), 0x00FFFF02, 0, 0);
        for (const support::QueueMessage& key : keys_->received()) found.push_back(static_cast<long>(key.wparam));
        return found;
    }

    std::unique_ptr<units_test::Notifications> keys_;
};

using Pairs = std::vector<std::pair<long, long>>;
using Macs = std::vector<std::string>;

// ---- The file ----

TEST_F(ManagerTest, TheFileIsReconciledWithTheAdapterAndSavedWithItsPairedHeadsetsOnly) {
    // Each entry takes another path: A is unknown to the adapter and goes, the second has no
    // address, B has its mark off, and C has no mark and gets the default.
    root_.write(kConfigFile,
                "<?xml version=\"1.0\"?>\n<bluetooth>\n"
                "<device mac=\"00:11:22:33:44:0a\" name=\"Gone\" autoconnect=\"1\"/>\n"
                "<device name=\"no address\" autoconnect=\"1\"/>\n"
                "<device mac=\"00:11:22:33:44:0b\" name=\"Mine\" autoconnect=\"0\"/>\n"
                "<device mac=\"00:11:22:33:44:0c\" name=\"No mark\"/>\n"
                "</bluetooth>\n");
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetC, true)));  // the adapter's order is not the file's
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetB, true)));
    start(false);
    EXPECT_EQ(logged("Load Bluetooth mac is ["), 3) << "the device without an address is skipped";
    EXPECT_EQ(macs(), (Macs{kHeadsetB, kHeadsetC})) << "the file's order, without the headset the adapter lost";
    const std::vector<DeviceInfo> list = devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].bAutoConnect) << "the file's mark";
    EXPECT_TRUE(list[1].bAutoConnect) << "no mark in the file: on";
    EXPECT_EQ(list[0].strName, "Headset 0b") << "the adapter's name";
    EXPECT_EQ(list[0].eState, BT_STATE_PAIRED);
    EXPECT_EQ(list[0].iDeviceType, BT_DEVICE_TYPE_HEADSET);

    // The start with the switch off: the adapter is open, but Bluetooth is not shown or used.
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_IDLE);
    EXPECT_FALSE(Bluetooth_IsEnable());
    EXPECT_FALSE(status_shown(BT_STATUS_ON));
    EXPECT_FALSE(running(Timers().auto_connect));
    EXPECT_EQ(interval(Timers().save), 5000);

    // A scan's unpaired find is listed but not saved.
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, false)));
    scan();
    EXPECT_EQ(macs(), (Macs{kHeadsetB, kHeadsetC, kHeadsetA}));
    // Saving is deferred: the file changes only when this timer expires. C's missing mark is now
    // written out as "1", and A, found but unpaired, has no entry.
    fire(Timers().save);
    EXPECT_EQ(root_.read(kConfigFile),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<bluetooth>\n"
              "\t<device mac=\"00:11:22:33:44:0b\" name=\"Headset 0b\" autoconnect=\"0\" />\n"
              "\t<device mac=\"00:11:22:33:44:0c\" name=\"Headset 0c\" autoconnect=\"1\" />\n"
              "</bluetooth>\n");

    // Switching on runs the full initialisation again: the file's headsets are not listed twice (the
    // adapter keeps the scan's find).
    EXPECT_TRUE(Bluetooth_SetEnable(true));
    settle();
    EXPECT_EQ(macs(), (Macs{kHeadsetB, kHeadsetC, kHeadsetA}));
    EXPECT_TRUE(status_shown(BT_STATUS_ON));
    EXPECT_TRUE(running(Timers().auto_connect));
    EXPECT_EQ(root_.read("/config/user/user.ini").find("BluetoothSwitch=1") != std::string::npos, true);

    // Deleting every device leaves the file as it was.
    const std::string saved = root_.read(kConfigFile);
    EXPECT_TRUE(Bluetooth_DeleteDevice(nullptr));
    settle();
    EXPECT_TRUE(devices().empty());
    EXPECT_FALSE(radiopairx_device_state(kHeadsetB).known) << "removed from the adapter";
    fire(Timers().save);
    // The entries of B and C stay in the file; a later start drops them as it dropped A above,
    // because the adapter no longer knows them.
    EXPECT_EQ(root_.read(kConfigFile), saved);
}

TEST_F(ManagerTest, AStartWithTheSwitchOnShowsBluetoothAndConnectsAutomatically) {
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
    launch(true);
    EXPECT_EQ(interval(Timers().start), 5000);
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_NONE) << "opened when the start timer expires";
    fire(Timers().start);
    // fire() only delivers the expiry and leaves g_running alone, so this holds only if the
    // manager killed the timer itself.
    EXPECT_FALSE(running(Timers().start));
    EXPECT_TRUE(status_shown(BT_STATUS_ON));
    EXPECT_EQ(interval(Timers().auto_connect), 5000);
    fire(Timers().auto_connect);
    EXPECT_EQ(state_of(kHeadsetA), BT_STATE_CONNECTED);
    EXPECT_TRUE(status_shown(BT_STATUS_HEADSET));
    // The send returns the handler's result, so this reads what the manager answers to an idle
    // message.
    EXPECT_EQ(msgSendMsgToThread(msgGetThreadByName(BT_THREAD_NAME), TM_IDLE, 0, 0), 500) << "the idle tick";
    const std::vector<stubjournal::Entry> init = calls("bt_init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].field("param1") + init[0].field("param2") + init[0].field("param3"), "690");
}

// ---- Scans and lists ----

TEST_F(ManagerTest, AScanListsEachFindAndDropsTheDevicesOfUnknownTypeWhenItEnds) {
    // Three devices, three fates: A stays, B of unknown type is listed until the scan ends, and C
    // of type 3 never enters a list.
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, false, "", 2)));  // reported twice
    radiopairx_device unknown = Headset(kHeadsetB, false);
    unknown.type = BT_DEVICE_TYPE_UNKNOWN;
    ASSERT_TRUE(radiopairx_add_device(unknown));
    radiopairx_device phone = Headset(kHeadsetC, false);
    phone.type = 3;
    ASSERT_TRUE(radiopairx_add_device(phone));
    start(true);

    command(BT_CMD_SCAN, 1);
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_SCANNING);
    EXPECT_EQ(interval(Timers().scan), 5000);
    Macs found;
    for (const DeviceInfo& info : scanned()) found.emplace_back(info.szMac);
    // The scan's list keeps every report, so A stands in it twice; the device list merges reports
    // by address.
    EXPECT_EQ(found, (Macs{kHeadsetA, kHeadsetA, kHeadsetB}));
    EXPECT_EQ(macs(), (Macs{kHeadsetA, kHeadsetB})) << "once each; not a headset: not at all";
    EXPECT_EQ(logged("Found device[00:11:22:33:44:0c], but the type is not headset, is[3]\n"), 1);

    // Connecting while the scan runs fails at once.
    connect(kHeadsetA);
    EXPECT_EQ(logged("Connect not avaliable while device is scaning\n"), 1);
    // (2, 0) reports the refused connect; the end of the scan adds (1, 1) behind it below.
    EXPECT_EQ(notified(BT_UPDATE_UI), (Pairs{{2, 0}}));

    fire(Timers().scan);
    EXPECT_EQ(macs(), (Macs{kHeadsetA}));
    found.clear();
    for (const DeviceInfo& info : scanned()) found.emplace_back(info.szMac);
    EXPECT_EQ(found, (Macs{kHeadsetA, kHeadsetA}));
    EXPECT_FALSE(radiopairx_device_state(kHeadsetB).known) << "removed from the adapter";
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_IDLE);
    EXPECT_EQ(notified(BT_UPDATE_UI), (Pairs{{2, 0}, {1, 1}}));
    EXPECT_EQ(calls("bt_scan_device_stop").size(), 1u);
}

TEST_F(ManagerTest, AScanWithoutAdapterIsRefused) {
    // Without the adapter object the start goes through, but the device state stays at none, which
    // is what the scan and the own-device query then run into.
    radiopairx_fail("bt_create_singleton", -1);
    start(true);
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_NONE);
    command(BT_CMD_SCAN, 1);
    EXPECT_EQ(logged("Dongle error\n"), 1);
    EXPECT_EQ(notified(BT_UPDATE_UI), (Pairs{{3, 0}}));
    DeviceInfo own;
    EXPECT_FALSE(Bluetooth_GetDeviceInfo(own));
    EXPECT_EQ(logged("Get device info fail\n"), 1);
}

TEST_F(ManagerTest, MovingFollowsThePairedRecordsAndStartsAnAutomaticConnection) {
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetB, true)));
    start(false);  // no automatic connection of its own
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetC, false)));
    scan();
    // wParam 0 takes A's mark away, so that the automatic connection started by moving has to pass
    // over A and choose B.
    command(BT_CMD_AUTO_CONNECT, 0, kHeadsetA);  // the first with the mark on is B
    ASSERT_EQ(macs(), (Macs{kHeadsetA, kHeadsetB, kHeadsetC}));
    struct Case {
        const char* mac;
        bool up;
        Macs order;
        bool moved;
    };
    // The cases build on each other: each starts from the order the one before left. For example,
    // C goes up from A, B, C to A, C, B and then to C, A, B, one paired headset at a time.
    const Case cases[] = {
        {kHeadsetA, true, {kHeadsetA, kHeadsetB, kHeadsetC}, false},   // the first record up
        {kHeadsetB, false, {kHeadsetA, kHeadsetB, kHeadsetC}, false},  // the last paired record down
        {kHeadsetC, true, {kHeadsetA, kHeadsetC, kHeadsetB}, true},    // before the nearest paired above
        {kHeadsetC, true, {kHeadsetC, kHeadsetA, kHeadsetB}, true},
        {kHeadsetA, true, {kHeadsetA, kHeadsetC, kHeadsetB}, true},    // only unpaired above: the top
        {kHeadsetA, false, {kHeadsetB, kHeadsetA, kHeadsetC}, true},   // the paired one below comes up
    };
    for (const Case& c : cases) {
        // The save timer may be running already, from the scan or an earlier move, so only a new
        // entry in g_sets proves that this move set it.
        const std::size_t before = sets();
        // True means the request was taken, not that something moved: the first two cases get it
        // too.
        EXPECT_TRUE(Bluetooth_AdjustDevicePos(c.mac, c.up));
        settle();
        EXPECT_EQ(macs(), c.order) << c.mac << (c.up ? " up" : " down");
        EXPECT_EQ(set_since(before, Timers().save), c.moved) << c.mac << (c.up ? " up" : " down");
    }
    EXPECT_EQ(logged("Auto connect, mac = [00:11:22:33:44:0b]\n"), 1) << "once, then it is connected";
    EXPECT_EQ(logged("Auto connect, mac = [00:11:22:33:44:0a]\n"), 0);
    EXPECT_EQ(state_of(kHeadsetB), BT_STATE_CONNECTED);
    EXPECT_EQ(notified(BT_UPDATE_UI).size(), 6u + 1u + 1u) << "each move, the scan and the connection";
    EXPECT_FALSE(Bluetooth_AdjustDevicePos(nullptr, true));
}

// ---- Connecting and pairing ----

TEST_F(ManagerTest, AConnectDuringAPairingWaitsAndOnlyTheLastWaitingAddressIsConnected) {
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetB, false, "1234")));
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetC, false, "5678")));
    start(false);
    scan();
    // B is unpaired, so connecting begins with pairing, which stops at the PIN and keeps the
    // manager busy for the two connects that follow.
    connect(kHeadsetB);
    EXPECT_EQ(state_of(kHeadsetB), BT_STATE_PAIRING);
    EXPECT_EQ(notified(BT_REQUEST_PIN), (Pairs{{0, 0}})) << "the phone started this pairing";

    // One address can wait: A takes the place first, then C overwrites it.
    connect(kHeadsetA);
    connect(kHeadsetC);
    EXPECT_EQ(logged("There is already one device connecting to device\n"), 2);
    EXPECT_EQ(state_of(kHeadsetA), BT_STATE_PAIRED);

    // Refused without ending the pairing, as the right PIN is still accepted next.
    EXPECT_FALSE(Bluetooth_AnswerPin(kHeadsetB, nullptr));
    EXPECT_TRUE(Bluetooth_AnswerPin(kHeadsetB, "1234"));
    settle();
    EXPECT_EQ(logged("Change BT[00:11:22:33:44:0b] State [BT_STATE_PAIRING]==>[BT_STATE_ANSWER_PIN]\n"), 1);
    EXPECT_TRUE(radiopairx_device_state(kHeadsetB).paired);
    // B connected, then the waiting C was taken: B is disconnected and C pairs; A is never tried.
    EXPECT_EQ(state_of(kHeadsetB), BT_STATE_DISCONNECT);
    EXPECT_EQ(state_of(kHeadsetC), BT_STATE_PAIRING);
    EXPECT_EQ(state_of(kHeadsetA), BT_STATE_PAIRED);
    EXPECT_EQ(notified(BT_REQUEST_PIN).size(), 2u);
    for (const stubjournal::Entry& entry : calls("bt_pf_hs_connect"))
        EXPECT_EQ(entry.field("mac"), kHeadsetB);

    // The PIN is in no log line and no journal entry.
    for (const std::string& line : log_->lines()) EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    for (const stubjournal::Entry& entry : stubjournal::entries()) EXPECT_EQ(entry.json().find("1234"), std::string::npos);
}

TEST_F(ManagerTest, APinRequestOfAPairingThePhoneDidNotStartIsAnsweredEmpty) {
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
    start(false);
    // Sent by the service with no connect before it, so the manager has no pairing of its own that
    // the request could belong to.
    ASSERT_TRUE(radiopairx_emit(radiopairx_event(BT_REQ_PIN, kHeadsetA)));
    settle();
    const std::vector<stubjournal::Entry> answers = calls("bt_answer_pin");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].field("empty"), "1");
    EXPECT_EQ(state_of(kHeadsetA), BT_STATE_INIT);
    EXPECT_TRUE(notified(BT_REQUEST_PIN).empty());
}

TEST_F(ManagerTest, AConnectedHeadsetIsShownRingsAndSendsItsButtonsAsHeadsetKeys) {
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
    start(true);
    // The automatic connection has not run, since its timer expires only through fire(); the
    // paired A is therefore not connected yet.
    command(BT_CMD_HS_RING, 1);
    EXPECT_TRUE(calls("bt_pf_hs_ring").empty()) << "no connected headset";

    connect(kHeadsetA);
    EXPECT_EQ(state_of(kHeadsetA), BT_STATE_CONNECTED);
    EXPECT_EQ(notified(BT_UPDATE_UI), (Pairs{{1, 1}}));
    EXPECT_EQ(notified(BT_HEADSET_STATUS), (Pairs{{1, 0}}));
    EXPECT_TRUE(status_shown(BT_STATUS_HEADSET));

    EXPECT_TRUE(Bluetooth_HSPlayRing());
    EXPECT_TRUE(Bluetooth_HSStopRing());
    settle();
    std::vector<std::string> rings;
    for (const stubjournal::Entry& ring : calls("bt_pf_hs_ring")) rings.push_back(ring.field("on"));
    EXPECT_EQ(rings, (std::vector<std::string>{"1", "0"}));

    // Without a call the buttons open the headset.
    for (uint32_t button : {BT_PF_HS_ANSWER_REQUEST, BT_PF_HS_CALL_TERMINATED})
        ASSERT_TRUE(radiopairx_emit(radiopairx_event(button, kHeadsetA)));
    settle();
    EXPECT_EQ(keys(), (std::vector<long>{0x2000084, 0x2000084}));
    set_call(true);  // a call, but the voice channel is not on the Bluetooth headset
    ASSERT_TRUE(radiopairx_emit(radiopairx_event(BT_PF_HS_ANSWER_REQUEST, kHeadsetA)));
    settle();
    EXPECT_EQ(keys().back(), 0x2000084);

    // Switching off with the headset connected.
    EXPECT_TRUE(Bluetooth_SetEnable(false));
    settle();
    EXPECT_EQ(calls("bt_pf_hs_disconnect").size(), 1u);
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_CLOSED);
    EXPECT_FALSE(radiopairx_powered());
    EXPECT_TRUE(devices().empty());
    EXPECT_TRUE(scanned().empty());
    // The (0, 0) comes from switching off itself; the service's own disconnection event arrives
    // too late and is dropped, as the log line below shows.
    EXPECT_EQ(notified(BT_HEADSET_STATUS), (Pairs{{1, 0}, {0, 0}}));
    EXPECT_FALSE(status_shown(BT_STATUS_ON));
    EXPECT_FALSE(status_shown(BT_STATUS_HEADSET)) << "no headset is connected any more";
    EXPECT_FALSE(running(Timers().auto_connect));
    EXPECT_NE(root_.read(kConfigFile).find("mac=\"00:11:22:33:44:0a\""), std::string::npos) << "saved at once";
    EXPECT_NE(root_.read("/config/user/user.ini").find("BluetoothSwitch=0"), std::string::npos);
    EXPECT_EQ(logged("ProcessCallBackEvent: pMsg->bt_instance != m_BTDongleInstance\n"), 1)
        << "the disconnection reported by the closed adapter";

    // The web page writes the switch and tells the manager.
    configParser_SetConfigInt("BluetoothSwitch", 1);
    command(BT_CMD_ENABLE_FROM_WEB, 0);
    EXPECT_TRUE(Bluetooth_IsEnable());
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_IDLE);
    EXPECT_TRUE(status_shown(BT_STATUS_ON));
    EXPECT_EQ(macs(), (Macs{kHeadsetA})) << "listed again from the file and the adapter";
}

// ---- Automatic connection ----

TEST_F(ManagerTest, AutomaticConnectionsTakeThePairedHeadsetsInTurnOutsideCallsAndScans) {
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetB, true)));
    // The failure has to last for all rounds: a headset that connected would end the turns.
    radiopairx_fail("bt_pf_hs_connect", -1, -1);  // neither connects
    start(true);
    const auto tried = [&](const char* mac) { return logged(std::string("Auto connect, mac = [") + mac + "]\n"); };
    // Three expiries over two headsets: A, B, then A again, which makes two tries for A and one
    // for B.
    for (int round = 0; round < 3; ++round) fire(Timers().auto_connect);
    EXPECT_EQ(tried(kHeadsetA), 2);
    EXPECT_EQ(tried(kHeadsetB), 1);
    const std::vector<std::string> lines = log_->lines();
    Macs order;
    for (const std::string& line : lines)
        if (line.rfind("Auto connect, mac = [", 0) == 0) order.push_back(line.substr(21, 17));
    EXPECT_EQ(order, (Macs{kHeadsetA, kHeadsetB, kHeadsetA}));

    set_call(true);
    fire(Timers().auto_connect);
    EXPECT_EQ(logged("Talk exist, auto connect disable\n"), 1);
    set_call(false);
    command(BT_CMD_SCAN, 1);
    fire(Timers().auto_connect);
    EXPECT_EQ(tried(kHeadsetA) + tried(kHeadsetB), 3) << "nothing during the call and the scan";
    fire(Timers().scan);

    command(BT_CMD_AUTO_CONNECT, 0, kHeadsetA);
    EXPECT_TRUE(running(Timers().auto_connect));
    // With A's mark gone, B still kept the timer alive; taking the last mark stops it. Marks
    // belong to the file, so the save timer is set.
    command(BT_CMD_AUTO_CONNECT, 0, kHeadsetB);
    EXPECT_FALSE(running(Timers().auto_connect)) << "no mark is left";
    EXPECT_TRUE(running(Timers().save));
}

// ---- Events of the service ----

TEST_F(ManagerTest, EventsOfAnotherAdapterAreDroppedAndTheAdapterMayGoAndComeBack) {
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
    start(true);
    BT_MSG foreign = radiopairx_event(BT_PF_HS_CONNECTED, kHeadsetA);
    static char other;
    // The address of a local object serves as an instance that cannot equal the adapter's.
    foreign.bt_instance = reinterpret_cast<BT_DONGLE>(&other);
    ASSERT_TRUE(radiopairx_emit(foreign));
    settle();
    EXPECT_EQ(logged("ProcessCallBackEvent: pMsg->bt_instance != m_BTDongleInstance\n"), 1);
    EXPECT_EQ(state_of(kHeadsetA), BT_STATE_PAIRED);

    // The manager turns the authorisation down by itself, and an event it does not know is only
    // logged.
    ASSERT_TRUE(radiopairx_emit(radiopairx_event(BT_AUTHORIZE, kHeadsetA)));
    BT_MSG unknown = radiopairx_event(0x50000, kHeadsetA);
    ASSERT_TRUE(radiopairx_emit(unknown));
    settle();
    const std::vector<stubjournal::Entry> authorize = calls("bt_answer_authorize");
    ASSERT_EQ(authorize.size(), 1u);
    EXPECT_EQ(authorize[0].field("accept"), "0");
    EXPECT_EQ(logged("Reject answer connect request\n"), 1);
    EXPECT_EQ(logged("BlutTooth CallBack Event: 0x50000\n"), 1);

    connect(kHeadsetA);
    ASSERT_EQ(state_of(kHeadsetA), BT_STATE_CONNECTED);
    radiopairx_remove_adapter();
    settle();
    EXPECT_EQ(notified(BT_HEADSET_STATUS), (Pairs{{1, 0}, {0, 0}}));
    // Unlike switching off, losing the adapter keeps the device list: A is still found, as
    // disconnected.
    EXPECT_EQ(state_of(kHeadsetA), BT_STATE_DISCONNECT);
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_NONE);
    EXPECT_FALSE(status_shown(BT_STATUS_HEADSET));

    radiopairx_add_adapter();
    settle();
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_IDLE);
    // No timer was fired here, so the connection comes from the adapter's return and not from the
    // automatic connection's timer.
    EXPECT_EQ(state_of(kHeadsetA), BT_STATE_CONNECTED) << "connected again automatically";
}

TEST_F(ManagerTest, AScanCutShortByTheAdapterLeavingEndsAndAutomaticConnectionsGoOn) {
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetA, true)));
    radiopairx_fail("bt_pf_hs_connect", -1, -1);
    start(true);
    command(BT_CMD_SCAN, 1);
    radiopairx_remove_adapter();
    settle();
    EXPECT_EQ(Bluetooth_GetDeviceState(), DEVICE_STATE_NONE);
    // The adapter left before the scan's end, so this expiry is what has to clear the scan; a scan
    // still marked as running would block automatic connections with "Device is Scaning".
    fire(Timers().scan);
    EXPECT_FALSE(running(Timers().scan));
    radiopairx_add_adapter();
    settle();
    // Taken after the adapter's return, which may already have logged a try of its own; one more
    // must then come from the timer.
    const int tried = logged("Auto connect, mac = [00:11:22:33:44:0a]\n");
    fire(Timers().auto_connect);
    EXPECT_EQ(logged("Device is Scaning\n"), 0);
    EXPECT_EQ(logged("Auto connect, mac = [00:11:22:33:44:0a]\n"), tried + 1);
}

TEST_F(ManagerTest, TextsFillingTheirFieldsAreReadWithinThemAndAddressesAreCut) {
    // 23 characters, cut to the 17 of an address, which then equals kHeadsetA.
    radiopairx_device longer = Headset("00:11:22:33:44:0a:ff:ee", true);
    longer.name = std::string(66, 'n');
    ASSERT_TRUE(radiopairx_add_device(longer));
    radiopairx_set_adapter_address("02:00:00:00:aa:01-and-more");
    start(false);
    ASSERT_EQ(macs(), (Macs{kHeadsetA}));
    EXPECT_EQ(devices()[0].strName, std::string(66, 'n'));

    BT_DEVICE_PROPERTY property{};
    std::memcpy(property.address, kHeadsetA, 17);
    // Fills the alias to its last byte with no terminating zero, so the reader has to stop at the
    // field's end: 64 characters, not the 66 of the earlier name.
    std::memset(property.alias, 'a', sizeof property.alias);
    BT_MSG changed{};
    changed.bt_instance = radiopairx_dongle();
    changed.event = BT_DEV_PROPERTY_CHANGED;
    std::memcpy(changed.payload, &property, sizeof property);
    ASSERT_TRUE(radiopairx_emit(changed));
    settle();
    EXPECT_EQ(devices()[0].strName, std::string(64, 'a'));

    command(BT_CMD_SET_NAME, 0, "Desk phone");
    DeviceInfo own;
    ASSERT_TRUE(Bluetooth_GetDeviceInfo(own));
    EXPECT_STREQ(own.szMac, "02:00:00:00:aa:01");
    EXPECT_EQ(own.strName, "Desk phone");
    EXPECT_NE(root_.read("/config/user/user.ini").find("AdapterName=Desk phone"), std::string::npos);
    DeviceInfo none;
    EXPECT_FALSE(Bluetooth_GetBluetoothInfoByMac(nullptr, none));
    EXPECT_FALSE(Bluetooth_GetBluetoothInfoByMac(kHeadsetB, none));
}

// ---- Other threads ----

TEST_F(ManagerTest, TheReadFunctionsMeetScansReconciliationsAndSwitchingOffSafely) {
    for (const char* mac : {kHeadsetA, kHeadsetB})
        ASSERT_TRUE(radiopairx_add_device(Headset(mac, true)));
    // Reported three times in each scan, so each cycle could list it again if the merge failed.
    ASSERT_TRUE(radiopairx_add_device(Headset(kHeadsetC, false, "", 3)));
    start(true);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!stop) {
            std::list<DeviceInfo> list;
            Bluetooth_GetDeviceList(list);
            Bluetooth_GetScanedDeviceList(list);
            DeviceInfo info;
            Bluetooth_GetBluetoothInfoByMac(kHeadsetC, info);
            Bluetooth_GetDeviceInfo(info);
            if (Bluetooth_IsEnable() && Bluetooth_GetDeviceState() > DEVICE_STATE_SCANNING) ++reads;
            ++reads;
        }
    });
    for (int cycle = 0; cycle < 15; ++cycle) {
        scan();
        // Off and on are sent without a wait between them, so the reader keeps running across both
        // while the manager works through them.
        Bluetooth_SetEnable(false);
        Bluetooth_SetEnable(true);
        settle();
    }
    stop = true;
    // The thread uses locals of this test and must be joined before they go.
    reader.join();
    EXPECT_GT(reads.load(), 0);
    // C is unpaired and not in the file, but the adapter still knows it, and it comes back after
    // each switching on.
    EXPECT_EQ(macs(), (Macs{kHeadsetA, kHeadsetB, kHeadsetC})) << "listed once each";
}

}  // namespace
}  // namespace bluetooth_test
