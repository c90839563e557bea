// The first set-up of the transfer library in a process: IPv6 follows "NetworkIPAddressMode" as
// it was then, and later set-ups of the process keep that value.
#include <gtest/gtest.h>

#include "jobs_fixture.h"
#include "knobstore.h"
#include "support/fetch_recorder.h"

namespace {

using NS_TA::CTaskActionThreadManager;

int32_t ipv6_option(const support::FetchRecorder& recorder) {
    for (const auto& call : recorder.calls(FETCHKITX_SET_OPTION))
        if (call.number[0] == DL_OPTIONS_USEIPV6) return call.integer;
    ADD_FAILURE() << "option 8 was not set";
    return -1;
}

using FirstSetUpTest = JobsTest;

TEST_F(FirstSetUpTest, AddressModeIsReadOncePerProcess) {
    // "IPv4 & IPv6": IPv6 on.
    ASSERT_TRUE(configParser_SetConfigInt("NetworkIPAddressMode", 2));
    {
        support::FetchRecorder recorder;
        CTaskActionThreadManager::GetInstance();
        EXPECT_EQ(ipv6_option(recorder), 1);
    }
    ASSERT_TRUE(configParser_SetConfigInt("NetworkIPAddressMode", 0));
    CTaskActionThreadManager::RemoveInstance();
    support::FetchRecorder recorder;
    CTaskActionThreadManager::GetInstance();
    EXPECT_EQ(ipv6_option(recorder), 1) << "the mode of the first set-up";
}

}  // namespace
