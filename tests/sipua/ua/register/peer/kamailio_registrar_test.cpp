// Registration of one account against kamailio (digest authentication with the test password,
// registrar with usrloc in memory) on eth0's address, over UDP and over TCP: the binding shows in
// usrloc, the removal takes it away again, and a wrong password ends in failure 401.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "reg_peer.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/ports.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

// Runs each test once per transport, the parameter being the account's transport: 0 for UDP, 1 for
// TCP. SetUp() starts the registrar side and fills in account_, but leaves the phone to start(),
// so a test can still change the account.
class KamailioRegistrarTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
        support::KamailioRegistrar::Options options;
        options.address = kLocalAddress;
        options.port = support::pick_free_port(kLocalAddress);  // the phone listens on 5060
        registrar_ = std::make_unique<support::KamailioRegistrar>(root_, options);
        account_ = account_at(registrar_->port(), registrar_->account().password);
        account_.user = registrar_->account().user;
        account_.expires = 300;
        account_.transport = GetParam();
    }

    // The phone gets a copy of account_, so changes made to it after this call have no effect.
    void start() {
        phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account_});
        phone_->start();
    }

    std::string bindings() const { return registrar_->control("ul.dump"); }

    // Reads the phone's output through phone_, so it may only be used after start().
    std::string diagnostics() const {
        return "kamailio:\n" + registrar_->log() + "\nusrloc:\n" + bindings() + "\nsipua:\n" + phone_->output();
    }

    // Declared first and so destroyed last: the registrar and the phone are both built on this
    // root, and the phone goes before the registrar.
    support::PhoneRoot root_;
    std::unique_ptr<support::KamailioRegistrar> registrar_;
    Account account_;
    std::unique_ptr<Phone> phone_;
};

TEST_P(KamailioRegistrarTest, BindingShowsInUsrlocAndTheRemovalTakesItAway) {
    start();
    ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    // The digest challenge leaves no trace here; the line goes straight from registering to
    // registered.
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegistered}));

    const std::string bound = bindings();
    EXPECT_NE(bound.find("AoR: alice"), std::string::npos) << bound;
    // The phone's Contact: eth0's address, the default port left out; over the account's transport.
    const bool tcp = GetParam() == 1;
    // The closing newline makes the match exact: a port or a further parameter after the address
    // would fail it.
    EXPECT_NE(bound.find(std::string("Address: sip:alice@127.0.1.1") + (tcp ? ";transport=TCP" : "") + "\n"),
              std::string::npos)
        << bound;
    const std::string socket = tcp ? "Socket: tcp:" : "Socket: udp:";
    EXPECT_NE(bound.find(socket + kLocalAddress + ":" + std::to_string(registrar_->port())), std::string::npos)
        << bound;
    const size_t expires = bound.find("Expires: ");
    ASSERT_NE(expires, std::string::npos) << bound;
    // Skips the nine characters of "Expires: " to reach the number. Of the 300 s asked for, 291 to
    // 300 may be left, which allows for the time since the grant.
    const int left = std::atoi(bound.c_str() + expires + 9);
    EXPECT_GT(left, 290) << bound;
    EXPECT_LE(left, 300) << bound;

    // Disabled before the removal, the account restarts after it and finds itself disabled.
    root_.write("/config/user/voip/sipAccount0.cfg", "[account]\nenable=0\n");
    ASSERT_TRUE(phone_->post(0, kUnregister, 0, 0));
    ASSERT_TRUE(phone_->wait_line_state(0, kDisable, milliseconds(10000))) << diagnostics();
    // The last two states come from the restart: the account begins to register, reads the
    // rewritten file and stops as disabled.
    EXPECT_EQ(phone_->line_states(0),
              (std::vector<LPARAM>{kRegistering, kRegistered, kUnregistering, kRegistering, kDisable}));
    // The phone's state and kamailio's table are separate views, so the binding's disappearance is
    // waited for on its own.
    EXPECT_TRUE(support::wait_until([&] { return bindings().find("AoR: alice") == std::string::npos; },
                                    milliseconds(5000)))
        << diagnostics();
}

TEST_P(KamailioRegistrarTest, WrongPasswordEndsInFailure401) {
    // Has to come before start(), which copies the account.
    account_.password = "not-the-password";
    start();
    const auto failed = phone_->wait_line_state(0, kRegisterFail, milliseconds(10000));
    ASSERT_TRUE(failed) << diagnostics();
    EXPECT_EQ(failure_text(*failed), "<info failid=\"401\" failreason=\"Unauthorized\"/>");
    // The line must fail without having been registered in between, and usrloc must hold no
    // binding for the user.
    EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegisterFail}));
    EXPECT_EQ(bindings().find("AoR: alice"), std::string::npos) << bindings();
}

INSTANTIATE_TEST_SUITE_P(Transports, KamailioRegistrarTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& transport) {
                             // Gives the test names a readable ending in place of the parameter's
                             // index.
                             return transport.param == 1 ? "Tcp" : "Udp";
                         });

}  // namespace
}  // namespace reg_peer
