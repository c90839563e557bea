/*
 * Drives one account's registration step by step against two sockets that play its servers. A test
 * calls create_account first, then hands the worker a message with start or post, and alternates
 * drain_until with receive and answer to carry the exchange forward. Timers are only recorded in
 * g_timers and do not fire, so a test has to deliver their effect itself. The broadcast results
 * are read back through states, which collects them from a listener queue.
 */
#pragma once
// Registration with a real stack instance of account 1: the worker's steps run on the test
// thread, its REGISTER requests reach UDP sockets of the test on 127.0.0.2 and 127.0.0.3, which
// answer them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/records.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/queue_stub.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_main_thread.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_util.h"
#include "ua/core/sipua_util_account.h"
#include "ua/dns/sipua_dns.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"

namespace regtest {

using namespace std::chrono_literals;

// Shared by all tests of the program, so SetUp clears it. Entries read like "set 5 1000" or "kill
// 5", with the id first and then the milliseconds.
inline std::vector<std::string> g_timers;  // thread timers set and killed, in order

// A registrar's socket: receives requests, answers them to their source.
class Registrar {
public:
    explicit Registrar(const std::string& address) : address_(address) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Another process can take the port between the pick and the bind, so a failed bind picks
        // a new one, up to ten times. If all fail port_ stays 0, which SetUp turns into a test
        // failure.
        for (int tries = 0; tries < 10 && port_ == 0; ++tries) {
            const int port = support::pick_free_port(address);
            sockaddr_in bound = support::ipv4_socket_address(address, port);
            if (::bind(socket_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0) port_ = port;
        }
    }
    ~Registrar() { ::close(socket_); }
    int port() const { return port_; }

    // The next request within the wait, as text; nothing when none came.
    std::optional<std::string> receive(std::chrono::milliseconds wait = 5000ms) {
        pollfd entry{socket_, POLLIN, 0};
        // A timeout gives 0 and an error -1; both count as no request.
        if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
        char buffer[65536];
        socklen_t length = sizeof peer_;
        // The sender is kept in peer_, so an answer goes to whoever sent the latest datagram, even
        // if it is given the text of an earlier request.
        const ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer_), &length);
        if (got <= 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(got));
    }
    // Answers the last request with the status, reason and extra header lines.
    void answer(const std::string& request, int status, const std::string& reason, const std::string& extra = "") {
        std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
        // A SIP client matches a response to its request by these fields, so they are copied back.
        // Only the first Via line is taken, and To gains the tag a server adds.
        for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"}) {
            const std::string value = header(request, name);
            text += std::string(name) + " " + value + (std::strcmp(name, "To:") == 0 ? ";tag=reg" : "") + "\r\n";
        }
        // The extra lines are inserted as they are, so each must end with its own CRLF.
        text += extra + "Content-Length: 0\r\n\r\n";
        ::sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_);
    }

    // The value of the first header line with that name ("Expires:"), empty when none.
    static std::string header(const std::string& message, const std::string& name) {
        // The leading CRLF ties the match to the start of a line and so skips the request line.
        // The match is case-sensitive and the name needs its colon: "Expires:" in "Expires: 3600"
        // yields "3600".
        const std::size_t at = message.find("\r\n" + name);
        if (at == std::string::npos) return "";
        std::size_t start = at + 2 + name.size();
        while (start < message.size() && message[start] == ' ') ++start;
        // Without a closing CRLF the length becomes huge and substr stops at the end of the
        // message.
        return message.substr(start, message.find("\r\n", start) - start);
    }
    static int count(const std::string& message, const std::string& name) {
        int found = 0;
        for (std::size_t at = message.find("\r\n" + name); at != std::string::npos;
             at = message.find("\r\n" + name, at + 1))
            ++found;
        return found;
    }

private:
    std::string address_;
    int socket_ = -1;
    int port_ = 0;
    sockaddr_in peer_{};
};

inline int fixed_local_addr(sipua_local_addr_t* out) {
    *out = sipua_local_addr_t{};
    // Only the IPv4 flag is set, although both address fields are filled.
    out->flags = SIPUA_LOCAL_ADDR_IPV4;
    std::strcpy(out->ipv4, "127.0.0.1");
    std::strcpy(out->ipv6, "::1");
    return 0;
}

class LiveRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::reset_sipua_fakes();
        listener_ = std::make_unique<support::QueueStub>(root_, "app_listener");
        phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
        sipua_main_hooks()->get_local_addr = fixed_local_addr;
        // Waits in the code under test return at once, so they do not slow the tests.
        sipua_main_hooks()->sleep_ms = [](int) {};
        g_timers.clear();
        sipua_disp_hooks()->set_timer = [](uintptr_t id, int ms) {
            g_timers.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
            return 1;
        };
        sipua_disp_hooks()->kill_timer = [](uintptr_t id) {
            g_timers.push_back("kill " + std::to_string(id));
            return 1;
        };
        ASSERT_GT(registrar_.port(), 0);
        ASSERT_GT(second_.port(), 0);
    }
    void TearDown() override {
        // The line context goes before the stack context, and only if create_account succeeded.
        // The hooks are reset afterwards, so a timer killed during this cleanup still reaches the
        // recorder.
        if (started_) {
            sipua_misc_line_context_destroy();
            ecore_context_free();
        }
        sipua_disp_reset_hooks();
        sipua_main_reset_hooks();
        phone_.reset();
        listener_.reset();
        support::reset_sipua_fakes();
    }

    // Writes account 1 with the extra lines of section account and the servers, then creates
    // its stack instance and line context as the worker does.
    void create_account(const std::string& account_extra, const std::string& servers = "") {
        // The extra lines must come before the first server section, or they would belong to that
        // section instead of account.
        const std::string file = "[account]\nenable = 1\nUserName = alice\nAuthName = alice\npassword = secret\n"
                                 "DisplayName = Alice\nSIPListenPort = " +
                                 std::to_string(support::pick_free_port("127.0.0.1")) + "\n" + account_extra +
                                 (servers.empty() ? server_section(1, "127.0.0.2", registrar_.port(), 3600) : servers);
        root_.write("/config/user/voip/sipAccount1.cfg", file);
        ecore_context_alloc();
        // A failed assertion leaves this function only, with started_ still false; the calling
        // test goes on.
        ASSERT_EQ(sipua_misc_line_context_create(1), 0);
        started_ = true;
    }
    static std::string server_section(int n, const std::string& host, int port, int expires) {
        return "[sipserver" + std::to_string(n) + "]\nserver = " + host + "\nport = " + std::to_string(port) +
               "\nexpires = " + std::to_string(expires) + "\n";
    }
    LineContext* line() { return sipua_reg_line_context_get(); }

    void start(LPARAM lparam = 1) {
        auto msg = ORV_MsgQueueHelper::msgObject(SIP_MSG_REGISTRATION_START, 0, lparam, nullptr, 0, nullptr);
        sipua_worker_on_message(msg);
    }
    // Despite the name nothing is queued: the worker's handler runs on this thread and has
    // finished when the call returns.
    void post(MSGID id) {
        auto msg = ORV_MsgQueueHelper::msgObject(id, 0, 0, nullptr, 0, nullptr);
        sipua_worker_on_message(msg);
    }
    // Idle ticks of the worker until the condition holds (at most 5 s).
    bool drain_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            // The worker is drained before the condition is tested, so even a condition that
            // already holds costs one tick.
            sipua_worker_drain_events();
            if (done()) return true;
        }
        return false;
    }
    bool line_state_is(int state) {
        const LineContext* current = line();
        return current != nullptr && current->line_state == state;
    }
    // Line states broadcast so far.
    std::vector<LPARAM> states() {
        // The marker is broadcast after the states, so once it arrives the earlier ones are in the
        // listener's queue too. Its number grows with each call, so a marker from an earlier call
        // cannot end the wait early.
        msgBroadpostThreadMsg(0x7777, 0, ++marker_);
        EXPECT_TRUE(listener_->wait_for(0x7777, support::with_lparam(marker_), 5s));
        std::vector<LPARAM> found;
        for (const auto& message : listener_->messages())
            if (message.id == BROAD_MSG_LINE_STATE_CHANGE) found.push_back(message.lparam);
        return found;
    }

    // Declared before the queues built on it, so it is destroyed after them.
    support::PhoneRoot root_;
    std::unique_ptr<support::QueueStub> listener_;
    std::unique_ptr<support::QueueStub> phone_;
    // Both sockets are bound before SetUp runs, so their ports are known when the account file is
    // written.
    Registrar registrar_{"127.0.0.2"};
    Registrar second_{"127.0.0.3"};
    bool started_ = false;
    int marker_ = 0;
};

}  // namespace regtest
