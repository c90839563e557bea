// The hook switch as the keypad driver reports it: the key bitmap of /dev/keypad0's EVIOCGKEY(256)
// with the hook line pressed is the one the voice channel's tests give their fake keypad, and
// GetKeyState finds key 89 in it.
#include <gtest/gtest.h>
#include <linux/input.h>

#include <cstring>
#include <memory>
#include <string>

#include "VoiceManager.h"
#include "hk_gpio.h"
#include "hk_interrupt.h"
#include "keypad_fixture.h"
#include "keypad_hook.h"
#include "support/fake_device.h"
#include "support/phone_root.h"

namespace keypad_test {
namespace {

static_assert(EVIOCGKEY(256) == 0x81004518, "the input device's key-bitmap request for 256 bytes");

class VoiceKeypadTest : public KeypadTest {};

TEST_F(VoiceKeypadTest, TheDriversHookBitmapIsTheFakesAndGetKeyStateFindsTheHookInIt) {
    support::PhoneRoot root;
    start(kInput);
    hk_gpio_set_input(KEYPAD_HOOK_GPIO, 1);
    start(kHook);
    for (const bool pressed : {true, false}) {
        SCOPED_TRACE(pressed ? "on the hook" : "off the hook");
        hk_gpio_set_input(KEYPAD_HOOK_GPIO, pressed ? 1 : 0);
        hk_settle();
        file* f = open_keypad();
        std::string bits(256, '\0');
        ASSERT_GE(hk_ioctl(f, EVIOCGKEY(256), reinterpret_cast<unsigned long>(&bits[0])), 0);
        hk_close(f);
        EXPECT_EQ(bits, support::key_bitmap(pressed ? std::initializer_list<int>{KEYPAD_HOOK_KEY}
                                                    : std::initializer_list<int>{},
                                            256));

        auto keypad = std::make_shared<support::FakeDevice>();
        keypad->answer(EVIOCGKEY(256), 64, bits);
        support::RegisteredDevice registered("/dev/keypad0", keypad);
        EXPECT_EQ(GetKeyState("/dev/keypad0", KEYPAD_HOOK_KEY), pressed ? 1 : 0);
        EXPECT_EQ(CVoiceManager::GetInstance()->GetHandsetState(), !pressed) << "off the hook";
    }
    voicex_reset();
}

}  // namespace
}  // namespace keypad_test
