// QoS maps and modes, the ingress rate limiter and storm protection, pause and flow control,
// and the management counters of the switch layer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "netport_fixture.h"

namespace netport_test {
namespace {

// Drives two layers of calls and compares them with raw register fields: the bcm111xx_if
// functions, which take side 0 or 1, and the ethHw functions, which take switch ports 0, 1 and 8.
// The sides are crossed, side 0 being switch port 1 and side 1 switch port 0, so expected bits
// have to be worked out with the switch number. Where bad arguments must be refused without
// touching the hardware, the MMIO journal is emptied just before the call and must still be empty
// after it. Register contents carry over between the steps of one test, and several expectations
// depend on that.
constexpr unsigned kQosPage = 0x30, kRatePage = 0x41;
// The bcm111xx_if functions return this both for bad arguments and for register contents that
// match no level or mode, where the ethHw functions have separate ETHHW_RC codes.
constexpr int kFail = -14;

class QosTest : public SwitchTest {
protected:
    void SetUp() override {
        SwitchTest::SetUp();
        bring_up();
    }

    // These are raw field values: refresh is an index into refreshCountList and bucket a size
    // code, so neither is a rate or a size by itself. kinds is a six-bit mask of frame kinds.
    struct Limiter {
        unsigned refresh, bucket, enabled, kinds;
    };
    // The rate limiter fields of switch port 0 or 1.
    static Limiter limiter(unsigned port) {
        // Each port has its own register, four bytes apart, and the fields also sit at different
        // bits in it: refresh starts at bit 0 or 11, bucket at 8 or 19, and enable is bit 22 or
        // 23. The frame kinds of both ports share the register at 0x00, nine bits apart.
        uint32_t value = reg(kRatePage, 0x10 + 4 * port);
        return {(value >> (11 * port)) & 0xFF, (value >> (11 * port + 8)) & 0x7,
                (value >> (22 + port)) & 1, (reg(kRatePage, 0x00) >> (9 * port)) & 0x3F};
    }
    // The journal order is kept, so callers can check the sequence of writes as well as their
    // values.
    static std::vector<hk_mmio_access> writes_to(uintptr_t addr) {
        std::vector<hk_mmio_access> found;
        for (const auto& access : support::mmio_journal())
            if (access.op == 'W' && access.addr == addr) found.push_back(access);
        return found;
    }
};

TEST_F(QosTest, StormProtectionLevelsBecomeTableRatesAndReadBack) {
    // A level is turned into a rate, and the rate into the nearest table entry not above it. At
    // speed 10, level 4 asks for 160 and gets index 2, which is 128; the reader must still
    // recognise that rounded rate as level 4. swPort shows the crossing of sides and switch ports.
    struct {
        int port, speed, level;
        unsigned swPort, refresh;
        uint32_t stored;
        int readBack;
    } cases[] = {
        {0, 100, 3, 1, 30, 3072, 3},  // 3200 asked
        {0, 10, 4, 1, 2, 128, 4},     // 160 asked
        {1, 1000, 1, 0, 130, 122880, 1},
        {1, 100, 5, 0, 12, 768, 5},
        {1, 10, 2, 0, 10, 640, 2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(bcm111xx_if_set_bsp(c.port, c.speed, c.level), 0) << c.level << "@" << c.speed;
        Limiter l = limiter(c.swPort);
        EXPECT_EQ(l.refresh, c.refresh) << c.level << "@" << c.speed;
        EXPECT_EQ(refreshCountList[l.refresh], c.stored);
        EXPECT_EQ(l.bucket, 7u);  // 500
        EXPECT_EQ(l.enabled, 1u);
        EXPECT_EQ(l.kinds, 0x1Au);  // selector 8
        EXPECT_EQ(bcm111xx_if_get_bsp(c.port), c.readBack);
    }
    // Level 0 clears the enable bit of the side's port and reads back as 0.
    ASSERT_EQ(bcm111xx_if_set_bsp(0, 100, 0), 0);
    EXPECT_EQ(limiter(1).enabled, 0u);
    EXPECT_EQ(bcm111xx_if_get_bsp(0), 0);
    // Side 1 still holds the last row of the table, level 2 at speed 10, since switching side 0
    // off must not reach the other port.
    EXPECT_EQ(bcm111xx_if_get_bsp(1), 2);

    // A rate of the table that no level gives.
    ASSERT_EQ(ethHw_portRateIngressSet(1, 5000, 500), 0);
    // The reader fails for a rate that belongs to no level instead of answering with the closest
    // one.
    EXPECT_EQ(bcm111xx_if_get_bsp(0), kFail);
    EXPECT_EQ(bcm111xx_if_get_bsp(2), kFail);
}

TEST_F(QosTest, StormProtectionRefusesBadArgumentsBeforeAnyAccess) {
    // Each row spoils a single argument, so every check has to work without help from the others.
    struct {
        int port, speed, level;
    } cases[] = {{0, 20, 3}, {0, 100, 6}, {2, 100, 3}, {0, 100, -1}, {-1, 100, 3}, {0, -100, 1}};
    for (const auto& c : cases) {
        // The journal is emptied before each call, so even a register read made ahead of the
        // argument checks would fail the test.
        clear_records();
        EXPECT_EQ(bcm111xx_if_set_bsp(c.port, c.speed, c.level), kFail);
        EXPECT_TRUE(support::mmio_journal().empty()) << c.port << " " << c.speed << " " << c.level;
    }
}

TEST_F(QosTest, RateLimiterIndexesByTheLargestEntryNotAbove) {
    // Rate 1 lies below the entry for 64, so index 0 is stored, yet the limiter is switched on.
    // The bucket of 10 is likewise below the smallest size and becomes code 0, which reads back as
    // 16.
    ASSERT_EQ(ethHw_portRateIngressSet(0, 1, 10), 0);
    Limiter l = limiter(0);
    EXPECT_EQ(l.refresh, 0u);
    EXPECT_EQ(l.bucket, 0u);
    EXPECT_EQ(l.enabled, 1u);
    int rate = -5, bucket = -5;
    EXPECT_EQ(ethHw_portRateIngressGet(0, &rate, &bucket), 0);
    EXPECT_EQ(rate, 0);  // on, at the first entry
    EXPECT_EQ(bucket, 16);

    // Sizes are rounded down to an entry: 19 stays with 16 at code 0, 20 reaches code 1, and 499
    // stops at code 6. Values under 16, negative ones included, end at code 0, and 501 stays at
    // the last code, 7.
    struct {
        int bucket;
        unsigned code;
    } buckets[] = {{-5, 0}, {15, 0}, {16, 0}, {19, 0}, {20, 1}, {499, 6}, {500, 7}, {501, 7}};
    for (const auto& c : buckets) {
        ASSERT_EQ(ethHw_portRateIngressSet(1, 64, c.bucket), 0);
        EXPECT_EQ(limiter(1).bucket, c.code) << c.bucket;
    }
    // Neighbouring rates sit on either side of an entry: 2047 stays at index 28 and 2048 moves to
    // 29. Rates beyond 1024000 stick to the last index, 240, and a negative rate ends at index 0.
    struct {
        int rate;
        unsigned index;
    } rates[] = {{63, 0},        {64, 1},        {2047, 28},     {2048, 29},     {106495, 127},
                 {106496, 128},  {1023999, 239}, {1024000, 240}, {5000000, 240}, {-64, 0}};
    for (const auto& c : rates) {
        ASSERT_EQ(ethHw_portRateIngressSet(1, c.rate, 16), 0);
        EXPECT_EQ(limiter(1).refresh, c.index) << c.rate;
        ASSERT_EQ(ethHw_portRateIngressGet(1, &rate, &bucket), 0);
        // The getter returns the table's rate, not the one asked for: 63 comes back as entry 0 and
        // 5000000 as entry 240.
        EXPECT_EQ(static_cast<uint32_t>(rate), refreshCountList[c.index]);
    }
    // Rate 0 switches the port's limiter off; the outs then stay.
    ASSERT_EQ(ethHw_portRateIngressSet(1, 0, 16), 0);
    EXPECT_EQ(limiter(1).enabled, 0u);
    // Port 0 has been on since the first call of this test, so this catches a write that clears
    // the enable bit of the wrong port.
    EXPECT_EQ(limiter(0).enabled, 1u);
    EXPECT_EQ(ethHw_portRateIngressGet(1, &rate, &bucket), 0);
    EXPECT_EQ(rate, 0);
    // The loop above left 16 in bucket, so the -1 is written by the call itself when it finds the
    // limiter off.
    EXPECT_EQ(bucket, -1);
}

TEST_F(QosTest, RateLimiterRefusesBadPortsAndIndexesPastTheTable) {
    int rate = 7, bucket = 7;
    EXPECT_EQ(ethHw_portRateIngressSet(8, 64, 16), ETHHW_RC_PORT);
    EXPECT_EQ(ethHw_portRateIngressGet(2, &rate, &bucket), ETHHW_RC_PORT);
    // Both outs started at 7: a refused port still sets them to 0 and -1, so a caller that ignores
    // the status does not see stale values.
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(bucket, -1);
    // The 8-bit refresh field can hold indexes the 241-entry table lacks.
    for (unsigned index : {241u, 255u}) {
        // Port 1's register is built by hand with enable at bit 23, bucket code 3 at bit 19 and
        // the index at bit 11. Index 240 is the last valid one, so without a range check 241 would
        // read past the end of refreshCountList.
        hk_switch_poke(kRatePage, 0x14, 0, (1u << 23) | (index << 11) | (3u << 19));
        rate = bucket = 7;
        EXPECT_EQ(ethHw_portRateIngressGet(1, &rate, &bucket), ETHHW_RC_RANGE) << index;
        EXPECT_EQ(rate, 0);
        EXPECT_EQ(bucket, -1);
        EXPECT_EQ(bcm111xx_if_get_bsp(0), kFail);
    }
}

TEST_F(QosTest, FrameKindMasksBySelector) {
    // Selectors 0 to 5 pick one bit each, from bit 5 down to bit 0. The rest are combinations: 6
    // joins the masks of 0 and 5, 7 those of 1 and 4, 8 those of 1, 2 and 4 (0x10 | 0x08 | 0x02 =
    // 0x1A), and 9 has all six bits.
    const unsigned masks[] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x21, 0x12, 0x1A, 0x3F};
    for (int port : {0, 1}) {
        for (int selector = 0; selector < 10; ++selector) {
            ASSERT_EQ(ethHw_portRateIngressControlSet(port, selector), 0);
            EXPECT_EQ((reg(kRatePage, 0x00) >> (9 * port)) & 0x3F, masks[selector]);
            int out = -1;
            EXPECT_EQ(ethHw_portRateIngressControlGet(port, &out), 0);
            EXPECT_EQ(out, selector);
        }
    }
    // Both ports end on selector 9. Comparing the whole register shows that setting port 1 kept
    // port 0's field and that no bit outside the two fields was set.
    EXPECT_EQ(reg(kRatePage, 0x00), 0x3Fu | (0x3Fu << 9));
    for (int selector : {10, -1})
        EXPECT_EQ(ethHw_portRateIngressControlSet(0, selector), ETHHW_RC_SELECTOR);
    EXPECT_EQ(ethHw_portRateIngressControlSet(8, 0), ETHHW_RC_PORT);
    // 0x3E is not the mask of any selector, so the getter has to report an error instead of a near
    // match.
    hk_switch_poke(kRatePage, 0x00, 0, 0x3E);
    int out = -1;
    EXPECT_EQ(ethHw_portRateIngressControlGet(0, &out), ETHHW_RC_SELECTOR);
}

// Priority p to class p on ports 0, 1 and 8, class c to queue c / 2, code point d to class d / 8.
void expect_fixed_maps() {
    // Builds the expected words field by field. Priorities take three bits each, giving 0xFAC688,
    // and queues two bits each: classes 0 and 1 go to queue 0, 2 and 3 to queue 1 and so on,
    // giving 0xFA50.
    uint32_t identity = 0, queues = 0;
    for (uint32_t p = 0; p < 8; ++p) {
        identity |= p << (3 * p);
        queues |= (p / 2) << (2 * p);
    }
    EXPECT_EQ(hk_switch_peek(kQosPage, 0x10, 0), identity);
    EXPECT_EQ(hk_switch_peek(kQosPage, 0x14, 0), identity);
    EXPECT_EQ(hk_switch_peek(kQosPage, 0x28, 0), identity);
    EXPECT_EQ(hk_switch_peek(kQosPage, 0x62, 0), queues);
    // The code points are read through the getter because their fields can straddle two words. The
    // upper three bits of a code point give the class, so 17 belongs to class 2.
    for (int codePoint = 0; codePoint < 64; ++codePoint) {
        int trafficClass = -1;
        ASSERT_EQ(ethHw_portDscpMapGet(-1, codePoint, 0, &trafficClass), 0);
        EXPECT_EQ(trafficClass, codePoint / 8) << codePoint;
    }
}

TEST_F(QosTest, ModesOnBothSides) {
    // The IMP follows the network side only; mode 0 leaves the priority layer as it was.
    for (int side : {0, 1}) {
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE("side " + std::to_string(side) + " mode " + std::to_string(mode));
            // Layer 2 and both IMP bits are planted before each call. They make it visible that
            // mode 0 keeps the layer and that side 1 leaves the IMP alone; without them, leftovers
            // from the previous pass could hide a wrong write.
            hk_switch_poke(kQosPage, 0x00, 0, 2u << 2);
            hk_switch_poke(kQosPage, 0x04, 0, 1u << 8);
            hk_switch_poke(kQosPage, 0x06, 0, 1u << 8);
            ASSERT_EQ(bcm111xx_if_set_qos(side, mode), 0);
            // The maps must be in place after every mode, including mode 0 with both kinds of
            // priority off.
            expect_fixed_maps();
            unsigned sw = side == 0 ? 1 : 0;
            // The mode works as two flags: bit 0 turns on 802.1p and bit 1 turns on DSCP, so mode
            // 3 has both.
            unsigned on8021p = mode & 1, onDscp = mode >= 2;
            EXPECT_EQ((reg(kQosPage, 0x04) >> sw) & 1, on8021p);
            EXPECT_EQ((reg(kQosPage, 0x06) >> sw) & 1, onDscp);
            EXPECT_EQ((reg(kQosPage, 0x04) >> 8) & 1, side == 0 ? on8021p : 1u);
            EXPECT_EQ((reg(kQosPage, 0x06) >> 8) & 1, side == 0 ? onDscp : 1u);
            // Indexed by mode. The 2 for mode 0 is the planted value, while modes 1, 2 and 3 write
            // 0, 1 and 3.
            const unsigned layers[] = {2, 0, 1, 3};
            EXPECT_EQ((reg(kQosPage, 0x00) >> 2) & 3, layers[mode]);
            EXPECT_EQ(bcm111xx_if_get_qos(side), mode);
        }
    }
}

TEST_F(QosTest, ModeReadingByLayer) {
    ASSERT_EQ(bcm111xx_if_set_qos(0, 0), 0);
    ASSERT_EQ(ethHw_cosqIpMacLayerSet(3), 0);
    EXPECT_EQ(bcm111xx_if_get_qos(0), 0);  // both off: the layer does not count
    // Only the 802.1p enable is turned on here, yet layer 1 is then reported as mode 2 and layer 3
    // as mode 3. Once an enable is on, the reported mode follows the layer, and layer 2 matches no
    // mode.
    ASSERT_EQ(ethHw_cosqEnableSet(ETHHW_PORT_NET, 1), 0);
    const int modes[] = {1, 2, kFail, 3};
    for (int layer = 0; layer < 4; ++layer) {
        ASSERT_EQ(ethHw_cosqIpMacLayerSet(layer), 0);
        EXPECT_EQ(bcm111xx_if_get_qos(0), modes[layer]) << layer;
    }
    for (int port : {2, -1}) EXPECT_EQ(bcm111xx_if_get_qos(port), kFail);
    for (auto args : {std::pair<int, int>{0, 4}, {0, -1}, {2, 1}, {-1, 1}}) {
        clear_records();
        EXPECT_EQ(bcm111xx_if_set_qos(args.first, args.second), kFail);
        EXPECT_TRUE(support::mmio_journal().empty()) << args.first << " " << args.second;
    }
}

TEST_F(QosTest, LayerAndMapChecks) {
    hk_switch_poke(kQosPage, 0x00, 0, 1u << 2);
    EXPECT_EQ(ethHw_cosqIpMacLayerSet(5), ETHHW_RC_SELECTOR);
    EXPECT_EQ(reg(kQosPage, 0x00), 0x80u | (1u << 2));  // bit 7 set, the layer kept
    EXPECT_EQ(ethHw_cosqIpMacLayerSet(-1), ETHHW_RC_SELECTOR);

    // The lambdas give calls with different signatures one shape, so that a single loop can check
    // both the return code and the absence of register accesses. Note that the DSCP map refuses
    // port 0, while the calls further down pass -1 and succeed.
    struct {
        const char* name;
        int rc;
        std::function<int()> run;
    } refused[] = {
        {"dscp port 0", ETHHW_RC_PORT, [] { return ethHw_portDscpMapSet(0, 1, 0, 1); }},
        {"dscp 64", ETHHW_RC_RANGE, [] { return ethHw_portDscpMapSet(-1, 64, 0, 1); }},
        {"dscp -1", ETHHW_RC_RANGE, [] { return ethHw_portDscpMapSet(-1, -1, 0, 1); }},
        {"dscp class 8", ETHHW_RC_RANGE, [] { return ethHw_portDscpMapSet(-1, 1, 0, 8); }},
        {"dscp class -1", ETHHW_RC_RANGE, [] { return ethHw_portDscpMapSet(-1, 1, 0, -1); }},
        {"queue class -1", ETHHW_RC_RANGE, [] { return ethHw_cosqMappingSet(-1, 0); }},
        {"queue class 8", ETHHW_RC_RANGE, [] { return ethHw_cosqMappingSet(8, 0); }},
        {"queue 4", ETHHW_RC_RANGE, [] { return ethHw_cosqMappingSet(0, 4); }},
        {"queue -1", ETHHW_RC_RANGE, [] { return ethHw_cosqMappingSet(0, -1); }},
        {"tc port 2", ETHHW_RC_PORT, [] { return ethHw_portTcMapSet(2, 0, 0); }},
        {"tc priority -1", ETHHW_RC_RANGE, [] { return ethHw_portTcMapSet(0, -1, 0); }},
        {"tc priority 8", ETHHW_RC_RANGE, [] { return ethHw_portTcMapSet(0, 8, 0); }},
        {"tc class -1", ETHHW_RC_RANGE, [] { return ethHw_portTcMapSet(8, 0, -1); }},
        {"dscp mode 1", ETHHW_RC_RANGE, [] { return ethHw_portDscpMapModeSet(0, 1); }},
        {"dscp mode port", ETHHW_RC_PORT, [] { return ethHw_portDscpMapModeSet(3, 2); }},
        {"8021p port", ETHHW_RC_PORT, [] { return ethHw_cosqEnableSet(-1, 1); }},
    };
    for (auto& c : refused) {
        clear_records();
        EXPECT_EQ(c.run(), c.rc) << c.name;
        EXPECT_TRUE(support::mmio_journal().empty()) << c.name;
    }

    // Code point 17 is the second of the register at 0x36; 10 spans both words at 0x30.
    clear_records();
    ASSERT_EQ(ethHw_portDscpMapSet(-1, 17, 0, 5), 0);
    EXPECT_EQ(reg(kQosPage, 0x36), 5u << 3);
    // Changing one map field must keep its neighbours, so the read and the write belong together;
    // each access has to be journalled as atomic.
    for (const auto& access : support::mmio_journal()) EXPECT_TRUE(access.atomic);
    ASSERT_EQ(ethHw_portDscpMapSet(-1, 10, 0, 7), 0);
    // Each code point takes three bits, so number 10 starts at bit 30. Class 7 puts two bits at
    // the top of the low word and one at the bottom of the high word.
    EXPECT_EQ(reg(kQosPage, 0x30, 0), 3u << 30);
    EXPECT_EQ(reg(kQosPage, 0x30, 1), 1u);
    int trafficClass = -1;
    // The third argument is 99 here and the call still succeeds, so the getter does not
    // range-check it.
    ASSERT_EQ(ethHw_portDscpMapGet(-1, 10, 99, &trafficClass), 0);
    EXPECT_EQ(trafficClass, 7);
    // Class 4 is binary 100: the two bits in the low word must be cleared and the one in the high
    // word kept. Merely setting bits over the old class 7 would fail here.
    ASSERT_EQ(ethHw_portDscpMapSet(-1, 10, 0, 4), 0);
    EXPECT_EQ(reg(kQosPage, 0x30, 0), 0u);
    EXPECT_EQ(reg(kQosPage, 0x30, 1), 1u);
    EXPECT_EQ(ethHw_portDscpMapGet(0, 10, 0, &trafficClass), ETHHW_RC_PORT);
    int mode = -1;
    ASSERT_EQ(ethHw_portDscpMapModeSet(8, 2), 0);
    EXPECT_EQ(ethHw_portDscpMapModeGet(8, &mode), 0);
    EXPECT_EQ(mode, 2);
}

TEST_F(QosTest, FlowControlModesOnPorts0_1And8InOrder) {
    const uintptr_t control = switch_addr(0x00, 0x28);
    clear_records();
    for (int mode : {4, -1}) EXPECT_EQ(bcm111xx_if_set_flowctrl(mode), kFail);
    EXPECT_TRUE(support::mmio_journal().empty());
    const unsigned ports[] = {0, 1, 8};
    for (int mode = 0; mode < 4; ++mode) {
        // Bit 1 of the mode stands for transmit pause and bit 0 for receive pause.
        uint32_t tx = (mode >> 1) & 1, rx = mode & 1;
        // The register starts from zero for each mode, because every write is expected to add to
        // the one before it.
        hk_switch_poke(0x00, 0x28, 0, 0);
        clear_records();
        ASSERT_EQ(bcm111xx_if_set_flowctrl(mode), 0);
        auto writes = writes_to(control);
        ASSERT_EQ(writes.size(), 3u) << mode;
        // Bit 23 is set in each of the three writes, whatever the mode.
        uint32_t expected = 1u << 23;
        for (size_t i = 0; i < 3; ++i) {
            // Transmit bits start at bit 0 and receive bits at bit 9, both indexed by port. For
            // mode 3 the writes are 0x800201, 0x800603 and 0x820703, so the port order 0, 1, 8 is
            // checked along with the values.
            expected |= (tx << ports[i]) | (rx << (9 + ports[i]));
            EXPECT_EQ(writes[i].value, expected) << mode << " port " << ports[i];
        }
        EXPECT_EQ(bcm111xx_if_get_flowctrl(0), mode);
        EXPECT_EQ(bcm111xx_if_get_flowctrl(1), mode);
    }
    // The reading comes from the pause status of the side's switch port.
    hk_switch_poke(0x01, 0x0A, 0, 1u << 1);
    // Bit 1 is the transmit status of switch port 1, which is side 0, hence mode 2 there and 0 on
    // side 1. Bit 9, poked next, is the receive status of switch port 0, which gives mode 1 on
    // side 1.
    EXPECT_EQ(bcm111xx_if_get_flowctrl(0), 2);
    EXPECT_EQ(bcm111xx_if_get_flowctrl(1), 0);
    hk_switch_poke(0x01, 0x0A, 0, 1u << 9);
    EXPECT_EQ(bcm111xx_if_get_flowctrl(1), 1);
    EXPECT_EQ(bcm111xx_if_get_flowctrl(2), kFail);
    int transmit = 0, receive = 0;
    EXPECT_EQ(ethHw_pauseGet(2, &transmit, &receive), ETHHW_RC_PORT);
    // A refused port sets both outs to -1, replacing the zeros they held.
    EXPECT_EQ(transmit, -1);
    EXPECT_EQ(receive, -1);
    EXPECT_EQ(ethHw_puaseSet(2, 1, 1), ETHHW_RC_PORT);
}

// Builds one table row from a counter name. The lambda captures nothing, so it converts to the
// plain function pointer the row holds.
#define MIB(name, offset, wide) \
    { #name, [](int port) -> uint64_t { return ethHw_mib##name(port); }, offset, wide }

TEST_F(QosTest, CountersByPortAndOffset) {
    // The row order matters: the index of a row is later cast to ethHw_mib_t, so a row added or
    // moved has to follow that enumeration.
    struct {
        const char* name;
        uint64_t (*read)(int);
        unsigned offset;
        bool wide;
    } counters[] = {
        MIB(TxOctets, 0x00, true), MIB(TxDropPkts, 0x08, false), MIB(TxQ0Pkt, 0x0C, false),
        MIB(TxBroadcastPkts, 0x10, false), MIB(TxMulticastPkts, 0x14, false),
        MIB(TxUnicastPkts, 0x18, false), MIB(TxCollisions, 0x1C, false),
        MIB(TxSingleCollision, 0x20, false), MIB(TxMultipleCollision, 0x24, false),
        MIB(TxDeferredTransmit, 0x28, false), MIB(TxLateCollision, 0x2C, false),
        MIB(TxExcessiveCollision, 0x30, false), MIB(TxFrameInDisc, 0x34, false),
        MIB(TxPausePkts, 0x38, false), MIB(TxQ1Pkt, 0x3C, false), MIB(TxQ2Pkt, 0x40, false),
        MIB(TxQ3Pkt, 0x44, false), MIB(TxQ4Pkt, 0x48, false), MIB(TxQ5Pkt, 0x4C, false),
        MIB(RxOctets, 0x50, true), MIB(RxUndersizePkts, 0x58, false),
        MIB(RxPausePkts, 0x5C, false), MIB(Pkts64Octets, 0x60, false),
        MIB(Pkts65To127Octets, 0x64, false), MIB(Pkts128To255Octets, 0x68, false),
        MIB(Pkts256To511Octets, 0x6C, false), MIB(Pkts512To1023Octets, 0x70, false),
        MIB(Pkts1024ToMaxPktOctets, 0x74, false), MIB(RxOversizePkts, 0x78, false),
        MIB(RxJabbers, 0x7C, false), MIB(RxAlignmentErrors, 0x80, false),
        MIB(RxFcsErrors, 0x84, false), MIB(RxGoodOctets, 0x88, true),
        MIB(RxDropPkts, 0x90, false), MIB(RxUnicastPkts, 0x94, false),
        MIB(RxMulticastPkts, 0x98, false), MIB(RxBroadcastPkts, 0x9C, false),
        MIB(RxSaChanges, 0xA0, false), MIB(RxFragments, 0xA4, false),
        MIB(JumboPktCount, 0xA8, false), MIB(RxSymbolError, 0xAC, false),
        MIB(InRangeErrorCount, 0xB0, false), MIB(OutRangeErrorCount, 0xB4, false),
        MIB(RxDiscard, 0xC0, false), MIB(DosAssertCount, 0xC4, false),
        MIB(DosDropCount, 0xC8, false), MIB(IngressRateAssertCount, 0xCC, false),
        MIB(IngressRateDropCount, 0xD0, false), MIB(EgressRateAssertCount, 0xD4, false),
    };
    // Fails when the enumeration gains a counter that has no row here.
    ASSERT_EQ(std::size(counters), static_cast<size_t>(ETHHW_MIB_COUNT));
    // Offset and port are coded into each value, so reading the wrong counter or the wrong port
    // gives a different number. RxOctets on port 8, for example, holds 0x500005008; the 5 lies
    // above bit 31 and is lost if only one word is read.
    for (unsigned port : {0u, 1u, 8u})
        for (const auto& c : counters)
            hk_switch_set_counter(port, c.offset,
                                  (c.wide ? 0x500000000ull : 0) | c.offset << 8 | port);
    for (int port : {0, 1, 8}) {
        for (size_t i = 0; i < std::size(counters); ++i) {
            const auto& c = counters[i];
            clear_records();
            uint64_t expected =
                (c.wide ? 0x500000000ull : 0) | c.offset << 8 | static_cast<unsigned>(port);
            EXPECT_EQ(c.read(port), expected) << c.name << " port " << port;
            EXPECT_EQ(ethHw_mibIs64(static_cast<ethHw_mib_t>(i)), c.wide) << c.name;
            // One read, or one pair, without the chip-control read and unmasked.
            auto journal = support::mmio_journal();
            ASSERT_EQ(journal.size(), c.wide ? 2u : 1u) << c.name;
            for (size_t j = 0; j < journal.size(); ++j) {
                // The counter page is 0x20 plus the port, so port 8 is on page 0x28. For a wide
                // counter the word at the offset is read first and the one four bytes on second.
                EXPECT_EQ(journal[j].addr, switch_addr(0x20 + port, c.offset) + 4 * j) << c.name;
                EXPECT_FALSE(journal[j].atomic) << c.name;
            }
        }
    }
    clear_records();
    // The named readers have no room for an error code, so a bad port yields 0, the same as an
    // idle counter, and an index past the last counter does so too. The empty journal shows that
    // the check comes before the address is used.
    EXPECT_EQ(ethHw_mibTxDropPkts(2), 0u);
    EXPECT_EQ(ethHw_mibTxOctets(-1), 0u);
    EXPECT_EQ(ethHw_mibGet(8, ETHHW_MIB_COUNT), 0u);
    EXPECT_TRUE(support::mmio_journal().empty());
}

}  // namespace
}  // namespace netport_test
