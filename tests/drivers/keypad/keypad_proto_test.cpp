// The microcontroller's protocols: detection order, the command frames of protocols 20 and 10,
// their hardware and software versions, and the mapping of protocol-10 event codes.
#include <gtest/gtest.h>

#include <thread>

#include "hk_board.h"
#include "hk_keypad_mcu.h"
#include "keypad_fixture.h"
#include "keypad_ht.h"
#include "keypad_params.h"
#include "keypad_proto.h"

namespace keypad_test {
namespace {

using ProtoTest = KeypadTest;

// Positive here, and negated where it is used.
constexpr int kEFAULT = 14;

// One expected transfer: read is 1 when the microcontroller supplies the data and 0 when the
// driver does. Both widths are in bits and are compared too, because a right value in a wrong
// width is a different frame.
struct Frame {
    int read;
    unsigned cmd_bits, cmd, data_bits;
    uint64_t data;
};

// Compares everything recorded since the last call and then empties the record, so successive
// calls each see only their own frames. An empty list therefore asserts that nothing was sent.
void expect_frames(const std::vector<Frame>& expected, const std::string& what) {
    auto seen = KeypadTest::frames();
    // The size check returns on a mismatch, so the loop below cannot index past the shorter list.
    ASSERT_EQ(seen.size(), expected.size()) << what;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].read, expected[i].read) << what << " frame " << i;
        EXPECT_EQ(seen[i].cmd_bits, expected[i].cmd_bits) << what << " frame " << i;
        EXPECT_EQ(seen[i].cmd, expected[i].cmd) << what << " frame " << i;
        EXPECT_EQ(seen[i].data_bits, expected[i].data_bits) << what << " frame " << i;
        EXPECT_EQ(seen[i].data, expected[i].data) << what << " frame " << i;
    }
    hk_keypad_mcu_frames_clear();
}

// Setting the lines up at 0 selects and clocks once: the microcontroller sees a one-bit frame.
constexpr Frame kSetUpFrame = {0, 1, 1, 0, 0};

// Eight wire bytes, first byte first.
uint64_t wire(std::initializer_list<uint8_t> bytes) {
    // Each byte shifts the earlier ones up by eight bits: {0x01, 0x02} gives 0x0102. Eight bytes
    // fill the value, and a ninth would push the first one out.
    uint64_t value = 0;
    for (uint8_t b : bytes) value = value << 8 | b;
    return value;
}

// The buffer starts as zeros, so bytes that a decoder leaves untouched come out as 0; the "nothing
// decoded" cases below depend on that.
std::vector<uint8_t> hwversion() {
    uint8_t hw[KEYPAD_HW_BYTES] = {};
    EXPECT_EQ(keypad_get_hwversion(hw), 0);
    return {hw, hw + KEYPAD_HW_BYTES};
}

TEST_F(ProtoTest, Protocol20IsTriedFirstAndAnswersWithItsMinorVersion2) {
    use_debug = 2;
    hk_keypad_mcu_install(HK_KEYPAD_MCU_PROTO20);
    // The answer is for the 4-bit command 14. The low byte 2 is what detection looks for, and the
    // high byte 1 is the major version.
    hk_keypad_mcu_answer(4, 14, 0x0102, 16);
    start(kProto);
    EXPECT_EQ(keypad_proto_current(), &keypad_proto20);
    EXPECT_EQ(log("keypad:try :new style with 16+32bits").size(), 1u);
    EXPECT_TRUE(log("keypad:try :old style").empty());
    // Detection reads 16 bits of command 14; the start sends command 12 with 16.
    expect_frames({kSetUpFrame, {1, 4, 14, 16, 0x0102}, {0, 4, 12, 8, 16}}, "start");
    uint8_t sw[KEYPAD_SW_BYTES] = {};
    // The same 0x0102 splits into major 1 and minor 2.
    ASSERT_EQ(keypad_get_swversion(sw), 0);
    EXPECT_EQ(sw[0], 1);
    EXPECT_EQ(sw[1], 2);
}

TEST_F(ProtoTest, AnotherMinorVersionFallsBackToProtocol10) {
    use_debug = 2;
    hk_keypad_mcu_install(HK_KEYPAD_MCU_PROTO20);
    // Only the minor byte differs from the accepted 0x0102. Protocol 10 is then tried, fails as
    // well, and the start as a whole is refused with no protocol left selected.
    hk_keypad_mcu_answer(4, 14, 0x0103, 16);
    EXPECT_EQ(try_start(kProto), -kEFAULT);
    EXPECT_EQ(log("keypad:try :old style with 16bits|16+32bits").size(), 1u);
    EXPECT_EQ(log("no protocol err").size(), 1u);
    EXPECT_EQ(keypad_proto_current(), nullptr);
    // The link was released with the failure.
    EXPECT_EQ(hk_gpio_label(HT_CS_GPIO, nullptr, 0), -1);
}

TEST_F(ProtoTest, NoMicrocontrollerMeansNoProtocolAndTheFrontEndRefuses) {
    hk_keypad_mcu_install(HK_KEYPAD_MCU_ABSENT);
    EXPECT_EQ(try_start(kProto), -kEFAULT);
    EXPECT_EQ(log("no protocol err").size(), 1u);
    // With no protocol selected, every front-end call below must return -EFAULT by itself instead
    // of reaching for operations that are not there.
    int value = 0, time[KEYPAD_TIME_FIELDS] = {};
    uint8_t hw[KEYPAD_HW_BYTES] = {}, sw[KEYPAD_SW_BYTES] = {};
    EXPECT_EQ(keypad_set_watchdog(1), -kEFAULT);
    EXPECT_EQ(keypad_get_watchdog(&value), -kEFAULT);
    EXPECT_EQ(keypad_set_led(1), -kEFAULT);
    EXPECT_EQ(keypad_get_led(&value), -kEFAULT);
    EXPECT_EQ(keypad_set_bklight(50), -kEFAULT);
    EXPECT_EQ(keypad_get_bklight(&value), -kEFAULT);
    EXPECT_EQ(keypad_get_swversion(sw), -kEFAULT);
    EXPECT_EQ(keypad_get_hwversion(hw), -kEFAULT);
    EXPECT_EQ(keypad_line_ctrl(16), -kEFAULT);
    EXPECT_EQ(keypad_line_time(time), -kEFAULT);
    EXPECT_EQ(keypad_compat_led(1), -kEFAULT);
    EXPECT_EQ(keypad_compat_watchdog(1), -kEFAULT);
    EXPECT_EQ(keypad_compat_fsk(&value), -kEFAULT);
}

TEST_F(ProtoTest, Protocol20Frames) {
    start_proto(HK_KEYPAD_MCU_PROTO20);
    int value = -1;
    ASSERT_EQ(keypad_set_watchdog(5), 0);
    expect_frames({{0, 4, 3, 8, 5}}, "watchdog");
    // The value is remembered by the driver, not asked for: the next frame check lists the LED
    // frame alone, so this read sent nothing.
    ASSERT_EQ(keypad_get_watchdog(&value), 0);
    EXPECT_EQ(value, 5);
    // An LED value of 3 goes out as 1 and reads back as 1, in a 32-bit data field.
    ASSERT_EQ(keypad_set_led(3), 0);
    expect_frames({{0, 4, 4, 32, 1}}, "led");
    ASSERT_EQ(keypad_get_led(&value), 0);
    EXPECT_EQ(value, 1);
    // Protocol 20 passes the line control code through unchanged as the data of command 12.
    ASSERT_EQ(keypad_line_ctrl(47), 0);
    expect_frames({{0, 4, 12, 8, 47}}, "line control");
    // Compatible operations belong to protocol 10 only.
    EXPECT_EQ(keypad_compat_led(1), -kEFAULT);
    EXPECT_TRUE(frames().empty());
}

TEST_F(ProtoTest, Protocol20BacklightScalesToTheFullCount) {
    start_proto(HK_KEYPAD_MCU_PROTO20);
    // The full-scale count is the number that 100 percent stands for; the frame carries the lit
    // share in its high byte and the rest, up to 75, in its low byte.
    use_maxbklight = 75;
    int level = 0;
    ASSERT_EQ(keypad_set_bklight(50), 0);  // b = 37: (75 - 37) | 37 << 8
    expect_frames({{0, 4, 2, 16, 0x2526}}, "50");
    // Repeating the level in force succeeds without a frame.
    ASSERT_EQ(keypad_set_bklight(50), 0);
    expect_frames({}, "the same level again");
    ASSERT_EQ(keypad_get_bklight(&level), 0);
    // Integer division loses a little each way: 50 percent of 75 is stored as 37, and 37 * 100 /
    // 75 reads back as 49.
    EXPECT_EQ(level, 37 * 100 / 75);
    // Levels below 0 count as 0, above 100 as 100.
    ASSERT_EQ(keypad_set_bklight(-20), 0);
    expect_frames({{0, 4, 2, 16, 0x004B}}, "-20");
    ASSERT_EQ(keypad_set_bklight(150), 0);
    expect_frames({{0, 4, 2, 16, 0x4B00}}, "150");
    // Without a full-scale count nothing is sent and the level reads as full.
    for (int full : {0, -1}) {
        use_maxbklight = full;
        EXPECT_EQ(keypad_set_bklight(50), -1) << full;
        ASSERT_EQ(keypad_get_bklight(&level), 0);
        EXPECT_EQ(level, 100) << full;
    }
    // Checked once after the loop, so it covers both full-scale values.
    expect_frames({}, "no full-scale count");
}

TEST_F(ProtoTest, Protocol20VersionsAndLineTime) {
    start_proto(HK_KEYPAD_MCU_PROTO20);
    // The last four wire bytes come back in reverse, 0x79 in hw[0] to 0x46 in hw[3]. The first
    // byte, 0x01, lands in hw[4] and the third, 0x24, in hw[6].
    hk_keypad_mcu_answer(4, 14, wire({0x01, 0x02, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79}), 64);
    EXPECT_EQ(hwversion(), (std::vector<uint8_t>{0x79, 0x68, 0x57, 0x46, 0x01, 0x03, 0x24}));
    // The time is packed into 20 bits, highest field first, in widths of 4, 5, 5 and 6 bits; the
    // four different values would expose swapped fields or a wrong shift.
    hk_keypad_mcu_answer(4, 13, 11u << 16 | 23u << 11 | 14u << 6 | 37u, 20);
    int time[KEYPAD_TIME_FIELDS] = {};
    ASSERT_EQ(keypad_line_time(time), 0);
    EXPECT_EQ(time[0], 11);
    EXPECT_EQ(time[1], 23);
    EXPECT_EQ(time[2], 14);
    EXPECT_EQ(time[3], 37);
    hk_keypad_mcu_push_event(0x77);
    EXPECT_EQ(keypad_proto20.event(&keypad_proto20), 0x77);
}

TEST_F(ProtoTest, Protocol10StartsWithTheVersionRequestAndControl236) {
    hk_keypad_mcu_install(HK_KEYPAD_MCU_PROTO10);
    start(kProto);
    EXPECT_EQ(keypad_proto_current(), &keypad_proto10);
    // Protocol 20's read of command 14 (answered 0x0003, not 2), then protocol 10's detection.
    expect_frames({kSetUpFrame, {1, 4, 14, 16, 0x0003}, {0, 3, 0, 17, 0x1C20C}, {1, 4, 14, 16, 0x0003},
                   {0, 3, 1, 8, 236}},
                  "start");
    // Any LED value that is lit becomes control 246 and 0 becomes 247, while the watchdog value
    // travels as it is, all on command 1.
    ASSERT_EQ(keypad_compat_led(5), 0);
    ASSERT_EQ(keypad_compat_led(0), 0);
    ASSERT_EQ(keypad_compat_watchdog(7), 0);
    expect_frames({{0, 3, 1, 8, 246}, {0, 3, 1, 8, 247}, {0, 3, 1, 8, 7}}, "compatible");
    // The compatible read returns the 20 bits whole, without splitting them into time fields.
    hk_keypad_mcu_answer(2, 1, 0xABCDE, 20);
    int raw = 0;
    ASSERT_EQ(keypad_compat_fsk(&raw), 0);
    EXPECT_EQ(raw, 0xABCDE);
}

TEST_F(ProtoTest, Protocol10WithoutCompatibleOperations) {
    // The protocol itself still starts; just the three compatible calls are refused, before
    // anything goes out.
    use_compatible = 0;
    start_proto(HK_KEYPAD_MCU_PROTO10);
    int raw = 0;
    EXPECT_EQ(keypad_compat_led(1), -kEFAULT);
    EXPECT_EQ(keypad_compat_watchdog(1), -kEFAULT);
    EXPECT_EQ(keypad_compat_fsk(&raw), -kEFAULT);
    EXPECT_TRUE(frames().empty());
}

TEST_F(ProtoTest, Protocol10HardwareVersionDecoding) {
    start_proto(HK_KEYPAD_MCU_PROTO10);
    // Byte 3 splits into hw[5] from its high half and hw[4] from its low half: 0x31 gives 3 and 1.
    // Byte 4 without its top bit is b, stored in hw[0], so 0x8A gives 10. In the decoded cases
    // hw[6] is 23.
    struct {
        uint8_t byte3, byte4, byte5;
        std::vector<uint8_t> hw;  // hw[0] first
    } cases[] = {
        // b = 6, c = 0, hw[5] = 3: hw[3] 4, then 5.
        {0x31, 0x06, 0x44, {6, 0, 0x44, 5, 1, 3, 23}},
        // b = 3: hw[2] 0, hw[3] = c = 0x10.
        {0x12, 0x03, 0x44, {3, 0, 0, 0x10, 2, 1, 23}},
        // b = 10: c | 0x88, then | 1; hw[2] = byte 5.
        {0x52, 0x8A, 0x77, {10, 0, 0x77, 0x89, 2, 5, 23}},
        // b = 0: nothing decoded.
        {0x31, 0x80, 0x44, {0, 0, 0, 0, 0, 0, 0}},
        // b = 20: nothing decoded.
        {0x31, 0x14, 0x44, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The other five bytes are filler that must not influence the result. A b that cannot be
        // decoded is no error: the call still returns 0 and leaves the buffer as it was.
        hk_keypad_mcu_answer(2, 3, wire({0x11, 0x22, c.byte3, c.byte4, c.byte5, 0x66, 0x77, 0x88}), 64);
        EXPECT_EQ(hwversion(), c.hw) << std::hex << int(c.byte3) << " " << int(c.byte4);
        // Every query sends the version request again before the 64-bit read, so nothing is served
        // from an earlier case.
        expect_frames({{0, 3, 0, 17, 0x1C20C},
                       {1, 2, 3, 64, wire({0x11, 0x22, c.byte3, c.byte4, c.byte5, 0x66, 0x77, 0x88})}},
                      "hardware version");
    }
}

TEST_F(ProtoTest, Protocol10SoftwareVersionFromTheLastTwoBytes) {
    start_proto(HK_KEYPAD_MCU_PROTO10);
    struct {
        uint8_t third, last;
        uint8_t major, minor;
    } cases[] = {{0x0D, 0x05, 0, 5}, {0x0F, 0x81, 0, 7}, {0x0D, 0x08, 9, 9}, {0x0D, 0x00, 9, 9}};
    for (const auto& c : cases) {
        hk_keypad_mcu_answer(2, 3, wire({0x11, 0x22, c.third, c.last}), 32);
        // The 9s are a marker: where they survive, as with last bytes 0x08 and 0x00, the call
        // returned 0 without writing a version.
        uint8_t sw[KEYPAD_SW_BYTES] = {9, 9};
        ASSERT_EQ(keypad_get_swversion(sw), 0);
        EXPECT_EQ(sw[0], c.major) << int(c.last);
        EXPECT_EQ(sw[1], c.minor) << int(c.last);
    }
}

TEST_F(ProtoTest, Protocol10ControlsAndWatchdogValues) {
    use_debug = 2;
    start_proto(HK_KEYPAD_MCU_PROTO10);
    // Unlike protocol 20, the line control code is translated: 41 becomes control 245 on command
    // 1. The next code, 42, has no translation and is refused with -1.
    ASSERT_EQ(keypad_line_ctrl(41), 0);
    expect_frames({{0, 3, 1, 8, 245}}, "line control 41");
    EXPECT_EQ(log("keypad:set_ctrl:245").size(), 1u);
    EXPECT_EQ(keypad_line_ctrl(42), -1);
    EXPECT_EQ(log("keypad:set_ctrl:42,invalid!").size(), 1u);
    // 202 and values below 0 are refused before anything is sent.
    for (int value : {202, 255, -20, -1}) EXPECT_EQ(keypad_set_watchdog(value), -1) << value;
    expect_frames({}, "refused watchdog values");
    ASSERT_EQ(keypad_set_watchdog(150), 0);
    int value = 0;
    ASSERT_EQ(keypad_get_watchdog(&value), 0);
    EXPECT_EQ(value, 150);
    // Only the lowest bit of the LED value counts here: 3 lights it with 246, but 2 turns it off
    // with 247 and reads back as 0.
    ASSERT_EQ(keypad_set_led(3), 0);
    ASSERT_EQ(keypad_set_led(2), 0);
    ASSERT_EQ(keypad_get_led(&value), 0);
    EXPECT_EQ(value, 0);
    expect_frames({{0, 3, 1, 8, 150}, {0, 3, 1, 8, 246}, {0, 3, 1, 8, 247}}, "watchdog and led");
    // Protocol 10 has no backlight, so both calls give -1, which differs from the -EFAULT of
    // having no protocol at all.
    EXPECT_EQ(keypad_set_bklight(50), -1);
    EXPECT_EQ(keypad_get_bklight(&value), -1);
    // The time has the same 4, 5, 5 and 6 bit layout as in protocol 20, but it is read with the
    // 2-bit command 1.
    hk_keypad_mcu_answer(2, 1, 12u << 16 | 31u << 11 | 23u << 6 | 59u, 20);
    int time[KEYPAD_TIME_FIELDS] = {};
    ASSERT_EQ(keypad_line_time(time), 0);
    EXPECT_EQ(time[0], 12);
    EXPECT_EQ(time[1], 31);
    EXPECT_EQ(time[2], 23);
    EXPECT_EQ(time[3], 59);
}

TEST_F(ProtoTest, Protocol10Watchdog201SendsControl1AndWaitsForTheBoardReset) {
    start_proto(HK_KEYPAD_MCU_PROTO10);
    int rc = -1;
    // The call does not return until the board reset has been requested, so it gets a thread of
    // its own. Joining it makes rc readable, and the initial -1 shows that the 0 came from the
    // call.
    std::thread caller([&rc] { rc = keypad_set_watchdog(201); });
    caller.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(hk_board_resets(), 1u);
    expect_frames({{0, 3, 1, 8, 1}}, "watchdog 201");
}

TEST_F(ProtoTest, Protocol10EventCodes) {
    start_proto(HK_KEYPAD_MCU_PROTO10);
    // Codes 0xDC to 0xF0 map to the code minus 40: 0xEC is 236 and gives 196. Among the ordinary
    // codes, a set top bit is removed, so 0x85 gives 5, and a clear one adds 90, so 0x05 gives 95.
    // 0x50, 0x51, 0xD0 and 0xD1 have values of their own.
    struct {
        uint8_t code;
        int mapped;
    } cases[] = {
        {0x50, 206}, {0x51, 89},  {0xD0, 205}, {0xD1, 179}, {0xEC, 196}, {0xED, 197},
        {0xEE, 198}, {0xEF, 199}, {0xF0, 200}, {0xDC, 180}, {0xEB, 195}, {0xE5, 189},
        {0x85, 5},   {0x05, 95},  {0x00, 90},  {0xDA, 0x5A}, {0x59, 0x59 + 90},
        {0xDB, -1},  {0xF1, -1},  {0xFF, -1},
    };
    for (const auto& c : cases) {
        hk_keypad_mcu_push_event(c.code);
        EXPECT_EQ(keypad_proto10.event(&keypad_proto10), c.mapped) << std::hex << int(c.code);
    }
    // 0xDB is logged in decimal as 219. The three codes that map to -1 account for the three
    // warnings; the mapped ones log none.
    EXPECT_EQ(log("unknown code[219] recv at:old style with 16bits|16+32bits").size(), 1u);
    EXPECT_EQ(log("unknown code[").size(), 3u);
}

}  // namespace
}  // namespace keypad_test
