// The task thread: discovery passes, numbering the chain, plugging and unplugging, keys, the
// message queue with its waits and limits, and the accessors.
#include <chrono>
#include <cstring>
#include <thread>

#include "hk_clock.h"
#include "hk_sleep.h"
#include "sidecardrv_fixture.h"
#include "sidecardrv_model.h"
#include "sidecardrv_msg.h"
#include "sidecardrv_params.h"
#include "sidecardrv_stats.h"
#include "sidecardrv_task.h"

namespace sidecardrv_test {
namespace {

using Codes = std::vector<std::pair<int, int>>;

// The tests hand the message over to a send call and never free it afterwards, not even when the
// call refuses it. Without EXP_MSG_WAIT in `flags` it is a plain send.
exp_msg* led(uint16_t hop, uint16_t row, uint32_t value = 1, uint32_t flags = EXP_MSG_SEND) {
    exp_msg* msg = sidecardrv_msg_new();
    msg->cmd = EXP_CMD_LED;
    msg->hop = hop;
    msg->row = row;
    msg->value = value;
    msg->flags = flags;
    return msg;
}

// The length leaves out the terminating zero, so "hi" goes out with len 2. Nothing here checks the
// text against the size of `data`, so keep the strings short.
exp_msg* text_item(uint16_t hop, const char* text, uint32_t flags = EXP_MSG_SEND) {
    exp_msg* msg = sidecardrv_msg_new();
    msg->cmd = EXP_CMD_ITEM;
    msg->hop = hop;
    msg->flags = flags;
    msg->len = static_cast<uint16_t>(std::strlen(text));
    std::memcpy(msg->data, text, msg->len);
    return msg;
}

// Picks the command frames with one code out of the whole journal, in sending order. LED messages
// show up as code 12 and text items as code 11. The journal also holds earlier traffic, so tests
// that count frames clear it first.
std::vector<hk_expchain_frame> command_frames(unsigned code) {
    std::vector<hk_expchain_frame> found;
    for (const auto& f : SidecardrvTest::frames())
        if (f.kind == HK_EXPCHAIN_COMMAND && f.code == code) found.push_back(f);
    return found;
}

using ChainTest = TaskTest;

TEST_F(ChainTest, WithoutModuleEachPassTriesThreeTimesThenSleepsTheIdleInterval) {
    use_idle_interval = 300;
    start_driver();
    ASSERT_TRUE(wait_for([] { return counter("task_dis_failed") >= 1; }));
    // The first pass has failed by now. Clearing the journal here leaves only the sleeps of the
    // second pass for the spacing check below.
    hk_sleep_clear();
    EXPECT_FALSE(wait_for([] { return counter("task_dis_failed") >= 2; }, 100));
    // The idle sleep is measured in jiffies, so the second pass comes only once the clock is moved
    // on by the full interval of 300. The failed wait just above shows that it does not come
    // earlier.
    hk_jiffies_warp(300);
    ASSERT_TRUE(wait_for([] { return counter("task_dis_failed") >= 2; }));
    // One pass: three attempts, each after 200 ms, of eight discovery rounds.
    std::vector<uint64_t> attempts;
    hk_sleep pause{};
    for (size_t i = 0; hk_sleep_get(i, &pause) == 0; ++i)
        if (pause.us == 200000) attempts.push_back(i);
    ASSERT_EQ(attempts.size(), 3u);
    // The entries are positions in the sleep journal, not times. From one 200 ms sleep to the next
    // there are 17 steps: the sleep itself and 16 shorter ones, two for each of the eight rounds.
    EXPECT_EQ(attempts[1] - attempts[0], 17u);
    EXPECT_EQ(attempts[2] - attempts[1], 17u);
    // This counter goes up per attempt, while task_dis_failed goes up per pass: two passes of
    // three attempts make 6.
    EXPECT_EQ(counter("proto_dis_failed"), 6);
    // No pass in between found the hops offline.
    EXPECT_EQ(counter("proto_overrun"), 0);
}

// Stopping without a running task only logs a line, while a second start is refused with -EFAULT
// and leaves the first task running for stop_driver() to end.
TEST_F(ChainTest, OneTaskAtATime) {
    sidecardrv_task_exit();
    EXPECT_EQ(log("sidecardrv:sidecardrv task NOT running...").size(), 1u);
    start_driver();
    EXPECT_EQ(sidecardrv_task_init(28), -EFAULT);
    EXPECT_EQ(log("sidecardrv:sidecardrv task allready running...").size(), 1u);
    stop_driver();
    // A link that cannot take its lines fails the start and leaves nothing.
    ASSERT_EQ(hk_gpio_request(kClk, "other"), 0);
    // Another owner holds the clock line, so the request for it inside the start fails and the
    // error comes back to the caller.
    EXPECT_EQ(sidecardrv_task_init(28), -EFAULT);
    EXPECT_EQ(log("sidecardrv:sidecardrv_hw_init err").size(), 1u);
    hk_gpio_free(kClk);
    // Starting once more, after the line is given back, shows that the failed attempt kept neither
    // a line nor a task.
    start_driver();
}

TEST_F(ChainTest, TheChainIsNumberedAndAPluggedModuleFollows) {
    plug(kLyra);
    start_input();
    // The file is opened before the task starts, so that the very first records of hop 0 are there
    // to be read.
    file* f = open_exp();
    start_task();
    std::vector<exp_event> got;
    ASSERT_TRUE(wait_records(f, 2, got));
    EXPECT_EQ(codes(got), (Codes{{0, EXP_EV_ONLINE}, {0, EXP_EV_READY}}));
    // The walk looked behind hop 0 before the second module came.
    ASSERT_TRUE(wait_for([] {
        // Code 12 with data 59 sent to hop 0 is the sign that the walk has looked behind that hop.
        // Without this wait the second module might be found by the first walk, and late plugging
        // would go untested.
        for (const auto& fr : frames())
            if (fr.kind == HK_EXPCHAIN_COMMAND && fr.code == 12 && fr.addr == 0 && fr.data == 59) return true;
        return false;
    }));
    plug(kVela);
    // `got` was not cleared, so 4 is the total: the two records of hop 0 and two new ones for hop
    // 1. Tests that clear it first ask for the new records alone.
    ASSERT_TRUE(wait_records(f, 4, got));
    EXPECT_EQ(codes(got), (Codes{{0, 1}, {0, 4}, {1, 1}, {1, 4}}));
    EXPECT_TRUE(wait_for([] { return sidecardrv_task_hops() == 2; }));
    EXPECT_EQ(sidecardrv_task_hop_type(1), SCD_TYPE_VELA);
    EXPECT_EQ(hk_close(f), 0);
}

TEST_F(ChainTest, AnAdapterEndsTheWalk) {
    plug(kLyra);
    plug(kAdapter);
    plug(kLyra);
    start_input();
    file* f = open_exp();
    start_task();
    std::vector<exp_event> got;
    ASSERT_TRUE(wait_records(f, 4, got));
    EXPECT_EQ(codes(got), (Codes{{0, 1}, {0, 4}, {1, 1}, {1, 4}}));
    EXPECT_EQ(sidecardrv_task_hop_type(1), SCD_TYPE_ADAPTER);
    hk_jiffies_warp(10);
    // The third module sits behind the adapter and must stay unnumbered, so this wait is meant to
    // run out.
    EXPECT_FALSE(wait_for([] { return sidecardrv_task_hops() > 2; }, 100));
    // The look behind a hop, code 12 with data 59, must not have gone to hop 1, the adapter.
    for (const auto& fr : frames()) EXPECT_FALSE(fr.code == 12 && fr.addr == 1 && fr.data == 59);
    EXPECT_EQ(hk_close(f), 0);
}

TEST_F(ChainTest, UnpluggingDropsUnreadRecordsAndTheHopsBehind) {
    use_debug = 1;
    start_input();
    file* reader = open_exp();
    file* other = open_exp();
    for (int i = 0; i < 3; ++i) plug(kLyra);
    start_task();
    std::vector<exp_event> got;
    // Only `reader` takes its records here. Each open file has its own unread records, so `other`
    // still holds all six.
    ASSERT_TRUE(wait_records(reader, 6, got));
    EXPECT_EQ(codes(got), (Codes{{0, 1}, {0, 4}, {1, 1}, {1, 4}, {2, 1}, {2, 4}}));
    // `other` has six unread records; a key press adds one for both.
    hk_expchain_status(0, 1);
    got.clear();
    ASSERT_TRUE(wait_records(reader, 1, got));
    hk_expchain_unplug(1);
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hops() == 1; }));
    got.clear();
    ASSERT_TRUE(wait_records(reader, 2, got));
    EXPECT_EQ(codes(got), (Codes{{1, EXP_EV_OFFLINE}, {2, EXP_EV_OFFLINE}}));
    std::vector<exp_event> unread;
    // This is the first read on `other`. Its seven unread records, six from the start and one key
    // press, are gone, and only the two offline records remain.
    ASSERT_TRUE(wait_records(other, 2, unread));
    EXPECT_EQ(codes(unread), (Codes{{1, 0}, {2, 0}}));
    EXPECT_EQ(log("sidecardrv:hop 3 run over!").size(), 1u);
    EXPECT_EQ(hk_close(reader), 0);
    EXPECT_EQ(hk_close(other), 0);
}

TEST_F(ChainTest, KeysAndSignals) {
    plug(kLyra);
    plug(kPavo);
    start_input();
    file* f = open_exp();
    start_task();
    std::vector<exp_event> got;
    ASSERT_TRUE(wait_records(f, 4, got));
    got.clear();
    hk_expchain_status(0, 13);  // Lyra: row 3, column 1
    hk_expchain_status(1, 34);  // Pavo: row 8, column 3
    hk_expchain_status(0, 0x3F);
    hk_expchain_status(1, 0x33);
    ASSERT_TRUE(wait_records(f, 4, got));
    ASSERT_EQ(got.size(), 4u);
    // The key-up status 0x3F names no key. The expected record has the hop that sent it, 0, but
    // the position of the last press, row 8 and column 3, which came from hop 1. The signal 0x33
    // has no position, so row and column are 0.
    const struct {
        int hop, code, row, col;
    } expected[] = {{0, EXP_EV_KEY_DOWN, 3, 1}, {1, EXP_EV_KEY_DOWN, 8, 3}, {0, EXP_EV_KEY_UP, 8, 3},
                    {1, EXP_EV_SIGNAL, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].hop, expected[i].hop) << i;
        EXPECT_EQ(got[i].code, expected[i].code) << i;
        EXPECT_EQ(got[i].row, expected[i].row) << i;
        EXPECT_EQ(got[i].col, expected[i].col) << i;
        EXPECT_EQ(got[i].reserved, 0u);
    }
    // An index beyond the Lyra's map.
    hk_expchain_status(0, 25);
    // Waiting for the log line first proves that the driver has handled the status; the empty read
    // after it would otherwise pass simply by being too early.
    ASSERT_TRUE(wait_for([] { return !log("sidecardrv:unindentify key 25").empty(); }));
    EXPECT_TRUE(read_records(f).empty());
    EXPECT_EQ(hk_close(f), 0);
}

// Parameters the thread reads are set before it starts.
class QueueTest : public TaskTest {
protected:
    // Runs after the base setup and before the driver starts, which is the moment to change
    // parameters the thread reads. It comes after use_debug is set, so an override may change that
    // too.
    virtual void configure() {}
    // Each test begins with a Lyra known at hop 0 and the counters at zero. The counters are
    // cleared last because bringing up the module may move them.
    void SetUp() override {
        TaskTest::SetUp();
        use_debug = 1;
        configure();
        plug(kLyra);
        start_driver();
        ASSERT_TRUE(wait_for([] { return sidecardrv_task_hop_type(0) == SCD_TYPE_LYRA; }));
        sidecardrv_stats_clear();
    }
};

class QueueRoundTest : public QueueTest {
protected:
    void configure() override {
        use_tx_round = 1;
        use_tx_sleep = 7;
        // The thread sleeps until woken.
        use_busy_interval = 0;
    }
};

// Values that make no sense at run time are bounded where they are used.
class QueueBoundsTest : public QueueTest {
protected:
    // The negative round counts as 1, the negative pause as 0, and the negative intervals as
    // sleeping without a time-out.
    void configure() override {
        use_tx_round = -5;
        use_tx_sleep = -7;
        use_busy_interval = -3;
        use_idle_interval = -3;
    }
};

TEST_F(QueueBoundsTest, ARoundOfOneAndSleepsUntilWoken) {
    hk_sleep_clear();
    for (uint16_t row = 0; row < 3; ++row) EXPECT_EQ(sidecardrv_task_send_safe(led(0, row), 0), 0);
    ASSERT_TRUE(wait_for([] {
        size_t leds = 0;
        // An LED frame carries the row in its low six bits and the value above them: value 1 and
        // row 2 give 0x42. The walk's own code 12 command with data 59, 0x3B, falls below this
        // range and is not counted.
        for (const auto& fr : command_frames(12)) leds += fr.data >= 0x40 && fr.data <= 0x42;
        return leds == 3;
    }));
    size_t pauses = 0;
    hk_sleep pause{};
    for (size_t i = 0; hk_sleep_get(i, &pause) == 0; ++i) pauses += pause.us == 0;
    // A lower bound, since other sleeps of length zero would be counted as well.
    EXPECT_GE(pauses, 3u);
    // A key still wakes the thread that sleeps without a time-out.
    file* f = open_exp();
    hk_expchain_status(0, 4);
    std::vector<exp_event> got;
    EXPECT_TRUE(wait_records(f, 1, got));
    EXPECT_EQ(hk_close(f), 0);
}

TEST_F(QueueRoundTest, MessagesGoOutInOrderWithAPauseAfterEachRound) {
    // A real pause, to let the thread finish what is left of the bring-up before the journals are
    // cleared. Late frames would otherwise mix with the five messages.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hk_expchain_frames_clear();
    hk_sleep_clear();
    std::vector<exp_msg*> msgs;
    for (uint16_t row = 0; row < 5; ++row) msgs.push_back(led(0, row));
    {
        // Queued while the thread cannot take them, together with a key press.
        support::IrqsMasked masked;
        // With interrupts masked the messages pile up, so the thread meets all five and the key
        // press at once. The messages were allocated beforehand, outside the masked section.
        for (exp_msg* msg : msgs) EXPECT_EQ(sidecardrv_task_send_safe(msg, 0), 0);
        hk_expchain_status(0, 2);
    }
    ASSERT_EQ(sidecardrv_task_sync(), 0);
    EXPECT_EQ(sidecardrv_task_msg_count(), 0);
    auto sent = frames();
    std::vector<unsigned> order;
    // The journal's size stands for "not found". If no event read was sent, event_read stays at
    // the size and the comparison below fails, as it should.
    size_t first_led = sent.size(), event_read = sent.size();
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].kind == HK_EXPCHAIN_EVENT_READ && event_read == sent.size()) event_read = i;
        if (sent[i].kind == HK_EXPCHAIN_COMMAND && sent[i].code == 12) {
            if (first_led == sent.size()) first_led = i;
            order.push_back(static_cast<unsigned>(sent[i].data & 0x3F));
        }
    }
    EXPECT_EQ(order, (std::vector<unsigned>{0, 1, 2, 3, 4}));
    // The key press came after the messages were queued, yet its event is read before the first
    // LED goes out.
    EXPECT_LT(event_read, first_led);
    size_t pauses = 0;
    hk_sleep pause{};
    for (size_t i = 0; hk_sleep_get(i, &pause) == 0; ++i) pauses += pause.us == 7000;
    // use_tx_sleep is in milliseconds, so 7 shows up as 7000 us. Five messages give exactly two
    // such pauses, so a pause does not follow every message.
    EXPECT_EQ(pauses, 2u);
}

TEST_F(QueueTest, SynchronousRequestsAndTheirTimeOuts) {
    exp_msg* msg = led(0, 3, 2, EXP_MSG_SEND | EXP_MSG_WAIT);
    hk_expchain_frames_clear();
    // The frame is counted right after the call without a sync, which holds only because a waiting
    // send returns after the thread has sent the message.
    ASSERT_EQ(sidecardrv_task_send_safe(msg, 1), 0);
    EXPECT_EQ(command_frames(12).size(), 1u);

    // A module that never acknowledges holds the thread in its wait.
    hk_expchain_unplug(0);
    // The old module must be seen leaving first. Otherwise the type check after the new plug could
    // pass on the old module's entry.
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hops() == 0; }));
    hk_expchain_module silent{kLyra, 0x0102, 1};
    hk_expchain_plug(&silent);
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hop_type(0) == SCD_TYPE_LYRA; }));
    // Changed while the thread is running and used by the next waiting send. It has to be shorter
    // than the thread's wait for an acknowledgement, or the calls below would not time out.
    use_synctimeout = 5;
    // Taken by the thread when the wait ends: left to the thread, which frees it.
    EXPECT_EQ(sidecardrv_task_send_safe(text_item(0, "slow", EXP_MSG_SEND | EXP_MSG_WAIT), 1), -EINVAL);
    // Still queued behind it when the wait ends: withdrawn and freed.
    EXPECT_EQ(sidecardrv_task_send_safe(led(0, 1, 1, EXP_MSG_SEND | EXP_MSG_WAIT), 1), -EINVAL);
    EXPECT_EQ(log("sidecardrv:wait completion timeout,0").size(), 2u);
    EXPECT_EQ(log("sidecardrv:failed to send msg,").size(), 2u);
    EXPECT_EQ(counter("task_msg_failed"), 2);
    ASSERT_EQ(sidecardrv_task_sync(), 0);
    EXPECT_EQ(sidecardrv_task_msg_count(), 0);
    // A receive message that timed out is freed by the thread, never copied back.
    exp_msg* receive = text_item(0, "r", 0);
    receive->cmd = EXP_CMD_REPORT;
    // Sent without waiting, this text occupies the thread with the silent module, so the receive
    // request queued behind it runs into its time-out.
    EXPECT_EQ(sidecardrv_task_send_safe(text_item(0, "slow"), 0), 0);
    EXPECT_EQ(sidecardrv_task_recv_safe(receive), -EINVAL);
    EXPECT_EQ(log("sidecardrv:failed to recv msg,6,").size(), 1u);
    ASSERT_EQ(sidecardrv_task_sync(), 0);
}

TEST_F(QueueTest, ATextToASilentModuleDelaysTheQueueOnce) {
    hk_expchain_unplug(0);
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hops() == 0; }));
    hk_expchain_module silent{kLyra, 0x0102, 1};
    hk_expchain_plug(&silent);
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hop_type(0) == SCD_TYPE_LYRA; }));
    hk_expchain_frames_clear();
    EXPECT_EQ(sidecardrv_task_send_safe(text_item(0, "hi"), 0), 0);
    EXPECT_EQ(sidecardrv_task_send_safe(led(0, 4), 0), 0);
    ASSERT_EQ(sidecardrv_task_sync(), 0);
    auto texts = command_frames(11);
    auto leds = command_frames(12);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(leds.size(), 1u);
    // The LED needs no acknowledgement itself; it is late because the thread waits out
    // SCD_ACK_TICKS for the text ahead of it.
    EXPECT_GE(leds[0].jiffies - texts[0].jiffies, unsigned(SCD_ACK_TICKS));
    EXPECT_EQ(log("sidecardrv:wait for ACK timeout!").size(), 1u);
    // An acknowledging module lets the next message go at once.
    hk_expchain_unplug(0);
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hops() == 0; }));
    plug(kLyra);
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hop_type(0) == SCD_TYPE_LYRA; }));
    hk_expchain_frames_clear();
    EXPECT_EQ(sidecardrv_task_send_safe(text_item(0, "hi"), 0), 0);
    EXPECT_EQ(sidecardrv_task_send_safe(led(0, 4), 0), 0);
    ASSERT_EQ(sidecardrv_task_sync(), 0);
    texts = command_frames(11);
    leds = command_frames(12);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(leds.size(), 1u);
    EXPECT_LT(leds[0].jiffies - texts[0].jiffies, unsigned(SCD_ACK_TICKS));
    // The log was not cleared, so the one line is that of the silent module: the second half added
    // none.
    EXPECT_EQ(log("sidecardrv:wait for ACK timeout!").size(), 1u);
}

TEST_F(QueueTest, TheThousandthMessageOverflows) {
    std::vector<exp_msg*> msgs;
    for (int i = 0; i < SCD_QUEUE_LIMIT; ++i) msgs.push_back(led(0, 1));
    {
        // The thread must not take messages while the queue fills. Of SCD_QUEUE_LIMIT messages all
        // but the last fit; that one is refused and counted as dropped.
        support::IrqsMasked masked;
        for (int i = 0; i < SCD_QUEUE_LIMIT - 1; ++i) ASSERT_EQ(sidecardrv_task_send_safe(msgs[i], 0), 0);
        EXPECT_EQ(sidecardrv_task_msg_count(), SCD_QUEUE_LIMIT - 1);
        EXPECT_EQ(sidecardrv_task_send_safe(msgs.back(), 0), -EINVAL);
    }
    EXPECT_EQ(log("sidecardrv:tx queue overflow!").size(), 1u);
    EXPECT_EQ(counter("task_msg_drop"), 1);
    ASSERT_EQ(sidecardrv_task_sync(), 0);
}

TEST_F(QueueTest, RefusedMessages) {
    EXPECT_EQ(sidecardrv_task_send_safe(led(8, 1), 0), -EINVAL);
    EXPECT_EQ(log("sidecardrv:failed to send msg,7 ,8,").size(), 1u);
    // A hop that is not ready drops the message in the thread.
    EXPECT_EQ(sidecardrv_task_send_safe(led(3, 1), 1), 0);
    EXPECT_EQ(log("sidecardrv:hop 3 NOT online yet!").size(), 1u);
    EXPECT_EQ(counter("task_msg_drop"), 1);
    hk_expchain_unplug(0);
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hops() == 0; }));
    EXPECT_EQ(sidecardrv_task_send_safe(led(0, 1), 0), -EINVAL);
    EXPECT_EQ(log("sidecardrv:invalid msg=").size(), 1u);
    // Counted by the refusal and by the failed send.
    EXPECT_EQ(counter("task_msg_failed"), 3);
}

TEST_F(QueueTest, Accessors) {
    uint32_t version = 7;
    EXPECT_EQ(sidecardrv_task_hops(), 1);
    EXPECT_EQ(sidecardrv_task_hwver(0, &version), 0);
    EXPECT_EQ(version, kLyra);
    EXPECT_EQ(sidecardrv_task_swver(0, &version), 0);
    EXPECT_EQ(version, 0x0102u);
    EXPECT_EQ(sidecardrv_task_hop_type(1), SCD_TYPE_UNKNOWN);
    EXPECT_EQ(sidecardrv_task_hop_type(8), SCD_TYPE_UNKNOWN);
    EXPECT_EQ(sidecardrv_task_hwver(1, &version), -EFAULT);
    // A failed query overwrites the caller's variable: it held 0x0102 from the call before and is
    // now 0.
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(sidecardrv_task_swver(-1, &version), -EFAULT);
    EXPECT_EQ(log("sidecardrv:hw version NOT report yet!").size(), 2u);
    // The two hops out of range, 8 and -1, make up this count. Hop 1 is a valid number that merely
    // has no module yet.
    EXPECT_EQ(counter("task_overrun"), 2);
    // A module of an unknown model is online with a version, but of no type.
    plug(0x55);
    // The version is asked for as well as the count, because a module may be counted before it has
    // reported. The type cannot serve as a sign here, since it stays unknown.
    ASSERT_TRUE(wait_for([&] { return sidecardrv_task_hops() == 2 && sidecardrv_task_hwver(1, &version) == 0; }));
    EXPECT_EQ(version, 0x55u);
    EXPECT_EQ(sidecardrv_task_hop_type(1), SCD_TYPE_UNKNOWN);
}

}  // namespace
}  // namespace sidecardrv_test
