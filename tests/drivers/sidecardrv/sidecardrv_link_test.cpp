// The expansion link: frequency and timing, bits on the wire, refusals, the shared data line
// and the attention signal by interrupt and by polling.
#include <atomic>
#include <cstring>

#include "hk_clock.h"
#include "hk_interrupt.h"
#include "hk_mmio.h"
#include "sidecardrv_fixture.h"
#include "sidecardrv_params.h"

namespace sidecardrv_test {
namespace {

using LinkTest = SidecardrvTest;

// Shared by the tests of this file, so a test that counts handler calls must set it to 0 before it
// requests the interrupt.
std::atomic<int> g_attention{0};

irqreturn_t on_attention(int, void*) {
    ++g_attention;
    return IRQ_HANDLED;
}

// The half period in microseconds is 500000 divided by the frequency: 50000 Hz gives 10 and 10000
// Hz gives 50. The configured clock hold of 10 is its lower bound, which makes 50000 the highest
// accepted frequency. The data hold in the log line is half of the clock hold, 25 for 50.
TEST_F(LinkTest, FrequencyRefusalsKeepTheOldValue) {
    EXPECT_EQ(sidecardrv_hw_get_freq(), -EFAULT);
    start_link();
    EXPECT_EQ(sidecardrv_hw_get_freq(), SCD_FREQ_DEFAULT);
    EXPECT_EQ(sidecardrv_hw_half_period(), 125);
    // One value above the limit, then zero and a negative one; each must fail with the same code
    // and the same message.
    const int refused[] = {60000, 0, -5};
    for (int hz : refused) {
        EXPECT_EQ(sidecardrv_hw_set_freq(hz), -EFAULT) << hz;
        EXPECT_EQ(log("sidecardrv:unsuported clock freq=" + std::to_string(hz) + ",max freq=50000").size(), 1u) << hz;
    }
    EXPECT_EQ(counter("hw_overrun"), 3);
    // Read again after the refusals, because a refused frequency must not replace the one in use.
    EXPECT_EQ(sidecardrv_hw_get_freq(), SCD_FREQ_DEFAULT);
    use_debug = 2;
    EXPECT_EQ(sidecardrv_hw_set_freq(50000), 0);
    EXPECT_EQ(sidecardrv_hw_half_period(), 10);
    EXPECT_EQ(sidecardrv_hw_set_freq(10000), 0);
    EXPECT_EQ(sidecardrv_hw_half_period(), 50);
    EXPECT_EQ(log("sidecardrv:sidecardrv hw freq=10000Hz,clk_hold=50,sda_hold=25").size(), 1u);
}

TEST_F(LinkTest, LogLinesCarryTheirLevelsAndColours) {
    start_link();
    use_debug = 2;
    sidecardrv_hw_set_freq(0);
    sidecardrv_hw_set_freq(10000);
    ASSERT_EQ(sidecardrv_hw_request_irq(on_attention), 0);
    // sidecardrv_hw_request_irq has already enabled the interrupt, so this second enable is the
    // duplicate that produces the warning.
    sidecardrv_hw_enable_irq();
    std::vector<support::PrintkLine> lines = support::printk_lines();
    // Three lines for the two frequency calls and the extra enable: a successful interrupt request
    // adds none. The comparisons below include the colour codes, and the error text has a space
    // after its code where the warning has none.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[0].text, "\033[1;31m sidecardrv:unsuported clock freq=0,max freq=50000\033[0m");
    EXPECT_EQ(lines[1].text, "sidecardrv:sidecardrv hw freq=10000Hz,clk_hold=50,sda_hold=25");
    EXPECT_EQ(lines[2].level, 4);
    EXPECT_EQ(lines[2].text, "\033[1;33msidecardrv:irq has enabled,115\033[0m");
    // Below 0 nothing is logged.
    use_debug = -1;
    sidecardrv_hw_set_freq(0);
    EXPECT_EQ(support::printk_lines().size(), 3u);
}

// Before initialisation there is no configuration to read. Each of the three times is tried once
// outside its range: a negative start, a stop of 100001 and a hold of 3600000.
TEST_F(LinkTest, ConfigurationTakesOnlyBoundedTimes) {
    int start = 0, stop = 0, hold = 0;
    EXPECT_EQ(sidecardrv_hw_get_cfg(&start, &stop, &hold), -EFAULT);
    start_link();
    ASSERT_EQ(sidecardrv_hw_get_cfg(&start, &stop, &hold), 0);
    EXPECT_EQ(start, 500);
    EXPECT_EQ(stop, 1500);
    EXPECT_EQ(hold, 10);
    EXPECT_EQ(sidecardrv_hw_set_cfg(-1, 1500, 10), -EINVAL);
    EXPECT_EQ(sidecardrv_hw_set_cfg(500, 100001, 10), -EINVAL);
    EXPECT_EQ(sidecardrv_hw_set_cfg(500, 1500, 3600000), -EINVAL);
    // The stop time of 100000 is accepted while 100001 was refused just above, so the upper bound
    // is inclusive.
    EXPECT_EQ(sidecardrv_hw_set_cfg(700, 100000, 20), 0);
    ASSERT_EQ(sidecardrv_hw_get_cfg(&start, &stop, &hold), 0);
    EXPECT_EQ(start, 700);
    EXPECT_EQ(stop, 100000);
    EXPECT_EQ(hold, 20);
    // The half period is not recomputed.
    EXPECT_EQ(sidecardrv_hw_half_period(), 125);
    // Without a lower bound of the half period every positive frequency is taken.
    EXPECT_EQ(sidecardrv_hw_set_cfg(500, 1500, 0), 0);
    // With the hold at 0 the usual maximum of 500000 / hold does not apply. 500000 / 200000 is
    // 2.5, which is cut to a half period of 2.
    EXPECT_EQ(sidecardrv_hw_set_freq(200000), 0);
    EXPECT_EQ(sidecardrv_hw_half_period(), 2);
    // Zero stays refused although the hold no longer limits the frequency, so the test for a
    // positive value is separate from the maximum.
    EXPECT_EQ(sidecardrv_hw_set_freq(0), -EFAULT);
}

TEST_F(LinkTest, InitialisationRequestsLinesAtIdleAndReturnsPinsToGpio) {
    // An alternate function left on the data lines.
    hk_mmio_write(HK_PINMUX_BASE + 4, 4, 0x55000000u);
    // Must come after the register write above: only then do the function checks further down show
    // that initialisation itself put the data pins back to GPIO.
    start_link();
    const struct {
        unsigned line;
        const char* label;
        bool output;
    } lines[] = {{kCs, "sidecardrv_cs", true}, {kClk, "sidecardrv_clk", true},
                 {kSdao, "sidecardrv_sdao", true}, {kSdai, "sidecardrv_sdai", false}};
    for (const auto& line : lines) {
        char label[32] = {};
        EXPECT_GE(hk_gpio_label(line.line, label, sizeof label), 0) << line.line;
        EXPECT_STREQ(label, line.label);
        EXPECT_EQ(hk_gpio_is_output(line.line) != 0, line.output) << line.line;
        // Only the outputs have a defined idle level; the data-in line is driven from the other
        // end.
        if (line.output) {
            EXPECT_EQ(hk_gpio_level(line.line), 0) << line.line;
        }
    }
    EXPECT_EQ(hk_gpiomux_function(kSdao), 0u);
    EXPECT_EQ(hk_gpiomux_function(kSdai), 0u);
    // The exit must give the lines back: a line nobody has requested answers -1 to the label
    // query. The start below then requests the same lines a second time.
    sidecardrv_hw_exit();
    EXPECT_EQ(hk_gpio_label(kCs, nullptr, 0), -1);
    EXPECT_EQ(hk_gpio_label(kSdai, nullptr, 0), -1);
    start_link();
}

// Each segment is given as word, bits to send and bits to receive. Data goes out from the highest
// bit: ten bits of 0x39 with a zero second byte are 00 0011 1001, so the two low bits of buf[1]
// come before all of buf[0].
TEST_F(LinkTest, SegmentsGoOutInOrderMostSignificantFirstWithInvertedLevels) {
    start_link(SCD_FREQ_TASK);
    sidecardrv_frame frame{};
    frame.cmd = {0xC, 4, 0};
    frame.addr = {0x2, 2, 0};
    frame.check = {0x3, 3, 0};
    frame.data.tx_len = 10;
    frame.data.buf[0] = 0x39;
    // Cleared after the start so that the journal holds only the edges of this transfer.
    hk_gpio_journal_clear();
    sidecardrv_hw_select();
    ASSERT_EQ(sidecardrv_hw_send(&frame), 0);
    sidecardrv_hw_release();
    auto sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bits(sent[0]), "1100" "10" "011" "0000111001");
    // A 1 bit is a low data-out line at each rising clock edge.
    std::string levels;
    // The line idles low. The first bit is a 1, which is also low, so there may be no data edge
    // before the first clock edge, and this starting value has to be right.
    int data_level = 0;
    hk_gpio_edge edge;
    for (size_t i = 0; hk_gpio_journal_get(i, &edge) == 0; ++i) {
        if (edge.gpio == kSdao) data_level = edge.level;
        if (edge.gpio == kClk && edge.level == 1) levels += data_level ? '0' : '1';
    }
    EXPECT_EQ(levels, bits(sent[0]));
}

TEST_F(LinkTest, TimingOfSelectHalfPeriodsAndRelease) {
    start_link(SCD_FREQ_TASK);
    sidecardrv_frame frame{};
    frame.cmd = {0xC, 4, 0};
    // Two frames are needed because the idle time is the gap before a frame, which only the second
    // one can show.
    for (int i = 0; i < 2; ++i) {
        sidecardrv_hw_select();
        ASSERT_EQ(sidecardrv_hw_send(&frame), 0);
        sidecardrv_hw_release();
    }
    auto sent = frames();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& f : sent) {
        // At the task frequency the half period is 50 us. Setup is the 500 us select time plus one
        // half period, 550 us in all, converted here to nanoseconds.
        EXPECT_EQ(f.setup_ns, (500u + 50u) * 1000u);
        EXPECT_EQ(f.edge_min_ns, 50u * 1000u);
        EXPECT_EQ(f.edge_max_ns, 50u * 1000u);
        EXPECT_EQ(f.tail_ns, 50u * 1000u);
    }
    EXPECT_EQ(sent[1].idle_ns, 1500u * 1000u);
}

TEST_F(LinkTest, AReceivedLowLineIsAOne) {
    start_link(SCD_FREQ_TASK);
    for (int level : {0, 1}) {
        hk_gpio_set_input(kSdai, level);
        sidecardrv_frame frame{};
        frame.cmd = {0xC, 4, 4};
        frame.data.rx_len = 12;
        sidecardrv_hw_select();
        ASSERT_EQ(sidecardrv_hw_recv(&frame), 0);
        sidecardrv_hw_release();
        // Twelve received data bits fill buf[0] and the low four bits of buf[1]. A low line
        // therefore reads as 0xFF and 0x0F, with the unused upper bits left at 0.
        EXPECT_EQ(frame.cmd.word, level ? 0x0u : 0xFu);
        EXPECT_EQ(frame.data.buf[0], level ? 0x00 : 0xFF);
        EXPECT_EQ(frame.data.buf[1], level ? 0x00 : 0x0F);
    }
}

// The two refusals are counted apart: a link that is not initialised adds to hw_overrun, an empty
// command to hw_tx_error. Neither may put a frame on the wire.
TEST_F(LinkTest, TransfersAreRefusedWithoutCommandOrBeforeInitialisation) {
    sidecardrv_frame frame{};
    frame.cmd = {0xC, 4, 0};
    EXPECT_EQ(sidecardrv_hw_send(&frame), -EFAULT);
    EXPECT_EQ(sidecardrv_hw_recv(&frame), -EFAULT);
    EXPECT_EQ(log("sidecardrv:hw NOT init!").size(), 2u);
    EXPECT_EQ(counter("hw_overrun"), 2);
    start_link();
    frame.cmd.tx_len = 0;
    EXPECT_EQ(sidecardrv_hw_send(&frame), -1);
    EXPECT_EQ(log("sidecardrv:invalid send param,cmd_tx_len=0..").size(), 1u);
    EXPECT_EQ(counter("hw_tx_error"), 1);
    EXPECT_TRUE(frames().empty());
}

// The chain is installed anew with one line in both roles, and the link is given the same line
// twice. It is requested once, under the data-out label, and the separate data-out line stays
// unrequested.
TEST_F(LinkTest, OneLineServesBothDataDirections) {
    install_chain(HK_EXPCHAIN_PROTO00, kSdai, kSdai);
    plug(kLyra);
    start_link(SCD_FREQ_TASK, SCD_IRQ_DEFAULT, kSdai, kSdai, 21);
    char label[32] = {};
    EXPECT_GE(hk_gpio_label(kSdai, label, sizeof label), 0);
    EXPECT_STREQ(label, "sidecardrv_sdao");
    EXPECT_EQ(hk_gpio_label(kSdao, nullptr, 0), -1);
    sidecardrv_frame frame{};
    frame.cmd = {0xE, 4, 4};
    // Direction changes made while the link started must not count as part of the transfer checked
    // below.
    hk_gpio_journal_clear();
    sidecardrv_hw_select();
    ASSERT_EQ(sidecardrv_hw_recv(&frame), 0);
    sidecardrv_hw_release();
    EXPECT_EQ(frame.cmd.word & 0xF, 0xAu);
    // Driven while sending, an input before the first bit is read.
    hk_gpio_edge edge;
    bool drove = false, input_after = false;
    for (size_t i = 0; hk_gpio_journal_get(i, &edge) == 0; ++i) {
        // Looks for the first switch to input that follows an output edge on the shared line; the
        // loop ends there because later edges do not matter.
        if (edge.gpio != kSdai) continue;
        if (edge.output) drove = true;
        if (drove && !edge.output) {
            input_after = true;
            break;
        }
    }
    EXPECT_TRUE(drove);
    EXPECT_TRUE(input_after);
}

TEST_F(LinkTest, AttentionRaisesTheInterruptAndDoubleEnableIsCounted) {
    g_attention = 0;
    plug(kLyra);
    start_link(SCD_FREQ_TASK);
    ASSERT_EQ(sidecardrv_hw_request_irq(on_attention), 0);
    EXPECT_FALSE(sidecardrv_hw_pending());
    EXPECT_TRUE(sidecardrv_hw_present());
    hk_expchain_status(0, 0x32);
    // Lets the raised interrupt reach the handler before the counter is read.
    hk_settle();
    EXPECT_EQ(g_attention, 1);
    EXPECT_TRUE(sidecardrv_hw_pending());
    EXPECT_FALSE(sidecardrv_hw_present());

    // Counted as a duplicate even though the message only appears once use_debug is 1.
    sidecardrv_hw_enable_irq();
    EXPECT_EQ(counter("hw_duplicate"), 1);
    EXPECT_TRUE(log("sidecardrv:irq has enabled,115").empty());
    use_debug = 1;
    sidecardrv_hw_enable_irq();
    EXPECT_EQ(log("sidecardrv:irq has enabled,115").size(), 1u);
    sidecardrv_hw_disable_irq();
    EXPECT_FALSE(hk_gpio_irq_unmasked(kSdai));
    sidecardrv_hw_disable_irq();
    EXPECT_EQ(log("sidecardrv:irq has disabled,115").size(), 1u);
    // The three duplicates are the two extra enables and the second disable.
    EXPECT_EQ(counter("hw_duplicate"), 3);
    // Enabling does not nest: one enable unmasks the line although disable was called twice.
    sidecardrv_hw_enable_irq();
    EXPECT_TRUE(hk_gpio_irq_unmasked(kSdai));
}

// The first poll has no earlier level to compare with and calls the handler anyway. After that the
// handler runs only when the level has changed.
TEST_F(LinkTest, PollingRunsTheHandlerOnTheFirstPoll) {
    g_attention = 0;
    use_debug = 2;
    use_irqinterval = 10;
    start_link(SCD_FREQ_TASK, SCD_IRQ_POLLING);
    ASSERT_EQ(sidecardrv_hw_request_irq(on_attention), 0);
    EXPECT_EQ(log("sidecardrv:init sw irq,interval=10...").size(), 1u);
    hk_jiffies_warp(1);
    hk_settle();
    EXPECT_EQ(g_attention, 1);
    // The level never changed: no further call.
    hk_jiffies_warp(1);
    hk_settle();
    hk_jiffies_warp(1);
    hk_settle();
    EXPECT_EQ(g_attention, 1);
    // A run-time interval of 0 polls every millisecond instead of never.
    use_irqinterval = 0;
    plug(kLyra);
    hk_expchain_status(0, 0x33);
    // Bounded to three steps, so a poll that never comes fails the check below instead of hanging
    // the test.
    for (int i = 0; i < 3 && g_attention == 1; ++i) {
        hk_jiffies_warp(1);
        hk_settle();
    }
    EXPECT_EQ(g_attention, 2);
}

TEST_F(LinkTest, AFailedInterruptRequestIsReported) {
    start_link();
    // Takes the attention interrupt first, so that the link's own request fails and is turned into
    // -EIO.
    ASSERT_EQ(hk_request_irq(kAttentionIrq, on_attention, 0, "other", &g_attention), 0);
    EXPECT_EQ(sidecardrv_hw_request_irq(on_attention), -EIO);
    EXPECT_EQ(log("sidecardrv:failed to request_irq!").size(), 1u);
    EXPECT_EQ(counter("hw_overrun"), 1);
    // Needs the same pointer that was given with the request, which is how the holder is
    // identified.
    hk_free_irq(kAttentionIrq, &g_attention);
}

}  // namespace
}  // namespace sidecardrv_test
