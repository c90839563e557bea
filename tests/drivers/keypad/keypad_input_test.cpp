// /dev/keypad0: opening, reading and writing events, poll and asynchronous notification, the
// event device's standard requests, grab, and the device's binding to its handler.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "hk_input.h"
#include "hk_interrupt.h"
#include "hk_task.h"
#include "hk_user.h"
#include "keypad_fixture.h"
#include "keypad_hook.h"
#include "keypad_input.h"
#include "keypad_params.h"

namespace keypad_test {
namespace {

constexpr int kENODEV = 19, kEINVAL = 22, kEAGAIN = 11, kEBUSY = 16, kENOENT = 2, kENOSYS = 38;
constexpr int kERESTARTSYS = 512;

// Request numbers of the event device (include/linux/input.h of the 2.6.27 kernel).
constexpr unsigned kIocRead = 2u << 30;
// The direction sits in bits 30 and 31, the size from bit 16, the letter in bits 8 to 15 and the
// number below: ioc_read(0x06, 32) is 0x80204506. The size field has 14 bits, so a length of 16384
// or more would spill into the direction.
constexpr unsigned ioc_read(unsigned nr, unsigned size) { return kIocRead | size << 16 | 'E' << 8 | nr; }
constexpr unsigned kEviocgversion = 0x80044501, kEviocgid = 0x80084502, kEviocgrep = 0x80084503;
constexpr unsigned kEviocgkeycode = 0x80084504, kEviocgrab = 0x40044590;
constexpr unsigned eviocgname(unsigned len) { return ioc_read(0x06, len); }
constexpr unsigned eviocguniq(unsigned len) { return ioc_read(0x08, len); }
constexpr unsigned eviocgkey(unsigned len) { return ioc_read(0x18, len); }
constexpr unsigned eviocgbit(unsigned type, unsigned len) { return ioc_read(0x20 + type, len); }

// Lays out one 16-byte event: eight bytes of time left at zero, then the type at 8, the code at 10
// and the value at 12, in host byte order.
std::vector<uint8_t> event_bytes(uint16_t type, uint16_t code, int32_t value) {
    std::vector<uint8_t> bytes(16, 0);
    std::memcpy(&bytes[8], &type, 2);
    std::memcpy(&bytes[10], &code, 2);
    std::memcpy(&bytes[12], &value, 4);
    return bytes;
}

class InputTest : public KeypadTest {
protected:
    void SetUp() override {
        KeypadTest::SetUp();
        start(kInput);
        // The record is cleared after the start, so recorded_keys() holds only what the test
        // itself causes.
        hk_input_record_clear();
    }
};

TEST_F(InputTest, OnlyMinor224Opens) {
    file* f = nullptr;
    EXPECT_EQ(hk_open(kInputMajor, 225, HK_O_RDONLY, &f), -kENODEV);
    EXPECT_EQ(hk_open(kInputMajor, 100, HK_O_RDONLY, &f), -kENODEV);
    ASSERT_EQ(hk_open(kInputMajor, kKeypadMinor, HK_O_RDONLY, &f), 0);
    EXPECT_EQ(hk_close(f), 0);
}

TEST_F(InputTest, ReadsTakeWholeEventsAndSayWhenNothingWaits) {
    file* f = open_keypad();
    uint8_t buf[64];
    // A length below one event is refused before the ring is looked at: the ring is empty here,
    // yet the answer is EINVAL and not EAGAIN.
    EXPECT_EQ(hk_read(f, buf, 15), -kEINVAL);
    EXPECT_EQ(hk_read(f, buf, 16), -kEAGAIN);
    // One key event without a report, then a press with its report: three events.
    auto lone = event_bytes(kEvKey, 40, 1);
    ASSERT_EQ(hk_write(f, lone.data(), lone.size()), 16);
    keypad_report_key(30, 1);
    hk_settle();
    // 40 bytes have room for two and a half events; two come back, and the report's closing event
    // stays for the next read.
    EXPECT_EQ(hk_read(f, buf, 40), 32);
    auto first = decode_events({buf, buf + 32});
    EXPECT_EQ(first[0].type, kEvKey);
    EXPECT_EQ(first[0].code, 40);
    EXPECT_EQ(first[0].value, 1);
    EXPECT_EQ(first[1].code, 30);
    EXPECT_EQ(hk_read(f, buf, 40), 16);
    auto last = decode_events({buf, buf + 16});
    EXPECT_EQ(last[0].type, kEvSyn);
    EXPECT_EQ(hk_read(f, buf, 40), -kEAGAIN);
    hk_close(f);
}

TEST_F(InputTest, EventsCarryTheWallClockAndUnchangedKeysAreDropped) {
    file* f = open_keypad();
    keypad_report_key(30, 1);
    keypad_report_key(30, 1);  // no change: neither the key nor its report passes
    keypad_report_key(30, 0);
    auto events = read_events(f);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].value, 1);
    EXPECT_EQ(events[2].value, 0);
    // 1600000000 lies in September 2020, far beyond any uptime, so the seconds must count from
    // 1970.
    EXPECT_GT(events[0].sec, 1600000000);
    EXPECT_LT(events[0].usec, 1000000);
    hk_close(f);
}

TEST_F(InputTest, AFullRingKeepsItsNewestEvents) {
    file* f = open_keypad();
    for (int i = 0; i < 20; ++i) keypad_report_key(30, i % 2 == 0);  // 40 events
    auto events = read_events(f, 64);
    // Report i makes events 2i and 2i + 1. With the nine oldest of 40 gone, events 9 to 39 are
    // left: the closing event of report 4 up to the release of report 19 and its closing event.
    ASSERT_EQ(events.size(), 31u);
    EXPECT_EQ(events.back().type, kEvSyn);
    EXPECT_EQ(events[events.size() - 2].value, 0);
    hk_close(f);
}

TEST_F(InputTest, WritesInjectWholeEvents) {
    file* f = open_keypad(HK_O_RDWR | HK_O_NONBLOCK);
    auto press = event_bytes(kEvKey, 40, 1);
    EXPECT_EQ(hk_write(f, press.data(), 15), -kEINVAL);
    // Four bytes that make no whole event follow the press. They are not consumed: the write
    // returns 16 and one key is recorded.
    press.resize(20, 0xEE);
    EXPECT_EQ(hk_write(f, press.data(), press.size()), 16);
    auto keys = recorded_keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], std::make_pair(40u, 1));
    hk_user_block(press.data(), press.size());
    EXPECT_EQ(hk_write(f, press.data(), 16), -14);
    hk_user_unblock_all();
    hk_close(f);
}

TEST_F(InputTest, PollAndAsynchronousNotificationFollowTheRing) {
    file* f = open_keypad();
    EXPECT_EQ(hk_poll(f), 0u);
    ASSERT_EQ(hk_fasync(f, 1), 0);
    keypad_report_key(30, 1);
    hk_settle();
    // 0x0001 is POLLIN and 0x0040 POLLRDNORM. The signal count below is 2 because the key and its
    // closing event each notify.
    EXPECT_EQ(hk_poll(f), 0x0001u | 0x0040u);
    EXPECT_EQ(hk_sigio_count(f), 2u);
    ASSERT_EQ(hk_fasync(f, 0), 0);
    keypad_report_key(30, 0);
    hk_settle();
    EXPECT_EQ(hk_sigio_count(f), 2u);
    hk_close(f);
}

TEST_F(InputTest, ABlockingReadWaitsForAnEventOrASignal) {
    file* f = open_keypad(HK_O_RDONLY);
    std::atomic<task_struct*> reader{nullptr};
    long got = 0;
    // The key and its report are queued one after the other: a read may wake between them.
    std::thread waiting([&] {
        reader = hk_current();
        uint8_t buf[32];
        // A read that wakes after the key alone returns 16, and the next one fills the second half
        // from buf + 16. An error ends the loop because step is no longer positive; it is still
        // added to got, so the check for 32 fails.
        for (long step = 1; got < 32 && step > 0; got += step) step = hk_read(f, buf + got, sizeof buf - got);
    });
    while (!reader) std::this_thread::yield();
    // The spin only shows that the thread has started, not that it sleeps. The key may be queued
    // before or after the read begins, and both orders must end with 32 bytes.
    keypad_report_key(30, 1);
    waiting.join();
    EXPECT_EQ(got, 32);

    got = 0;
    reader = nullptr;
    std::thread interrupted([&] {
        reader = hk_current();
        uint8_t buf[32];
        got = hk_read(f, buf, sizeof buf);
    });
    while (!reader) std::this_thread::yield();
    // No key is reported in this half, so the signal is what has to end the read.
    hk_task_signal(reader, 14);
    interrupted.join();
    EXPECT_EQ(got, -kERESTARTSYS);
    hk_close(f);
}

TEST_F(InputTest, KeyStateFollowsTheHookLine) {
    // The level is set before the hook part starts, so the key's first state has to come from the
    // line itself, with no edge to announce it.
    hk_gpio_set_input(KEYPAD_HOOK_GPIO, 1);
    start(kHook);
    file* f = open_keypad();
    uint8_t bits[256];
    std::memset(bits, 0xAA, sizeof bits);
    EXPECT_EQ(hk_ioctl(f, eviocgkey(256), reinterpret_cast<unsigned long>(bits)), 64);
    // Key 89 is bit 1 of byte 11, so the byte reads 0x02.
    EXPECT_EQ(bits[89 / 8], 1u << (89 % 8));
    // 64 bytes cover 512 keys. Byte 64 keeps its filling, so the copy stops there although the
    // request allowed 256.
    EXPECT_EQ(bits[64], 0xAA);
    hk_gpio_set_input(KEYPAD_HOOK_GPIO, 0);
    hk_settle();
    EXPECT_EQ(hk_ioctl(f, eviocgkey(256), reinterpret_cast<unsigned long>(bits)), 64);
    EXPECT_EQ(bits[89 / 8], 0);
    EXPECT_EQ(hk_ioctl(f, eviocgkey(8), reinterpret_cast<unsigned long>(bits)), 8);
    hk_close(f);
}

TEST_F(InputTest, EventBitmapsHaveTheirSizes) {
    file* f = open_keypad();
    // The sizes are bitmaps in whole 32-bit words: 512 keys take 64 bytes, 64 axes 8 and 128
    // force-feedback effects 16. Types 0x05, 0x14 and 0x1F are refused.
    struct {
        unsigned type;
        long size;
    } cases[] = {{0, 4}, {1, 64}, {2, 4}, {3, 8}, {4, 4}, {0x11, 4}, {0x12, 4}, {0x15, 16},
                 {0x05, -kEINVAL}, {0x14, -kEINVAL}, {0x1F, -kEINVAL}};
    for (const auto& c : cases) {
        uint8_t bits[256] = {};
        EXPECT_EQ(hk_ioctl(f, eviocgbit(c.type, 256), reinterpret_cast<unsigned long>(bits)), c.size)
            << c.type;
    }
    uint8_t bits[256] = {};
    ASSERT_EQ(hk_ioctl(f, eviocgbit(0, 256), reinterpret_cast<unsigned long>(bits)), 4);
    EXPECT_EQ(bits[0], 0x03);  // synchronisation and key events
    ASSERT_EQ(hk_ioctl(f, eviocgbit(1, 256), reinterpret_cast<unsigned long>(bits)), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bits[i], i < 32 ? 0xFF : 0x00) << i;
    EXPECT_EQ(hk_ioctl(f, eviocgbit(1, 10), reinterpret_cast<unsigned long>(bits)), 10);
    hk_close(f);
}

TEST_F(InputTest, IdentityNameAndVersion) {
    file* f = open_keypad();
    int version = 0;
    EXPECT_EQ(hk_ioctl(f, kEviocgversion, reinterpret_cast<unsigned long>(&version)), 0);
    EXPECT_EQ(version, 0x010000);
    uint16_t id[4] = {};
    EXPECT_EQ(hk_ioctl(f, kEviocgid, reinterpret_cast<unsigned long>(id)), 0);
    EXPECT_EQ(id[1], 0x0101);
    EXPECT_EQ(id[2], 0x0101);
    char name[32] = {};
    // Six letters and the terminator. A length of 3 cuts the name without a terminator, so cut has
    // to be zeroed and larger than that for the string comparison below.
    EXPECT_EQ(hk_ioctl(f, eviocgname(32), reinterpret_cast<unsigned long>(name)), 7);
    EXPECT_STREQ(name, "keypad");
    char cut[8] = {};
    EXPECT_EQ(hk_ioctl(f, eviocgname(3), reinterpret_cast<unsigned long>(cut)), 3);
    EXPECT_STREQ(cut, "key");
    EXPECT_EQ(hk_ioctl(f, eviocguniq(32), reinterpret_cast<unsigned long>(name)), -kENOENT);
    int rep[2] = {};
    EXPECT_EQ(hk_ioctl(f, kEviocgrep, reinterpret_cast<unsigned long>(rep)), -kENOSYS);
    int keycode[2] = {1, 0};
    EXPECT_EQ(hk_ioctl(f, kEviocgkeycode, reinterpret_cast<unsigned long>(keycode)), -kEINVAL);
    hk_user_block(&version, sizeof version);
    EXPECT_EQ(hk_ioctl(f, kEviocgversion, reinterpret_cast<unsigned long>(&version)), -14);
    hk_user_unblock_all();
    hk_close(f);
}

TEST_F(InputTest, GrabGivesOneReaderTheEvents) {
    file* a = open_keypad();
    file* b = open_keypad();
    EXPECT_EQ(hk_ioctl(a, kEviocgrab, 1), 0);
    // Even the holder gets EBUSY for a second grab, and a reader that holds none gets EINVAL for a
    // release.
    EXPECT_EQ(hk_ioctl(a, kEviocgrab, 1), -kEBUSY);
    EXPECT_EQ(hk_ioctl(b, kEviocgrab, 1), -kEBUSY);
    EXPECT_EQ(hk_ioctl(b, kEviocgrab, 0), -kEINVAL);
    keypad_report_key(30, 1);
    EXPECT_EQ(read_events(a).size(), 2u);
    EXPECT_TRUE(read_events(b).empty());
    EXPECT_TRUE(recorded_keys().empty());
    EXPECT_EQ(hk_ioctl(a, kEviocgrab, 0), 0);
    // The press passed through the input core under the grab, so this release is a change and
    // gives b two events.
    keypad_report_key(30, 0);
    EXPECT_EQ(read_events(b).size(), 2u);
    // A grabbing reader that closes gives the grab up.
    EXPECT_EQ(hk_ioctl(b, kEviocgrab, 1), 0);
    hk_close(b);
    EXPECT_EQ(hk_ioctl(a, kEviocgrab, 1), 0);
    hk_close(a);
}

TEST_F(InputTest, AnInjectedKeyReachesEveryReader) {
    file* a = open_keypad();
    file* b = open_keypad();
    // The event carries type 0, yet the readers get a key event: the type is not taken from the
    // caller.
    auto event = event_bytes(0, 30, 1);
    EXPECT_EQ(hk_ioctl(a, 0x400458B0, reinterpret_cast<unsigned long>(event.data())), 0);
    // Each open file has its own ring, so reading from a takes nothing from b. The recorder sees
    // the key once for both.
    for (file* f : {a, b}) {
        auto events = read_events(f);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, kEvKey);
        EXPECT_EQ(events[0].code, 30);
        EXPECT_EQ(events[0].value, 1);
    }
    EXPECT_EQ(recorded_keys(), (std::vector<std::pair<unsigned, int>>{{30, 1}}));
    use_debug = 2;
    event = event_bytes(0, 30, 0);
    EXPECT_EQ(hk_ioctl(a, 0x400458B0, reinterpret_cast<unsigned long>(event.data())), 0);
    EXPECT_EQ(log("keypad:key test:30 up...").size(), 1u);
    hk_user_block(event.data(), event.size());
    EXPECT_EQ(hk_ioctl(a, 0x400458B0, reinterpret_cast<unsigned long>(event.data())), -14);
    EXPECT_EQ(log("invalid event args!").size(), 1u);
    hk_user_unblock_all();
    hk_close(a);
    hk_close(b);
}

TEST_F(InputTest, UnknownRequestsAreRefused) {
    use_debug = 2;
    file* f = open_keypad();
    int value = 0;
    auto arg = reinterpret_cast<unsigned long>(&value);
    EXPECT_EQ(hk_ioctl(f, 0x40045A01, arg), -kEINVAL);
    EXPECT_EQ(log("invalid type=Z,cmd=0x01").size(), 1u);
    EXPECT_EQ(log("keypad:iss_ioctl:0x40045a01,").size(), 1u);
    EXPECT_EQ(hk_ioctl(f, 0x40045877, arg), -kEINVAL);
    EXPECT_EQ(log("invalid cmd,type=X,nr=119").size(), 1u);
    EXPECT_EQ(log("keypad:dev_ioctl:0x40045877,").size(), 1u);
    // A known number with another size is another request.
    EXPECT_EQ(hk_ioctl(f, 0x40085814, arg), -kEINVAL);
    EXPECT_EQ(hk_ioctl(f, 0x800445A1, arg), -14);
    EXPECT_EQ(log("should NOT call here to get hw version!!").size(), 1u);
    EXPECT_EQ(hk_ioctl(f, 0x400C45A4, arg), -14);
    EXPECT_EQ(log("should NOT call here to set ip port!!").size(), 1u);
    // Other 'E' requests are private ones.
    EXPECT_EQ(hk_ioctl(f, ioc_read(0x19, 8), arg), -kEINVAL);
    EXPECT_EQ(log("invalid cmd,type=E,nr=25").size(), 1u);
    hk_close(f);
}

TEST_F(InputTest, RequestsOfPartsNotStartedAnswerEfault) {
    file* f = open_keypad();
    int value[4] = {1};
    // All six have the letter 'X' and size 4. They are known requests, so they answer EFAULT and
    // not the EINVAL of unknown ones; the fixture has started only the input part.
    for (unsigned cmd : {0x40045816u, 0x40045819u, 0x80045818u, 0x40045840u, 0x80045841u, 0x80045842u})
        EXPECT_EQ(hk_ioctl(f, cmd, reinterpret_cast<unsigned long>(value)), -14) << std::hex << cmd;
    hk_close(f);
}

TEST_F(InputTest, ASecondDeviceFindsNoSlot) {
    // The fixture's device already holds the slot. This one carries the same vendor and product
    // and can send keys, so the handler matches it.
    input_dev* second = hk_input_allocate_device();
    ASSERT_NE(second, nullptr);
    second->name = "second";
    second->id.vendor = 0x0101;
    second->id.product = 0x0101;
    second->evbit[0] = 1ul << kEvKey;
    // Registering still succeeds: the input core does not pass on a handler's refusal, so the log
    // line is what tells of it.
    ASSERT_EQ(hk_input_register_device(second), 0);
    EXPECT_EQ(log("no free slot for dev!").size(), 1u);
    hk_input_unregister_device(second);
}

TEST_F(InputTest, ReadersOfAVanishedDeviceAreToldSo) {
    file* f = open_keypad();
    ASSERT_EQ(hk_fasync(f, 1), 0);
    // The device goes while the file is open. The file must outlive it, to answer ENODEV and to be
    // closed in the end.
    stop(kInput);
    uint8_t buf[32];
    EXPECT_EQ(hk_read(f, buf, sizeof buf), -kENODEV);
    EXPECT_EQ(hk_poll(f) & 0x0018u, 0x0018u);  // hang-up and error
    EXPECT_EQ(hk_ioctl(f, kEviocgversion, reinterpret_cast<unsigned long>(buf)), -kENODEV);
    // The core's closing report, then the hang-up.
    EXPECT_EQ(hk_sigio_count(f), 2u);
    EXPECT_TRUE(log("NOT free slot!").empty());
    EXPECT_EQ(hk_close(f), 0);
}

}  // namespace
}  // namespace keypad_test
