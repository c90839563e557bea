// The sipua program's account over TCP registering at kamailio (digest authentication) on
// eth0's address inside netns-run, with the NAT keep-alive on: the binding shows in usrloc with
// transport TCP, and kamailio's connection list shows one connection from the phone that
// carries the challenge, the authenticated REGISTER, the "\r\n\r\n" keep-alive (kamailio answers
// it with its "\r\n", which the phone reads on that connection) and the removal.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/ports.h"
#include "support/wait.h"

namespace {

using reg_peer::kLocalAddress;
using std::chrono::milliseconds;

// One entry of `kamcmd core.tcp_list`: its "name: value" lines.
using Connection = std::map<std::string, std::string>;

std::vector<Connection> connections(const std::string& listing) {
    std::vector<Connection> list;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        if (line[start] == '{') {
            list.emplace_back();
            continue;
        }
        const size_t colon = line.find(": ", start);
        if (colon != std::string::npos && !list.empty())
            list.back()[line.substr(start, colon - start)] = line.substr(colon + 2);
    }
    return list;
}

int occurrences(const std::string& text, const std::string& fragment) {
    int count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

class TcpRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
        support::KamailioRegistrar::Options options;
        options.address = kLocalAddress;
        options.port = support::pick_free_port(kLocalAddress);  // the phone listens on 5060
        registrar_ = std::make_unique<support::KamailioRegistrar>(root_, options);
        account_.registrar = kLocalAddress;
        account_.registrar_port = registrar_->port();
        account_.user = registrar_->account().user;
        account_.password = registrar_->account().password;
        account_.expires = 300;
        account_.transport = 1;
        // The shortest keep-alive interval the account file allows.
        account_.sections = "[NAT]\nEnableUDPUpdate=1\nUDPUpdateTime=15\n";
        phone_ = std::make_unique<reg_peer::Phone>(root_, std::vector<reg_peer::Account>{account_});
    }

    std::vector<Connection> open_connections() const { return connections(registrar_->control("core.tcp_list")); }

    std::string diagnostics() const {
        return "kamailio:\n" + registrar_->log() + "\nconnections:\n" + registrar_->control("core.tcp_list") +
               "\nusrloc:\n" + registrar_->control("ul.dump") + "\nsipua:\n" + phone_->output();
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::KamailioRegistrar> registrar_;
    reg_peer::Account account_;
    std::unique_ptr<reg_peer::Phone> phone_;
};

TEST_F(TcpRegistrationTest, OneConnectionCarriesRegistrationKeepAliveAndRemoval) {
    phone_->start();
    ASSERT_TRUE(phone_->wait_line_state(0, reg_peer::kRegistered, milliseconds(10000))) << diagnostics();

    const std::string bound = registrar_->control("ul.dump");
    EXPECT_NE(bound.find("Address: sip:alice@127.0.1.1;transport=TCP\n"), std::string::npos) << bound;
    EXPECT_NE(bound.find("Socket: tcp:" + std::string(kLocalAddress) + ":" + std::to_string(registrar_->port())),
              std::string::npos)
        << bound;

    // The challenge and the authenticated REGISTER came over one connection, still open.
    const std::vector<Connection> registered = open_connections();
    ASSERT_EQ(registered.size(), 1u) << diagnostics();
    const Connection phone = registered[0];
    EXPECT_EQ(phone.at("src_ip"), kLocalAddress);
    EXPECT_EQ(phone.at("dst_port"), std::to_string(registrar_->port()));
    EXPECT_EQ(phone.at("state"), "CONN_OK");

    // The keep-alive goes to the registrar's numeric address; kamailio's answer to it comes back.
    const std::string keepalive =
        "TCP KeepAlive Message sent:(to dest " + std::string(kLocalAddress) + ":" + std::to_string(registrar_->port()) + ")";
    ASSERT_TRUE(support::wait_until([&] { return phone_->output().find(keepalive) != std::string::npos; },
                                    milliseconds(25000), milliseconds(100)))
        << diagnostics();
    EXPECT_TRUE(support::wait_until(
        [&] {
            const std::string output = phone_->output();
            const size_t sent = output.find(keepalive);
            return output.find("Dummy SIP message received (size=2)", sent) != std::string::npos;
        },
        milliseconds(3000), milliseconds(50)))
        << diagnostics();
    std::vector<Connection> after = open_connections();
    ASSERT_EQ(after.size(), 1u) << diagnostics();
    EXPECT_EQ(after[0].at("id"), phone.at("id"));
    EXPECT_EQ(after[0].at("src_port"), phone.at("src_port"));

    // The removal goes over the same connection.
    root_.write("/config/user/voip/sipAccount0.cfg", "[account]\nenable=0\n");
    ASSERT_TRUE(phone_->post(0, reg_peer::kUnregister, 0, 0));
    ASSERT_TRUE(phone_->wait_line_state(0, reg_peer::kDisable, milliseconds(10000))) << diagnostics();
    EXPECT_TRUE(support::wait_until(
        [&] { return registrar_->control("ul.dump").find("AoR: alice") == std::string::npos; }, milliseconds(5000)))
        << diagnostics();
    after = open_connections();
    ASSERT_EQ(after.size(), 1u) << diagnostics();
    EXPECT_EQ(after[0].at("id"), phone.at("id"));
    // Nor did the phone open another one on the way.
    EXPECT_EQ(occurrences(phone_->output(), "New binding with " + std::string(kLocalAddress) + ":" +
                                                std::to_string(registrar_->port())),
              1)
        << diagnostics();
}

}  // namespace
