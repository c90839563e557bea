// Registration with a real stack instance of account 1 (see live_fixture.h).
#include "live_fixture.h"

#include "support/ua_fixture.h"

namespace {

using namespace std::chrono_literals;
using regtest::fixed_local_addr;
using regtest::g_timers;
using regtest::LiveRegTest;
using regtest::Registrar;

// Account 1 goes through a whole cycle against the test's registrar: challenge, grant, refresh,
// removal and the new registration that follows the removal. The steps build on one another, as
// the CSeq numbers and the list of states at the end count everything sent since start().
TEST_F(LiveRegTest, ChallengeGrantRemovalAndRestart) {
    create_account("InitRegisterAuth = 1\nRegisterLine = 1\nEnableZolvReg = 1\n");
    start();
    auto first = registrar_.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(Registrar::header(*first, "Expires:"), "3600");
    // The Line header counts from one while accounts count from zero, so account 1 announces
    // itself as 2.
    EXPECT_EQ(Registrar::header(*first, "Line:"), "2");
    EXPECT_EQ(Registrar::header(*first, "Allow:"),
              "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, UPDATE, "
              "MESSAGE");
    // With InitRegisterAuth the first REGISTER carries credentials before any challenge. No nonce
    // is known yet, so nonce and response are present but empty.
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
    // Work from the stack has to be drained before the next REGISTER can go out, so the registrar
    // is polled in 10 ms slices inside the drain condition. The assignment in the lambda keeps the
    // request that ended the wait.
    drain_until([&] { return (second = registrar_.receive(10ms)).has_value(); });
    ASSERT_TRUE(second);
    EXPECT_EQ(Registrar::header(*second, "CSeq:"), "2 REGISTER");
    // The count shows that the credentials for nonce "abc" replace the empty ones from the first
    // request instead of being added beside them.
    EXPECT_EQ(Registrar::count(*second, "Authorization:"), 1);
    EXPECT_NE(Registrar::header(*second, "Authorization:").find("nonce=\"abc\""), std::string::npos);

    registrar_.answer(*second, 200, "OK", "Expires: 10\r\n");
    ASSERT_TRUE(drain_until([&] { return line_state_is(LS_REGISTERED); }));
    // A grant of 10 s is lifted to a period of 30, while the 3600 granted to the refresh further
    // down is taken as it is.
    EXPECT_EQ(ecore_context_get()->registrations->period, 30);

    // The stack asks for a refresh: the requested expiry again, with the cached credentials.
    ASSERT_EQ(sipua_reg_refresh(ecore_context_get()->registrations->id), 0);
    auto refresh = registrar_.receive();
    ASSERT_TRUE(refresh);
    // The refresh goes on in the same registration: CSeq 1 was the first request, 2 the
    // authenticated one, 3 this one.
    EXPECT_EQ(Registrar::header(*refresh, "CSeq:"), "3 REGISTER");
    // The configured 3600 is asked for again. Neither the granted 10 nor the period of 30 finds
    // its way into the request.
    EXPECT_EQ(Registrar::header(*refresh, "Expires:"), "3600");
    EXPECT_EQ(Registrar::count(*refresh, "Authorization:"), 1);
    registrar_.answer(*refresh, 200, "OK", "Expires: 3600\r\n");
    // The line is already registered, so its state cannot tell when this answer has been handled.
    // The period moving from 30 to 3600 can.
    ASSERT_TRUE(drain_until([&] { return ecore_context_get()->registrations->period == 3600; }));

    // The stack is running by now, so the call is added under the ecore lock.
    ecore_lock();
    const ecore_call_t* call = support::add_call_in_dialog(4001);
    ecore_unlock();
    ASSERT_NE(call, nullptr);
    post(SIP_MSG_UNREGISTER);
    // Checked with no drain in between: the line must be unregistering as soon as the message is
    // handled, before the registrar has answered.
    EXPECT_EQ(line()->line_state, LS_UNREGISTERING);
    auto removal = registrar_.receive();
    ASSERT_TRUE(removal);
    EXPECT_EQ(Registrar::header(*removal, "Expires:"), "0");
    registrar_.answer(*removal, 200, "OK");
    // The answered removal does not leave the line unregistered. It starts the account again,
    // which sends a full REGISTER.
    ASSERT_TRUE(drain_until([&] { return line_state_is(LS_REGISTERING); }));
    auto again = registrar_.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Registrar::header(*again, "Expires:"), "3600");
    // CSeq is back at 1 instead of going on from the refresh's 3, so this is a new registration
    // and not a further request of the old one.
    EXPECT_EQ(Registrar::header(*again, "CSeq:"), "1 REGISTER");

    // The list is exact. The refresh adds no second LS_REGISTERED, and the restart after the
    // removal reports LS_REGISTERING twice.
    const std::vector<LPARAM> expected = {LS_REGISTERING, LS_REGISTERED, LS_UNREGISTERING, LS_REGISTERING,
                                          LS_REGISTERING};
    EXPECT_EQ(states(), expected);
    EXPECT_TRUE(support::log_contains("UNSUB type=-1"));
    // The account's call ended with the registration.
    const auto finished = phone_->wait_for(PHONE_MSG_CALL_FINISHED, 5s);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->wparam, 4001);
}

// Each round starts the account afresh and answers the removal differently. In all three, the
// normal REGISTER must follow.
TEST_F(LiveRegTest, UnregisterOnRebootRemovesTheOldBindingFirstWhateverItsAnswer) {
    for (int status : {200, 500, 401}) {
        // Ends the previous round before a new account is created: the line contexts go first,
        // then the stack context.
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
        // Only the 500 round ends in a refusal. The 401 round has had its challenge already, so
        // its resent removal gets 200 like the first round's.
        registrar_.answer(*removal, status == 500 ? 500 : 200, status == 500 ? "Server Internal Error" : "OK");
        std::optional<std::string> normal;
        drain_until([&] { return (normal = registrar_.receive(10ms)).has_value(); });
        ASSERT_TRUE(normal) << status;
        EXPECT_EQ(Registrar::header(*normal, "Expires:"), "3600") << status;
        // The mark is what sets the removal apart from a normal REGISTER. It must be gone by now,
        // or later answers would still count as answers to the removal.
        EXPECT_EQ(line()->registrars[0].unregister_on_reboot_mark, 0);
    }
    // Looked up once after the loop: the success line comes from a removal answered with 200, the
    // failure line from the one answered with 500.
    EXPECT_TRUE(support::log_contains("[001] [server0]: unregister on reboot succ,begin to reg"));
    EXPECT_TRUE(support::log_contains("[001] unregister on reboot fail,begin to reg"));
}

TEST_F(LiveRegTest, StartWithoutUnregisterOnRebootOrWithLParamMinusOneRegistersAtOnce) {
    create_account("UnRegisterOnReboot = 1\nSIPServerType = 8\n");
    // The -1 overrides both settings of the account: no removal goes out despite
    // UnRegisterOnReboot, and power_on_registration stays 0 although server type 8 sets it when
    // started with 1.
    start(-1);
    auto first = registrar_.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(Registrar::header(*first, "Expires:"), "3600");
    EXPECT_EQ(line()->power_on_registration, 0);
}

// 423 is asked again only with a Min-Expires above the Expires just sent, and at most twice in a
// row; otherwise it is a failure that waits for the retry timer.
TEST_F(LiveRegTest, IntervalTooBriefIsAskedAgainOnlyWithALongerMinExpires) {
    // mins and asked run in step, one entry per 423. In the third case 60 is raised to 120, and a
    // second 120 is no longer above what was sent, so it fails. In the last, 60 becomes 120 and
    // then 240; 480 would be longer still, but two repeats are already used up.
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
        // Forgets the timers of the previous case, so that the retry timer found at the end
        // belongs to this one.
        g_timers.clear();
        start();
        for (size_t n = 0; n < c.mins.size(); ++n) {
            std::optional<std::string> request;
            drain_until([&] { return (request = registrar_.receive(10ms)).has_value(); });
            ASSERT_TRUE(request) << n;
            EXPECT_EQ(Registrar::header(*request, "Expires:"), c.asked[n]);
            // An empty entry leaves the whole header out, not just its value.
            const std::string min = c.mins[n][0] != '\0' ? std::string("Min-Expires: ") + c.mins[n] + "\r\n" : "";
            registrar_.answer(*request, 423, "Interval Too Brief", min);
        }
        EXPECT_TRUE(drain_until([&] { return line_state_is(LS_REGISTER_FAIL); }));
        // Draining goes on for 300 ms after the failure, so that a REGISTER wrongly triggered by a
        // late stack event would have been sent before the registrar is asked.
        const auto quiet_until = std::chrono::steady_clock::now() + 300ms;
        drain_until([&] { return std::chrono::steady_clock::now() >= quiet_until; });
        EXPECT_FALSE(registrar_.receive(10ms)) << "no REGISTER before the retry timer";
        // RegFailRetryInterval is in seconds and the timer in milliseconds: 40 becomes 40000.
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
    // The boot state is reported in addition to LS_REGISTERED and ahead of it, so the line still
    // ends up registered.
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
    // Leaves only timers set from the reboot message on, which is what makes back() below
    // meaningful.
    g_timers.clear();
    post(BROAD_MSG_DEVICE_REBOOT);
    auto removal = registrar_.receive();
    ASSERT_TRUE(removal);
    EXPECT_EQ(Registrar::header(*removal, "Expires:"), "0");
    EXPECT_EQ(line()->line_state, LS_BE_UNREGISTERED);
    EXPECT_EQ(g_timers.back(), "set 12544 30000");
    EXPECT_TRUE(support::log_contains("[001] retry reg at 30"));
    registrar_.answer(*removal, 200, "OK");
    // Clearing the log ties the awaited event to the removal's answer; an entry from the first
    // registration would end the wait too early. The answer must leave the line state as it is.
    support::clear_log();
    ASSERT_TRUE(drain_until([&] { return support::log_contains("Emb event:[0x00000001] recv"); }));
    EXPECT_EQ(line()->line_state, LS_BE_UNREGISTERED);
    // The timer's expiry registers anew.
    auto timer = ORV_MsgQueueHelper::msgObject(TM_TIMER, SIPUA_TIMER_REG_REBOOT, 0, nullptr, 0, nullptr);
    // The expiry is handed to the worker directly, which spares the test the 30 s wait.
    sipua_worker_on_message(timer);
    auto again = registrar_.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Registrar::header(*again, "Expires:"), "3600");
}

// Read by the stack thread's name lookups.
std::atomic<int> g_aaaa_answers{0};
// Stands in for address lookups. It fails for every family until g_aaaa_answers is set, then
// succeeds for family 10 alone and leaves the entry unfilled, which is enough to decide the
// family.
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
    // Called directly and not through start(), because the negative result is part of what is
    // checked.
    EXPECT_LT(sipua_reg_start(1), 0);
    EXPECT_TRUE(support::log_contains("[001] can't query server:registrar.invalid, reg init fail"));
    EXPECT_EQ(line()->address_family, 0);

    // With an AAAA answer it takes IPv6.
    g_aaaa_answers = 1;
    sipua_reg_start(1);
    EXPECT_EQ(line()->address_family, 10);
    EXPECT_EQ(line()->registrars[0].address_family, 10);
    g_aaaa_answers = 0;
    // Takes the hook out again, so that later lookups do not run into it.
    sipua_dns_set_hooks(nullptr, nullptr);
}

TEST_F(LiveRegTest, AServerExpiryOfZeroIsRefusedWithoutSending) {
    create_account("", server_section(1, "127.0.0.2", registrar_.port(), 0));
    start();
    // The refusal is made by the phone itself: nothing reaches the registrar, yet listeners are
    // told 423 as if a server had answered.
    EXPECT_FALSE(registrar_.receive(300ms));
    EXPECT_EQ(line()->line_state, LS_REGISTER_FAIL);
    EXPECT_TRUE(listener_->wait_for(BROAD_MSG_LINE_STATE_CHANGE,
                                    [](const support::QueueMessage& m) {
                                        // The message's extra data includes its terminating NUL,
                                        // so one is appended to the expected string; a plain
                                        // literal would compare one character short.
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
    // Neither request has been answered when both are expected, so the second server does not wait
    // for the first. Each gets its own expiry.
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
    // This is the timer the reboot test sees as well, fixed at 30 s, not timer 12288 that follows
    // RegFailRetryInterval.
    EXPECT_EQ(g_timers.back(), "set 12544 30000");
    EXPECT_EQ(line()->line_state, LS_REGISTER_FAIL);
}

TEST_F(LiveRegTest, RegistrarSilenceIsARequestTimeout) {
    create_account("RegFailRetryInterval = 5\n");
    // Set before start(), so that the first REGISTER already runs on the short timers.
    sipua_util_set_thread_timer_values(50, 400, 500);
    start();
    ASSERT_TRUE(registrar_.receive());
    // UDP timer F runs 64 x T1; with T1 at 50 ms the time-out comes after 3.2 s.
    const bool failed = drain_until([&] { return line_state_is(LS_REGISTER_FAIL); });
    // Restored ahead of the assertion, since a failing ASSERT_TRUE leaves the test at once and
    // would keep the short timers in force.
    sipua_util_set_thread_timer_values(0, 0, 0);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(support::log_contains("reason=[request timout!]"));
    EXPECT_EQ(g_timers.back(), "set 12288 5000");
}

}  // namespace
