// The forward key with "EnableAlwaysSetFWD": without a call it changes nothing; during a call (the
// real call logic on the scripted driver) it works as usual.
#include <gtest/gtest.h>

#include "FWDMng.h"
#include "knobstore.h"
#include "support/phone_root.h"
#include "support/talk_driver.h"

namespace {

TEST(FwdKeyCallTest, WithAlwaysSetTheKeyWorksOnlyDuringACall) {
    support::PhoneRoot root;
    support::TalkDriver driver(root);
    configParser_SetConfigInt("EnableAlwaysSetFWD", 1);
    configParser_SetConfigString("AlwaysForwardTarget", "300");
    driver.run([] { CFWDMng::GetInstance()->ReloadConfig(); });
    const auto press = [&] { return driver.run([] { return CFWDMng::GetInstance()->ProcessFWDKeyPress(0, -1, nullptr); }); };

    EXPECT_EQ(press(), 1);
    EXPECT_EQ(configParser_GetConfigInt("AlwaysForwardSwitch"), 0) << "no call: nothing changed";
    ASSERT_NE(driver.start_session(ROUTINE_TALKING, 9), nullptr);
    EXPECT_EQ(press(), 1);
    EXPECT_EQ(configParser_GetConfigInt("AlwaysForwardSwitch"), 1) << "during the call: restored";
    EXPECT_EQ(press(), 1);
    EXPECT_EQ(configParser_GetConfigInt("AlwaysForwardSwitch"), 0) << "and switched off again";
}

}  // namespace
