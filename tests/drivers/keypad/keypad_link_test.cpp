// The microcontroller link: clock frequency and half period, the lines' set-up and select pulse,
// transfer timing and bit order on the bus clock, and refused transfers.
#include <gtest/gtest.h>

#include "keypad_fixture.h"
#include "keypad_ht.h"
#include "keypad_params.h"

namespace keypad_test {
namespace {

using LinkTest = KeypadTest;

constexpr int kEFAULT = 14;
constexpr uint64_t kUs = 1000;

// Edges of one line with the time of each relative to `from`.
std::vector<std::pair<uint64_t, int>> levels_after(const std::vector<hk_gpio_edge>& edges, uint64_t from) {
    std::vector<std::pair<uint64_t, int>> out;
    for (const hk_gpio_edge& e : edges)
        if (e.bus_ns >= from) out.emplace_back(e.bus_ns - from, e.level);
    return out;
}

TEST_F(LinkTest, SixThousandHertzGivesAHalfPeriodOf83AndFasterClocksAreRefused) {
    use_debug = 2;
    start_proto(HK_KEYPAD_MCU_PROTO20);
    EXPECT_EQ(ht_hw_half_period(), 83);
    EXPECT_EQ(log("keypad:ht hw freq=6000Hz,clk_hold=83,sda_hold=41").size(), 1u);
    for (int hz : {9000, 0, -5}) {
        EXPECT_EQ(ht_hw_set_freq(hz), -kEFAULT) << hz;
        EXPECT_EQ(log("unsuported clock freq=" + std::to_string(hz) + ",max freq=8333").size(), 1u) << hz;
        EXPECT_EQ(ht_hw_half_period(), 83) << hz;
    }
    EXPECT_EQ(ht_hw_set_freq(8333), 0);
    EXPECT_EQ(ht_hw_half_period(), 60);
}

TEST_F(LinkTest, SetUpDrivesTheLinesIdleAndGivesOneSelectPulse) {
    hk_keypad_mcu_install(HK_KEYPAD_MCU_PROTO20);
    start(kProto);
    for (unsigned gpio : {HT_CS_GPIO, HT_CLK_GPIO, HT_SDA_GPIO}) {
        // What the SoC did to each line: from the first time it drives it.
        auto seen = edges(gpio);
        while (!seen.empty() && !seen.front().output) seen.erase(seen.begin());
        ASSERT_GE(seen.size(), 2u) << gpio;
        // An output at 0 first, then the idle level 1.
        EXPECT_EQ(seen[0].output, 1) << gpio;
        EXPECT_EQ(seen[0].level, 0) << gpio;
        EXPECT_EQ(seen[1].level, 1) << gpio;
        EXPECT_EQ(hk_gpio_level(gpio), 1) << gpio;
    }
    char label[32];
    EXPECT_GE(hk_gpio_label(HT_CS_GPIO, label, sizeof label), 0);
    EXPECT_STREQ(label, "ht_cs");
    EXPECT_GE(hk_gpio_label(HT_CLK_GPIO, label, sizeof label), 0);
    EXPECT_STREQ(label, "ht_clk");
    EXPECT_GE(hk_gpio_label(HT_SDA_GPIO, label, sizeof label), 0);
    EXPECT_STREQ(label, "ht_sdao");
    // The pulse: select for 500 µs with no clock, then 500 µs released before the first transfer.
    auto cs = edges(HT_CS_GPIO);
    ASSERT_GE(cs.size(), 5u);
    EXPECT_EQ(cs[2].level, 0);
    EXPECT_EQ(cs[3].level, 1);
    EXPECT_EQ(cs[3].bus_ns - cs[2].bus_ns, 500 * kUs);
    EXPECT_EQ(cs[4].level, 0);
    EXPECT_GE(cs[4].bus_ns - cs[3].bus_ns, 500 * kUs);
    for (const hk_gpio_edge& clk : edges(HT_CLK_GPIO))
        EXPECT_FALSE(clk.bus_ns > cs[2].bus_ns && clk.bus_ns < cs[3].bus_ns) << "clock during the pulse";
}

TEST_F(LinkTest, SendClocksMostSignificantBitFirstWithTheSelectTimes) {
    start_proto(HK_KEYPAD_MCU_PROTO20);
    const uint8_t data[2] = {0x34, 0x0B};  // 12 bits: 0xB34
    ASSERT_EQ(ht_hw_send(0xA, 4, data, 12), 0);
    auto frame = frames();
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].read, 0);
    EXPECT_EQ(frame[0].cmd, 0xAu);
    EXPECT_EQ(frame[0].data_bits, 12u);
    EXPECT_EQ(frame[0].data, 0xB34u);

    auto cs = edges(HT_CS_GPIO);
    ASSERT_EQ(cs.size(), 2u);
    uint64_t selected = cs[0].bus_ns;
    auto clock = levels_after(edges(HT_CLK_GPIO), selected);
    ASSERT_EQ(clock.size(), 2u * 16);
    // 500 µs set-up, the first bit's half period, then a full period per bit.
    EXPECT_EQ(clock[0].first, (500 + 83) * kUs);
    for (size_t i = 0; i + 1 < clock.size(); ++i)
        EXPECT_EQ(clock[i + 1].first - clock[i].first, 83 * kUs) << i;
    // The level on the data line at each falling clock edge.
    uint64_t expected = 0xAB34;
    auto data_line = edges(HT_SDA_GPIO);
    for (size_t bit = 0; bit < 16; ++bit) {
        uint64_t at = selected + clock[2 * bit].first;
        int level = 1;
        for (const hk_gpio_edge& e : data_line)
            if (e.bus_ns <= at) level = e.level;
        EXPECT_EQ(level, static_cast<int>((expected >> (15 - bit)) & 1)) << "bit " << bit;
    }
    // Half a period after the last bit the data line is idle, then chip select is released.
    EXPECT_EQ(cs[1].bus_ns - (selected + clock.back().first), 83 * kUs);
    EXPECT_EQ(hk_gpio_level(HT_SDA_GPIO), 1);
    // The release hold comes before the next transfer selects.
    ASSERT_EQ(ht_hw_send(0x3, 4, data, 8), 0);
    auto next = edges(HT_CS_GPIO);
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(next[2].bus_ns - next[1].bus_ns, 500 * kUs);
}

TEST_F(LinkTest, ReceiveTurnsTheDataLineAroundAndStoresTheAnswerLowBitsFirst) {
    start_proto(HK_KEYPAD_MCU_PROTO20);
    hk_keypad_mcu_answer(4, 9, 0xABC, 12);
    uint8_t buf[2] = {0xFF, 0xFF};
    ASSERT_EQ(ht_hw_recv(9, 4, buf, 12), 0);
    EXPECT_EQ(buf[0], 0xBC);
    EXPECT_EQ(buf[1] & 0x0F, 0x0A);
    auto data_line = edges(HT_SDA_GPIO);
    ASSERT_FALSE(data_line.empty());
    bool turned = false;
    for (const hk_gpio_edge& e : data_line) turned = turned || !e.output;
    EXPECT_TRUE(turned);
    EXPECT_TRUE(hk_gpio_is_output(HT_SDA_GPIO));
    EXPECT_EQ(hk_gpio_level(HT_SDA_GPIO), 1);
}

TEST_F(LinkTest, BadParametersAndAnUnsetLinkAreRefusedWithoutTouchingTheLines) {
    const uint8_t data[4] = {};
    EXPECT_EQ(ht_hw_send(1, 4, data, 8), -kEFAULT);
    EXPECT_EQ(log("hw NOT init!").size(), 1u);
    start_proto(HK_KEYPAD_MCU_PROTO20);
    struct {
        int cmd_bits, bits;
        bool with_buffer;
    } cases[] = {{0, 8, true}, {-1, 8, true}, {33, 8, true}, {4, -1, true}, {4, 8, false}};
    for (const auto& c : cases) {
        const uint8_t* out = c.with_buffer ? data : nullptr;
        uint8_t in[4] = {};
        EXPECT_EQ(ht_hw_send(1, c.cmd_bits, out, c.bits), -1) << c.cmd_bits << " " << c.bits;
        EXPECT_EQ(ht_hw_recv(1, c.cmd_bits, c.with_buffer ? in : nullptr, c.bits), -1);
        std::string params = std::to_string(c.cmd_bits) + "," + std::to_string(c.bits) + ",";
        EXPECT_EQ(log("invalid send param," + params).size(), 1u) << params;
        EXPECT_EQ(log("invalid recv param," + params).size(), 1u) << params;
    }
    EXPECT_TRUE(edges(HT_CS_GPIO).empty());
    EXPECT_TRUE(frames().empty());
}

}  // namespace
}  // namespace keypad_test
