// The simulated Bluetooth service: devices from the script under the root, scans, pairing with and
// without a PIN, the headset profile, the adapter going and coming, injected errors and the
// journal, which never holds a PIN.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "radiopair.h"
#include "radiopair_sim.h"
#include "stubjournal.h"
#include "support/phone_root.h"

namespace {

// A copy of what one message carried, so that a test can look at it after the callback has
// returned.
struct Event {
    BT_DONGLE instance;
    uint32_t code;
    std::string mac;
    int32_t paired;  // pair-changed events
};

// The callback is a plain function with no pointer to the fixture, so the events go through
// globals. The mutex guards the list between the callback that appends and the test that takes.
std::mutex g_mutex;
std::vector<Event> g_events;

// Stores one message as an Event. A pair-changed payload starts with a 32-bit state and the
// address follows it; in the other events the address comes first. The state stays -1 for those,
// so it cannot be taken for a real 0 or 1.
void collect(const BT_MSG* msg) {
    Event event{msg->bt_instance, msg->event, {}, -1};
    const char* text = reinterpret_cast<const char*>(msg->payload);
    if (msg->event == BT_DEV_PAIR_CHANGED) {
        std::memcpy(&event.paired, msg->payload, sizeof event.paired);
        text += sizeof event.paired;
    }
    // The length is bounded by the field size, so an address without a NUL does not run on into
    // other memory.
    event.mac.assign(text, strnlen(text, BT_MAC_SIZE));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(event);
}

class RadiopairTest : public ::testing::Test {
protected:
    // The simulation, the journal and the event list outlive a single test. The reset comes first,
    // so that anything it logs or reports is cleared by the steps after it.
    void SetUp() override {
        radiopairx_reset();
        stubjournal::clear();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_events.clear();
    }
    void TearDown() override { radiopairx_reset(); }

    // Brings the service up in the order it needs: callback registered, adapter handle created,
    // power on. The tests set up their devices before calling it. It returns a value, so it can
    // use EXPECT but not ASSERT.
    BT_DONGLE start() {
        const BT_INIT_PARAM param = {collect, 6, 9, 0};
        EXPECT_EQ(bt_init(&param), 0);
        BT_DONGLE dongle = bt_create_singleton(0);
        EXPECT_NE(dongle, nullptr);
        EXPECT_EQ(bt_power(dongle, 1), 0);
        return dongle;
    }
    // Returns the events since the last call and empties the list, so a call whose result is
    // ignored simply throws away what came before.
    std::vector<Event> events() {
        // The drain has to come before the lock: collect() takes the same mutex to store the
        // events still on their way.
        EXPECT_TRUE(radiopairx_drain());
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<Event> taken;
        taken.swap(g_events);
        return taken;
    }

    support::PhoneRoot root_;
};

constexpr char kHeadset[] = "00:11:22:33:44:01";
constexpr char kPinHeadset[] = "00:11:22:33:44:02";

TEST_F(RadiopairTest, TheScriptGivesTheAdapterItsDevicesAndAScanReportsThoseInRange) {
    // 66 and 64 are the full sizes of the name and alias fields. Such texts leave no room for a
    // NUL, which is why they are read below with sizeof and not as C strings.
    const std::string longName(66, 'n');
    const std::string longAlias(64, 'a');
    // The found value is the number of times a scan reports the device: 0 keeps the first one out
    // of range and 2 reports the second one twice. The third has no mac, and no device for it may
    // show up.
    root_.write(kRadiopairScript, "[adapter]\nname=Desk\naddress=02:00:00:00:aa:01\n"
                                  "[device 1]\nmac=" + std::string(kHeadset) + "\nname=" + longName + "\nalias=" + longAlias +
                                      "\npaired=1\nfound=0\n"
                                      "[device 2]\nmac=00:11:22:33:44:09\ntype=3\nfound=2\n"
                                      "[device 3]\nname=no address\n");
    BT_DONGLE dongle = start();
    BT_DEVICE_PROPERTY own{};
    ASSERT_EQ(bt_get_property(dongle, &own), 0);
    EXPECT_STREQ(own.address, "02:00:00:00:aa:01");
    EXPECT_STREQ(own.name, "Desk");

    // Only the paired device is in the adapter's list before a scan; its texts fill their fields.
    std::vector<std::string> listed;
    BT_DEVICE device = nullptr;
    BT_DEVICE_PROPERTY property{};
    // A null handle starts the walk, each returned handle is passed in for the next step, and a
    // null handle ends the list.
    while (bt_iterate_devices(dongle, device, &device, &property) == 0 && device != nullptr) {
        listed.emplace_back(property.address, strnlen(property.address, sizeof property.address));
        EXPECT_EQ(std::string(property.name, sizeof property.name), longName);
        EXPECT_EQ(std::string(property.alias, sizeof property.alias), longAlias);
        EXPECT_EQ(property.paired, 1);
    }
    EXPECT_EQ(listed, std::vector<std::string>{kHeadset});
    EXPECT_EQ(bt_dev_get_type(dongle, "00:11:22:33:44:09"), 0) << "unknown to the adapter yet";

    ASSERT_EQ(bt_scan_device(dongle), 0);
    const std::vector<Event> found = events();
    ASSERT_EQ(found.size(), 2u) << "reported twice, the paired one is out of range";
    for (const Event& event : found) {
        EXPECT_EQ(event.code, BT_FOUND_DEV);
        EXPECT_EQ(event.instance, dongle);
        EXPECT_EQ(event.mac, "00:11:22:33:44:09");
    }
    EXPECT_EQ(bt_dev_get_type(dongle, "00:11:22:33:44:09"), 3);
    EXPECT_EQ(bt_scan_device_stop(dongle), 0);
    // Removing undoes what the scan did: the adapter no longer knows the device and its properties
    // cannot be read.
    EXPECT_EQ(bt_remove_device(dongle, "00:11:22:33:44:09"), 0);
    EXPECT_FALSE(radiopairx_device_state("00:11:22:33:44:09").known);
    EXPECT_NE(bt_dev_get_property(dongle, "00:11:22:33:44:09", &property), 0);
}

TEST_F(RadiopairTest, PairingAsksForThePinAndTheJournalNeverHoldsIt) {
    radiopairx_device pinned;
    pinned.mac = kPinHeadset;
    pinned.pin = "8642";
    ASSERT_TRUE(radiopairx_add_device(pinned));
    radiopairx_device plain;
    plain.mac = kHeadset;
    ASSERT_TRUE(radiopairx_add_device(plain));
    BT_DONGLE dongle = start();
    ASSERT_EQ(bt_scan_device(dongle), 0);
    // Throws away the scan reports, so that the next list holds pairing events alone.
    events();

    ASSERT_EQ(bt_create_paired_device(dongle, kHeadset), 0);
    ASSERT_EQ(bt_create_paired_device(dongle, kPinHeadset), 0);
    std::vector<Event> got = events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, BT_DEV_PAIR_CHANGED);
    EXPECT_EQ(got[0].mac, kHeadset);
    EXPECT_EQ(got[0].paired, 1) << "no PIN wanted";
    EXPECT_EQ(got[1].code, BT_REQ_PIN);
    EXPECT_EQ(got[1].mac, kPinHeadset);

    // A wrong PIN ends the attempt, so the pairing has to be started again before another PIN can
    // be answered.
    ASSERT_EQ(bt_answer_pin(dongle, kPinHeadset, "1111"), 0);
    got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].paired, 0) << "a wrong PIN fails the pairing";
    ASSERT_EQ(bt_create_paired_device(dongle, kPinHeadset), 0);
    ASSERT_EQ(bt_answer_pin(dongle, kPinHeadset, "8642"), 0);
    got = events();
    // The second attempt gives two events: the new request for a PIN, then the changed pairing at
    // index 1.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].paired, 1);
    EXPECT_TRUE(radiopairx_device_state(kPinHeadset).paired);

    // Both the right and the wrong PIN went through bt_answer_pin() above, so each entry is
    // searched for both.
    for (const stubjournal::Entry& entry : stubjournal::entries("radiopair")) {
        EXPECT_EQ(entry.json().find("8642"), std::string::npos) << entry.json();
        EXPECT_EQ(entry.json().find("1111"), std::string::npos) << entry.json();
    }
}

TEST_F(RadiopairTest, TheHeadsetProfileConnectsRingsAndDisconnectsTheHeadsetSetLast) {
    radiopairx_device headset;
    headset.mac = kHeadset;
    headset.paired = true;
    ASSERT_TRUE(radiopairx_add_device(headset));
    BT_DONGLE dongle = start();
    EXPECT_NE(bt_pf_hs_connect(), 0) << "no profile set";
    EXPECT_NE(bt_pf_hs_ring(1), 0) << "nothing connected";

    // Starting at -1 shows that the call really wrote the 0.
    int set = -1;
    ASSERT_EQ(bt_dev_is_set_profile(dongle, kHeadset, BT_HEADSET_SVCLASS_ID, &set), 0);
    EXPECT_EQ(set, 0);
    ASSERT_EQ(bt_dev_set_profile(dongle, kHeadset, BT_HEADSET_SVCLASS_ID), 0);
    ASSERT_EQ(bt_dev_is_set_profile(dongle, kHeadset, BT_HEADSET_SVCLASS_ID, &set), 0);
    EXPECT_EQ(set, 1);
    // Connecting takes no address: it uses the headset whose profile was set just before, which is
    // why the same call failed at the start of the test.
    ASSERT_EQ(bt_pf_hs_connect(), 0);
    std::vector<Event> got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, BT_PF_HS_CONNECTED);
    EXPECT_EQ(got[0].mac, kHeadset);
    BT_HS_PROPERTY hs{};
    ASSERT_EQ(bt_pf_hs_get_property(&hs), 0);
    EXPECT_STREQ(hs.address, kHeadset);
    EXPECT_EQ(hs.connected, 1);

    ASSERT_EQ(bt_pf_hs_ring(1), 0);
    EXPECT_TRUE(radiopairx_ringing());
    ASSERT_EQ(bt_pf_hs_disconnect(), 0);
    got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, BT_PF_HS_DISCONNECTED);
    // Nothing turned the ringing off by a call of its own; the disconnect has to end it.
    EXPECT_FALSE(radiopairx_ringing());
    const std::vector<stubjournal::Entry> journal = stubjournal::entries("radiopair");
    std::vector<std::string> rings;
    for (const stubjournal::Entry& entry : journal)
        if (entry.call == "bt_pf_hs_ring") rings.push_back(entry.field("on") + "/" + entry.field("result"));
    // Failed calls are in the journal too: "1/-1" is the ring tried before connecting and "1/0"
    // the one that worked. The end of the ringing at the disconnect adds no entry.
    EXPECT_EQ(rings, (std::vector<std::string>{"1/-1", "1/0"}));
}

TEST_F(RadiopairTest, InjectedErrorsAndTheAdapterGoingAndComing) {
    radiopairx_device headset;
    headset.mac = kHeadset;
    headset.paired = true;
    ASSERT_TRUE(radiopairx_add_device(headset));
    // Without a third argument the error hits one call and is then used up. This function returns
    // a handle, so the injected error shows as a null pointer.
    radiopairx_fail("bt_create_singleton", -5);
    const BT_INIT_PARAM param = {collect, 6, 9, 0};
    ASSERT_EQ(bt_init(&param), 0);
    EXPECT_EQ(bt_create_singleton(0), nullptr) << "injected once";
    BT_DONGLE dongle = bt_create_singleton(0);
    ASSERT_NE(dongle, nullptr);
    // A count of -1 makes the error last over any number of calls, until the entry with 0 and 0
    // below takes it away.
    radiopairx_fail("bt_scan_device", 7, -1);
    EXPECT_EQ(bt_scan_device(dongle), 7);
    EXPECT_EQ(bt_scan_device(dongle), 7);
    radiopairx_fail("bt_scan_device", 0, 0);
    EXPECT_EQ(bt_scan_device(dongle), 0);
    events();

    ASSERT_EQ(bt_dev_set_profile(dongle, kHeadset, BT_HEADSET_SVCLASS_ID), 0);
    ASSERT_EQ(bt_pf_hs_connect(), 0);
    events();
    // Taking the adapter away during a connection gives one event and no separate disconnect. It
    // carries the old handle and the headset's address, so a receiver can clean up from it alone.
    radiopairx_remove_adapter();
    std::vector<Event> got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, BT_ADAPTER_REMOVED);
    EXPECT_EQ(got[0].instance, dongle);
    EXPECT_EQ(got[0].mac, kHeadset) << "the connected headset";
    EXPECT_NE(bt_power(dongle, 1), 0) << "the old handle is gone";
    EXPECT_EQ(bt_create_singleton(0), nullptr) << "no adapter";

    // The service is not initialised again: the callback registered before the removal has to get
    // this event. It carries no handle, since none exists until bt_create_singleton() is called
    // for the new adapter.
    radiopairx_add_adapter();
    got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, BT_ADAPTER_ADDED);
    EXPECT_EQ(got[0].instance, nullptr);
    BT_DONGLE again = bt_create_singleton(0);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, dongle) << "a new handle for the new adapter";
}

}  // namespace
