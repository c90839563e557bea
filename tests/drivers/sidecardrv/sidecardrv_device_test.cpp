// /dev/exp0: reads and writes of event records, rings, notification, the event device's
// standard requests and the 'Z' requests on the message record.
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "hk_input.h"
#include "hk_user.h"
#include "sidecardrv_fixture.h"
#include "sidecardrv_input.h"
#include "sidecardrv_model.h"
#include "sidecardrv_params.h"
#include "sidecardrv_report.h"
#include "sidecardrv_stats.h"
#include "sidecardrv_task.h"

namespace sidecardrv_test {
namespace {

// Exercises the device node through open, read, write, poll and ioctl calls, checking return
// values, log lines, counters and the frames recorded on the chain. The DeviceTest cases start
// only the input side and supply records themselves, by writing or by calling
// sidecardrv_input_report. The ZRequestTest cases run the whole driver with one module plugged and
// send requests on an open file. Frames and counters accumulate, so they are cleared before the
// step whose effect is measured.
constexpr unsigned kPollIn = 0x0001, kPollRdNorm = 0x0040;
// In Linux's usual request layout bits 16 to 29 hold the argument size: 4 for the int version, 8
// for the four uint16_t of the id and 8 for the two ints of the repeat settings.
constexpr unsigned int kEvGVersion = 0x80044501, kEvGId = 0x80084502, kEvGRep = 0x80084503,
                       kEvGrab = 0x40044590;

// Each inner array is hop, code, row, col in that order; the other fields stay zero, which lets a
// test see what the driver fills in.
std::vector<exp_event> records_of(std::initializer_list<std::array<uint16_t, 4>> fields) {
    std::vector<exp_event> out;
    for (const auto& f : fields) {
        exp_event e{};
        e.hop = f[0];
        e.code = f[1];
        e.row = f[2];
        e.col = f[3];
        out.push_back(e);
    }
    return out;
}

using DeviceTest = TaskTest;

// A record is 20 bytes, and byte counts are rounded down to whole records in both directions.
TEST_F(DeviceTest, ReadsTakeWholeRecords) {
    start_input();
    file* f = open_exp();
    char buf[64];
    // 19 bytes cannot hold a record, so the result is 0 even though nothing waits; with room for
    // one, the empty ring gives -EAGAIN because open_exp opens non-blocking by default.
    EXPECT_EQ(hk_read(f, buf, 19), 0);
    EXPECT_EQ(hk_read(f, buf, 20), -EAGAIN);
    EXPECT_EQ(hk_poll(f), 0u);
    auto three = records_of({{1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}});
    EXPECT_EQ(hk_write(f, three.data(), 3 * EXP_EVENT_SIZE), 60);
    EXPECT_EQ(hk_poll(f), kPollIn | kPollRdNorm);
    exp_event got[3];
    // 50 / 20 gives two whole records, 40 bytes; the third stays queued for the next read.
    EXPECT_EQ(hk_read(f, got, 50), 40);
    EXPECT_EQ(got[0].hop, 1);
    EXPECT_EQ(got[1].row, 4);
    EXPECT_EQ(hk_read(f, got, 60), 20);
    EXPECT_EQ(got[0].col, 6);
    // got[0] now holds the third record. It was written with sec at zero, so the time was set on
    // the driver's side.
    EXPECT_NE(got[0].sec, 0);
    // A tail shorter than a record is not taken.
    EXPECT_EQ(hk_write(f, three.data(), 45), 40);
    EXPECT_EQ(hk_write(f, three.data(), 0), 0);
    // Two records come from the 45-byte write; the empty write added none.
    EXPECT_EQ(read_records(f).size(), 2u);
    EXPECT_EQ(hk_close(f), 0);
}

TEST_F(DeviceTest, WritesReachEveryClientAndSignalThem) {
    use_debug = 2;
    start_input();
    file* writer = open_exp();
    file* other = open_exp();
    // Only this client asks for signals, so its count rises by one for each record written while
    // the writer's stays at 0.
    ASSERT_EQ(hk_fasync(other, 1), 0);
    auto two = records_of({{0x1FF, 2, 3, 4}, {7, 5, 0, 0}});
    EXPECT_EQ(hk_write(writer, two.data(), 2 * EXP_EVENT_SIZE), 40);
    for (file* f : {writer, other}) {
        auto got = read_records(f);
        ASSERT_EQ(got.size(), 2u);
        // The hop is delivered as its low eight bits, 0x1FF becoming 0xFF, while the log line
        // below shows the full 511.
        EXPECT_EQ(got[0].hop, 0xFF);
        EXPECT_EQ(got[0].code, 2);
        EXPECT_EQ(got[1].hop, 7);
        EXPECT_EQ(got[1].code, 5);
    }
    EXPECT_EQ(hk_sigio_count(other), 2u);
    EXPECT_EQ(hk_sigio_count(writer), 0u);
    EXPECT_EQ(log("sidecardrv:Key Event hop=511,code=2,row=3,col=4").size(), 1u);
    EXPECT_EQ(hk_close(writer), 0);
    EXPECT_EQ(hk_close(other), 0);
}

// Of the 40 reports, rows 0 to 39, the ring keeps the last 31: 40 - 31 = 9 are lost, so the oldest
// one left is row 9. The read has room for all 40, so its buffer is not what limits the result.
TEST_F(DeviceTest, AFullRingOverwritesTheOldest) {
    start_input();
    file* f = open_exp();
    for (uint16_t row = 0; row < 40; ++row) sidecardrv_input_report(0, EXP_EV_KEY_DOWN, row, 0);
    auto got = read_records(f, 40);
    ASSERT_EQ(got.size(), 31u);
    EXPECT_EQ(got.front().row, 9);
    EXPECT_EQ(got.back().row, 39);
    EXPECT_EQ(hk_close(f), 0);
}

TEST_F(DeviceTest, ABlockingReadWaitsForARecord) {
    start_input();
    // Opened without HK_O_NONBLOCK, so a read of the empty ring sleeps instead of returning
    // -EAGAIN.
    file* reader = open_exp(HK_O_RDWR);
    file* writer = open_exp();
    long n = 0;
    exp_event got{};
    std::thread blocked([&] { n = hk_read(reader, &got, sizeof got); });
    // Gives the thread time to enter the read. If it is late the test still passes, as the record
    // then waits in the reader's ring.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto one = records_of({{4, 1, 0, 0}});
    EXPECT_EQ(hk_write(writer, one.data(), EXP_EVENT_SIZE), 20);
    // The thread writes n and got by reference, so they may be looked at only after the join.
    blocked.join();
    EXPECT_EQ(n, 20);
    EXPECT_EQ(got.hop, 4);
    EXPECT_EQ(hk_close(reader), 0);
    EXPECT_EQ(hk_close(writer), 0);
    // Without the input device nothing is delivered.
    stop_driver();
    // stop_driver has cleared input_started_, so the second stop in TearDown does not exit the
    // input side again.
    EXPECT_EQ(sidecardrv_input_report(0, 1, 0, 0), -ENODEV);
}

TEST_F(DeviceTest, OpenAndTheEventDeviceRequests) {
    start_input();
    file* other_minor = nullptr;
    // open_exp uses minor 192; the next one has no device behind it.
    EXPECT_EQ(hk_open(13, 193, HK_O_RDWR, &other_minor), -ENODEV);
    file* a = open_exp();
    file* b = open_exp();
    int version = 0;
    EXPECT_EQ(hk_ioctl(a, kEvGVersion, reinterpret_cast<unsigned long>(&version)), 0);
    EXPECT_EQ(version, 0x010000);
    uint16_t id[4] = {};
    EXPECT_EQ(hk_ioctl(a, kEvGId, reinterpret_cast<unsigned long>(id)), 0);
    EXPECT_EQ(id[1], 0x0101);
    EXPECT_EQ(id[2], 0x0102);
    int rep[2];
    EXPECT_EQ(hk_ioctl(a, kEvGRep, reinterpret_cast<unsigned long>(rep)), -ENOSYS);
    // The grab belongs to one client: while a holds it, b can neither take it (-EBUSY) nor release
    // it (-EINVAL).
    EXPECT_EQ(hk_ioctl(a, kEvGrab, 1), 0);
    EXPECT_EQ(hk_ioctl(b, kEvGrab, 1), -EBUSY);
    EXPECT_EQ(hk_ioctl(b, kEvGrab, 0), -EINVAL);
    auto one = records_of({{1, 1, 0, 0}});
    // A grab redirects delivery, not writing: b's write succeeds, but the record reaches only a,
    // and b's own ring stays empty.
    EXPECT_EQ(hk_write(b, one.data(), EXP_EVENT_SIZE), 20);
    EXPECT_EQ(read_records(a).size(), 1u);
    EXPECT_TRUE(read_records(b).empty());
    EXPECT_EQ(hk_ioctl(a, kEvGrab, 0), 0);
    // The type byte 0x51 is 'Q' and the number is 5, which is what the log line reports.
    EXPECT_EQ(hk_ioctl(a, 0x5105, 0), -EINVAL);
    EXPECT_EQ(log("sidecardrv:invalid command,5,Q!=Z").size(), 1u);
    EXPECT_EQ(hk_close(a), 0);
    EXPECT_EQ(hk_close(b), 0);

    // A second device of the same identity finds no slot.
    input_dev* second = hk_input_allocate_device();
    ASSERT_NE(second, nullptr);
    second->name = "sipexp2";
    second->id.vendor = 0x0101;
    second->id.product = 0x0102;
    second->evbit[0] = 1u << EV_KEY;
    // Registration itself succeeds; that the driver did not take the device shows only in the log.
    ASSERT_EQ(hk_input_register_device(second), 0);
    EXPECT_EQ(log("sidecardrv:no free slot for dev!").size(), 1u);
    hk_input_unregister_device(second);
}

// Runs requests against a live task thread and a chain of one module, at hop 0. The file is opened
// in SetUp and closed in TearDown before the driver stops.
class ZRequestTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        use_debug = 1;
        plug(kLyra, 0x0203);
        start_driver();
        f_ = open_exp();
        // The task finds the module on its own thread, so requests must wait until its type is
        // known. The counters are cleared after that, leaving only what the test itself causes.
        ASSERT_TRUE(wait_for([] { return sidecardrv_task_hop_type(0) == SCD_TYPE_LYRA; }));
        sidecardrv_stats_clear();
    }
    void TearDown() override {
        EXPECT_EQ(hk_close(f_), 0);
        TaskTest::TearDown();
    }
    // The frames of one synchronous request, without the online checks around it.
    std::vector<hk_expchain_frame> frames_of(unsigned int cmd, exp_msg* msg, long* rc) {
        hk_expchain_frames_clear();
        // With this flag the request returns after the message has been handled; without it the
        // frames could be collected too early.
        msg->flags |= EXP_MSG_WAIT;
        *rc = request(f_, cmd, msg);
        std::vector<hk_expchain_frame> found;
        for (const auto& fr : frames())
            if (fr.kind != HK_EXPCHAIN_DETECT) found.push_back(fr);
        return found;
    }
    file* f_ = nullptr;
};

TEST_F(ZRequestTest, ArgumentsAreChecked) {
    exp_msg msg{};
    EXPECT_EQ(hk_ioctl(f_, EXP_IOC_SET_LED, 0), -EINVAL);
    EXPECT_EQ(log("sidecardrv:null msg!").size(), 1u);
    // Blocking makes the record itself unreachable; further down the record is readable and only
    // the text it points to is blocked.
    hk_user_block(&msg, sizeof msg);
    EXPECT_EQ(request(f_, EXP_IOC_SET_LED, &msg), -EINVAL);
    EXPECT_EQ(log("sidecardrv:unaccessable msg,").size(), 1u);
    hk_user_unblock_all();
    char text[4] = "abc";
    hk_user_block(text, sizeof text);
    msg.data = text;
    msg.len = 3;
    EXPECT_EQ(request(f_, EXP_IOC_SET_ITEM, &msg), -EINVAL);
    EXPECT_EQ(log("sidecardrv:unaccessable msg extra data,").size(), 1u);
    hk_user_unblock_all();
    // 0x5A is 'Z', so this is not the type mismatch that 0x5105 meets; it is refused as invalid
    // args.
    EXPECT_EQ(hk_ioctl(f_, 0x5A7F, 0), -EINVAL);
    EXPECT_EQ(log("sidecardrv:invalid args").size(), 1u);
    // The four refusals so far: null pointer, blocked record, blocked text and unknown request.
    EXPECT_EQ(counter("ioctl_invlid"), 4);
    // 47 bytes of text are refused before anything is queued.
    char long_text[EXP_MSG_DATA_MAX + 1];
    std::memset(long_text, 'x', sizeof long_text);
    msg.data = long_text;
    msg.len = sizeof long_text;
    hk_expchain_frames_clear();
    EXPECT_EQ(request(f_, EXP_IOC_SET_ITEM, &msg), -EINVAL);
    EXPECT_EQ(log("sidecardrv:invalid msg or unaccessable,").size(), 1u);
    EXPECT_EQ(counter("ioctl_failed"), 1);
    EXPECT_EQ(sidecardrv_task_msg_count(), 0);
    // The task may put its own traffic on the chain meanwhile, so the check is only that no frame
    // has code 11, the code of a text item.
    for (const auto& fr : frames()) EXPECT_NE(fr.code, 11u);
}

TEST_F(ZRequestTest, WriteRequestsQueueTheirCommands) {
    // A null bare means a command frame with the given code is expected; otherwise the first
    // frame's bits are compared with the string.
    const struct {
        unsigned int request;
        uint16_t cmd;  // the caller's, for the raw request
        unsigned code;
        const char* bare;
    } cases[] = {
        {EXP_IOC_INIT, 0, 13, nullptr},          {EXP_IOC_RESET, 0, 12, nullptr},
        {EXP_IOC_SET_LED, 0, 12, nullptr},       {EXP_IOC_SET_ITEM, 0, 11, nullptr},
        {EXP_IOC_SET_ICON, 0, 11, nullptr},      {EXP_IOC_SET_BKLIGHT, 0, 10, nullptr},
        {EXP_IOC_SET_CONTRAST, 0, 9, nullptr},   {EXP_IOC_SET_SCREEN, 0, 8, nullptr},
        {EXP_IOC_SET_TESTMODE, 0, 15, nullptr},  {EXP_IOC_SET_CONTROL, 0, 12, nullptr},
        {EXP_IOC_BARE, 0, 0, "0000000"},         {EXP_IOC_RAW, 0x17, 0, "0000000"},
    };
    char text[] = "Hi";
    for (const auto& c : cases) {
        exp_msg msg{};
        msg.cmd = c.cmd;
        msg.row = 1;
        msg.value = 5;
        msg.data = text;
        // Every case points at the text, but only the text item gives it a length.
        msg.len = c.request == EXP_IOC_SET_ITEM ? 2 : 0;
        long rc = -1;
        auto sent = frames_of(c.request, &msg, &rc);
        EXPECT_EQ(rc, 0) << std::hex << c.request;
        ASSERT_FALSE(sent.empty()) << std::hex << c.request;
        if (c.bare) {
            EXPECT_EQ(bits(sent[0]), c.bare) << std::hex << c.request;
        } else {
            EXPECT_EQ(sent[0].kind, HK_EXPCHAIN_COMMAND) << std::hex << c.request;
            EXPECT_EQ(sent[0].code, c.code) << std::hex << c.request;
        }
    }
    // The text item carried its text; the reset its index.
    exp_msg item{};
    item.data = text;
    item.len = 2;
    long rc = -1;
    auto sent = frames_of(EXP_IOC_SET_ITEM, &item, &rc);
    ASSERT_FALSE(sent.empty());
    // 40 bits are five bytes: three ahead of the text, then the two characters, so 'H' is at index
    // 3.
    EXPECT_EQ(sent[0].data_bits, 40u);
    EXPECT_EQ(sent[0].bytes[3], 'H');
}

TEST_F(ZRequestTest, CountsTypesAndVersions) {
    exp_msg msg{};
    EXPECT_EQ(request(f_, EXP_IOC_GET_HOPS, &msg), 0);
    EXPECT_EQ(msg.value, 1u);
    EXPECT_EQ(request(f_, EXP_IOC_GET_TYPE, &msg), 0);
    EXPECT_EQ(msg.value, uint32_t(SCD_TYPE_LYRA));
    // No module sits at hop 3, yet the request succeeds and reports the gap as all ones in the
    // value.
    msg.hop = 3;
    EXPECT_EQ(request(f_, EXP_IOC_GET_TYPE, &msg), 0);
    EXPECT_EQ(msg.value, 0xFFFFFFFFu);

    const struct {
        unsigned int request;
        const char* text;
        const char* failure;
    } versions[] = {{EXP_IOC_GET_SWVER, "3.2.0.0", "sidecardrv:failed to get sw version of hop2!"},
                    {EXP_IOC_GET_HWVER, "32.0.0.0", "sidecardrv:failed to get hw version of hop2!"}};
    for (const auto& v : versions) {
        char buf[EXP_VERSION_TEXT_SIZE];
        std::memset(buf, '#', sizeof buf);
        exp_msg query{};
        query.data = buf;
        query.len = sizeof buf;
        EXPECT_EQ(request(f_, v.request, &query), 0);
        EXPECT_STREQ(buf, v.text);
        EXPECT_EQ(buf[std::strlen(v.text) + 1], '#');
        query.len = static_cast<uint16_t>(std::strlen(v.text));
        EXPECT_EQ(request(f_, v.request, &query), -EINVAL);
        query.len = sizeof buf;
        query.hop = 2;
        EXPECT_EQ(request(f_, v.request, &query), -EFAULT);
        EXPECT_EQ(log(v.failure).size(), 1u);
    }
    // Two failures for each of the two version requests: the short buffer and the empty hop.
    EXPECT_EQ(counter("ioctl_failed"), 4);
}

TEST_F(ZRequestTest, AVersionRequestWithoutBufferIsAReceiveMessage) {
    exp_msg msg{};
    msg.cmd = EXP_CMD_REPORT;
    msg.row = 7;
    // Junk in the link and done pointers shows that the caller's values are not kept: they come
    // back null, while cmd and row return unchanged.
    std::memset(msg.link, 0xAA, sizeof msg.link);
    msg.done = &msg;
    hk_expchain_frames_clear();
    EXPECT_EQ(request(f_, EXP_IOC_GET_HWVER, &msg), 0);
    EXPECT_EQ(msg.link[0], nullptr);
    EXPECT_EQ(msg.link[1], nullptr);
    EXPECT_EQ(msg.done, nullptr);
    EXPECT_EQ(msg.flags & EXP_MSG_QUEUED, 0u);
    EXPECT_EQ(msg.data, nullptr);
    EXPECT_EQ(msg.cmd, EXP_CMD_REPORT);
    EXPECT_EQ(msg.row, 7);
    bool reported = false;
    for (const auto& fr : frames()) reported = reported || (fr.code == 12 && fr.data == 57);
    EXPECT_TRUE(reported);
}

TEST_F(ZRequestTest, UnsupportedGetsAndSync) {
    exp_msg msg{};
    const unsigned int gets[] = {EXP_IOC_GET_LED,    EXP_IOC_GET_ITEM,   EXP_IOC_GET_ICON,
                                 EXP_IOC_GET_BKLIGHT, EXP_IOC_GET_CONTRAST, EXP_IOC_GET_SCREEN,
                                 EXP_IOC_GET_TESTMODE, EXP_IOC_GET_HOOK};
    // Unsupported gets still return 0; only the log tells the caller that nothing was fetched.
    for (unsigned int get : gets) EXPECT_EQ(request(f_, get, &msg), 0) << std::hex << get;
    EXPECT_EQ(log("sidecardrv:NOT suported led getting yet.").size(), 1u);
    EXPECT_EQ(log("sidecardrv:NOT suported hook getting yet.").size(), 1u);

    hk_expchain_frames_clear();
    for (uint16_t row = 0; row < 5; ++row) {
        exp_msg led{};
        led.row = row;
        // Sent without EXP_MSG_WAIT, so messages may still be queued when the loop ends; the sync
        // request below must drain them before the count is read.
        EXPECT_EQ(request(f_, EXP_IOC_SET_LED, &led), 0);
    }
    EXPECT_EQ(hk_ioctl(f_, EXP_IOC_SYNC, 0), 0);
    EXPECT_EQ(sidecardrv_task_msg_count(), 0);
    size_t leds = 0;
    for (const auto& fr : frames()) leds += fr.kind == HK_EXPCHAIN_COMMAND && fr.code == 12;
    // One frame for each request: none is lost or merged.
    EXPECT_EQ(leds, 5u);
}

}  // namespace
}  // namespace sidecardrv_test
