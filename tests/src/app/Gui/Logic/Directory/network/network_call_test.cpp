// The network directory beside the call logic (on the scripted call-logic driver): the reload
// timer's expiry is skipped while a call is in progress, and the model's calls reach the call
// logic.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TalkInterface.h"
#include "TaskActionThreadManager.h"
#include "network_fixture.h"
#include "support/talk_driver.h"

namespace directory_test {
namespace {

using NS_DIRECTORY::BroadSoftModelProbe;

const std::string kPersonal = "http://127.0.0.1:9/com.broadsoft.xsi-actions/v2.0/user/4001/directories/Personal";

class NetworkCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver_ = std::make_unique<support::TalkDriver>(root_);
        XsiSettings s;
        s.host = "127.0.0.1:9";  // nothing listens: every download fails at once
        s.personal = true;
        apply(s);
    }
    void TearDown() override {
        driver_->run([] { CContactBroadSoftModel::ReleaseInstance(); });
        driver_.reset();
        NS_TA::CTaskActionThreadManager::RemoveInstance();
    }

    // The personal list's state and whether a job is out, after the jobs out so far came back.
    std::pair<int, bool> settled_state() {
        for (int i = 0; i < 1000; ++i) {
            const bool out = driver_->run([] {
                return !BroadSoftModelProbe::jobs(*CContactBroadSoftModel::GetInstance()).empty();
            });
            if (!out) break;
            usleep(10000);
        }
        return driver_->run([] {
            CContactBroadSoftModel& m = *CContactBroadSoftModel::GetInstance();
            return std::make_pair(m.MyFindItemData(kPersonal)->m_nStatus, !BroadSoftModelProbe::jobs(m).empty());
        });
    }
    // The timer's expiry; the list's state and whether a job is out right after it.
    std::pair<int, bool> expire() {
        return driver_->run([] {
            CContactBroadSoftModel& m = *CContactBroadSoftModel::GetInstance();
            ORV_MsgQueueHelper::msgObject expiry(TM_TIMER, 0, 0, nullptr, 0, nullptr);
            EXPECT_EQ(m.OnTimeoutMessage(expiry), 1);
            return std::make_pair(m.MyFindItemData(kPersonal)->m_nStatus, !BroadSoftModelProbe::jobs(m).empty());
        });
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::TalkDriver> driver_;
};

TEST_F(NetworkCallTest, ATimerExpiryDuringACallChangesNothing) {
    EXPECT_EQ(settled_state(), std::make_pair(4, false));  // the first download failed
    EXPECT_EQ(expire(), std::make_pair(2, true));          // no call: everything is fetched again
    EXPECT_EQ(settled_state(), std::make_pair(4, false));
    ASSERT_NE(driver_->start_session(ROUTINE_TALKING, 7), nullptr);
    EXPECT_EQ(expire(), std::make_pair(4, false));
}

TEST_F(NetworkCallTest, CallsGoThroughTheCallLogic) {
    driver_->add_account(0);
    EXPECT_EQ(driver_->run([] { return CContactBroadSoftModel::GetInstance()->CallOut("", "Nobody"); }), 0);
    EXPECT_EQ(driver_->run([] { return CContactBroadSoftModel::GetInstance()->CallOut("4002", "Ann Orr"); }), 1);
    EXPECT_TRUE(driver_->run([] { return talkLogic_SessionExist(false); }));
}

}  // namespace
}  // namespace directory_test
