// A registrar that never answers: the REGISTER transaction times out (T1 0.25 s, so after
// 64 x T1 = 16 s), the line fails with 408, and the line-state query tells the failure again.
#include <gtest/gtest.h>

#include <memory>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

TEST(SilentRegistrar, RegisterTimesOutAndTheQueryRepeatsTheFailure) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    support::PhoneRoot root;
    support::SippServer registrar(root, sipp_registrar("uas_register_silent.xml"));
    Account account = account_at(registrar.port(), "unused");
    account.sections = "[advanced]\ndefault_t1=0.25\n";
    Phone phone(root, {account});
    phone.start();

    const auto failed = phone.wait_line_state(0, kRegisterFail, milliseconds(25000));
    ASSERT_TRUE(failed) << registrar.log() << phone.output();
    EXPECT_EQ(failure_text(*failed), "<info failid=\"408\" failreason=\"request timout!\"/>");
    EXPECT_EQ(phone.line_states(0), (std::vector<LPARAM>{kRegistering, kRegisterFail}));
    // One REGISTER, retransmitted on timer E (at least 0.25, 0.5, 1, 2, 4 s apart).
    EXPECT_NE(registrar.log().find("register: cseq 1"), std::string::npos) << registrar.log();
    EXPECT_GE(support::sipp_received(registrar.messages(), "REGISTER "), 5u);

    // A query naming its queue is answered there alone, with the failure of the last REGISTER
    // (no answer: 408 Request Timeout); an unknown name gets nothing.
    support::QueueStub asking(root, "regPeerAsk");
    const size_t broadcasts = phone.line_states(0).size();
    ASSERT_TRUE(phone.post(0, kQueryLineState, 0, 0, "regPeerAsk"));
    const auto answer = asking.wait_for(kLineStateChange, milliseconds(5000));
    ASSERT_TRUE(answer) << phone.output();
    EXPECT_EQ(answer->wparam, 0u);
    EXPECT_EQ(answer->lparam, kRegisterFail);
    EXPECT_EQ(failure_text(*answer), "<info failid=\"408\" failreason=\"Request Timeout\"/>");
    ASSERT_TRUE(phone.post(0, kQueryLineState, 0, 0, "noSuchQueue"));
    // The query without a name is broadcast: it reaches the phone application and closes the wait.
    ASSERT_TRUE(phone.post(0, kQueryLineState, 0, 0));
    EXPECT_TRUE(support::wait_until([&] { return phone.line_states(0).size() == broadcasts + 1; },
                                    milliseconds(5000)));
    EXPECT_EQ(asking.count(kLineStateChange), 2);  // its own answer and the broadcast
    EXPECT_EQ(phone.line_states(0).size(), broadcasts + 1);
}

}  // namespace
}  // namespace reg_peer
