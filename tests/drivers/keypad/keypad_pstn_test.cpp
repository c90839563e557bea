// The analogue line: events passed on as keys, digits collected into the caller number, the
// number and time requests, and line controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hk_clock.h"
#include "hk_input.h"
#include "hk_interrupt.h"
#include "keypad_fixture.h"
#include "keypad_params.h"
#include "keypad_pstn.h"

namespace keypad_test {
namespace {

using Keys = std::vector<std::pair<unsigned, int>>;

class PstnTest : public KeypadTest {
protected:
    // The protocol is started first and the line last, since the line uses both the
    // microcontroller and the input device. The device is opened once all are up, and the record
    // is emptied so that a test sees only its own keys.
    void SetUp() override {
        KeypadTest::SetUp();
        start_proto(HK_KEYPAD_MCU_PROTO20);
        start(kInput);
        start(kPstn);
        hk_input_record_clear();
        f_ = open_keypad();
    }
    void TearDown() override {
        hk_close(f_);
        KeypadTest::TearDown();
    }
    // The caller number by request, or "" when the request fails.
    std::string number() {
        // Room for 32 characters and the closing zero. The x filling means that a number has the
        // right length only if the driver wrote that zero itself.
        char buf[33];
        std::memset(buf, 'x', sizeof buf);
        if (hk_ioctl(f_, 0x80045841, reinterpret_cast<unsigned long>(buf)) != 0) return "";
        return std::string(buf);
    }
    // Feeds codes straight into the line handler, as if the microcontroller had reported them, and
    // settles before the caller looks at the results.
    static void digits(const std::vector<int>& codes) {
        for (int code : codes) keypad_pstn_event(code);
        hk_settle();
    }
    // Moves time on by the 100 ticks after which a number counts as complete.
    static void silence() {
        hk_jiffies_warp(100);
        hk_settle();
    }
    file* f_ = nullptr;
};

TEST_F(PstnTest, DigitsAndASecondOfSilenceMakeTheNumber) {
    // 181, 182 and 194 stand for 1, 2 and *. Until the silence has passed, a request for the
    // number fails with EFAULT.
    digits({181, 182, 194});
    char early[33];
    EXPECT_EQ(hk_ioctl(f_, 0x80045841, reinterpret_cast<unsigned long>(early)), -14);  // collecting
    // One tick short of the limit nothing may be reported yet.
    hk_jiffies_warp(99);
    hk_settle();
    EXPECT_TRUE(recorded_keys().empty());
    silence();
    EXPECT_EQ(recorded_keys(), (Keys{{180, 1}}));
    EXPECT_EQ(number(), "12*");
    // A further silence with no new digit must not report the finished number again.
    silence();
    EXPECT_EQ(recorded_keys().size(), 1u);
}

TEST_F(PstnTest, EveryDigitCodeHasItsCharacter) {
    std::vector<int> all;
    // The sixteen codes from 180 to 195 index the characters in this order, so 190 is A and 195 is
    // #.
    for (int code = 180; code <= 195; ++code) all.push_back(code);
    digits(all);
    silence();
    EXPECT_EQ(number(), "0123456789ABCD*#");
}

TEST_F(PstnTest, TheThirtyThirdDigitEndsTheNumberAtOnce) {
    digits(std::vector<int>(32, 185));
    EXPECT_TRUE(recorded_keys().empty());
    // The number holds 32 digits. The 33rd closes it without waiting for silence and is itself
    // dropped: no 6 follows the 32 fives.
    digits({186});
    EXPECT_EQ(recorded_keys(), (Keys{{180, 1}}));
    EXPECT_EQ(number(), std::string(32, '5'));
    // The silence that follows finds nothing left to end, so there is no second report.
    silence();
    EXPECT_EQ(recorded_keys().size(), 1u);
    // The next digit starts a new number.
    digits({187});
    silence();
    EXPECT_EQ(number(), "7");
}

TEST_F(PstnTest, LineEventsAreAReleaseThenAPress) {
    use_debug = 2;
    // A release is sent before each press, but the input layer drops a release for a key that is
    // not down. The first event therefore records one change and the second two.
    keypad_pstn_event(205);
    keypad_pstn_event(205);
    EXPECT_EQ(recorded_keys(), (Keys{{205, 1}, {205, 0}, {205, 1}}));
    EXPECT_EQ(log("keypad:pstn event report:[cd=205]").size(), 2u);
    // Seven codes not seen before add a single press each, hence 3 + 7.
    for (int code : {196, 197, 198, 200, 201, 202, 206}) keypad_pstn_event(code);
    EXPECT_EQ(recorded_keys().size(), 3u + 7u);
}

TEST_F(PstnTest, OtherCodesAreWarnedAbout) {
    use_debug = 1;
    for (int code : {203, 204, 207, 179}) keypad_pstn_event(code);
    EXPECT_EQ(log("invalid pstn code[203]").size(), 1u);
    EXPECT_EQ(log("invalid pstn code[").size(), 4u);
    EXPECT_TRUE(recorded_keys().empty());
}

TEST_F(PstnTest, TheTimeEventComesAfterTheTimeWasRead) {
    hk_keypad_mcu_answer(4, 13, 3u << 16 | 9u << 11 | 8u << 6 | 30u, 20);
    hk_keypad_mcu_frames_clear();
    keypad_pstn_event(199);
    EXPECT_EQ(recorded_keys(), (Keys{{199, 1}}));
    auto sent = frames();
    // The event itself fetches the time with one read of command 13, so the time is in place when
    // the key 199 is seen.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 13u);
    int time[4] = {};
    ASSERT_EQ(hk_ioctl(f_, 0x80045842, reinterpret_cast<unsigned long>(time)), 0);
    EXPECT_EQ(time[0], 3);
    EXPECT_EQ(time[1], 9);
    EXPECT_EQ(time[2], 8);
    EXPECT_EQ(time[3], 30);
    // Without the microcontroller the time cannot be read and the event is not reported.
    stop(kProto);
    hk_input_record_clear();
    keypad_pstn_event(199);
    EXPECT_EQ(log("filed to get fsk time.").size(), 1u);
    EXPECT_TRUE(recorded_keys().empty());
    // The failed read also withdraws the time fetched earlier: the request fails instead of
    // returning the old values.
    EXPECT_EQ(hk_ioctl(f_, 0x80045842, reinterpret_cast<unsigned long>(time)), -14);
}

TEST_F(PstnTest, LineControlGoesToTheMicrocontroller) {
    use_debug = 2;
    int value = 19;
    ASSERT_EQ(hk_ioctl(f_, 0x40045840, reinterpret_cast<unsigned long>(&value)), 0);
    auto sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 12u);
    EXPECT_EQ(sent[0].data, 19u);
    EXPECT_EQ(log("keypad:pstn control:19").size(), 1u);
}

TEST_F(PstnTest, NoNumberBeforeTheFirstDigit) {
    EXPECT_EQ(number(), "");
    char buf[33];
    // Called directly, the function gives -1, which the request above turns into a failure for the
    // user.
    EXPECT_EQ(keypad_pstn_number(buf), -1);
}

}  // namespace
}  // namespace keypad_test
