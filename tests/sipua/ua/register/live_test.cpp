// Registration with a real stack instance of account 1: the worker's steps run on the test
// thread, its REGISTER requests reach a UDP socket of the test on 127.0.0.2 (and 127.0.0.3),
// which answers them.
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
#include "support/sipua_stub_recorder.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_dispatch.h"
#include "ua/sipua_dns.h"
#include "ua/sipua_main_thread.h"
#include "ua/sipua_misc.h"
#include "ua/sipua_msg_ids.h"
#include "ua/sipua_register_api.h"
#include "ua/sipua_util.h"
#include "ua/sipua_util_account.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> g_timers;

// A registrar's socket: receives requests, answers them to their source.
class Registrar {
public:
    explicit Registrar(const std::string& address) : address_(address) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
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
        if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
        char buffer[65536];
        socklen_t length = sizeof peer_;
        const ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer_), &length);
        if (got <= 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(got));
    }
    // Answers the last request with the status, reason and extra header lines.
    void answer(const std::string& request, int status, const std::string& reason, const std::string& extra = "") {
        std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
        for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"}) {
            const std::string value = header(request, name);
            text += std::string(name) + " " + value + (std::strcmp(name, "To:") == 0 ? ";tag=reg" : "") + "\r\n";
        }
        text += extra + "Content-Length: 0\r\n\r\n";
        ::sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_);
    }

    // The value of the first header line with that name ("Expires:"), empty when none.
    static std::string header(const std::string& message, const std::string& name) {
        const std::size_t at = message.find("\r\n" + name);
        if (at == std::string::npos) return "";
        std::size_t start = at + 2 + name.size();
        while (start < message.size() && message[start] == ' ') ++start;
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

int fixed_local_addr(sipua_local_addr_t* out) {
    *out = sipua_local_addr_t{};
    out->flags = SIPUA_LOCAL_ADDR_IPV4;
    std::strcpy(out->ipv4, "127.0.0.1");
    std::strcpy(out->ipv6, "::1");
    return 0;
}

class LiveRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::reset_sipua_fakes();
        support::SipuaStubRecorder::install();
        listener_ = std::make_unique<support::QueueStub>(root_, "app_listener");
        phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
        sipua_main_hooks()->get_local_addr = fixed_local_addr;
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
        if (started_) {
            sipua_misc_line_context_destroy();
            ecore_context_free();
        }
        sipua_disp_reset_hooks();
        sipua_main_reset_hooks();
        support::SipuaStubRecorder::uninstall();
        phone_.reset();
        listener_.reset();
        support::reset_sipua_fakes();
    }

    // Writes account 1 with the extra lines of section account and the servers, then creates
    // its stack instance and line context as the worker does.
    void create_account(const std::string& account_extra, const std::string& servers = "") {
        const std::string file = "[account]\nenable = 1\nUserName = alice\nAuthName = alice\npassword = secret\n"
                                 "DisplayName = Alice\nSIPListenPort = " +
                                 std::to_string(support::pick_free_port("127.0.0.1")) + "\n" + account_extra +
                                 (servers.empty() ? server_section(1, "127.0.0.2", registrar_.port(), 3600) : servers);
        root_.write("/config/user/voip/sipAccount1.cfg", file);
        ecore_context_alloc();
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
    void post(MSGID id) {
        auto msg = ORV_MsgQueueHelper::msgObject(id, 0, 0, nullptr, 0, nullptr);
        sipua_worker_on_message(msg);
    }
    // Idle ticks of the worker until the condition holds (at most 5 s).
    bool drain_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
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
        msgBroadpostThreadMsg(0x7777, 0, ++marker_);
        EXPECT_TRUE(listener_->wait_for(0x7777, support::with_lparam(marker_), 5s));
        std::vector<LPARAM> found;
        for (const auto& message : listener_->messages())
            if (message.id == BROAD_MSG_LINE_STATE_CHANGE) found.push_back(message.lparam);
        return found;
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::QueueStub> listener_;
    std::unique_ptr<support::QueueStub> phone_;
    Registrar registrar_{"127.0.0.2"};
    Registrar second_{"127.0.0.3"};
    bool started_ = false;
    int marker_ = 0;
};

TEST_F(LiveRegTest, ChallengeGrantRemovalAndRestart) {
    create_account("InitRegisterAuth = 1\nRegisterLine = 1\nEnableZolvReg = 1\n");
    start();
    auto first = registrar_.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(Registrar::header(*first, "Expires:"), "3600");
    EXPECT_EQ(Registrar::header(*first, "Line:"), "2");
    EXPECT_EQ(Registrar::header(*first, "Allow:"),
              "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, UPDATE, "
              "MESSAGE");
    const std::string initial_auth = Registrar::header(*first, "Authorization:");
    EXPECT_EQ(Registrar::count(*first, "Authorization:"), 1);
    for (const char* part : {"Digest username=\"alice\"", "realm=\"127.0.0.2\"", "uri=\"sip:127.0.0.2\"", "nonce=\"\"",
                             "response=\"\""})
        EXPECT_NE(initial_auth.find(part), std::string::npos) << part << " in " << initial_auth;
    const std::string contact = Registrar::header(*first, "Contact:");
    EXPECT_NE(contact.find(";sip.zolv1="), std::string::npos) << contact;
    EXPECT_NE(contact.find(";sip.zolv2="), std::string::npos) << contact;

    registrar_.answer(*first, 401, "Unauthorized", "WWW-Authenticate: Digest realm=\"127.0.0.2\", nonce=\"abc\"\r\n");
    std::optional<std::string> second;
    drain_until([&] { return (second = registrar_.receive(10ms)).has_value(); });
    ASSERT_TRUE(second);
    EXPECT_EQ(Registrar::header(*second, "CSeq:"), "2 REGISTER");
    EXPECT_EQ(Registrar::count(*second, "Authorization:"), 1);
    EXPECT_NE(Registrar::header(*second, "Authorization:").find("nonce=\"abc\""), std::string::npos);

    registrar_.answer(*second, 200, "OK", "Expires: 10\r\n");
    ASSERT_TRUE(drain_until([&] { return line_state_is(LS_REGISTERED); }));
    EXPECT_EQ(ecore_context_get()->registrations->period, 30);

    // The stack asks for a refresh: the requested expiry again, with the cached credentials.
    ASSERT_EQ(sipua_reg_refresh(ecore_context_get()->registrations->id), 0);
    auto refresh = registrar_.receive();
    ASSERT_TRUE(refresh);
    EXPECT_EQ(Registrar::header(*refresh, "CSeq:"), "3 REGISTER");
    EXPECT_EQ(Registrar::header(*refresh, "Expires:"), "3600");
    EXPECT_EQ(Registrar::count(*refresh, "Authorization:"), 1);
    registrar_.answer(*refresh, 200, "OK", "Expires: 3600\r\n");
    ASSERT_TRUE(drain_until([&] { return ecore_context_get()->registrations->period == 3600; }));

    post(SIP_MSG_UNREGISTER);
    EXPECT_EQ(line()->line_state, LS_UNREGISTERING);
    auto removal = registrar_.receive();
    ASSERT_TRUE(removal);
    EXPECT_EQ(Registrar::header(*removal, "Expires:"), "0");
    registrar_.answer(*removal, 200, "OK");
    ASSERT_TRUE(drain_until([&] { return line_state_is(LS_REGISTERING); }));
    auto again = registrar_.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Registrar::header(*again, "Expires:"), "3600");
    EXPECT_EQ(Registrar::header(*again, "CSeq:"), "1 REGISTER");

    const std::vector<LPARAM> expected = {LS_REGISTERING, LS_REGISTERED, LS_UNREGISTERING, LS_REGISTERING,
                                          LS_REGISTERING};
    EXPECT_EQ(states(), expected);
    EXPECT_TRUE(support::log_contains("UNSUB type=-1"));
    EXPECT_EQ(support::SipuaStubRecorder::count("call_terminate_all"), 1);
}

TEST_F(LiveRegTest, UnregisterOnRebootRemovesTheOldBindingFirstWhateverItsAnswer) {
    for (int status : {200, 500, 401}) {
        if (started_) {
            sipua_misc_line_context_destroy();
            ecore_context_free();
            started_ = false;
        }
        create_account("UnRegisterOnReboot = 1\n");
        start();
        auto removal = registrar_.receive();
        ASSERT_TRUE(removal);
        EXPECT_EQ(Registrar::header(*removal, "Expires:"), "0");
        if (status == 401) {
            // The challenged removal is resent with credentials and keeps its mark.
            registrar_.answer(*removal, 401, "Unauthorized", "WWW-Authenticate: Digest realm=\"127.0.0.2\", nonce=\"n\"\r\n");
            drain_until([&] { return (removal = registrar_.receive(10ms)).has_value(); });
            ASSERT_TRUE(removal);
            EXPECT_EQ(Registrar::header(*removal, "Expires:"), "0");
            EXPECT_EQ(Registrar::count(*removal, "Authorization:"), 1);
        }
        registrar_.answer(*removal, status == 500 ? 500 : 200, status == 500 ? "Server Internal Error" : "OK");
        std::optional<std::string> normal;
        drain_until([&] { return (normal = registrar_.receive(10ms)).has_value(); });
        ASSERT_TRUE(normal) << status;
        EXPECT_EQ(Registrar::header(*normal, "Expires:"), "3600") << status;
        EXPECT_EQ(line()->registrars[0].unregister_on_reboot_mark, 0);
    }
    EXPECT_TRUE(support::log_contains("[001] [server0]: unregister on reboot succ,begin to reg"));
    EXPECT_TRUE(support::log_contains("[001] unregister on reboot fail,begin to reg"));
}

TEST_F(LiveRegTest, StartWithoutUnregisterOnRebootOrWithLParamMinusOneRegistersAtOnce) {
    create_account("UnRegisterOnReboot = 1\nSIPServerType = 8\n");
    start(-1);
    auto first = registrar_.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(Registrar::header(*first, "Expires:"), "3600");
    EXPECT_EQ(line()->power_on_registration, 0);
}

// 423 is asked again only with a Min-Expires above the Expires just sent, and at most twice in a
// row; otherwise it is a failure that waits for the retry timer.
TEST_F(LiveRegTest, IntervalTooBriefIsAskedAgainOnlyWithALongerMinExpires) {
    const struct {
        int expires;                     // of the account's server
        std::vector<const char*> mins;   // Min-Expires of each 423 ("" without the header)
        std::vector<std::string> asked;  // Expires of each REGISTER the registrar sees
    } cases[] = {
        {3600, {"1800"}, {"3600"}},
        {3600, {""}, {"3600"}},
        {60, {"120", "120"}, {"60", "120"}},
        {60, {"120", "240", "480"}, {"60", "120", "240"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.expires) + " " + c.mins.back());
        create_account("RegFailRetryInterval = 40\n", server_section(1, "127.0.0.2", registrar_.port(), c.expires));
        g_timers.clear();
        start();
        for (size_t n = 0; n < c.mins.size(); ++n) {
            std::optional<std::string> request;
            drain_until([&] { return (request = registrar_.receive(10ms)).has_value(); });
            ASSERT_TRUE(request) << n;
            EXPECT_EQ(Registrar::header(*request, "Expires:"), c.asked[n]);
            const std::string min = c.mins[n][0] != '\0' ? std::string("Min-Expires: ") + c.mins[n] + "\r\n" : "";
            registrar_.answer(*request, 423, "Interval Too Brief", min);
        }
        EXPECT_TRUE(drain_until([&] { return line_state_is(LS_REGISTER_FAIL); }));
        const auto quiet_until = std::chrono::steady_clock::now() + 300ms;
        drain_until([&] { return std::chrono::steady_clock::now() >= quiet_until; });
        EXPECT_FALSE(registrar_.receive(10ms)) << "no REGISTER before the retry timer";
        EXPECT_NE(std::find(g_timers.begin(), g_timers.end(), "set 12288 40000"), g_timers.end());
        sipua_misc_line_context_destroy();
        ecore_context_free();
        started_ = false;
    }
}

TEST_F(LiveRegTest, RegisterOnBootServerTypesAnnounceTheFirstRegistration) {
    create_account("SIPServerType = 8\n");
    start(1);
    EXPECT_EQ(line()->power_on_registration, 1);
    auto first = registrar_.receive();
    ASSERT_TRUE(first);
    registrar_.answer(*first, 200, "OK");
    ASSERT_TRUE(drain_until([&] { return line_state_is(LS_REGISTERED); }));
    const std::vector<LPARAM> expected = {LS_REGISTERING, LS_REGISTERED_ON_BOOT, LS_REGISTERED};
    EXPECT_EQ(states(), expected);
}

TEST_F(LiveRegTest, RebootUnregistersAndRegistersAgainLaterIfThePhoneStays) {
    create_account("");
    start();
    auto first = registrar_.receive();
    ASSERT_TRUE(first);
    registrar_.answer(*first, 200, "OK");
    ASSERT_TRUE(drain_until([&] { return line_state_is(LS_REGISTERED); }));
    g_timers.clear();
    post(BROAD_MSG_DEVICE_REBOOT);
    auto removal = registrar_.receive();
    ASSERT_TRUE(removal);
    EXPECT_EQ(Registrar::header(*removal, "Expires:"), "0");
    EXPECT_EQ(line()->line_state, LS_BE_UNREGISTERED);
    EXPECT_EQ(g_timers.back(), "set 12544 30000");
    EXPECT_TRUE(support::log_contains("[001] retry reg at 30"));
    registrar_.answer(*removal, 200, "OK");
    support::clear_log();
    ASSERT_TRUE(drain_until([&] { return support::log_contains("Emb event:[0x00000001] recv"); }));
    EXPECT_EQ(line()->line_state, LS_BE_UNREGISTERED);
    // The timer's expiry registers anew.
    auto timer = ORV_MsgQueueHelper::msgObject(TM_TIMER, SIPUA_TIMER_REG_REBOOT, 0, nullptr, 0, nullptr);
    sipua_worker_on_message(timer);
    auto again = registrar_.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Registrar::header(*again, "Expires:"), "3600");
}

// Read by the stack thread's name lookups.
std::atomic<int> g_aaaa_answers{0};
int no_name_resolves(const char*, sipua_dns_entry_a_t*, int family) {
    if (family == 10 && g_aaaa_answers != 0) return 0;
    return -1;
}

TEST_F(LiveRegTest, ServerNamesDecideTheFamilyAndAnUnknownNameEndsTheStart) {
    create_account("", server_section(1, "registrar.invalid", 5060, 3600));
    sipua_dns_set_hooks(nullptr, no_name_resolves);
    // A dual-stack phone decides by the name: IPv4 without an AAAA answer, whose lookup fails here.
    sipua_main_hooks()->get_local_addr = [](sipua_local_addr_t* out) {
        fixed_local_addr(out);
        out->flags |= SIPUA_LOCAL_ADDR_IPV6;
        return 0;
    };
    EXPECT_LT(sipua_reg_start(1), 0);
    EXPECT_TRUE(support::log_contains("[001] can't query server:registrar.invalid, reg init fail"));
    EXPECT_EQ(line()->address_family, 0);

    // With an AAAA answer it takes IPv6.
    g_aaaa_answers = 1;
    sipua_reg_start(1);
    EXPECT_EQ(line()->address_family, 10);
    EXPECT_EQ(line()->registrars[0].address_family, 10);
    g_aaaa_answers = 0;
    sipua_dns_set_hooks(nullptr, nullptr);
}

TEST_F(LiveRegTest, AServerExpiryOfZeroIsRefusedWithoutSending) {
    create_account("", server_section(1, "127.0.0.2", registrar_.port(), 0));
    start();
    EXPECT_FALSE(registrar_.receive(300ms));
    EXPECT_EQ(line()->line_state, LS_REGISTER_FAIL);
    EXPECT_TRUE(listener_->wait_for(BROAD_MSG_LINE_STATE_CHANGE,
                                    [](const support::QueueMessage& m) {
                                        return m.extra == std::string("<info failid=\"423\" failreason=\"Expire time "
                                                                      "too small\"/>") +
                                                              '\0';
                                    },
                                    5s));
}

TEST_F(LiveRegTest, LoopbackServerNeedsAnOutboundProxyOrDirectIp) {
    create_account("", server_section(1, "127.0.0.1", registrar_.port(), 3600));
    start();
    EXPECT_TRUE(support::log_contains("[001] sip server is 127.0.0.1"));
    EXPECT_FALSE(support::log_contains("[001] reg acc:"));
    EXPECT_EQ(line()->line_state, LS_REGISTERING);
}

TEST_F(LiveRegTest, ConcurrentRedundancyRegistersBothServers) {
    create_account("RedundancyType = 0\n", server_section(1, "127.0.0.2", registrar_.port(), 3600) +
                                               server_section(2, "127.0.0.3", second_.port(), 1800));
    start();
    auto first = registrar_.receive();
    auto other = second_.receive();
    ASSERT_TRUE(first);
    ASSERT_TRUE(other);
    EXPECT_EQ(Registrar::header(*first, "Expires:"), "3600");
    EXPECT_EQ(Registrar::header(*other, "Expires:"), "1800");
    EXPECT_NE(first->find("REGISTER sip:127.0.0.2:"), std::string::npos);
    EXPECT_NE(other->find("REGISTER sip:127.0.0.3:"), std::string::npos);
}

TEST_F(LiveRegTest, ARegisterThatCannotBeBuiltRetriesEveryThirtySeconds) {
    create_account("");
    // An interface without an address text: no REGISTER can be built.
    sipua_main_hooks()->get_local_addr = [](sipua_local_addr_t* out) {
        *out = sipua_local_addr_t{};
        out->flags = SIPUA_LOCAL_ADDR_IPV4;
        return 0;
    };
    start();
    EXPECT_FALSE(registrar_.receive(200ms));
    EXPECT_TRUE(support::log_contains("[001] rsr build reg fail"));
    EXPECT_TRUE(support::log_contains("[001] [Server0]: retry reg at (30)"));
    ASSERT_FALSE(g_timers.empty());
    EXPECT_EQ(g_timers.back(), "set 12544 30000");
    EXPECT_EQ(line()->line_state, LS_REGISTER_FAIL);
}

TEST_F(LiveRegTest, RegistrarSilenceIsARequestTimeout) {
    create_account("RegFailRetryInterval = 5\n");
    sipua_util_set_thread_timer_values(50, 400, 500);
    start();
    ASSERT_TRUE(registrar_.receive());
    // UDP timer F runs 64 x T1; with T1 at 50 ms the time-out comes after 3.2 s.
    const bool failed = drain_until([&] { return line_state_is(LS_REGISTER_FAIL); });
    sipua_util_set_thread_timer_values(0, 0, 0);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(support::log_contains("reason=[request timout!]"));
    EXPECT_EQ(g_timers.back(), "set 12288 5000");
}

}  // namespace
