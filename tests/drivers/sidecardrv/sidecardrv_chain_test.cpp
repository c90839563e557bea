// The expansion chain model on lines driven by hand: event reads and modules unplugged while
// one runs.
#include <ostream>
#include <vector>

#include "sidecardrv_fixture.h"

namespace sidecardrv_test {
namespace {

constexpr unsigned kEventBits = 14;  // type, hop and a status byte in the first dialect
constexpr unsigned kHeaderBits = 6;
constexpr uint8_t kOffline = 0x31;

struct Answer {
    unsigned type, hop, payload;
    bool operator==(const Answer& other) const {
        return type == other.type && hop == other.hop && payload == other.payload;
    }
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << "{type " << a.type << ", hop " << a.hop << ", payload " << a.payload << "}";
}

class ChainModelTest : public SidecardrvTest {
protected:
    void SetUp() override {
        SidecardrvTest::SetUp();
        for (unsigned line : {kCs, kClk, kSdao}) hk_gpio_direction_output(line, 0);
    }
    // One clock period with `bit` on data out; the data-in bit after the rise (low is a 1).
    static int clock(int bit) {
        hk_gpio_set_value(kSdao, bit ? 0 : 1);
        hk_gpio_set_value(kClk, 1);
        int in = hk_gpio_get_value(kSdai) ? 0 : 1;
        hk_gpio_set_value(kClk, 0);
        return in;
    }
    // An event read of the first dialect; `during`, when given, runs after `after` answer bits.
    static Answer read_event(unsigned after = 0, void (*during)() = nullptr) {
        hk_gpio_set_value(kCs, 1);
        clock(0);
        unsigned value = 0;
        for (unsigned i = 0; i < kEventBits; ++i) {
            if (during && i == after) during();
            value = value << 1 | unsigned(clock(0));
        }
        hk_gpio_set_value(kCs, 0);
        return {value >> 11, (value >> 8) & 7u, value & 0xFFu};
    }
};

void unplug_all() { hk_expchain_unplug(0); }
void unplug_second() { hk_expchain_unplug(1); }

// The end of a read takes the event it answered and no other: an unplug while the event goes
// out may have dropped it and queued the offline report of the module that went.
TEST_F(ChainModelTest, AnUnplugDuringAReadKeepsTheEventsQueuedSince) {
    const struct {
        const char* what;
        unsigned hop;       // of the key event read
        unsigned after;     // answer bits before the unplug
        void (*unplug)();
        std::vector<Answer> left;
    } cases[] = {
        {"the whole chain, in the header", 0, 3, unplug_all, {}},
        {"the whole chain, in the status byte", 0, 10, unplug_all, {}},
        {"the module read", 1, 10, unplug_second, {{HK_EXPCHAIN_EV_STATUS, 1, kOffline}}},
        {"the module behind the one read", 0, 10, unplug_second, {{HK_EXPCHAIN_EV_STATUS, 1, kOffline}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install_chain(HK_EXPCHAIN_PROTO00);
        plug(kLyra);
        plug(kLyra);
        hk_expchain_status(c.hop, 0x05);
        ASSERT_EQ(hk_expchain_events_waiting(), 1u);
        // The read answers what waited when it began.
        EXPECT_EQ(read_event(c.after, c.unplug), (Answer{HK_EXPCHAIN_EV_STATUS, c.hop, 0x05}));
        ASSERT_EQ(hk_expchain_events_waiting(), c.left.size());
        EXPECT_EQ(hk_gpio_level(kSdai), c.left.empty() ? 1 : 0) << "attention";
        for (const Answer& expected : c.left) EXPECT_EQ(read_event(), expected);
        EXPECT_EQ(hk_expchain_events_waiting(), 0u);
        EXPECT_EQ(hk_gpio_level(kSdai), 1) << "attention";
    }
}

// A read given up before the header went out leaves its event for the next one.
TEST_F(ChainModelTest, AReadEndedInTheHeaderLeavesItsEvent) {
    plug(kLyra);
    hk_expchain_status(0, 0x05);
    hk_gpio_set_value(kCs, 1);
    for (unsigned i = 0; i < kHeaderBits; ++i) clock(0);  // the prefix and five answer bits
    hk_gpio_set_value(kCs, 0);
    ASSERT_EQ(hk_expchain_events_waiting(), 1u);
    EXPECT_EQ(read_event(), (Answer{HK_EXPCHAIN_EV_STATUS, 0, 0x05}));
    EXPECT_EQ(hk_expchain_events_waiting(), 0u);
}

}  // namespace
}  // namespace sidecardrv_test
