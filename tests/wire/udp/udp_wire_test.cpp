// The stack instance of the harness answers sipp over UDP on 127.0.0.1 through its stack
// thread: transport read, incoming dispatch, server transaction and UDP send.
#include <gtest/gtest.h>

#include <string>

#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"

namespace {

TEST(UdpWireTest, ByeOutsideDialogIsAnswered481AndItsRetransmissionAbsorbed) {
    if (!support::sipp_available()) GTEST_SKIP() << "sipp is not installed";
    support::reset_sipua_fakes();
    support::StackHarness harness;
    ASSERT_GT(harness.port(), 0);
    support::PhoneRoot root;
    support::SippOptions options;
    options.scenario = std::string(UDP_WIRE_SCENARIOS) + "/bye_outside_dialog.xml";
    options.remote_port = harness.port();
    const support::SippResult result = support::run_sipp(root, options);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
    EXPECT_TRUE(support::log_contains("receive request retransmission"));
    EXPECT_TRUE(support::log_contains("SIP/2.0 481"));
}

}  // namespace
