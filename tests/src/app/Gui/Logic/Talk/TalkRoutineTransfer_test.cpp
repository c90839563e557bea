// Transfers of the talk routine on the scripted call-logic driver: blind, attended, semi-attended
// and key transfers, the DTMF substitute, the result, the recall and the transfer-failed alert.
#include <gtest/gtest.h>

#include <algorithm>

#include "DsskeyBindManager.h"
#include "RecallRoutine.h"
#include "TalkRoutineFixture.h"
#include "ua/core/sipua_msg_ids.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;
using support::LogicStubRecorder;

// The helpers read what the phone did from the driver's recordings: messages to the SIP worker,
// engine requests and action URLs. Session state is read inside driver().run(). The recordings
// pile up until driver().clear(), so a test sets up its calls, clears, acts and then compares
// complete lists; an unexpected extra message fails the comparison just as a missing one does.
class TransferTest : public TalkRoutineTest {
protected:
    // The targets of the transfer requests posted to account 0's worker (up to and with the NUL).
    std::vector<std::string> TransferTargets() {
        std::vector<std::string> targets;
        for (const support::QueueMessage& msg : SipPosts(SIP_MSG_REQUEST_TRANSFER)) targets.push_back(msg.extra);
        return targets;
    }
    // The NUL is appended as a character, because a NUL written inside the literal would end the C
    // string there and be lost. For "300" the result is the 12 characters of "sip:300@pbx0" plus
    // the NUL, 13 in all, which is what the unshortened payloads of TransferTargets() are compared
    // with.
    static std::string SipTarget(const char* user) { return "sip:" + std::string(user) + "@pbx0" + '\0'; }
    // The ids of the messages posted to account 0's worker, in order, of the given ones.
    std::vector<MSGID> Order(std::initializer_list<MSGID> ids) {
        // Filtering the worker's whole queue keeps the relative order of messages with different
        // ids. SipPosts() looks at one id at a time and could not show that a hold or hang-up came
        // before the transfer request.
        std::vector<MSGID> order;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient0"))
            if (std::find(ids.begin(), ids.end(), msg.id) != ids.end()) order.push_back(msg.id);
        return order;
    }
    std::vector<std::string> Invites() {
        // Unlike TransferTargets(), the payload is cut at its first NUL, so the expected values
        // are plain strings. A payload without a NUL is taken whole, since find() then returns
        // npos.
        std::vector<std::string> targets;
        for (const support::QueueMessage& msg : SipPosts(SIP_MSG_CALL_INVITE))
            targets.push_back(msg.extra.substr(0, msg.extra.find('\0')));
        return targets;
    }
    // The consultation session `target` of the call `transferred`.
    void Link(CSingleSession* target, CSingleSession* transferred) {
        // The link is set on the consultation and points at the call to be transferred. Tests set
        // it before they start the transfer, as it is what makes the two sessions one transfer.
        driver().run([&] { target->SetSponsorSession(SPONSOR_TRAN, transferred); });
    }
    template <class Fn>
    auto OnTalk(CSingleSession* session, Fn fn) {
        // The callback gets the talk routine's probe and runs inside driver().run(); its return
        // value is handed back by value. The session must still exist, so a test that expects the
        // call to be gone asks IsListed() instead.
        return driver().run([&] { return fn(*Probe(session)); });
    }
    bool Hidden(CSingleSession* session) {
        return driver().run([&] { return session->IsHide(); });
    }
    CBaseSession* Focused() {
        return driver().run([] { return sessions()->GetFocusedSession(); });
    }
    int AlertInterval(CSingleSession* session) {
        const TIMER_ID id = driver().run([&] { return TimerId(Probe(session)->m_iTranFailedAlertTimer); });
        return driver().timer_interval(id);
    }
    // The action-URL events of transfers sent so far.
    static std::vector<int> TransferEvents() {
        std::vector<int> events;
        for (int event : ActionUrls())
            if (event >= AUTransferCall && event <= AUTransferFailed) events.push_back(event);
        return events;
    }
    // The transfer-failed beeps (the engine's tone 38) asked for since the last clear.
    int Beeps() {
        const std::vector<std::string> tones = EngineTones();
        return static_cast<int>(std::count(tones.begin(), tones.end(), "38/1"));
    }
    // The ring files the voice engine was asked to play since the last clear.
    std::vector<std::string> Rings() {
        std::vector<std::string> rings;
        for (const support::QueueMessage& ring : EngineMessages(VPM_MSG_RING))
            if (ring.wparam == 1) rings.push_back(ring.extra.c_str());
        return rings;
    }
    void EndAll() {
        // The loops reuse call ids such as 7 and 8 in each round, so the sessions of one round
        // have to be gone before the next one starts.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
};

// ---- Blind ----

// The pause between the hold and the request is a timer: the main thread never sleeps.
TEST_F(TransferTest, ABlindTransferHoldsWaitsPostsAndHidesTheCallUntilItsWaitEnds) {
    // A second, held call gives the focus somewhere to go once the transferred call is hidden.
    CSingleSession* other = Call(6, [](CCallInfo& info) { info.m_bLocalHold = true; });
    CSingleSession* call = Call(7);
    driver().clear();
    OnTalk(call, [](TalkProbe& talk) { talk.BlindTransfer("300"); });
    // The pair is the call id and the hold flag: call 7 is put on hold at once, before any time
    // passes.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}}));
    EXPECT_TRUE(logged("BlindTransfer strNumber=300\n"));
    // Checking at 999 ms and again 1 ms later fixes the pause at exactly 1000 ms. Until it ends
    // the call also stays visible.
    driver().advance(999);
    EXPECT_TRUE(SipPosts(SIP_MSG_REQUEST_TRANSFER).empty());
    EXPECT_FALSE(Hidden(call));
    driver().advance(1);

    EXPECT_TRUE(driver().sleeps().empty());
    EXPECT_EQ(Order({SIP_MSG_CALL_HOLD, SIP_MSG_REQUEST_TRANSFER}),
              (std::vector<MSGID>{SIP_MSG_CALL_HOLD, SIP_MSG_REQUEST_TRANSFER}));
    // The second value is the call id of the consultation; -1 says there is none, which marks the
    // transfer as blind. An attended transfer of call 7 to consultation 8 posts {7, 8} instead.
    EXPECT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), (Pairs{{7, -1}}));
    EXPECT_EQ(TransferTargets(), (std::vector<std::string>{SipTarget("300")}));
    EXPECT_EQ(TransferEvents(), (std::vector<int>{AUTransferCall, AUBlindTransfer}));
    // The hidden call loses the focus and its key binding but stays in the session list in the
    // transfer state, because the transfer result still has to find it.
    EXPECT_TRUE(Hidden(call));
    EXPECT_EQ(Focused(), other);
    EXPECT_EQ(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetDsskeyBySession(call, false); }),
              nullptr);
    EXPECT_EQ(driver().run([&] { return call->GetSessionState(); }), SESSION_TALKING_TRAN);

    // No result: the call is ended 120 s later.
    driver().advance(119999);
    // The 120 s count from the request, not from the hold: the request goes out at 1000 ms and the
    // call is hung up at 121000 ms.
    EXPECT_TRUE(IsListed(call));
    driver().advance(1);
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HANGUP), (Pairs{{7, 0}}));
    EndAll();
}

TEST_F(TransferTest, ABlindTransferWithoutAccountPostsNothingButStillHidesAndWaits) {
    // With no account on the call there is no worker to send a request to, yet the call must not
    // stay around for ever: the hiding and the 120 s wait have to work without the request.
    CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_pAccount = nullptr; });
    driver().clear();
    OnTalk(call, [](TalkProbe& talk) {
        talk.BlindTransfer("");  // an empty number does nothing
        EXPECT_FALSE(talk.m_bTransferRequested);
        talk.BlindTransfer("300");
    });
    EXPECT_TRUE(SipPosts(SIP_MSG_REQUEST_TRANSFER).empty());
    EXPECT_TRUE(driver().sleeps().empty());
    // No time has been advanced since BlindTransfer(), so without an account the call is hidden
    // immediately instead of after the one-second pause, and the 120 s start at this point too.
    EXPECT_TRUE(Hidden(call));
    driver().advance(120000);
    EXPECT_FALSE(IsListed(call));
}

// ---- Attended and semi-attended ----

TEST_F(TransferTest, AnAttendedTransferHoldsBothCallsWithTheDelayAndRefersToTheConsultation) {
    struct Case {
        const char* what;
        int delay;
        const char* dialled;  // the full number password dialling stored
        Pairs holds;          // at once, then after each delay
        const char* target;
    };
    // With a delay of 500 the talking consultation 8 is held at 0 ms, call 7 at 500 ms, and the
    // request follows at 1000 ms. With a delay of 0 no hold is sent at all and the request is
    // posted immediately. The second case also shows that a stored dialled number, 300123, takes
    // precedence over the remote number 300 as the target.
    for (const Case& c : {Case{"with delay", 500, "", {{8, 1}, {7, 1}}, "300"},
                          Case{"no delay, full dialled number", 0, "300123", {}, "300123"}}) {
        SCOPED_TRACE(c.what);
        set("HoldTranDelay", c.delay);
        CSingleSession* call = Call(7);
        CSingleSession* consultation = Call(8, [&](CCallInfo& info) {
            info.m_tRemoteInfo.strNumber = "300";
            info.m_strDialedNumber = c.dialled;
        });
        Link(consultation, call);
        driver().clear();
        driver().run([&] { call->TranCurrentSession(); });  // the consultation talks: attended
        // The condition also guards holds[0]: the case without delay has an empty list.
        if (c.delay > 0) {
            EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{c.holds[0]}));
            driver().advance(c.delay);
            EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), c.holds);
            EXPECT_TRUE(SipPosts(SIP_MSG_REQUEST_TRANSFER).empty());
            driver().advance(c.delay);
        }
        EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), c.holds);
        EXPECT_TRUE(driver().sleeps().empty());
        EXPECT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), (Pairs{{7, 8}}));
        EXPECT_EQ(TransferTargets(), (std::vector<std::string>{SipTarget(c.target)}));
        EXPECT_EQ(TransferEvents(), (std::vector<int>{AUTransferCall, AUAttendedTransfer}));
        // The consultation's session disappears without a hang-up being sent for its call. The
        // transferred call stays visible, unlike after a blind transfer, and waits in the transfer
        // state.
        EXPECT_FALSE(IsListed(consultation));
        EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HANGUP).empty());
        EXPECT_EQ(driver().run([&] { return call->GetSessionState(); }), SESSION_TALKING_TRAN);
        EXPECT_FALSE(Hidden(call));
        EndAll();
    }
}

// The consultation's session goes at the transfer while its call is left to the target, which
// ends it when it takes the call over. A target that does not is hung up by the phone: 2 s after
// the transfer's result (or the end of the transferred call), or 32 s after the transfer without
// either.
TEST_F(TransferTest, AConsultationLeftToTheTargetIsHungUpUnlessTheTargetEndsIt) {
    struct Case {
        const char* what;
        MSGID settling;     // what comes for the transferred call (0: nothing)
        bool targetEnds;    // PHONE_MSG_CALL_FINISHED for the consultation first
        int hangUpAfterMs;  // after the transfer (result), 0: never
    };
    for (const Case& c : {Case{"the target ends it", PHONE_MSG_TRANSFER_RESULT, true, 0},
                          Case{"the target keeps it", PHONE_MSG_TRANSFER_RESULT, false, 2000},
                          Case{"the transferred call ends first", PHONE_MSG_CALL_FINISHED, false, 2000},
                          Case{"no result", 0, false, 32000}}) {
        SCOPED_TRACE(c.what);
        set("HoldTranDelay", 0);
        set("HangUpAfterSuccessTrans", 0);
        CSingleSession* call = Call(7);
        CSingleSession* consultation = Call(8);
        Link(consultation, call);
        driver().clear();
        driver().run([&] { call->TranCurrentSession(); });
        ASSERT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), (Pairs{{7, 8}}));
        ASSERT_FALSE(IsListed(consultation));
        // The consultation's session is already gone when this message arrives, so the pending
        // hang-up can be called off by the call id 8 alone. It is posted before the settling
        // message, so that the result finds the consultation already ended.
        if (c.targetEnds) driver().post(PHONE_MSG_CALL_FINISHED, 8, 0);
        if (c.settling != 0) driver().post(c.settling, 7, 0);
        const auto consultationHangUps = [this] {
            Pairs hangUps = SipPairs(SIP_MSG_CALL_HANGUP);
            // Hang-ups of the transferred call 7 are dropped, as they are not what this test is
            // about; the pairs left concern the consultation.
            hangUps.erase(std::remove_if(hangUps.begin(), hangUps.end(), [](const auto& p) { return p.first != 8; }),
                          hangUps.end());
            return hangUps;
        };
        // The case that expects no hang-up is watched for 32000 ms, the longest of the deadlines,
        // so a timer that was wrongly left running would show up.
        const int wait = c.hangUpAfterMs > 0 ? c.hangUpAfterMs : 32000;
        driver().advance(wait - 1);
        EXPECT_TRUE(consultationHangUps().empty());
        driver().advance(1);
        EXPECT_EQ(consultationHangUps(), c.hangUpAfterMs > 0 ? (Pairs{{8, 0}}) : (Pairs{}));
        // A further minute shows that the hang-up is not repeated, for example by the 32 s limit
        // firing after the 2 s one has already done the work.
        driver().advance(60000);
        EXPECT_EQ(consultationHangUps().size(), c.hangUpAfterMs > 0 ? 1u : 0u);
        EndAll();
    }
}

TEST_F(TransferTest, ASemiAttendedTransferRefersAtOnceOrEndsTheConsultationAndGoesBlind) {
    set("HoldTranDelay", 500);
    // With the switch at 1 the request names consultation 8 and the full dialled number 300123.
    // With 0 consultation 8 is hung up first and the call goes blind, {7, -1}, to the remote
    // number 300.
    for (int sw : {1, 0}) {
        SCOPED_TRACE(sw);
        set("SemiAttendedTranSwitch", sw);
        CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_bLocalHold = true; });
        // ROUTINE_CONNECTING leaves the consultation unanswered, which is what makes the transfer
        // semi-attended; a talking one would take the attended path.
        CSingleSession* consultation = Call(
            8,
            [](CCallInfo& info) {
                info.m_tRemoteInfo.strNumber = "300";
                info.m_strDialedNumber = "300123";
            },
            ROUTINE_CONNECTING);
        Link(consultation, call);
        driver().clear();
        driver().run([&] { call->TranCurrentSession(); });
        EXPECT_FALSE(IsListed(consultation));
        // The blind path sends its request 1 s after it starts, so both rounds are looked at once
        // that time has passed. The consultation's session is gone before any of it, whichever way
        // the switch stands.
        driver().advance(1000);
        if (sw == 1) {
            EXPECT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), (Pairs{{7, 8}}));
            EXPECT_EQ(TransferTargets(), (std::vector<std::string>{SipTarget("300123")}));
            EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HANGUP).empty());
        } else {
            EXPECT_EQ(SipPairs(SIP_MSG_CALL_HANGUP), (Pairs{{8, 0}}));
            // The order matters here: the consultation is hung up before the call is sent to the
            // same party.
            EXPECT_EQ(Order({SIP_MSG_CALL_HANGUP, SIP_MSG_REQUEST_TRANSFER}),
                      (std::vector<MSGID>{SIP_MSG_CALL_HANGUP, SIP_MSG_REQUEST_TRANSFER}));
            EXPECT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), (Pairs{{7, -1}}));
            EXPECT_EQ(TransferTargets(), (std::vector<std::string>{SipTarget("300")}));  // the remote number
            EXPECT_TRUE(Hidden(call));
        }
        EXPECT_TRUE(driver().sleeps().empty());
        EndAll();
    }
}

// ---- Starting: the screen, the consultation call, the key ----

TEST_F(TransferTest, TheTransferActionOpensTheTargetScreenOrCompletesARunningTransfer) {
    CSingleSession* call = Call(7);
    driver().clear();
    EXPECT_TRUE(Act(call, 16).result);
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}}));
    // ASSERT_NE leaves just this lambda. It keeps a null screen from being dereferenced below, but
    // the test itself carries on after it.
    driver().run([&] {
        auto* screen = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->GetRoutine()->GetRoutineState(), ROUTINE_PRETRAN);
        EXPECT_EQ(screen->GetSponsorSession(SPONSOR_TRAN), call);
        EXPECT_EQ(screen->GetCallInfo()->m_pAccount, call->GetCallInfo()->m_pAccount);
    });
    EndAll();

    // Taking part in a transfer: the action completes it.
    CSingleSession* transferred = Call(6, [](CCallInfo& info) { info.m_bLocalHold = true; });
    CSingleSession* consultation = Call(8);
    Link(consultation, transferred);
    driver().clear();
    // The action is given to the consultation here, while other tests start from the transferred
    // call. The request is the same either way round: the transferred call 6 first, the
    // consultation 8 second.
    EXPECT_TRUE(Act(consultation, 16).result);
    EXPECT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), (Pairs{{6, 8}}));
    EndAll();
}

TEST_F(TransferTest, AConsultationCallWithoutScreenAndARefusedSession) {
    CSingleSession* call = Call(7);
    driver().clear();
    // The consultation is dialled straight away with the number given, without the target screen.
    // The new session takes the focus and is linked to the call, which is put on hold.
    OnTalk(call, [](TalkProbe& talk) { talk.EstablishAttendedSession("301"); });
    EXPECT_EQ(Invites(), (std::vector<std::string>{"sip:301@pbx0"}));
    driver().run([&] {
        auto* consultation = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
        ASSERT_NE(consultation, nullptr);
        EXPECT_EQ(consultation->GetSponsorSession(SPONSOR_TRAN), call);
        EXPECT_TRUE(call->GetCallInfo()->m_bLocalHold);
    });
    EndAll();

    // The session limit: no screen and no call; the call stays held.
    std::vector<CSingleSession*> calls;
    // Sessions are added until one is refused, so the test does not depend on the value of the
    // limit; 100 merely keeps the loop finite. The last accepted call is the one that then tries
    // to open a further session.
    for (int id = 1; id < 100; ++id) {
        CSingleSession* added = Call(id);
        if (added == nullptr) break;
        calls.push_back(added);
    }
    // The count is taken with the list full. Either of the two attempts below would raise it if it
    // left a session behind.
    const int count = driver().run([] { return sessions()->GetSessionListSize(false); });
    driver().clear();
    OnTalk(calls.back(), [](TalkProbe& talk) {
        talk.EnterPreTran();
        talk.EstablishAttendedSession("301");
    });
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), count);
    EXPECT_TRUE(Invites().empty());
    EXPECT_TRUE(OnRecord(calls.back(), [](CCallInfo& info) { return info.m_bLocalHold; }));
    EndAll();
}

TEST_F(TransferTest, AKeyTransfersByTheConfiguredMode) {
    // A plain key of the call's own (a transfer key) and a session-bound one (a speed-dial key).
    support::TestKeys keys(root_, {{3, DT_TRANSFER, "500"}, {4, DT_SPEEDDIAL, "501"}});
    CDssKey& key = *keys.key(3);
    CDssKey& bound = *keys.key(4);
    struct Case {
        const char* what;
        int mode;
        CDssKey* key;
        std::vector<std::string> invites;
        Pairs transfers;
        int waitMs;  // before the transfer is requested: 500 ms, then the blind transfer's 1 s
    };
    // Modes 1 and 0 both dial the key's number as a new call, and mode 2 transfers blind. An
    // unknown mode such as 9 still holds the call and returns true, but neither dials nor
    // transfers.
    for (const Case& c : {Case{"attended", 1, &key, {"sip:500@pbx0"}, {}, 0},
                          Case{"blind", 2, &key, {}, {{7, -1}}, 1500},
                          Case{"new call", 0, &key, {"sip:500@pbx0"}, {}, 0},
                          Case{"new call by a bound key", 0, &bound, {"sip:501@pbx0"}, {}, 0},
                          Case{"unknown mode", 9, &key, {}, {}, 0}}) {
        SCOPED_TRACE(c.what);
        set("TransferModeViaDsskey", c.mode);
        CSingleSession* call = Call(7);
        driver().clear();
        clear_log();
        EXPECT_TRUE(OnTalk(call, [&](TalkProbe& talk) { return talk.TransferViaDSSkey(c.key); }));
        EXPECT_TRUE(logged("[CTalkRoutine::TransferViaDSSkey: Type == [" + std::to_string(c.mode) + "] !\n"));
        if (c.waitMs > 0) {
            // The blind case shows nothing at 1499 ms and its request at 1500 ms, the sum of the
            // two pauses.
            driver().advance(c.waitMs - 1);
            EXPECT_TRUE(SipPosts(SIP_MSG_REQUEST_TRANSFER).empty());
            driver().advance(1);
        }
        // Held first; a lone call's media only, so the new call holds it once more.
        EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), c.invites.empty() ? (Pairs{{7, 1}}) : (Pairs{{7, 1}, {7, 1}}));
        EXPECT_EQ(Invites(), c.invites);
        EXPECT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), c.transfers);
        EXPECT_EQ(TransferTargets(),
                  c.transfers.empty() ? std::vector<std::string>{} : std::vector<std::string>{SipTarget("500")});
        EXPECT_TRUE(driver().sleeps().empty());
        EndAll();
    }

    // No key, or already in a transfer: false, and the call is left alone.
    CSingleSession* call = Call(7);
    CSingleSession* consultation = Call(8);
    Link(consultation, call);
    driver().clear();
    // The linked consultation is what makes the second attempt fail, even though its key is valid.
    // Neither refusal may put the call on hold, so both checks have to come before the hold is
    // sent.
    EXPECT_FALSE(OnTalk(call, [](TalkProbe& talk) { return talk.TransferViaDSSkey(nullptr); }));
    EXPECT_FALSE(OnTalk(call, [&](TalkProbe& talk) { return talk.TransferViaDSSkey(&key); }));
    EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HOLD).empty());
    EndAll();
}

TEST_F(TransferTest, TheTransferDTMFSendsItsDigitsWithAPauseAfterEach) {
    CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_iMediaType = 0; });
    SetAccountKey("AccountDTMFType", 1);
    set("TransferDTMF", "12a#");
    driver().clear();
    OnTalk(call, [](TalkProbe& talk) { talk.SendTranDTMF(); });
    const auto digits = [this] {
        std::vector<intptr_t> sent;
        for (const EngineRequest& dtmf : Engine(VPM_MSG_REMOTE_DTMF)) sent.push_back(dtmf.lparam);
        return sent;
    };
    // The expected codes come from the same mapping the phone uses, so the test fixes which keys
    // are sent and when, not the numbers they are mapped to.
    const auto codes = [](const std::string& keys) {
        std::vector<intptr_t> mapped;
        for (char key : keys) mapped.push_back(CVPMMSGHandlerSIP::MapRemoteDTMF(key));
        return mapped;
    };
    // From "12a#" the phone sends 1 at 0 ms, 2 at 80 ms and # at 160 ms; the log line follows at
    // 240 ms. The letter a is skipped and costs no pause, though the log still shows the
    // configured string unchanged.
    EXPECT_EQ(digits(), codes("1"));
    driver().advance(79);
    EXPECT_EQ(digits(), codes("1"));
    driver().advance(1);
    EXPECT_EQ(digits(), codes("12"));
    driver().advance(80);
    EXPECT_EQ(digits(), codes("12#"));
    EXPECT_FALSE(logged("TalkLogic: Send DTMF:12a#\n"));
    driver().advance(80);
    EXPECT_TRUE(logged("TalkLogic: Send DTMF:12a#\n"));  // after the pause of the last digit
    EXPECT_TRUE(driver().sleeps().empty());

    // Used in place of the transfer when so configured.
    set("EnableDTMFReplaceTran", 1);
    driver().clear();
    EXPECT_TRUE(Act(call, 16).result);
    // Three digits with 80 ms after each take 240 ms. The session count of 1 then shows that the
    // transfer action opened no target screen.
    driver().advance(240);
    EXPECT_EQ(Engine(VPM_MSG_REMOTE_DTMF).size(), 3u);
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 1);
    EndAll();
}

// ---- The result ----

TEST_F(TransferTest, TheResultOfABlindTransferEndsTheCallOrBringsItBackInTheRecallState) {
    struct Case {
        const char* what;
        LPARAM result;
        int hangUpSwitch;
        bool listed;
        Pairs hangups;
        int event;
    };
    // A result of 0 means success and anything tested as 1 a failure. On success the session
    // always goes, and the switch decides whether a hang-up is sent as well. On failure the hidden
    // call is shown again, takes the focus and enters the recall state.
    for (const Case& c : {Case{"failed", 1, 0, true, {}, AUTransferFailed},
                          Case{"succeeded", 0, 0, false, {}, AUTransferFinished},
                          Case{"succeeded, hang up", 0, 1, false, {{7, 0}}, AUTransferFinished}}) {
        SCOPED_TRACE(c.what);
        set("HangUpAfterSuccessTrans", c.hangUpSwitch);
        CSingleSession* call = Call(7);
        OnTalk(call, [](TalkProbe& talk) { talk.BlindTransfer("300"); });
        // The request goes out after the one-second pause, so the result is posted once the call
        // is really waiting for it. The clear() that follows removes the events of the transfer's
        // start from the comparison.
        driver().advance(1000);
        driver().clear();
        driver().post(PHONE_MSG_TRANSFER_RESULT, 7, c.result);
        EXPECT_EQ(TransferEvents(), (std::vector<int>{c.event}));
        EXPECT_EQ(IsListed(call), c.listed);
        EXPECT_EQ(SipPairs(SIP_MSG_CALL_HANGUP), c.hangups);
        if (c.listed) {
            driver().run([&] {
                EXPECT_EQ(call->GetRoutine()->GetRoutineState(), ROUTINE_RECALL);
                EXPECT_FALSE(call->IsHide());
                EXPECT_EQ(sessions()->GetFocusedSession(), call);
            });
            // The wait began with the request. If the failure did not stop it, it would end the
            // recalled call within this time.
            driver().advance(120000);  // the wait has ended
            EXPECT_TRUE(IsListed(call));
        }
        EndAll();
    }
}

// ---- The transfer-failed alert ----

TEST_F(TransferTest, AFailedTransferOnTheHandsetBeepsEveryFiveSecondsTwelveTimes) {
    CSingleSession* call = Call(7);
    SetVoice({CHANNEL_HANDSET});
    // The flag is set directly rather than through BlindTransfer(), which would hide the call. A
    // failure for a hidden call leads to the recall state, and for a visible one to the alert.
    driver().run([&] { Probe(call)->m_bTransferRequested = true; });
    const CHANNEL_MODE channel = Channel();
    driver().clear();
    EXPECT_TRUE(Sip(call, PHONE_MSG_TRANSFER_RESULT, 1).result);  // visible: the alert
    EXPECT_EQ(TransferEvents(), (std::vector<int>{AUTransferFailed}));
    // A beep of 300 ms on the call's channel, strategy 1.
    EXPECT_EQ(EngineTones(), std::vector<std::string>{"38/1"});
    EXPECT_TRUE(ToneTimed());
    EXPECT_EQ(Channel(), channel);
    EXPECT_EQ(AlertInterval(call), 5000);

    // One beep sounds at once and one more at each 5 s tick: 1 + 11 = 12 after 55 s. The twelfth
    // tick, at 60 s, adds the 13th beep and ends the alert, which also clears the transfer flag.
    driver().advance(5000 * 11);
    EXPECT_EQ(Beeps(), 12);
    EXPECT_TRUE(OnTalk(call, [](TalkProbe& talk) { return talk.IsTranFailed(); }));
    driver().advance(5000);  // the 12th beep of the timer ends it
    EXPECT_EQ(Beeps(), 13);
    EXPECT_FALSE(OnTalk(call, [](TalkProbe& talk) { return talk.IsTranFailed() || talk.m_bTransferRequested; }));
    driver().advance(20000);
    EXPECT_EQ(Beeps(), 13);
    EndAll();
}

TEST_F(TransferTest, AnAlertEndedEarlyDoesNotShortenTheNextOne) {
    CSingleSession* call = Call(7);
    SetVoice({CHANNEL_HANDSET});  // beeps, not the ring of the speaker
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        driver().clear();
        OnTalk(call, [](TalkProbe& talk) {
            talk.m_bTransferRequested = true;
            talk.AlertForTransFailed(false);
        });
        driver().advance(5000 * 5);
        if (round == 0) {
            EXPECT_TRUE(Act(call, 23).result);  // dismissed after five beeps
            EXPECT_FALSE(OnTalk(call, [](TalkProbe& talk) { return talk.IsTranFailed(); }));
            driver().advance(300);  // the last beep ends, so that the next alert's first one is heard
            continue;
        }
        // With the 25 s above this makes 55 s, when the alert must still be on. Had the five ticks
        // of the first round been kept, only seven would be left and it would have ended after 35
        // s.
        driver().advance(5000 * 6);
        EXPECT_TRUE(OnTalk(call, [](TalkProbe& talk) { return talk.IsTranFailed(); }));
        driver().advance(5000);
        EXPECT_FALSE(OnTalk(call, [](TalkProbe& talk) { return talk.IsTranFailed(); }));
        EXPECT_EQ(Beeps(), 13);
    }
    EndAll();
}

TEST_F(TransferTest, TheAlertRingsOnHandsFreeIsShortForTheParkPathAndIsSkippedWhenNotWanted) {
    set("RingForTranFailed", "Splash.wav");
    SetVoice({CHANNEL_HANDFREE});
    CSingleSession* call = Call(7);
    driver().clear();
    OnTalk(call, [](TalkProbe& talk) { talk.AlertForTransFailed(false); });
    EXPECT_EQ(Rings(), std::vector<std::string>{"/phone/resource/sysdata/sound/Splash.wav"});
    EXPECT_EQ(Beeps(), 0);
    // The ring is started once and runs on a single 60 s timer, the same total length as twelve
    // beep intervals of 5 s.
    EXPECT_EQ(AlertInterval(call), 60000);
    // Destruction ends it and its ring.
    driver().run([&] { call->ExitSession(true, true); });
    EXPECT_EQ(Engine(VPM_MSG_RING), (EngineRequests{{VPM_MSG_RING, 1, 1}, {VPM_MSG_RING, 0, 0}}));

    // Another talking call: beeps; bShort: over after 3 s.
    CSingleSession* other = Call(6, [](CCallInfo& info) { info.m_bLocalHold = true; });
    // The earlier pointer belongs to the session that was just ended, so a new call takes its
    // place. The channel is still hands-free; the second call alone turns the ring into beeps.
    call = Call(7);
    driver().clear();
    OnTalk(call, [](TalkProbe& talk) { talk.AlertForTransFailed(true); });
    EXPECT_EQ(Beeps(), 1);
    EXPECT_TRUE(Rings().empty());
    driver().advance(3000);
    EXPECT_FALSE(OnTalk(call, [](TalkProbe& talk) { return talk.IsTranFailed(); }));

    // Not focused, or a ringing call: no alert, the call is an ordinary one again.
    for (bool ringing : {false, true}) {
        SCOPED_TRACE(ringing);
        CSingleSession* ring = nullptr;
        if (ringing)
            ring = Call(9, {}, ROUTINE_RINGING);
        // Each round has one reason for silence. In the first the other call has the focus and
        // nothing rings; in the second the call itself has the focus, but call 9 is ringing.
        driver().run([&] { sessions()->SetFocusSession(ringing ? call : other); });
        driver().clear();
        OnTalk(call, [](TalkProbe& talk) {
            // Set beforehand so that the reset shows: even when no alert is given, the call must
            // not be left marked as being transferred.
            talk.m_bTransferRequested = true;
            talk.AlertForTransFailed(false);
            EXPECT_FALSE(talk.IsTranFailed());
            EXPECT_FALSE(talk.m_bTransferRequested);
        });
        EXPECT_EQ(Beeps(), 0);
        if (ring != nullptr) driver().run([&] { ring->ExitSession(true, true); });
    }
    EndAll();
}

}  // namespace
}  // namespace talk_test
