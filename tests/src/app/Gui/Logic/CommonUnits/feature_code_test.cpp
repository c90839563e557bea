// Feature access codes: the code call an account's worker receives, the accounts that send
// nothing, the call ids, the hang-up timers on the call's progress, CCodeInfo's send flags and the
// first-send skip marks. The sender lives for the process, so each test uses its own calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "FeatureCode.h"
#include "account_units_fixture.h"

namespace {

using units_test::AccountUnitsTest;

// kInvite and kHangup are messages the account's worker receives from the code sender. The other
// four run the opposite way: the tests feed them in as the progress of a call.
constexpr MSGID kInvite = 0x40003;
constexpr MSGID kHangup = 0x40004;
constexpr MSGID kRingback = 0xA0005;
constexpr MSGID kEstablished = 0xA0006;
constexpr MSGID kFinished = 0xA000E;
constexpr MSGID kFailed = 0xA0009;

// The main thread's timers, as the code sender asks for them.
std::mutex g_mutex;
std::vector<std::pair<uintptr_t, int>> g_set;  // {id, interval}; kills as interval -1

// The lock is shared with timer_calls and SetUp, because the sender sets its timers on the main
// thread while the test reads the list.
int record_set(uintptr_t id, int interval) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_set.emplace_back(id, interval);
    return 1;
}
// Kills go into the same list as sets, with interval -1, so the order of both is kept and the last
// entry tells whether a timer was left running or stopped.
int record_kill(uintptr_t id) { return record_set(id, -1); }
const orvx_timer_hooks kTimerHooks = {record_set, record_kill};

class FeatureCodeTest : public AccountUnitsTest {
protected:
    void SetUp() override {
        AccountUnitsTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_set.clear();
        }
        // Installed after the list is emptied, so each test sees its own timer calls only and may
        // rely on indexes such as timer_calls()[0].
        orvx_set_timer_hooks(&kTimerHooks);
    }
    void TearDown() override {
        // The hooks are taken out before the base fixture is torn down, so timer calls made during
        // the teardown are no longer recorded.
        orvx_set_timer_hooks(nullptr);
        AccountUnitsTest::TearDown();
    }

    // Returns a copy made under the lock. A reference would let the caller read the list while a
    // hook is appending to it.
    static std::vector<std::pair<uintptr_t, int>> timer_calls() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_set;
    }

    // The result tells whether a code call was placed. It is false for an account that cannot send
    // and for an empty code.
    bool send(int account, const std::string& code) {
        return on_main([&] { return CFeatureCode::GetInstance()->SendCodeToServer(account, code); });
    }
    // Places a code call; the call id its INVITE carries (0 when none came).
    int call(int account, const std::string& code) {
        // Earlier INVITEs of the same account stay in the list, so the new one is recognised by
        // the count going up and is then the last entry.
        const size_t before = posted(account, kInvite).size();
        EXPECT_TRUE(send(account, code));
        EXPECT_TRUE(wait_posted(account, kInvite, before + 1));
        const auto invites = posted(account, kInvite);
        return invites.size() > before ? static_cast<int>(invites.back().wparam) : 0;
    }
    // Hands the message to the sender directly, where deliver would hide the answer. The result is
    // true while the sender has a record of this call id and false once the call was dropped.
    bool progress(MSGID id, int call) {
        return on_main([&] {
            ORV_MsgQueueHelper::msgObject msg(id, call, 0, nullptr, 0, nullptr);
            return CFeatureCode::GetInstance()->ProcessSIPMsg(msg);
        });
    }
};

TEST_F(FeatureCodeTest, ACodeCallInvitesTheCodeAtTheAccountsServer) {
    ASSERT_TRUE(send(0, "*72"));
    ASSERT_TRUE(wait_posted(0, kInvite, 1));
    const support::QueueMessage invite = posted(0, kInvite).at(0);
    EXPECT_GE(invite.wparam, 1);
    EXPECT_EQ(invite.lparam, 0);
    const std::string target = "sip:*72@sip0.example.com";
    // The message carries the text with its terminating zero. std::string compares that byte too,
    // so it has to be part of the expected value.
    EXPECT_EQ(invite.extra, target + std::string(1, '\0'));
    EXPECT_EQ(log_->count("TalkLogic: Send Code:" + target), 1);
    // Ends the call so that no record of it stays in the sender, which outlives the test.
    EXPECT_TRUE(progress(kFinished, static_cast<int>(invite.wparam)));
}

// The valid slots are 0 to 5, so 6 and -2 fall just outside on either side. Accounts 2 and 4 lie
// inside but cannot send, and account 0 is refused here for its empty code. With -1 the call goes
// out through account 1, the default.
TEST_F(FeatureCodeTest, OnlyAUsableAccountOfTheSixSlotsSendsTheDefaultStandingInForMinusOne) {
    const struct {
        int account;
        const char* code;
        int worker;  // -1: nothing sent
    } cases[] = {
        {6, "*72", -1}, {-2, "*72", -1}, {2, "*72", -1}, {4, "*72", -1}, {0, "", -1}, {-1, "*73", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        // The worker column doubles as the expected result: a worker number means the send
        // succeeds, -1 means it is refused.
        EXPECT_EQ(send(c.account, c.code), c.worker >= 0);
    }
    ASSERT_TRUE(wait_posted(1, kInvite, 1));
    const int call = static_cast<int>(posted(1, kInvite).at(0).wparam);
    EXPECT_EQ(posted(1, kInvite).at(0).extra, std::string("sip:*73@sip1.example.com") + '\0');
    for (int worker : {0, 2}) EXPECT_TRUE(posted(worker, kInvite).empty());
    // The default account was recorded: the hang-up goes through account 1.
    ASSERT_TRUE(progress(kEstablished, call));
    // The answer has just started the hang-up timer, so the last recorded entry belongs to this
    // call.
    const uintptr_t timer = timer_calls().back().first;
    EXPECT_TRUE(on_main([&] { return CFeatureCode::GetInstance()->OnTimer(timer); }));
    ASSERT_TRUE(wait_posted(1, kHangup, 1));
    EXPECT_EQ(posted(1, kHangup).at(0).wparam, call);

    // An unusable account leaves the flags for a later attempt.
    CCodeInfo info;
    info.SetOnCode("*72");
    // The send fails because account 2 is unusable. The flag may be cleared only by a send that
    // succeeded, otherwise the code would be lost.
    EXPECT_FALSE(on_main([&] { return CFeatureCode::GetInstance()->SendOnCode(2, info); }));
    EXPECT_TRUE(info.NeedSendOn());
}

TEST_F(FeatureCodeTest, CallIdsDifferAndTheCLibrarysSequenceIsLeftAlone) {
    // Seeds the C generator, notes its first number and seeds it again with the same value. If
    // sending a code drew from rand or reseeded it, the number drawn after the two sends would no
    // longer be the expected one.
    std::srand(1234);
    const int expected = std::rand();
    std::srand(1234);
    ASSERT_TRUE(send(0, "*1"));
    ASSERT_TRUE(send(0, "*2"));
    EXPECT_EQ(std::rand(), expected);
    ASSERT_TRUE(wait_posted(0, kInvite, 2));
    const auto invites = posted(0, kInvite);
    EXPECT_NE(invites[0].wparam, invites[1].wparam);
    for (const auto& invite : invites) EXPECT_TRUE(progress(kFinished, static_cast<int>(invite.wparam)));
    for (int draw = 0; draw < 1000; ++draw) {
        // Ids start at 1, which leaves 0 free for call() to report that no INVITE came.
        const int id = GetRandNumber();
        ASSERT_GE(id, 1);
    }
}

TEST_F(FeatureCodeTest, TheCallEndsOneAndAHalfSecondsAfterItsRingbackOrTenAfterAnAnswer) {
    // The local variable hides the method of the same name already in its own initialiser, hence
    // the this->.
    const int call = this->call(0, "*72");

    deliver(kRingback, call, 0);
    ASSERT_EQ(timer_calls().size(), 1u);
    const uintptr_t timer = timer_calls()[0].first;
    EXPECT_EQ(timer_calls()[0].second, 1500);
    EXPECT_EQ(log_->count("Set Timer:1500, CallID:[" + std::to_string(call) + "]"), 1);
    deliver(kEstablished, call, 0);
    ASSERT_EQ(timer_calls().size(), 2u);
    // Same id, new interval: the answer restarts the call's one timer with 10000 ms in place of
    // the 1500 ms set at the ringback, so the short limit cannot cut off an answered call.
    EXPECT_EQ(timer_calls()[1], std::make_pair(timer, 10000));

    // The expiry, as the main thread's loop delivers it.
    deliver(TM_TIMER, static_cast<WPARAM>(timer), 0);
    ASSERT_TRUE(wait_posted(0, kHangup, 1));
    EXPECT_EQ(posted(0, kHangup).at(0).wparam, call);
    EXPECT_EQ(posted(0, kHangup).at(0).lparam, 0);
    // The expiry also kills the timer, recorded as interval -1, so it does not fire again for a
    // call that has been hung up.
    EXPECT_EQ(timer_calls().back(), std::make_pair(timer, -1));
    // The record is gone.
    EXPECT_FALSE(on_main([&] { return CFeatureCode::GetInstance()->OnTimer(timer); }));
    EXPECT_FALSE(progress(kRingback, call));
    EXPECT_FALSE(progress(kRingback, call + 1));
    // The repeated expiry and the late ringbacks found no record and therefore caused no second
    // hang-up.
    EXPECT_EQ(posted(0, kHangup).size(), 1u);
}

TEST_F(FeatureCodeTest, ACallThatFinishedOrFailedByItselfIsDroppedWithoutAHangup) {
    // Both ways for a call to end by itself take the same path: the running timer is killed and
    // the record removed.
    for (MSGID ended : {kFinished, kFailed}) {
        SCOPED_TRACE(ended);
        const int call = this->call(0, "*72");
        deliver(kRingback, call, 0);
        const uintptr_t timer = timer_calls().back().first;
        deliver(ended, call, 0);
        EXPECT_EQ(timer_calls().back(), std::make_pair(timer, -1));
        // An expiry that arrives after the end, as if it had already been queued when the timer
        // was killed. It must find no record, or the worker would get a hang-up for a call that is
        // over.
        deliver(TM_TIMER, static_cast<WPARAM>(timer), 0);
        EXPECT_FALSE(progress(kFinished, call));
    }
    EXPECT_TRUE(posted(0, kHangup).empty());
}

TEST_F(FeatureCodeTest, TheCodeRecordSendsOnThenTheOffCodeCurrentAtThatTime) {
    CCodeInfo info;
    // The setters report whether the text changed. Setting "*72" again gives false, and so does a
    // null off code on a fresh record, whose off code stays the empty text.
    EXPECT_TRUE(info.SetOnCode("*72"));
    EXPECT_FALSE(info.SetOnCode("*72"));
    EXPECT_FALSE(info.SetOffCode(nullptr));
    EXPECT_STREQ(info.GetOffCode(), "");
    EXPECT_TRUE(info.SetOffCode("*73"));
    // A successful on code clears its own flag and makes the off code due, keeping the off code of
    // that moment, "*73", for later.
    EXPECT_TRUE(on_main([&] { return CFeatureCode::GetInstance()->SendOnCode(0, info); }));
    EXPECT_FALSE(info.NeedSendOn());
    EXPECT_TRUE(info.NeedSendOff());
    EXPECT_TRUE(info.SetOffCode(""));
    // The off code is now empty, but the kept one is still "*73". The server was switched on under
    // the old settings, so the code that belonged to them is the one sent.
    EXPECT_STREQ(info.GetSendOffCode(), "*73");
    EXPECT_TRUE(on_main([&] { return CFeatureCode::GetInstance()->SendOffCode(0, info); }));
    // The first send used up the flag, so a second one is refused and no further INVITE follows.
    EXPECT_FALSE(on_main([&] { return CFeatureCode::GetInstance()->SendOffCode(0, info); }));
    ASSERT_TRUE(wait_posted(0, kInvite, 2));
    const auto invites = posted(0, kInvite);
    EXPECT_EQ(invites[0].extra, std::string("sip:*72@sip0.example.com") + '\0');
    EXPECT_EQ(invites[1].extra, std::string("sip:*73@sip0.example.com") + '\0');
    EXPECT_EQ(log_->count("CFeatureCode::SendOnCode: *72"), 1);
    EXPECT_EQ(log_->count("CFeatureCode::SendOffCode: *73"), 1);

    // Only the off code marked; with no off code at all nothing is due.
    info.SetSendFlag(0);
    EXPECT_FALSE(info.NeedSendOn());
    EXPECT_FALSE(info.NeedSendOff());
    info.SetSendFlag(1);
    EXPECT_TRUE(info.NeedSendOn());
    info.CleanSendFlag();
    EXPECT_FALSE(info.NeedSendOn());

    // A forward code carries its target right behind it.
    CCodeInfo forward;
    forward.SetOnCode("*71");
    EXPECT_TRUE(on_main([&] { return CFeatureCode::GetInstance()->SendForwardOnCode(0, forward, "1234"); }));
    ASSERT_TRUE(wait_posted(0, kInvite, 3));
    // The code "*71" and the target "1234" are joined without a separator into "*711234".
    EXPECT_EQ(posted(0, kInvite)[2].extra, std::string("sip:*711234@sip0.example.com") + '\0');
    EXPECT_EQ(log_->count("CFeatureCode::SendForwardOnCode: *711234"), 1);
    for (const auto& invite : posted(0, kInvite)) progress(kFinished, static_cast<int>(invite.wparam));
}

TEST_F(FeatureCodeTest, EachKindAndAccountSkipsItsFirstSendOnce) {
    CFeatureCode* codes = CFeatureCode::GetInstance();
    const struct {
        int kind;
        int slot;
        bool skipped;
    } steps[] = {
        {2, 3, true}, {2, 3, false}, {2, -1, true}, {2, -1, false}, {2, 0, false},
        {9, 0, false}, {1, 6, false}, {1, -2, false}, {1, 5, true}, {1, -1, true}, {3, 0, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.kind) + " " + std::to_string(step.slot));
        EXPECT_EQ(codes->IsSkipCodeSend(step.kind, step.slot), step.skipped);
    }
}

}  // namespace
