// The module firmware upgrade: the request's checks, the exchange with the bootloader byte by
// byte for each microcontroller family, answers that end it or are ignored, and the UART's bit
// timing on the bus clock.
#include <cstdio>
#include <cstring>
#include <numeric>

#include "hk_alloc.h"
#include "hk_clock.h"
#include "hk_expboot.h"
#include "hk_interrupt.h"
#include "hk_printk.h"
#include "hk_user.h"
#include "sidecardrv_fixture.h"
#include "sidecardrv_model.h"
#include "sidecardrv_task.h"
#include "sidecardrv_upgrade.h"

namespace sidecardrv_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kCapSysAdmin = 21;
constexpr unsigned kSync = HK_EXPBOOT_SYNC;

Bytes image_of(size_t len) {
    Bytes image(len);
    for (size_t i = 0; i < len; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    return image;
}

class UpgradeTest : public TaskTest {
protected:
    void TearDown() override {
        if (exp_) hk_close(exp_);
        hk_set_capable(kCapSysAdmin, 1);
        TaskTest::TearDown();
    }

    // The driver with one module of `id` at hop 0, its bootloader armed.
    void bring_up(uint8_t id, int type) {
        plug(id);
        start_driver();
        type_ = type;
        rearm();
        exp_ = open_exp();
    }
    // A fresh bootloader, once the driver knows the module again (a failed upgrade leaves the
    // module in its bootloader, deaf to the link).
    // The driver counts its hops before it forgets their types, so both are asked.
    void rearm() {
        hk_expboot_install(kSdao, kSdai);
        ASSERT_TRUE(wait_for([&] { return sidecardrv_task_hops() > 0 && sidecardrv_task_hop_type(0) == type_; }));
    }

    long upgrade(const Bytes& image, uint32_t len) {
        exp_upgrade arg{const_cast<uint8_t*>(image.data()), len};
        return hk_ioctl(exp_, EXP_IOC_UPGRADE, reinterpret_cast<unsigned long>(&arg));
    }

    static std::vector<hk_expboot_request> requests() {
        std::vector<hk_expboot_request> all(hk_expboot_request_count());
        for (size_t i = 0; i < all.size(); ++i) hk_expboot_request_get(i, &all[i]);
        return all;
    }
    static Bytes bytes(const hk_expboot_request& r) { return Bytes(r.bytes, r.bytes + r.count); }
    // The payload of a request frame: after head, length and command, before checksum and end.
    static Bytes payload(const hk_expboot_request& r) { return Bytes(r.bytes + 6, r.bytes + r.count - 3); }
    static std::vector<unsigned> commands() {
        std::vector<unsigned> out;
        for (const auto& r : requests()) out.push_back(r.command);
        return out;
    }

    file* exp_ = nullptr;
    int type_ = SCD_TYPE_UNKNOWN;
};

// What differs between the families, as the bootloader must hear it.
struct Family {
    const char* name;
    uint8_t id;
    int type;
    Bytes options, speed_test, confirm;
    uint8_t erase_mode;
    Bytes finish;
};

class FamilyTest : public UpgradeTest, public ::testing::WithParamInterface<Family> {};

TEST_P(FamilyTest, AnImageGoesOutInBlocksAfterSyncSpeedChangeAndErase) {
    const Family& fam = GetParam();
    bring_up(fam.id, fam.type);
    Bytes image = image_of(300);
    long live = hk_alloc_live();
    EXPECT_EQ(upgrade(image, 300), 1);
    EXPECT_EQ(hk_alloc_live(), live);
    EXPECT_EQ(log("updating success!").size(), 1u);
    EXPECT_EQ(log("sidecardrv_start_download").size(), 1u);
    EXPECT_EQ(log("updating!").size(), 1u);
    for (int state = 0; state <= 6; ++state) EXPECT_EQ(log("cmd[" + std::to_string(state) + "]").size(), state == 5 ? 3u : 1u);

    auto got = requests();
    ASSERT_EQ(commands(), (std::vector<unsigned>{kSync, 0x50, 0x8F, 0x8E, 0x84, 0x00, 0x00, 0x00, 0x69}));
    const std::vector<std::pair<unsigned, unsigned>> lengths_and_bauds = {
        {1, 1200}, {15, 1200}, {15, 1200}, {14, 1200}, {142, 9600}, {143, 9600}, {143, 9600}, {143, 9600}, {15, 9600}};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].valid) << i;
        EXPECT_EQ(got[i].count, lengths_and_bauds[i].first) << i;
        EXPECT_EQ(got[i].baud, lengths_and_bauds[i].second) << i;
        // Interrupts are off for the whole exchange, the attention interrupt too.
        EXPECT_TRUE(got[i].irqs_off) << i;
        EXPECT_FALSE(got[i].attention_enabled) << i;
        if (i > 0) {
            EXPECT_EQ(bytes(got[i])[4], got[i].count - 2) << i;
        }
    }
    EXPECT_EQ(payload(got[1]), fam.options);
    EXPECT_EQ(payload(got[2]), fam.speed_test);
    EXPECT_EQ(payload(got[3]), fam.confirm);
    Bytes erase = payload(got[4]);
    ASSERT_EQ(erase.size(), 133u);
    EXPECT_EQ(Bytes(erase.begin(), erase.begin() + 6), (Bytes{0xFF, 0x00, 0x01, 0x2C, 0x00, fam.erase_mode}));
    EXPECT_EQ(Bytes(erase.begin() + 6, erase.begin() + 18), Bytes(12, 0));
    EXPECT_EQ(erase[18], 0x80);
    EXPECT_EQ(erase.back(), 0x0E);
    for (size_t i = 19; i < erase.size(); ++i) EXPECT_EQ(erase[i], erase[i - 1] - 1);
    // Blocks at offsets 0, 128 and 256; the last one padded with 84 zeros.
    for (unsigned block = 0; block < 3; ++block) {
        Bytes b = payload(got[5 + block]);
        ASSERT_EQ(b.size(), 134u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0x00, 0x00, uint8_t((block * 128) >> 8), uint8_t(block * 128), 0x00, 0x80}));
    }
    Bytes last = payload(got[7]);
    EXPECT_EQ(Bytes(last.end() - 84, last.end()), Bytes(84, 0));
    EXPECT_EQ(payload(got[8]), fam.finish);
    Bytes flash(512);
    hk_expboot_flash(flash.data(), flash.size());
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 300), image);
    EXPECT_EQ(Bytes(flash.begin() + 300, flash.begin() + 384), Bytes(84, 0));
    EXPECT_EQ(flash[384], 0xFF);
    EXPECT_EQ(hk_expboot_state(), 2);
    // The attention interrupt is back on (the task may switch it off again for a moment).
    EXPECT_TRUE(wait_for([] { return hk_irq_line_enabled(kAttentionIrq) != 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Families, FamilyTest,
    ::testing::Values(
        Family{"Family1", kPavo, SCD_TYPE_PAVO, {0x08, 0x00, 0x36, 0x01, 0xD2, 0x86}, {0xC0, 0x64, 0x3F, 0xFE, 0x28, 0x81},
               {0xC0, 0x64, 0x3F, 0xFF, 0x28}, 0x34, {0x08, 0x00, 0x36, 0x01, 0xD2, 0x86}},
        Family{"Family2", kLyra, SCD_TYPE_LYRA, {0x07, 0x00, 0x36, 0x01, 0xD1, 0xD0}, {0xC0, 0x30, 0x3F, 0xFE, 0x28, 0x80},
               {0xC0, 0x30, 0x3F, 0xFF, 0x28}, 0x34, {0x08, 0x00, 0x36, 0x01, 0xD2, 0x86}},
        Family{"Family3", kAdapter, SCD_TYPE_ADAPTER, {0x09, 0x00, 0x36, 0x01, 0xE2, 0x84}, {0xC0, 0x30, 0x3F, 0xFE, 0x28, 0x80},
               {0xC0, 0x30, 0x3F, 0xFF, 0x28}, 0x14, {0x09, 0x00, 0x36, 0x01, 0xE2, 0x84}}),
    [](const ::testing::TestParamInfo<Family>& p) { return std::string(p.param.name); });

TEST(UpgradeFrameTest, RequestsCarryLengthChecksumAndEnd) {
    uint8_t frame[SCD_UPGRADE_FRAME_MAX];
    const uint8_t payload[] = {0x07, 0x00, 0x36, 0x01, 0xD1, 0xD0};
    int n = sidecardrv_upgrade_frame(0x50, payload, sizeof payload, frame);
    EXPECT_EQ(Bytes(frame, frame + n),
              (Bytes{0x46, 0xB9, 0x6A, 0x00, 0x0D, 0x50, 0x07, 0x00, 0x36, 0x01, 0xD1, 0xD0, 0x02, 0xA6, 0x16}));
}

TEST_F(UpgradeTest, SpeedCodesByRateAndFamily) {
    const struct {
        int family, baud;
        Bytes code;
    } cases[] = {
        {2, 115200, {0xC0, 0xEF, 0x3F, 0x22}}, {1, 115200, {0xC0, 0xF3, 0x3F, 0x1A}},
        {3, 57600, {0xC0, 0xE6, 0x3F, 0x34}},  {2, 38400, {0xC0, 0xD9, 0x3F, 0x4E}},
        {2, 28800, {0xC0, 0xCC, 0x3F, 0x68}},  {1, 19200, {0xC0, 0xB2, 0x3F, 0x9C}},
        {2, 14400, {0xC0, 0x98, 0x3F, 0xD0}},  {2, 9600, {0xC0, 0x30, 0x3F, 0xFE}},
        {1, 9600, {0xC0, 0x64, 0x3F, 0xFE}},   {3, 4800, {0xC0, 0x7E, 0x3F, 0xFE}},
        {2, 2400, {0x80, 0xCC, 0x7F, 0x68}},   {1, 1200, {0x80, 0x98, 0x7F, 0xD0}},
    };
    for (const auto& c : cases) {
        uint8_t code[4];
        EXPECT_EQ(sidecardrv_upgrade_baud_code(c.family, c.baud, code), 0) << c.baud;
        EXPECT_EQ(Bytes(code, code + 4), c.code) << c.family << " " << c.baud;
    }
    uint8_t code[4] = {1, 2, 3, 4};
    EXPECT_EQ(sidecardrv_upgrade_baud_code(2, 300, code), -EINVAL);
    EXPECT_EQ(log("00 00 00 00 ").size(), 1u);
}

// Requests refused before anything is buffered or sent.
TEST_F(UpgradeTest, RefusedRequestsSendNothing) {
    bring_up(kLyra, SCD_TYPE_LYRA);
    Bytes image = image_of(300);
    long live = hk_alloc_live();
    EXPECT_EQ(upgrade(image, 0), -EINVAL);
    EXPECT_EQ(upgrade(image, 65536), -EINVAL);
    hk_set_capable(kCapSysAdmin, 0);
    EXPECT_EQ(upgrade(image, 300), -EPERM);
    hk_set_capable(kCapSysAdmin, 1);
    exp_upgrade arg{image.data(), 300};
    hk_user_block(&arg, sizeof arg);
    EXPECT_EQ(hk_ioctl(exp_, EXP_IOC_UPGRADE, reinterpret_cast<unsigned long>(&arg)), -EFAULT);
    hk_user_unblock_all();
    // The largest image passes the length check and is refused only for want of memory.
    Bytes large = image_of(65535);
    hk_alloc_fail_nth(1);
    EXPECT_EQ(upgrade(large, 65535), -ENOMEM);
    EXPECT_EQ(log("Application Memory Failed!").size(), 1u);
    hk_user_block(image.data() + 200, 1);
    EXPECT_EQ(upgrade(image, 300), -ENOMEM);
    hk_user_unblock_all();
    EXPECT_EQ(hk_alloc_live(), live);
    EXPECT_EQ(hk_expboot_request_count(), 0u);
    EXPECT_TRUE(wait_for([] { return hk_irq_line_enabled(kAttentionIrq) != 0; }));
}

TEST_F(UpgradeTest, AModuleOfUnknownTypeIsNotTouched) {
    plug(0x77);
    start_driver();
    ASSERT_TRUE(wait_for([] {
        uint32_t version;
        return sidecardrv_task_hwver(0, &version) == 0;
    }));
    hk_expboot_install(kSdao, kSdai);
    exp_ = open_exp();
    EXPECT_EQ(upgrade(image_of(10), 10), -EFAULT);
    EXPECT_EQ(log("get hop type err!").size(), 1u);
    EXPECT_EQ(hk_expboot_request_count(), 0u);
}

TEST_F(UpgradeTest, WithoutAModuleOnlineNothingStarts) {
    start_driver();
    hk_expboot_install(kSdao, kSdai);
    exp_ = open_exp();
    EXPECT_EQ(upgrade(image_of(10), 10), -EFAULT);
    EXPECT_EQ(log("sidecardrv:please insert EHS or EXP!").size(), 1u);
    EXPECT_EQ(hk_expboot_request_count(), 0u);
}

// Answers that end the upgrade with result 0, and the lines each leaves in the log.
TEST_F(UpgradeTest, BadAnswersEndTheUpgrade) {
    bring_up(kLyra, SCD_TYPE_LYRA);
    Bytes image = image_of(300);
    char block_sum[32];
    std::snprintf(block_sum, sizeof block_sum, "%x!,0,1",
                  std::accumulate(image.begin(), image.begin() + 128, 0u) & 0xFFu);
    const struct {
        unsigned command;
        int fault;
        std::vector<std::string> logged;
        std::vector<unsigned> heard;
    } cases[] = {
        // The speed test's answer has length 0x0C and arrives with 15 bytes.
        {0x8F, HK_EXPBOOT_LONG, {"iDataLen =  15 ", "timeout j =2 ", " 46  b9  68   0   c  8f "}, {kSync, 0x50, 0x8F}},
        {0x00, HK_EXPBOOT_BAD_BLOCK, {"j = 0!", block_sum}, {kSync, 0x50, 0x8F, 0x8E, 0x84, 0x00}},
        // Consistent, but too short to carry the block's checksum.
        {0x00, HK_EXPBOOT_SHORT, {"j = 0!", block_sum}, {kSync, 0x50, 0x8F, 0x8E, 0x84, 0x00}},
    };
    for (const auto& c : cases) {
        rearm();
        hk_expboot_fault(c.command, c.fault, 0);
        hk_printk_clear();
        long live = hk_alloc_live();
        EXPECT_EQ(upgrade(image, 300), 0) << c.logged[0];
        EXPECT_EQ(hk_alloc_live(), live);
        for (const auto& text : c.logged) EXPECT_EQ(log(text).size(), 1u) << text;
        EXPECT_EQ(commands(), c.heard) << c.logged[0];
        EXPECT_TRUE(log("updating success!").empty());
        EXPECT_TRUE(wait_for([] { return hk_irq_line_enabled(kAttentionIrq) != 0; }));
    }
}

TEST_F(UpgradeTest, AWrongEndByteOrChecksumIsIgnored) {
    bring_up(kLyra, SCD_TYPE_LYRA);
    for (int fault : {HK_EXPBOOT_BAD_END, HK_EXPBOOT_BAD_SUM}) {
        rearm();
        // The first answer to the sync byte is spoilt: the sync goes out again.
        hk_expboot_fault(kSync, fault, 1);
        EXPECT_EQ(upgrade(image_of(10), 10), 1) << fault;
        auto heard = commands();
        ASSERT_GE(heard.size(), 2u);
        EXPECT_EQ(heard[0], kSync);
        EXPECT_EQ(heard[1], kSync);
        EXPECT_EQ(heard.back(), 0x69u);
    }
}

TEST_F(UpgradeTest, SilenceEndsAfterTheIdleReads) {
    bring_up(kLyra, SCD_TYPE_LYRA);
    // After the bootloader answered: the reads after the last request run out.
    hk_expboot_fault(0x50, HK_EXPBOOT_SILENT, 0);
    long live = hk_alloc_live();
    EXPECT_EQ(upgrade(image_of(300), 300), 0);
    uint64_t end = hk_bus_time_ns();
    EXPECT_EQ(log("15s timeout!").size(), 1u);
    EXPECT_EQ(commands(), (std::vector<unsigned>{kSync, 0x50}));
    // 7500 reads of a 1980 us start-bit search each (the task may move the clock on after).
    EXPECT_GE(end - requests().back().start_ns, uint64_t{7500} * 1980000u);
    EXPECT_EQ(hk_alloc_live(), live);

    // A bootloader that never answers: the sync byte goes out 7500 times. The one before stays
    // deaf in its bootloader: the driver takes the module offline before it is armed again.
    ASSERT_TRUE(wait_for([] { return sidecardrv_task_hops() == 0; }));
    rearm();
    hk_expboot_fault(kSync, HK_EXPBOOT_SILENT, 0);
    EXPECT_EQ(upgrade(image_of(300), 300), 0);
    EXPECT_EQ(log("15s timeout!").size(), 2u);
    EXPECT_EQ(commands(), std::vector<unsigned>(7500, kSync));
    EXPECT_TRUE(wait_for([] { return hk_irq_line_enabled(kAttentionIrq) != 0; }));
}

// Line runs of the data-out pin within one request: a high (0) run is n bit times less 8 us, a
// low (1) run m bit times and 8 us.
TEST_F(UpgradeTest, BitsAreTimedOnTheBusClockWithTheEdgeCorrection) {
    bring_up(kLyra, SCD_TYPE_LYRA);
    hk_gpio_journal_clear();
    ASSERT_EQ(upgrade(image_of(10), 10), 1);
    auto got = requests();
    std::vector<hk_gpio_edge> edges;
    for (size_t i = 0; i < hk_gpio_journal_size(); ++i) {
        hk_gpio_edge e;
        hk_gpio_journal_get(i, &e);
        if (e.gpio == kSdao) edges.push_back(e);
    }
    const struct {
        size_t request;
        uint64_t bit_us;
    } cases[] = {{0, 833}, {1, 833}, {4, 104}, {5, 104}};
    for (const auto& c : cases) {
        uint64_t start = got[c.request].start_ns;
        uint64_t end = c.request + 1 < got.size() ? got[c.request + 1].start_ns : ~uint64_t{0};
        size_t runs = 0, at = 0;
        while (at < edges.size() && (edges[at].bus_ns < start || edges[at].level == 0)) ++at;
        for (; at + 1 < edges.size() && edges[at + 1].bus_ns < end; ++at) {
            uint64_t us = (edges[at + 1].bus_ns - edges[at].bus_ns) / 1000;
            bool high = edges[at].level != 0;
            // The idle gap after the request is no run of it.
            if (!high && us > 12 * c.bit_us) break;
            if (high)
                EXPECT_EQ((us + 8) % c.bit_us, 0u) << c.request << " high " << us;
            else
                EXPECT_EQ((us - 8) % c.bit_us, 0u) << c.request << " low " << us;
            ++runs;
        }
        EXPECT_GT(runs, 2u) << c.request;
    }
    // The sync byte: start bit, seven 1s, a 0, then the line at the mark.
    size_t at = 0;
    while (edges[at].bus_ns < got[0].start_ns || edges[at].level == 0) ++at;
    EXPECT_EQ((edges[at + 1].bus_ns - edges[at].bus_ns) / 1000, 825u);
    EXPECT_EQ((edges[at + 2].bus_ns - edges[at + 1].bus_ns) / 1000, 7 * 833u + 8);
    EXPECT_EQ((edges[at + 3].bus_ns - edges[at + 2].bus_ns) / 1000, 825u);
    EXPECT_EQ(edges[at + 3].level, 0);
}

}  // namespace
}  // namespace sidecardrv_test
