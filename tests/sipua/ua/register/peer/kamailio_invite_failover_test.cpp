// INVITE fail-over of one account registered with two kamailio registrars at once (RedundancyType
// 0) on eth0's address, one port each: the first registrar stops, the call's INVITE goes
// unanswered there until the stack gives the server up, and goes again, as the same call of the
// phone application, to the second registrar, whose answer (501: it serves REGISTER alone) ends
// the call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reg_peer.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/ports.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

constexpr MSGID kCallInvite = 0x40003;
constexpr MSGID kCallFail = 0xA0009;
constexpr WPARAM kCall = 4242;

class KamailioInviteFailover : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
        for (auto* registrar : {&first_, &second_}) {
            support::KamailioRegistrar::Options options;
            options.address = kLocalAddress;
            options.port = support::pick_free_port(kLocalAddress);  // the phone listens on 5060
            *registrar = std::make_unique<support::KamailioRegistrar>(root_, options);
        }
    }

    static bool bound(const support::KamailioRegistrar& registrar) {
        return registrar.control("ul.dump").find("AoR: alice") != std::string::npos;
    }
    std::string diagnostics() const {
        return "first:\n" + first_->log() + "\nsecond:\n" + second_->log() + "\nsipua:\n" + phone_->output();
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::KamailioRegistrar> first_;
    std::unique_ptr<support::KamailioRegistrar> second_;
    std::unique_ptr<Phone> phone_;
};

TEST_F(KamailioInviteFailover, TheInviteGoesAgainToTheRegistrarThatStillServes) {
    Account account = account_at(first_->port(), first_->account().password);
    account.user = first_->account().user;
    account.expires = 300;  // no refresh while the test runs
    account.account_lines = "RedundancyType=0\n";
    const std::string second_port = std::to_string(second_->port());
    account.sections = "[sipserver2]\nserver=" + std::string(kLocalAddress) + "\nport=" + second_port +
                       "\nexpires=300\n[advanced]\ndefault_t1=0.25\n" + support::sip_peer::kPcmuSection;
    phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
    phone_->start();
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    ASSERT_TRUE(support::wait_until([&] { return bound(*first_) && bound(*second_); }, milliseconds(10000)))
        << diagnostics();

    first_->stop();
    const std::string first_port = std::to_string(first_->port());
    ASSERT_TRUE(phone_->post(0, kCallInvite, kCall, 0, std::string("sip:bob@") + kLocalAddress));
    const auto failed = [&] { return !phone_->messages(kCallFail).empty(); };
    ASSERT_TRUE(support::wait_until(failed, milliseconds(40000))) << diagnostics();

    const auto fails = phone_->messages(kCallFail);
    ASSERT_EQ(fails.size(), 1u) << diagnostics();
    EXPECT_EQ(fails[0].wparam, kCall);
    EXPECT_EQ(fails[0].lparam, 501) << diagnostics();
    EXPECT_EQ(fails[0].extra, std::string("Not Implemented") + '\0');
    // In this order: the INVITE to the stopped registrar, the time-out, the INVITE to the other.
    const std::string output = phone_->output();
    const std::string host = std::string(kLocalAddress) + ":";
    const size_t first_invite = output.find("INVITE sip:bob@" + host + first_port + " SIP/2.0");
    const size_t timeout = output.find("[000] [Fallback]call timeout", first_invite);
    const size_t sent_again = output.find("Message sent: (to dest=" + host + second_port + ")\n", timeout);
    ASSERT_NE(first_invite, std::string::npos) << output;
    ASSERT_NE(timeout, std::string::npos) << output;
    ASSERT_NE(sent_again, std::string::npos) << output;
    EXPECT_NE(output.find("INVITE sip:bob@" + host + second_port + " SIP/2.0", sent_again), std::string::npos)
        << output;
}

}  // namespace
}  // namespace reg_peer
