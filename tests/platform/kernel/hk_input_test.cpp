// The input core: matching handlers to devices, the key-state rule and reports, grab and
// injected events, handler minors, and a device that goes away with keys down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hk_input.h"
#include "hk_vfs.h"
#include "support/kernel_host.h"

namespace {

constexpr int kEBUSY = 16;

struct Seen {
    const input_handle* handle;
    unsigned type, code;
    int value;
};
// The handler callbacks are plain functions, so what they record is global and is cleared before
// each test.
std::vector<Seen> g_seen;
std::vector<input_handle*> g_handles;

void on_event(input_handle* handle, unsigned int type, unsigned int code, int value) {
    g_seen.push_back({handle, type, code, value});
}

// The handle is registered before the device is opened through it. From here on it belongs to the
// input core's connection, until on_disconnect() deletes it.
int on_connect(input_handler* handler, input_dev* dev, const input_device_id*) {
    auto* handle = new input_handle{};
    handle->dev = dev;
    handle->handler = handler;
    handle->name = handler->name;
    hk_input_register_handle(handle);
    hk_input_open_device(handle);
    g_handles.push_back(handle);
    return 0;
}

// Undoes on_connect() in reverse. The pointer leaves g_handles before the delete, so the list
// never holds a dead handle, and the loop stops after erase() because that invalidates its
// iterator.
void on_disconnect(input_handle* handle) {
    hk_input_close_device(handle);
    hk_input_unregister_handle(handle);
    for (auto it = g_handles.begin(); it != g_handles.end(); ++it)
        if (*it == handle) {
            g_handles.erase(it);
            break;
        }
    delete handle;
}

// Only the vendor takes part in the match, as the flags name no other field.
input_device_id vendor_table(unsigned short vendor) {
    input_device_id id{};
    id.flags = INPUT_DEVICE_ID_MATCH_VENDOR;
    id.vendor = vendor;
    return id;
}

class InputCoreTest : public support::KernelHostTest {
protected:
    void SetUp() override {
        KernelHostTest::SetUp();
        g_seen.clear();
        g_handles.clear();
        ids_[0] = vendor_table(0x42);
        // An all-zero entry ends the table; without it the search would run past the array.
        ids_[1] = input_device_id{};
        handler_.event = on_event;
        handler_.connect = on_connect;
        handler_.disconnect = on_disconnect;
        handler_.name = "test";
        handler_.id_table = ids_;
        ASSERT_EQ(hk_input_register_handler(&handler_), 0);
    }
    // The core holds pointers to handler_ and ids_, which are members, so the handler has to be
    // unregistered before the fixture is destroyed.
    void TearDown() override {
        hk_input_unregister_handler(&handler_);
        KernelHostTest::TearDown();
    }
    static input_dev* device(unsigned short vendor) {
        input_dev* dev = hk_input_allocate_device();
        dev->name = "dev";
        dev->id.vendor = vendor;
        dev->evbit[0] = 1ul << EV_KEY;
        // 0x7FE has bits 1 to 10 set, which leaves key 11 undeclared for the test that needs one.
        dev->keybit[0] = 0x7FEul;  // keys 1 to 10
        EXPECT_EQ(hk_input_register_device(dev), 0);
        return dev;
    }
    // Sends a key change and the report that closes it, so a change that passes adds two events to
    // g_seen.
    static void key(input_dev* dev, unsigned code, int value) {
        hk_input_event(dev, EV_KEY, code, value);
        hk_input_event(dev, EV_SYN, SYN_REPORT, 0);
    }

    input_device_id ids_[2];
    input_handler handler_{};
};

TEST_F(InputCoreTest, OnlyMatchingDevicesConnect) {
    input_dev* other = device(0x43);
    EXPECT_TRUE(g_handles.empty());
    input_dev* dev = device(0x42);
    EXPECT_EQ(g_handles.size(), 1u);
    hk_input_unregister_device(other);
    hk_input_unregister_device(dev);
    EXPECT_TRUE(g_handles.empty());
}

TEST_F(InputCoreTest, KeyEventsPassOnlyWhenTheyChangeTheKey) {
    input_dev* dev = device(0x42);
    key(dev, 3, 1);
    key(dev, 3, 1);   // dropped, and its report with it
    key(dev, 11, 1);  // not declared
    key(dev, 3, 0);
    // The press and the release pass with a report each, 2 + 2 = 4. The repeated press and the
    // undeclared key leave nothing, so g_seen[2] is the release.
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].code, 3u);
    EXPECT_EQ(g_seen[0].value, 1);
    EXPECT_EQ(g_seen[1].type, static_cast<unsigned>(EV_SYN));
    EXPECT_EQ(g_seen[2].value, 0);
    // The generic event device saw the same.
    EXPECT_EQ(hk_input_record_count(), 4u);
    hk_input_unregister_device(dev);
}

TEST_F(InputCoreTest, AGrabbingHandleTakesEveryEvent) {
    input_dev* dev = device(0x42);
    input_handle* mine = g_handles.at(0);
    ASSERT_EQ(hk_input_grab_device(mine), 0);
    // Never registered: naming the device is enough to have the grab refused and the injected
    // event dropped.
    input_handle other{};
    other.dev = dev;
    EXPECT_EQ(hk_input_grab_device(&other), -kEBUSY);
    hk_input_record_clear();
    key(dev, 2, 1);
    // The key and its report both go to the grabbing handle, and the generic event device records
    // neither.
    EXPECT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(hk_input_record_count(), 0u);
    // Another handle's events are dropped while the grab lasts.
    hk_input_inject_event(&other, EV_KEY, 4, 1);
    EXPECT_EQ(g_seen.size(), 2u);
    hk_input_inject_event(mine, EV_KEY, 4, 1);
    // Injecting sends the key alone, without a report, so the count grows by one.
    EXPECT_EQ(g_seen.size(), 3u);
    hk_input_release_device(mine);
    // Key 2 is still down from the press above, so this release is a real change, and the generic
    // device gets it with its report.
    key(dev, 2, 0);
    EXPECT_EQ(hk_input_record_count(), 2u);
    hk_input_unregister_device(dev);
}

TEST_F(InputCoreTest, HandlersWithFilesShareNoBlockOfMinors) {
    file_operations fops{};
    input_handler first{}, second{};
    first.fops = second.fops = &fops;
    // The input core gives out minors in blocks of 32. 64 / 32 and 90 / 32 are both 2, so the two
    // handlers want the same block.
    first.minor = 64;
    second.minor = 90;
    first.name = second.name = "files";
    first.connect = second.connect = on_connect;
    first.disconnect = second.disconnect = on_disconnect;
    ASSERT_EQ(hk_input_register_handler(&first), 0);
    EXPECT_EQ(hk_input_register_handler(&second), -kEBUSY);
    // Only the first handler was accepted, and it lives on the stack, so it has to be unregistered
    // before the test returns.
    hk_input_unregister_handler(&first);
}

TEST_F(InputCoreTest, AVanishingDeviceReleasesItsKeys) {
    input_dev* dev = device(0x42);
    key(dev, 5, 1);
    // Forgets the press, so that what follows comes from the unregistering alone.
    g_seen.clear();
    hk_input_unregister_device(dev);
    // The release and its report reach the handler before its handle is disconnected, so no key
    // stays down for it.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].code, 5u);
    EXPECT_EQ(g_seen[0].value, 0);
    EXPECT_EQ(g_seen[1].type, static_cast<unsigned>(EV_SYN));
}

}  // namespace
