// Fixture of the expansion driver's tests.
#include "sidecardrv_fixture.h"

#include <cstring>

#include "sidecardrv_params.h"
#include "sidecardrv_proto.h"
#include "sidecardrv_stats.h"

namespace sidecardrv_test {

namespace {

std::vector<Decoded> g_decoded;

void collect(int kind, int hop, const uint8_t* bytes, int count) {
    g_decoded.push_back({kind, hop, std::vector<uint8_t>(bytes, bytes + count)});
}

}  // namespace

void SidecardrvTest::SetUp() {
    KernelHostTest::SetUp();
    hk_gpio_install();
    use_debug = 0;
    use_irqinterval = 100;
    sidecardrv_stats_clear();
    install_chain(HK_EXPCHAIN_PROTO00);
}

void SidecardrvTest::TearDown() {
    if (link_started_) {
        sidecardrv_hw_free_irq();
        sidecardrv_proto_exit();
        sidecardrv_hw_exit();
    }
    g_decoded.clear();
    KernelHostTest::TearDown();
}

void SidecardrvTest::install_chain(int protocol, unsigned data_out, unsigned data_in) {
    hk_expchain_install(protocol, data_out, data_in);
}

int SidecardrvTest::plug(uint8_t id, uint16_t sw, bool silent) {
    hk_expchain_module module{id, sw, silent ? 1 : 0};
    return hk_expchain_plug(&module);
}

void SidecardrvTest::start_link(int hz, int irq, int sdao, int sdai, int board) {
    sidecardrv_wiring wiring{static_cast<int>(kCs), static_cast<int>(kClk), sdao, sdai, irq};
    ASSERT_EQ(sidecardrv_hw_set_wiring(&wiring), 0);
    ASSERT_EQ(sidecardrv_hw_init(board), 0);
    link_started_ = true;
    if (hz) {
        ASSERT_EQ(sidecardrv_hw_set_freq(hz), 0);
    }
    ASSERT_EQ(sidecardrv_proto_init(), 0);
}

int SidecardrvTest::start_proto() {
    start_link(SCD_FREQ_TASK);
    int id = sidecardrv_proto_discovery();
    hk_expchain_frames_clear();
    return id;
}

std::vector<hk_expchain_frame> SidecardrvTest::frames() {
    std::vector<hk_expchain_frame> all(hk_expchain_frame_count());
    for (size_t i = 0; i < all.size(); ++i) hk_expchain_frame_get(i, &all[i]);
    return all;
}

std::string SidecardrvTest::bits(const hk_expchain_frame& frame) {
    std::string text;
    for (unsigned i = 0; i < frame.bits; ++i) text += frame.bit[i] ? '1' : '0';
    return text;
}

int SidecardrvTest::counter(const char* name) {
    for (int i = 0; i < SIDECARDRV_STATS_COUNT; ++i)
        if (std::strcmp(sidecardrv_stats_name(i), name) == 0) return sidecardrv_stats_value(i);
    ADD_FAILURE() << "no counter " << name;
    return -1;
}

std::vector<Decoded> SidecardrvTest::read_event(int* rc) {
    g_decoded.clear();
    *rc = sidecardrv_proto_read_event(collect);
    return g_decoded;
}

}  // namespace sidecardrv_test
