// The finished screen and the auto-redial of a failed call on the scripted call-logic driver.
#include <string>
#include <vector>

#include "AccountInterface.h"
#include "AutoRedialManager.h"
#include "ConnectFixture.h"
#include "PredialRoutine.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

// Puts a session straight onto the finished screen without any SIP exchange, so each test controls
// the text, the call id and the moment of entry. Sessions are created, changed and read inside
// driver().run.
class FinishedTest : public ConnectTest {
protected:
    // A new session of the call showing the text on the finished screen.
    CSingleSession* Finish(int callId, const char* text) {
        // Gives nullptr when the session list refuses the new session; in that case no call record
        // is created and no routine is entered.
        return driver().run([&]() -> CSingleSession* {
            auto* session = new CSingleSession;
            if (!sessions()->AddSession(session, nullptr)) return nullptr;
            auto* callInfo = new CCallInfo;
            callInfo->m_iCallId = callId;
            callInfo->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(0);
            // The text travels as the routine's untyped extra data, which takes a non-const
            // pointer. The tests pass string literals, so nothing may write through it.
            session->EnterRoutine(ROUTINE_FINISHED, callInfo, const_cast<char*>(text), false);
            // Focus comes after the routine is entered, so the session already has its screen when
            // it becomes the focused one.
            sessions()->SetFocusSession(session);
            return session;
        });
    }
    // Reads the list directly, so call it only from code already running inside driver().run.
    static int Sessions() { return sessions()->GetSessionListSize(false); }
    int SessionCount() {
        return driver().run([] { return Sessions(); });
    }
};

// The routine tells a talk time from a failure by the form of the text. A duration gives no error
// and is stored as seconds; other text is an error with duration 0 and sets m_bFinished on the
// record.
TEST_F(FinishedTest, TheTextIsADurationOrAReason) {
    struct Case {
        const char* text;
        bool error, finishedFlag, invalidAccount;
        int duration;
    };
    // "00:01:05" is 1 * 60 + 5 = 65 seconds. "Invalid account" is the one reason here that also
    // sets bInvalidAccount.
    for (const Case& c : {Case{"00:01:05", false, false, false, 65}, Case{"Call Timeout", true, true, false, 0},
                          Case{"Invalid account", true, true, true, 0}}) {
        SCOPED_TRACE(c.text);
        CSingleSession* call = Finish(7, c.text);
        const DataCallFinished data = Finished(call);
        EXPECT_EQ(data.strInfo, c.text);
        EXPECT_EQ(data.bError, c.error);
        EXPECT_EQ(data.bInvalidAccount, c.invalidAccount);
        EXPECT_TRUE(data.bAllowNewCall);
        EXPECT_FALSE(data.bAutoRedial);
        OnRecord(call, [&](CCallInfo& info) {
            EXPECT_EQ(info.m_bFinished, c.finishedFlag);
            EXPECT_EQ(info.m_iDuration, c.duration);
            // The screen data refers to the session's own call record, not to a copy of it.
            EXPECT_EQ(data.pCallInfo, &info);
        });
        // Action 7 replaces the finished session with a new call, so success and leaving the list
        // go together. With an invalid account the action is refused and the screen stays.
        EXPECT_EQ(Act(call, 7).result, !c.invalidAccount);  // a new call from the screen
        EXPECT_EQ(IsListed(call), c.invalidAccount);
        // Whichever session is left, finished or new, must go before the next case. The front is
        // fetched afresh on each pass because ExitSession takes the session off the list.
        driver().run([] {
            while (!sessions()->GetSessionList().empty()) sessions()->GetSessionList().front()->ExitSession(false, true);
        });
    }
}

// Two separate reasons withhold the new call. The ringing call is ended before the second check,
// so there only the text can be the cause.
TEST_F(FinishedTest, NoNewCallBesideARingingCallOrAfterAnUnavailableSharedLine) {
    CSingleSession* ringing = Call(8, {}, ROUTINE_RINGING);
    EXPECT_FALSE(Finished(Finish(7, "00:00:03")).bAllowNewCall);
    driver().run([&] { ringing->ExitSession(true, true); });
    EXPECT_FALSE(Finished(Finish(9, "Share line unavailable")).bAllowNewCall);
}

TEST_F(FinishedTest, TheScreenLeavesAfterTheBusyToneDelayWithoutHangingUp) {
    for (int delay : {0, 5}) {
        SCOPED_TRACE(delay);
        set("BusytoneDelay", delay);
        driver().clear();
        CSingleSession* call = Finish(7, "Busy Here");
        // A BusytoneDelay of 0 does not mean leaving at once: the screen then stays 3000 ms. A
        // setting of 5 is taken as seconds, 5000 ms. Checking at one millisecond before the limit
        // and again at the limit pins the exact moment.
        const int ms = delay == 0 ? 3000 : 5000;
        driver().advance(ms - 1);
        EXPECT_TRUE(IsListed(call));
        driver().advance(1);
        EXPECT_FALSE(IsListed(call));
        // The call is already over when its screen times out, so no hang-up may be sent for it.
        EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HANGUP).empty());
    }
}

TEST_F(FinishedTest, TheBusyTonePlaysWithTheFocusUnlessACallTalks) {
    for (bool talking : {false, true}) {
        SCOPED_TRACE(talking);
        CSingleSession* talk = talking ? Call(8) : nullptr;
        CSingleSession* call = Finish(7, "Busy Here");
        // Drops what entering the screen recorded, so the tones checked below come only from the
        // focus events sent by hand.
        driver().clear();
        driver().run([&] { call->GetRoutine()->OnFocusEvent(true); });
        EXPECT_EQ(Tones(), talking ? std::vector<std::string>{} : std::vector<std::string>{"3/1"});
        driver().run([&] { call->GetRoutine()->OnFocusEvent(false); });
        // Losing the focus stops the busy tone in both passes, even when a talking call kept it
        // from being played.
        EXPECT_EQ(Firsts("voice_StopTone"), std::vector<intptr_t>{TONE_BUSY});
        EXPECT_TRUE(logged("[CFinishedRoutine::OnFocusEvent] bFocused=0\n"));
        driver().run([&] {
            call->ExitSession(false, true);
            if (talk != nullptr) talk->ExitSession(true, true);
        });
    }
}

TEST_F(FinishedTest, ItUnmutesWhenNoCallTalks) {
    // Mute is switched on before the screen opens, because it is the opening without a talking
    // call that must clear it.
    driver().run([] { manager()->SetMuteStatus(true); });
    Finish(7, "Busy Here");
    EXPECT_FALSE(driver().run([] { return manager()->GetMuteStatus(); }));
}

// Action 7 succeeds even with the cable out: a new session still replaces the old one, but it
// opens on the finished screen with the network reason instead of dialling.
TEST_F(FinishedTest, ANewCallDialsOrShowsTheNetworkDown) {
    for (bool network : {true, false}) {
        SCOPED_TRACE(network);
        driver().post(network ? SYS_MSG_CABLE_CONNECTED : SYS_MSG_CABLE_DISCONNECTED, 0, 0);
        CSingleSession* call = Finish(7, "Busy Here");
        EXPECT_TRUE(Act(call, 7).result);
        EXPECT_FALSE(IsListed(call));
        driver().run([&] {
            ASSERT_EQ(Sessions(), 1);
            auto* fresh = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(fresh->GetRoutine()->GetRoutineState(), network ? ROUTINE_DIALING : ROUTINE_FINISHED);
            EXPECT_EQ(fresh->GetCallInfo()->GetAccountID(), 0);
            if (!network) {
                EXPECT_EQ(static_cast<DataCallFinished*>(fresh->GetRoutine()->GetDataToUI())->strInfo,
                          "Network Unavailable");
            }
            fresh->ExitSession(false, true);
        });
    }
    // The last pass leaves the cable disconnected, so the connected state is put back.
    driver().post(SYS_MSG_CABLE_CONNECTED, 0, 0);
}

// Pickup and speed-dial keys end the finished session and send one INVITE carrying the key's
// value, "*8" or "400". A forward key is not handled, and the screen stays.
TEST_F(FinishedTest, ProgrammableKeysLeaveTheScreenForTheirCall) {
    support::TestKeys keys(root_, {{3, DT_PICKUP, "*8"}, {4, DT_SPEEDDIAL, "400"}, {5, DT_FORWARD, "500"}});
    CDssKeyBindSession& pickup = *keys.bound(3);
    CDssKeyBindSession& speedDial = *keys.bound(4);
    CDssKey& forward = *keys.key(5);
    for (CDssKeyBindSession* key : {&pickup, &speedDial}) {
        SCOPED_TRACE(key->GetDsskeyType());
        driver().clear();
        CSingleSession* call = Finish(7, "Busy Here");
        const Outcome outcome = driver().run([&] {
            Outcome o{false, true};
            o.result = call->GetRoutine()->ProcessNoBindDsskey(key, o.refresh);
            return o;
        });
        EXPECT_TRUE(outcome.result);
        // The finished session left first (the key's call may take its address): one call remains.
        driver().run([] {
            ASSERT_EQ(Sessions(), 1);
            EXPECT_EQ(dynamic_cast<CSingleSession*>(sessions()->GetSessionList().front())->GetRoutine()->GetRoutineState(),
                      ROUTINE_CONNECTING);
        });
        const auto invites = SipPosts(SIP_MSG_CALL_INVITE);
        ASSERT_EQ(invites.size(), 1u);
        EXPECT_NE(invites[0].extra.find(key->GetValue()), std::string::npos);
        driver().run([] {
            while (!sessions()->GetSessionList().empty()) sessions()->GetSessionList().front()->ExitSession(true, true);
        });
    }
    CSingleSession* call = Finish(7, "Busy Here");
    const Outcome outcome = driver().run([&] {
        // Refresh starts as true, so reading false afterwards proves that the routine set it.
        Outcome o{false, true};
        o.result = call->GetRoutine()->ProcessNoBindDsskey(&forward, o.refresh);
        return o;
    });
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_TRUE(IsListed(call));
}

// ---- Auto-redial ----

class AutoRedialTest : public FinishedTest {
protected:
    // The base fixture is set up first, then the settings go on top. The tests count on two
    // attempts: the remaining number runs 2, 1, 0.
    void SetUp() override {
        FinishedTest::SetUp();
        set("AutoRedialSwitch", 1);
        set("AutoRedialTimes", 2);
        set("AutoRedialInterval", 10);
    }
    // A call to "300" that fails busy.
    CSingleSession* FailedCall(int callId) {
        // The failure arrives as a SIP message on an outgoing call, unlike Finish, so the session
        // passes through the normal failure handling that can start the auto-redial. 486 is the
        // SIP status for Busy Here.
        CSingleSession* call = Outgoing(callId);
        Sip(call, PHONE_MSG_CALL_FAIL, 486, Extra(std::string("Busy Here")));
        return call;
    }
    int Remaining() {
        return driver().run([] { return GetAutoRedialManagerInstance()->GetRemainRedialTimes(); });
    }
};

// The first failure opens a prompt that lasts 5000 ms. Showing it uses up no attempt, so 2 remain,
// and no new call is offered meanwhile. Without an answer the session leaves and the status
// returns to idle.
TEST_F(AutoRedialTest, TheFirstFailureAsksFiveSecondsAndNoAnswerEndsTheSeries) {
    driver().clear();
    CSingleSession* call = FailedCall(7);
    EXPECT_EQ(StateOf(call), ROUTINE_AUTO_REDIAL);
    EXPECT_EQ(RedialStatus(), AUTOREDIAL_PROMPT);
    const DataCallFinished data = Finished(call);
    EXPECT_TRUE(data.bAutoRedial);
    EXPECT_FALSE(data.bAllowNewCall);
    EXPECT_EQ(data.dataAutoRedial.iRemainTimes, 2);
    EXPECT_EQ(data.dataAutoRedial.iInterval, 10);
    EXPECT_EQ(Tones(), std::vector<std::string>{"3/1"});
    EXPECT_EQ(driver().run([&] { return call->GetSessionState(); }), SESSION_AUTO_REDIAL);
    driver().advance(4999);
    EXPECT_TRUE(IsListed(call));
    driver().advance(1);
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(RedialStatus(), AUTOREDIAL_IDLE);
}

TEST_F(AutoRedialTest, AcceptedRedialsUseUpTheAttemptsAndTheSeriesEndsAfterTheLast) {
    CSingleSession* call = FailedCall(7);
    // At the prompt, action 3 only accepts the redial and starts the countdown; no attempt is used
    // yet. During the countdown the same action dials at once.
    EXPECT_TRUE(Act(call, 3).result);
    EXPECT_EQ(RedialStatus(), AUTOREDIAL_COUNTING);
    EXPECT_EQ(Finished(call).dataAutoRedial.eStatus, AUTOREDIAL_COUNTING);
    driver().advance(5000);  // the prompt no longer runs
    EXPECT_TRUE(IsListed(call));
    // Both actions dial immediately, and each dial uses one attempt: action 3 leaves 1, action 36
    // leaves 0. The same session is reused for every redial.
    for (int action : {3, 36}) {
        SCOPED_TRACE(action);
        driver().clear();
        EXPECT_TRUE(Act(call, action).result);
        EXPECT_EQ(StateOf(call), ROUTINE_CONNECTING);
        const auto invites = SipPosts(SIP_MSG_CALL_INVITE);
        ASSERT_EQ(invites.size(), 1u);
        EXPECT_NE(invites[0].extra.find("sip:300@"), std::string::npos);
        EXPECT_EQ(Remaining(), action == 3 ? 1 : 0);
        Sip(call, PHONE_MSG_CALL_FAIL, 486, Extra(std::string("Busy Here")));
        // The state is read only after the first redial fails. The second failure finds no
        // attempts left and the session leaves, so afterwards the pointer is only looked up in the
        // list.
        if (action == 3) { EXPECT_EQ(StateOf(call), ROUTINE_AUTO_REDIAL); }
    }
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(RedialStatus(), AUTOREDIAL_IDLE);
}

TEST_F(AutoRedialTest, ARedialThatCannotBePlacedEndsTheSeriesWithItsReason) {
    CSingleSession* call = FailedCall(7);
    Act(call, 3);
    // The account is removed after the redial was accepted, so the failure appears only when the
    // call is placed. The action still counts as handled, and the same session turns into the
    // finished screen showing the reason.
    OnRecord(call, [](CCallInfo& info) { info.m_pAccount = nullptr; });
    EXPECT_TRUE(Act(call, 3).result);
    EXPECT_EQ(StateOf(call), ROUTINE_FINISHED);
    EXPECT_EQ(Finished(call).strInfo, "Invalid account");
    EXPECT_EQ(RedialStatus(), AUTOREDIAL_IDLE);
}

// The two ways out differ in what happens to the failed call: a digit opens the pre-dial screen
// and the redial session goes, while the hands-free key opens a dialling session beside it.
TEST_F(AutoRedialTest, ADigitOrTheHandsFreeKeyStartsAnotherCall) {
    CSingleSession* call = FailedCall(7);
    const Outcome digit = driver().run([&] {
        Outcome o{false, true};
        bool passOn = true;
        o.result = call->GetRoutine()->ProcessFuncKey('4', "", o.refresh, passOn);
        return o;
    });
    EXPECT_TRUE(digit.result);
    EXPECT_FALSE(digit.refresh);
    driver().run([&] {
        auto* predial = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
        ASSERT_NE(predial, nullptr);
        EXPECT_EQ(predial->GetRoutine()->GetRoutineState(), ROUTINE_PREDIAL);
        // The pre-dial screen stops the auto-redial as it opens.
        EXPECT_FALSE(Listed(call));
        predial->ExitSession(false, true);
    });

    // The hands-free key opens a dialling screen (a test routine here) and the redial stays.
    call = FailedCall(7);

    // Cleared after the failure, so the first channel switch found below is the one the key made.
    driver().clear();
    EXPECT_TRUE(Key(call, PHONE_KEY_HANDFREE).result);
    EXPECT_EQ(Firsts("voice_SwitchChannel").front(), CHANNEL_HANDFREE);
    driver().run([&] {
        auto* dial = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
        ASSERT_NE(dial, nullptr);
        EXPECT_EQ(dial->GetRoutine()->GetRoutineState(), ROUTINE_DIALING);
        EXPECT_TRUE(Listed(call));
    });
    // A key code the screen does not know is reported as not handled.
    EXPECT_FALSE(Key(call, 0x1234).result);
}

}  // namespace
}  // namespace talk_test
