// The backlight of a call through the real call logic on the scripted driver: the call's start
// registers the "talk" event and its end withdraws it, after which "reset" dims the display.
#include <gtest/gtest.h>

#include <memory>

#include "BackLightInterface.h"
#include "BackLightManager.h"
#include "backlight_fixture.h"
#include "orv_msg.h"
#include "support/talk_driver.h"
#include "ua/core/sipua_msg_ids.h"

namespace backlight_test {
namespace {

using Levels = std::vector<int>;

class BackLightCallTest : public BackLightTest {
protected:
    void SetUp() override {
        own_host_ = false;  // the driver's main thread is the phone application's
        BackLightTest::SetUp();
        driver_ = std::make_unique<support::TalkDriver>(root_);
        // The backlight's timer object runs in real time: the driver's virtual clock would take it
        // and deliver its expiry as a registry message, which no timer object hears.
        orvx_set_timer_hooks(nullptr);
        driver_->add_account(0);
    }
    void TearDown() override {
        driver_.reset();  // releases the backlight
        BackLightTest::TearDown();
    }
    bool talk_registered() {
        return driver_->run([] { return BackLightManager::GetInstance()->FindItemByType(BACK_LIGHT_TALK) != nullptr; });
    }

    std::unique_ptr<support::TalkDriver> driver_;
};

TEST_F(BackLightCallTest, ACallKeepsTheDisplayBrightAndItsEndLetsResetDimIt) {
    driver_->run([] { backlight_Init(); });
    ASSERT_TRUE(wait_levels(2));  // lit, then dimmed after "BacklightTime"
    clear();
    EXPECT_EQ(driver_->send(PHONE_MSG_CALL_INCOME, 11, 0, support::caller_record_bytes(support::CallerRecord())), 1);
    EXPECT_TRUE(talk_registered());
    EXPECT_EQ(levels(), Levels{70});

    clear();
    driver_->post(PHONE_MSG_CALL_FINISHED, 11, 0);
    EXPECT_FALSE(talk_registered());
    ASSERT_TRUE(wait_levels(2));
    EXPECT_EQ(levels(), (Levels{70, 20}));
}

}  // namespace
}  // namespace backlight_test
