// Programmable-key table: module count, reading the key configuration, the reload by
// comparison with what it posts to the workers, and the key subscriptions of one account.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "phone_context_fixture.h"
#include "rootfs.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_transaction.h"
#include "support/queue_stub.h"
#include "support/stack_driver.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_sub_api.h"

namespace core_test {
namespace {

// Sent by received() to drain a worker's queue and filtered out of its result.
constexpr MSGID kSync = 0x7fff0002;

// One programmable key as a test describes it; write_keys() turns the position into a file and a
// section.
struct key {
    int position;  // 0..29 memory keys, 30.. module keys
    int line;
    int type;
    std::string value;
    int flag = -1;
};

// An empty value and a flag of -1 write no line at all, so the reader meets a missing entry and
// not an empty one.
std::string key_section(const key& k) {
    std::string text = "Line=" + std::to_string(k.line) + "\nDKtype=" + std::to_string(k.type) + "\n";
    if (!k.value.empty()) text += "Value=" + k.value + "\n";
    if (k.flag != -1) text += "flag=" + std::to_string(k.flag) + "\n";
    return text;
}

// The display's module count (ioctl 40 of /dev/lcd0), and /dev/exp0 as the expansion driver
// answers its request 0x40045A31: the number of modules online in the value field (offset 16) of
// the caller's 36-byte record. The expansion device is there while the test root holds its node.
int g_lcd_count = 0;
int g_exp_hops = 0;

// The two devices answer differently: the display returns its count as the result of the call, the
// expansion driver returns 0 and puts the count into the caller's record.
int scripted_ioctl(const char* device, unsigned long request, void* arg) {
    if (std::strcmp(device, "/dev/lcd0") == 0) return request == 40 ? g_lcd_count : -1;
    if (std::strcmp(device, "/dev/exp0") != 0) return -1;
    // Opening through the root mapping shows whether the test has created the node; the descriptor
    // serves no other purpose.
    const int fd = rootfs_open(device, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    close(fd);
    if (request != 0x40045A31 || arg == nullptr) return -1;
    const uint32_t hops = static_cast<uint32_t>(g_exp_hops);
    // Copied as raw bytes, so a count of -4 arrives with its bit pattern unchanged and the reader
    // has to deal with a negative number.
    std::memcpy(static_cast<unsigned char*>(arg) + 16, &hops, sizeof hops);
    return 0;
}

// Runs the key table against scripted devices and key files, with queue stubs in the place of the
// account workers.
class KeyTableTest : public PhoneContextTest {
protected:
    void SetUp() override {
        PhoneContextTest::SetUp();
        g_lcd_count = 0;
        g_exp_hops = 0;
        sipua_cfg_hooks()->device_ioctl = scripted_ioctl;
    }

    void TearDown() override {
        // The stubs are made from root_, so they go before the base fixture takes its parts down.
        workers_.clear();
        PhoneContextTest::TearDown();
    }

    // Positions 0 to 29 become [memory1] to [memory30]. From 30 on, each module takes 40: position
    // 69 is [Key39] of the first module and 70 is [Key0] of the second. The six modules end at
    // position 269, the highest a key may use.
    void write_keys(const std::vector<key>& keys) {
        std::string memory;
        std::vector<std::string> modules(6);
        for (const key& k : keys) {
            if (k.position < 30) {
                memory += "[memory" + std::to_string(k.position + 1) + "]\n" + key_section(k);
            } else {
                const int module = (k.position - 30) / 40;
                modules[module] += "[Key" + std::to_string((k.position - 30) % 40) + "]\n" + key_section(k);
            }
        }
        // All seven files are written each time, empty if need be, so a key left out of the new
        // list disappears from the configuration.
        root_.write("/config/user/ziRazod.ini", memory);
        for (int m = 0; m < 6; ++m)
            root_.write("/config/user/ExtPavo_0000000000000" + std::to_string(m + 1) + ".cfg", modules[m]);
    }

    // Loads the context and the start-up key table from `keys`.
    sipua_key_table_t* load(const std::vector<key>& keys) {
        write_keys(keys);
        sipua_cfg_load_key_table();
        PhoneContext* ctx = sipua_phone_context_get();
        return ctx != nullptr ? ctx->key_table : nullptr;
    }

    support::QueueStub& worker(int index) {
        // The vector holds pointers, so a reference handed out earlier stays valid when another
        // worker is added.
        workers_.push_back(std::make_unique<support::QueueStub>(root_, "app_sipClient" + std::to_string(index)));
        return *workers_.back();
    }

    // Messages the worker got (what was posted before this call), without the sync message.
    static std::vector<support::QueueMessage> received(support::QueueStub& stub) {
        // This send waits for its answer, so the messages queued before it have been handled when
        // it returns.
        msgSendMsgToThreadTimeoutEx(stub.handle(), kSync, 0, 0, 0, nullptr, 5000);
        std::vector<support::QueueMessage> found;
        for (const support::QueueMessage& m : stub.messages())
            if (m.id != kSync) found.push_back(m);
        return found;
    }

    static sipua_key_table_t* table() { return sipua_phone_context_get()->key_table; }

    std::vector<std::unique_ptr<support::QueueStub>> workers_;
};

// Messages carry the text with its terminating null, so "a" is expected as two bytes.
std::string text(const std::string& value) { return std::string(value.c_str(), value.size() + 1); }

// What the two devices report and the module count that should follow from it.
struct count_case {
    int lcd;
    bool exp_present;
    int exp_hops;
    int modules;
};

// The display's count and the expansion driver's each suffice alone. Negative counts become 0 and
// large ones are cut to 6, so 9 and 40 both give 6. Two modules make 30 + 2 * 40 = 110 positions.
TEST_F(KeyTableTest, FreshTableHasThePositionsOfTheModuleCountAndStatusThree) {
    const count_case cases[] = {
        {2, false, 0, 2}, {0, true, 3, 3}, {-1, false, 0, 0}, {9, false, 0, 6}, {0, true, -4, 0}, {0, true, 40, 6},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.lcd * 100 + c.exp_hops);
        // Without this the next table() call would return the table built for the previous case.
        sipua_phone_context_discard();
        g_lcd_count = c.lcd;
        g_exp_hops = c.exp_hops;
        if (c.exp_present)
            root_.write("/dev/exp0", "");
        else
            std::remove(root_.path("/dev/exp0").c_str());
        EXPECT_EQ(sipua_cfg_read_ext_count(), c.modules);
        const sipua_key_table_t* t = table();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->ext_count, c.modules);
        EXPECT_EQ(t->count, 30u + 40u * static_cast<unsigned>(c.modules));
        // The status block has its full size, 30 + 6 * 40 = 270 bytes, whatever the module count,
        // and all of it starts at 3.
        EXPECT_EQ(sizeof t->status, 270u);
        // Asserting inside the loop stops at the first wrong byte and avoids up to 270 failures.
        for (unsigned char status : t->status.status) ASSERT_EQ(status, 3);
        for (unsigned p = 0; p < t->count; ++p) ASSERT_EQ(t->entries[p].line, -1);
    }
}

TEST_F(KeyTableTest, ModuleCountKeptInTheTable) {
    EXPECT_EQ(sipua_cfg_get_ext_count(), -1) << "no table";
    EXPECT_EQ(sipua_cfg_set_ext_count(2), -1);
    // Fetching the context builds it together with its table; until then both the getter and the
    // setter answer -1.
    ASSERT_NE(sipua_phone_context_get(), nullptr);
    EXPECT_EQ(sipua_cfg_get_ext_count(), 0);
    EXPECT_EQ(sipua_cfg_set_ext_count(-1), -1);
    EXPECT_EQ(sipua_cfg_set_ext_count(2), 0);
    EXPECT_EQ(sipua_cfg_get_ext_count(), 2);
    sipua_key_table_t* fresh = nullptr;
    // The created table is separate from the one in the context and belongs to the caller, who has
    // to free it.
    ASSERT_EQ(sipua_cfg_key_table_create(&fresh), 0);
    EXPECT_EQ(fresh->count, 110u) << "a new table takes the kept count";
    sipua_cfg_key_table_free(fresh);
    // A count that is too large is accepted and stored as 6, whereas the negative one above was
    // refused and changed nothing.
    EXPECT_EQ(sipua_cfg_set_ext_count(9), 0);
    EXPECT_EQ(sipua_cfg_get_ext_count(), 6) << "never more modules than status bytes";
}

// Covers the changes made while reading: a lowered line, a converted type, a value dropped or kept
// according to the type, and keys at both ends of a module. With one module the table has 30 + 40
// = 70 positions, so 69 is the last.
TEST_F(KeyTableTest, ReadingTheKeyConfiguration) {
    // The stub exists before the load so that the status message posted by it has a receiver.
    support::QueueStub phone(root_, "app_ziRazod");
    root_.write("/phone/version", "[version]\nFIRMWARE_VERSION=28.70.1.1\n");
    g_lcd_count = 1;
    const sipua_key_table_t* t = load({
        {0, 1, 10, "park"},          // call park on a firmware up to x.70: line lowered
        {1, 2, 48, "b@pbx"},         // becomes 16
        {2, 0, 13, "not-read"},      // a type that subscribes nothing keeps no value
        {3, -1, 16, "unset"},        // not configured
        {4, 0, 54, "prof", 1},
        {5, 0, 21, "shared"},
        {30, 3, 16, "ext-first"},
        {69, 4, 16, "ext-last"},
    });
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 70u);
    EXPECT_EQ(t->entries[0].line, 0);
    EXPECT_STREQ(t->entries[0].value, "park");
    EXPECT_EQ(t->entries[1].type, 16u);
    EXPECT_EQ(t->entries[2].type, 13u);
    EXPECT_EQ(t->entries[2].value, nullptr);
    EXPECT_EQ(t->entries[3].line, -1);
    EXPECT_EQ(t->entries[3].value, nullptr);
    EXPECT_EQ(t->entries[4].flag, 1u);
    EXPECT_STREQ(t->entries[5].value, "shared");
    EXPECT_STREQ(t->entries[30].value, "ext-first");
    EXPECT_EQ(t->entries[30].line, 3);
    EXPECT_STREQ(t->entries[69].value, "ext-last");
    EXPECT_EQ(status_posts(phone), 1);

    // One position fewer than the 30 memory keys: the read refuses such a table with -2.
    sipua_key_table_t small{};
    small.count = 29;
    EXPECT_EQ(sipua_cfg_key_table_read(&small), -2);
    EXPECT_EQ(LogRecorder::count("kcl param err\n"), 1);
}

TEST_F(KeyTableTest, CallParkLineKeptOnLaterFirmware) {
    root_.write("/phone/version", "[version]\nFIRMWARE_VERSION=28.71.1.1\n");
    const sipua_key_table_t* t = load({{0, 1, 10, "park"}});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->entries[0].line, 1);
}

// Both positions changed, so both are subscribed again. Neither old value is unsubscribed, because
// each is still found at the other position; an unsubscribe would cut off a key still in use.
TEST_F(KeyTableTest, SwappedKeysSubscribeBothAgainAndUnsubscribeNothing) {
    support::QueueStub phone(root_, "app_ziRazod");
    support::QueueStub& stub = worker(0);
    sipua_key_table_t* before = load({{0, 0, 16, "a"}, {1, 0, 16, "b"}});
    ASSERT_NE(before, nullptr);
    // Values other than 3 make the reset visible: without them a status carried over would look
    // like a fresh one.
    before->status.status[0] = 1;
    before->status.status[1] = 2;
    write_keys({{0, 0, 16, "b"}, {1, 0, 16, "a"}});
    sipua_cfg_reload_key_table();
    const std::vector<support::QueueMessage> got = received(stub);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, SIP_MSG_BLF_SUBSCRIBE);
    EXPECT_EQ(got[0].extra, text("b"));
    EXPECT_EQ(got[1].id, SIP_MSG_BLF_SUBSCRIBE);
    EXPECT_EQ(got[1].extra, text("a"));
    EXPECT_NE(table(), before);
    EXPECT_EQ(table()->status.status[0], 3);
    EXPECT_EQ(table()->status.status[1], 3);
    // One post comes from the load and one from the reload.
    EXPECT_EQ(status_posts(phone), 2);
}

// Values compare without regard to case, so "Alice" and "alice" are the same key and nothing is
// sent. "carol" is found nowhere in the new table and is unsubscribed before "dan" is subscribed
// in its place. The second "dave" sends nothing either.
TEST_F(KeyTableTest, UnchangedKeysKeepTheirStatusAndChangedOnesResubscribe) {
    support::QueueStub& stub = worker(0);
    sipua_key_table_t* before = load({{0, 0, 16, "Alice"}, {1, 0, 16, "carol"}, {2, 0, 16, "dave"}});
    ASSERT_NE(before, nullptr);
    before->status.status[0] = 1;
    before->status.status[1] = 2;
    // Position 7 had status 3 in the old table, so a 0 there after the reload can only have come
    // from this key.
    before->status.status[2] = 0;
    // Same key in another case, a changed value, and the unchanged key once more elsewhere.
    write_keys({{0, 0, 16, "alice"}, {1, 0, 16, "dan"}, {2, 0, 16, "dave"}, {7, 0, 16, "dave"}});
    sipua_cfg_reload_key_table();
    const std::vector<support::QueueMessage> got = received(stub);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, SIP_MSG_BLF_UNSUBSCRIBE);
    EXPECT_EQ(got[0].extra, text("carol"));
    EXPECT_EQ(got[1].id, SIP_MSG_BLF_SUBSCRIBE);
    EXPECT_EQ(got[1].extra, text("dan"));
    const unsigned char* status = table()->status.status;
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(status[1], 3);
    EXPECT_EQ(status[2], 0);
    EXPECT_EQ(status[7], 0) << "a copy of an unchanged key takes its status";
}

// The posts run 18, pause, 19 more up to the 37th, pause, and the last 3. The pauses are recorded
// as 10000 ms each.
TEST_F(KeyTableTest, FortyAddedKeysPauseAfterThe18thAndThe37th) {
    support::QueueStub& stub = worker(0);
    ASSERT_NE(load({}), nullptr);
    // The loaded table has 30 positions. Raising the kept count makes the reload build one with
    // 70, without which the keys at 30 to 39 would have no place.
    ASSERT_EQ(sipua_cfg_set_ext_count(1), 0) << "a module was plugged in";
    std::vector<key> keys;
    for (int p = 0; p < 40; ++p) keys.push_back({p, 0, 16, "user" + std::to_string(p)});
    write_keys(keys);
    sipua_cfg_reload_key_table();
    EXPECT_EQ(pauses(), (std::vector<int>{10000, 10000}));
    const std::vector<support::QueueMessage> got = received(stub);
    ASSERT_EQ(got.size(), 40u);
    for (const support::QueueMessage& m : got) EXPECT_EQ(m.id, SIP_MSG_BLF_SUBSCRIBE);
    EXPECT_EQ(table()->count, 70u);
    EXPECT_EQ(table()->status.status[29], 3);
    EXPECT_EQ(table()->status.status[30], 0) << "positions beyond the old table start at 0";
}

// These types resubscribe per account, not per key. Account 0 is marked by a key that only the old
// table has, account 1 by a BLF-list key in the new one. Accounts 2 and 20 are named by keys too
// but have no worker queue to post to.
TEST_F(KeyTableTest, SharedLineAndBlfListKeysResubscribeExistingWorkersOnly) {
    support::QueueStub& first = worker(0);
    support::QueueStub& second = worker(1);
    ASSERT_NE(load({{0, 0, 21, "sca"}}), nullptr);
    write_keys({{1, 1, 39, ""}, {2, 2, 21, "other"}, {3, 20, 39, ""}});
    sipua_cfg_reload_key_table();
    const std::vector<support::QueueMessage> to_first = received(first);
    ASSERT_EQ(to_first.size(), 1u) << "the shared-line key of the old table marks account 0";
    EXPECT_EQ(to_first[0].id, SIP_MSG_SCA_RE_SUBSCRIBE);
    const std::vector<support::QueueMessage> to_second = received(second);
    ASSERT_EQ(to_second.size(), 1u);
    EXPECT_EQ(to_second[0].id, SIP_MSG_BLF_LIST_RE_SUBSCRIBE);
    EXPECT_EQ(LogRecorder::count("Resubscribe SCA of Account [0] Because of SCA setting Change\n"), 1);
    EXPECT_EQ(LogRecorder::count("Account [1] ReSubscribe BLF List\n"), 1);
    EXPECT_EQ(LogRecorder::count("Account [2]"), 0) << "no worker";
}

// The same message serves both directions: wParam 0 goes with the profile that left the table, 1
// with the one that came in. The key with flag 0 is passed over.
TEST_F(KeyTableTest, UserProfileKeysWithFlagOnePostGcsSubscribe) {
    support::QueueStub& stub = worker(0);
    ASSERT_NE(load({{0, 0, 54, "old-profile", 1}}), nullptr);
    write_keys({{1, 0, 55, "quiet", 0}, {2, 0, 55, "new-profile", 1}});
    sipua_cfg_reload_key_table();
    const std::vector<support::QueueMessage> got = received(stub);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, SIP_MSG_GCS_SUBSCRIBE);
    EXPECT_EQ(got[0].wparam, 0);
    EXPECT_EQ(got[0].extra, text("old-profile"));
    EXPECT_EQ(got[1].id, SIP_MSG_GCS_SUBSCRIBE);
    EXPECT_EQ(got[1].wparam, 1);
    EXPECT_EQ(got[1].extra, text("new-profile"));
}

// The reload does not build a context of its own; it logs one line and posts no status.
TEST_F(KeyTableTest, ReloadWithoutAContextChangesNothing) {
    support::QueueStub phone(root_, "app_ziRazod");
    sipua_cfg_reload_key_table();
    EXPECT_EQ(LogRecorder::count("phone content || key content is NULL\n"), 1);
    EXPECT_EQ(status_posts(phone), 0);
}

TEST_F(KeyTableTest, AccountKeySubscriptions) {
    ASSERT_NE(load({
                  {0, 0, 16, "dup"},
                  {1, 0, 16, "DUP"},    // the last of duplicates subscribes
                  {2, 0, 16, "live"},   // a subscription exists already
                  {3, 0, 54, "201", 1}, // the account's own user name
                  {4, 0, 55, "20", 1},  // a part of it is another user
                  {5, 0, 55, "off", 0},
                  {6, 1, 16, "other-account"},
                  {7, 0, 13, "speed-dial"},
              }),
              nullptr);
    // A live subscription with its dialog to the user "live".
    support::StackDriver driver;
    // The line is filled in directly, which spares the test a registration before it can
    // subscribe.
    LineContext* line = driver.context()->line_context;
    std::strcpy(line->user_name, "201");
    std::strcpy(line->server_host, "192.0.2.5");
    std::strcpy(line->registrars[0].host, "192.0.2.5");
    line->server_port = 5060;
    line->subscribe_gcs = 1;
    line->subscribe_gcs_expire = 1200;
    line->line_state = 2;
    line->blf.period = 1800;
    ASSERT_EQ(sipua_sub_subscribe(3, "<sip:live@192.0.2.5>", "<sip:alice@example.com>", "dialog", nullptr, 600, 0), 0);
    driver.run();
    // The sent request is needed to build a response that belongs to it.
    const core_transaction_t* subscribe = driver.context()->subscriptions->outgoing_subscribe;
    // The 200 answer is what turns the pending request into the live subscription that the update
    // has to recognise.
    ASSERT_EQ(driver.receive(support::StackDriver::response_text(subscribe, 200, "s1", "Expires: 600\r\n")), 0);
    // The SUBSCRIBEs sent of one event package.
    const auto subscribes_of = [&driver](const std::string& event) {
        std::vector<std::string> found;
        for (const std::string& text : driver.sent_texts("SUBSCRIBE"))
            if (text.find("Event: " + event + "\r\n") != std::string::npos) found.push_back(text);
        return found;
    };
    // Reduces each request to its first line, enough to tell who is subscribed to.
    const auto first_lines = [](const std::vector<std::string>& texts) {
        std::vector<std::string> lines;
        for (const std::string& text : texts) lines.push_back(text.substr(0, text.find("\r\n")));
        return lines;
    };
    // The SUBSCRIBE for "live" is already in this count, so the single addition below is the
    // duplicate pair's one request. "live", the key of account 1 and the speed dial add nothing.
    const size_t before = subscribes_of("dialog").size();
    sipua_cfg_update_key_subscriptions(0);
    driver.run();
    const std::vector<std::string> blf = subscribes_of("dialog");
    ASSERT_EQ(blf.size(), before + 1);
    // The request carries the spelling of the later duplicate, which shows which of the two was
    // used.
    EXPECT_NE(blf.back().find("SUBSCRIBE sip:DUP@192.0.2.5 SIP/2.0"), std::string::npos) << blf.back();
    // The lifetime is the period set in line->blf above, not the 600 of the live subscription.
    EXPECT_NE(blf.back().find("Expires: 1800\r\n"), std::string::npos) << blf.back();
    // User names are compared whole: "201" is the account itself and is left out, while "20" is
    // someone else although "201" begins with it. "off" is left out for its flag of 0.
    EXPECT_EQ(first_lines(subscribes_of("ua-profile;profile-type=user")),
              std::vector<std::string>{"SUBSCRIBE sip:20@192.0.2.5 SIP/2.0"});

    // With a list URI set, single BLF keys are no longer subscribed one by one. Profile keys do
    // not depend on it, so the second update sends the one for "20" again, two in all.
    std::strcpy(line->blf.list_uri, "sip:list@192.0.2.5");
    sipua_cfg_update_key_subscriptions(0);
    driver.run();
    EXPECT_EQ(subscribes_of("dialog").size(), before + 1) << "BLF list in use";
    EXPECT_EQ(subscribes_of("ua-profile;profile-type=user").size(), 2u);
}

}  // namespace
}  // namespace core_test
