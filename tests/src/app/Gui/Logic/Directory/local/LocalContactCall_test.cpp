// The local phone book's calls reach the call logic (on the scripted call-logic driver).
#include <gtest/gtest.h>

#include <memory>

#include "ContactGeneralModel.h"
#include "TalkInterface.h"
#include "TaskActionThreadManager.h"
#include "support/phone_root.h"
#include "support/talk_driver.h"

namespace local_contacts_test {
namespace {

using NS_DIRECTORY::CContactGeneralModel;

// Uses the scripted driver in place of the phone book fixture, so the model is created and
// released here by hand.
TEST(LocalContactCallTest, ACallOutGoesThroughTheCallLogic) {
    support::PhoneRoot root;
    {
        support::TalkDriver driver(root);
        driver.add_account(0);
        EXPECT_EQ(driver.run([] { return CContactGeneralModel::GetInstance()->CallOut("", "Nobody", -1); }), 0);
        EXPECT_EQ(driver.run([] { return CContactGeneralModel::GetInstance()->CallOut("4002", "Ann Orr", 0); }), 1);
        EXPECT_TRUE(driver.run([] { return talkLogic_SessionExist(false); }));
        // The model goes on the driver's thread while the driver still exists; the task threads
        // follow after the driver.
        driver.run([] { CContactGeneralModel::ReleaseInstance(); });
    }
    NS_TA::CTaskActionThreadManager::RemoveInstance();
}

}  // namespace
}  // namespace local_contacts_test
