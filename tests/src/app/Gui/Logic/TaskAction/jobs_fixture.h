#pragma once
// Fixture of the background-job tests: a root of their own, and no worker-thread manager or test
// clock left behind for the next test.
#include <gtest/gtest.h>

#include "TaskActionThreadManager.h"
#include "support/phone_root.h"

class JobsTest : public ::testing::Test {
protected:
    void TearDown() override {
        NS_TA::CTaskActionThreadManager::RemoveInstance();
        NS_TA::CTaskActionThreadManager::SetSecondsSource(nullptr);
    }

    // The running worker of that name (the manager exists), or null.
    static NS_TA::CTaskActionThread* worker(const char* name) {
        return dynamic_cast<NS_TA::CTaskActionThread*>(ORV_MsgQueueHelper::chProcessLocal::GetLocalThreadByName(name));
    }

    support::PhoneRoot root_;
};
