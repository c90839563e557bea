// The private requests of /dev/keypad0 over the microcontroller and the board: watchdog,
// versions as text, backlight, hands-free line, the compatible 'E' requests, and their refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "hk_keypad_mcu.h"
#include "hk_user.h"
#include "keypad_fixture.h"
#include "keypad_misc.h"
#include "keypad_params.h"

namespace keypad_test {
namespace {

// Already negative here, as the requests return it.
constexpr long kEFAULT = -14;

class RequestTest : public KeypadTest {
protected:
    // Only the input part is started, so that each test decides whether a microcontroller or a
    // board part stands behind the requests.
    void SetUp() override {
        KeypadTest::SetUp();
        start(kInput);
        f_ = open_keypad();
    }
    void TearDown() override {
        hk_close(f_);
        KeypadTest::TearDown();
    }
    long request(unsigned cmd, void* arg) { return hk_ioctl(f_, cmd, reinterpret_cast<unsigned long>(arg)); }
    // A write request whose argument cannot be read: EFAULT, the text, and nothing sent.
    void expect_unreadable(unsigned cmd, const char* text) {
        // The argument holds a usable value, so only the blocked memory can cause the refusal. The
        // text must occur exactly once in the log, so a test calls this once for each text.
        int value = 1;
        hk_keypad_mcu_frames_clear();
        hk_user_block(&value, sizeof value);
        EXPECT_EQ(request(cmd, &value), kEFAULT) << std::hex << cmd;
        // Unblocked before value goes out of scope, since later calls may reuse the same stack
        // memory.
        hk_user_unblock_all();
        EXPECT_EQ(log(text).size(), 1u) << text;
        EXPECT_TRUE(frames().empty()) << text;
    }

    file* f_ = nullptr;
};

TEST_F(RequestTest, WatchdogIsSetAndReadBack) {
    start_proto(HK_KEYPAD_MCU_PROTO20);
    int value = 5;
    ASSERT_EQ(request(0x40045814, &value), 0);
    auto sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 3u);
    EXPECT_EQ(sent[0].data, 5u);
    // Reset so that the 5 read back can only come from the driver.
    value = 0;
    ASSERT_EQ(request(0x80045815, &value), 0);
    EXPECT_EQ(value, 5);
    expect_unreadable(0x40045814, "invalid watchdog args!");
}

TEST_F(RequestTest, VersionsAreTextWithTheirZero) {
    start_proto(HK_KEYPAD_MCU_PROTO20);
    // The first two bytes give the software version 1.2. The hardware text runs from hw[6] down to
    // hw[0] in decimal: 0x24 is 36, 0x46 is 70 and the last byte, 0x7A, is 122.
    hk_keypad_mcu_answer(4, 14, 0x010224354657687Aull, 64);
    char text[32];
    // The x filling makes the comparison fail unless the closing zero is copied out along with the
    // text.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(request(0x80085811, text), 0);
    EXPECT_STREQ(text, "1.2");
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(request(0x80205810, text), 0);
    EXPECT_STREQ(text, "36.3.1.70.87.104.122");
}

TEST_F(RequestTest, VersionsWithoutTheMicrocontrollerFail) {
    // No protocol was started, so both version reads fail with a log line of their own, and a
    // watchdog write fails too.
    char text[32];
    EXPECT_EQ(request(0x80085811, text), kEFAULT);
    EXPECT_EQ(log("failed to get swversion.").size(), 1u);
    EXPECT_EQ(request(0x80205810, text), kEFAULT);
    EXPECT_EQ(log("failed to get hwversion.").size(), 1u);
    int value = 1;
    EXPECT_EQ(request(0x40045814, &value), kEFAULT);
}

TEST_F(RequestTest, ARefusedOperationGivesEfault) {
    start_proto(HK_KEYPAD_MCU_PROTO10);
    // Protocol 10 refuses 202 with -1 before sending; the request reports every such failure to
    // the user as EFAULT.
    int value = 202;
    EXPECT_EQ(request(0x40045814, &value), kEFAULT);
    EXPECT_TRUE(frames().empty());
}

TEST_F(RequestTest, CompatibleRequestsOfProtocol10) {
    start_proto(HK_KEYPAD_MCU_PROTO10);
    int value = 1;
    ASSERT_EQ(request(0x400445A2, &value), 0);
    value = 9;
    ASSERT_EQ(request(0x400445A3, &value), 0);
    // The third request sends 0 although value still holds 9, so its argument has no part in the
    // frame.
    ASSERT_EQ(request(0x400445A5, &value), 0);
    auto sent = frames();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].data, 246u);
    EXPECT_EQ(sent[1].data, 9u);
    EXPECT_EQ(sent[2].data, 0u);
    // The 20 bits are handed to the user as one raw number.
    hk_keypad_mcu_answer(2, 1, 0x12345, 20);
    ASSERT_EQ(request(0x800445A0, &value), 0);
    EXPECT_EQ(value, 0x12345);
    expect_unreadable(0x400445A2, "invalid led args!");
    expect_unreadable(0x400445A3, "invalid watchdog args!");
}

TEST_F(RequestTest, BacklightAndHandsFreeRequests) {
    // No protocol is started here: the backlight and the hands-free line belong to the board and
    // work without the microcontroller.
    start(kLcd);
    start(kMisc);
    int value = 45;
    ASSERT_EQ(request(0x40045882, &value), 0);
    value = 0;
    ASSERT_EQ(request(0x80045883, &value), 0);
    // 45 was asked for, and the level that the board reached, 50, is what reads back.
    EXPECT_EQ(value, 50);
    value = 0;
    ASSERT_EQ(request(0x40045890, &value), 0);
    EXPECT_EQ(hk_gpio_level(KEYPAD_HANDSFREE_GPIO), 0);
    // Anything other than 0 means on, so 2 drives the line to 1.
    value = 2;
    ASSERT_EQ(request(0x40045890, &value), 0);
    EXPECT_EQ(hk_gpio_level(KEYPAD_HANDSFREE_GPIO), 1);
    expect_unreadable(0x40045882, "invalid bklight args!");
    expect_unreadable(0x40045890, "invalid voice_hf args!");
    // The unreadable argument must leave the line as it was, at the 1 set above.
    EXPECT_EQ(hk_gpio_level(KEYPAD_HANDSFREE_GPIO), 1);
}

TEST_F(RequestTest, BacklightRequestsOnABoardWithoutOne) {
    // The board is changed before the requests are made, and then both setting and reading the
    // backlight are refused.
    set_board(27);
    int value = 45;
    EXPECT_EQ(request(0x40045882, &value), kEFAULT);
    EXPECT_EQ(request(0x80045883, &value), kEFAULT);
}

}  // namespace
}  // namespace keypad_test
