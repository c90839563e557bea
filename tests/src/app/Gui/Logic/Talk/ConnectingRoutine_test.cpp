// The connecting, ringback and shared-line connecting routines on the scripted call-logic driver.
#include <cstring>
#include <string>
#include <vector>

#include "BLAConnectingRoutine.h"
#include "CallCompletionInterface.h"
#include "ConnectFixture.h"
#include "LocalConfSession.h"
#include "RingbackRoutine.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;

// ---- Connecting ----

TEST_F(ConnectTest, EntryLeavesTheRingChannelAndKeepsTheDialledParty) {
    // The two rounds start from different channels: one where a ring is playing and must be
    // silenced, and one on the handset, which the new call has to leave as it is.
    for (bool ring : {true, false}) {
        SCOPED_TRACE(ring);
        // A ring playing on the ring channel, or the handset; a wireless headset on port 1.
        driver().run([ring] {
            // The ring round starts from the idle channel, and playing the file then takes the
            // ring channel.
            ReachVoice({ring ? CHANNEL_IDLE : CHANNEL_HANDSET});
            if (ring) voice_PlayRing("/phone/resource/ring.wav");
            voice_EHSInsert(1);
        });
        // Setting up the voice module leaves engine requests and log lines of its own. Both are
        // cleared so that what follows comes from entering the connecting state.
        driver().clear();
        clear_log();
        // The first call is not ended before the second round, so the rounds need different call
        // ids.
        CSingleSession* call = Outgoing(ring ? 7 : 8);
        // Leaving the ring channel sends the engine one ring request with both values 0. On the
        // handset there is no ring to stop and no request goes out.
        EXPECT_EQ(Engine(VPM_MSG_RING), ring ? (EngineRequests{{VPM_MSG_RING, 0, 0}}) : EngineRequests{});
        EXPECT_EQ(logged_voice("[voice_SwitchEHSStatus]\n"), !ring);
        // Leaving the ring channel takes the automatic one: the speaker, with the handset on the hook.
        EXPECT_EQ(Channel(), ring ? CHANNEL_HANDFREE : CHANNEL_HANDSET);
        // Outgoing() fills in just the current remote party; the original one is copied on entry.
        // Later messages may replace the current party, and the dialled number would be lost
        // without the copy.
        OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_tOriginalRemoteInfo.strNumber, "300"); });
        EXPECT_EQ(driver().run([&] { return call->GetSessionState(); }), SESSION_CONNECTING);
    }
}

TEST_F(ConnectTest, AnEarlyMediaPreviewStartsUnlessEncryptedAlreadyPlayingOrHosted) {
    struct Case {
        const char* what;
        // The first three are conditions that each rule out the preview on their own; taken is the
        // expected outcome, and the media start and the preview flag follow it.
        bool srtp, early, hosted, taken;
    };
    for (const Case& c : {Case{"plain", false, false, false, true}, Case{"SRTP both ways", true, false, false, false},
                          Case{"early media already", false, true, false, false},
                          Case{"hosted", false, false, true, false}}) {
        SCOPED_TRACE(c.what);
        CSingleSession* call = Outgoing(7, ROUTINE_CONNECTING, [&](CCallInfo& info) { info.m_bColorRingback = c.early; });
        if (c.hosted)
            driver().run([&] {
                // The conference has to be in the session list before the call is attached to it
                // as its host.
                auto* conference = new CLocalConfSession;
                sessions()->AddSession(conference, nullptr);
                call->SetHostSession(conference);
            });
        driver().clear();
        VOICE_PARAM param = Media(5000);
        // Both directions get an option here, so this row covers a call encrypted both ways.
        if (c.srtp) {
            std::strcpy(param.szAudioSRTPEncodeOption, "AES_CM_128_HMAC_SHA1_80");
            std::strcpy(param.szAudioSRTPDecodeOption, "AES_CM_128_HMAC_SHA1_80");
        }
        const Outcome outcome = Sip(call, PHONE_MSG_CALL_ESTABLISHED_PREVIEW, 0, Extra(param));
        EXPECT_EQ(outcome.result, c.taken);
        // Taking the preview starts sound but changes nothing on the screen, so no refresh is
        // asked for.
        EXPECT_FALSE(outcome.refresh);
        EXPECT_EQ(MediaCalls(), c.taken ? std::vector<std::string>{"start 7"} : std::vector<std::string>{});
        OnRecord(call, [&](CCallInfo& info) { EXPECT_EQ(info.m_bPreviewMedia, c.taken); });
        // The next round uses call id 7 again, so this call has to be gone first.
        driver().run([&] { call->ExitSession(true, true); });
    }
}

TEST_F(ConnectTest, RingbackMessagesSetTheEarlyMediaAndTheQueuedToneAndEnterRingback) {
    const VOICE_PARAM media = Media(5000);
    // The message carries the record as raw bytes. Cutting the copy to 1123 bytes leaves it one
    // short of the full 1124.
    const std::string whole = Bytes(media);
    constexpr LPARAM kQueued = 2;
    struct Case {
        const char* what;
        // Tells the kinds of ringback apart: 0 is plain, 1 announces a media record in the extra
        // data, 2 is the queued one.
        LPARAM lparam;
        std::string extra;
        bool early, queued;
        const char* tone;  // on the focus: "<tone>/<strategy>", empty for early media
    };
    // The last row announces media but delivers an incomplete record. It has to fall back to the
    // local tone, since reading the record would run past the data.
    const Case cases[] = {
        {"local ringback", 0, "", false, false, "32/1"},   // the engine's ringback
        {"queued (182)", 2, "", false, true, "46/1"},      // and its queued ringback
        {"early media", 1, whole, true, false, ""},
        {"media record too short", 1, whole.substr(0, 1123), false, false, "32/1"},
    };
    for (const Case& c : cases) {
        // Except in the queued row, the call starts with the early-media flag set. The plain and
        // the too-short row therefore show the flag being cleared, and not just left at false.
        SCOPED_TRACE(c.what);
        // Early media that a later message without media ends.
        const bool wasEarly = c.lparam != kQueued;
        CSingleSession* call = Outgoing(7, ROUTINE_CONNECTING, [&](CCallInfo& info) { info.m_bColorRingback = wasEarly; });
        driver().clear();
        EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_RINGBACK, c.lparam, Extra(c.extra)).result);
        EXPECT_EQ(StateOf(call), ROUTINE_RINGBACK);
        EXPECT_EQ(driver().run([&] { return call->GetSessionState(); }), SESSION_RINGBACK);
        OnRecord(call, [&](CCallInfo& info) {
            EXPECT_EQ(info.m_bColorRingback, c.early);
            EXPECT_EQ(info.m_bAlternativeRingback, c.queued);
            // Port 5000 comes from the message, so finding it in the call shows that the record
            // was taken over and not only the flag set.
            if (c.early) { EXPECT_EQ(info.m_tVPMParam.iAudioLocalPort, 5000); }
        });
        EXPECT_EQ(Tones(), c.tone[0] ? std::vector<std::string>{c.tone} : std::vector<std::string>{});
        EXPECT_EQ(MediaCalls(), c.early ? std::vector<std::string>{"start 7"} : std::vector<std::string>{});
        driver().clear();
        // Whatever the ringback state started has to be what it stops: early media ends through
        // the media calls and a tone through the engine's tone stop, and neither path may run for
        // the other.
        driver().run([&] { call->GetRoutine()->OnFocusEvent(false); });
        // Losing the focus stops the early media, or the ringback tone.
        EXPECT_EQ(MediaCalls(), c.early ? std::vector<std::string>{"stop 7"} : std::vector<std::string>{});
        EXPECT_EQ(EngineToneStops(), c.early ? 0 : 1);
        driver().run([&] { call->ExitSession(true, true); });
    }
}

TEST_F(ConnectTest, AfterAPreviewTheRingbackToneTakesTheToneStrategy) {
    // 2 is a strategy that is used as configured; 7 is not accepted and falls back to 1.
    for (int strategy : {2, 7}) {
        SCOPED_TRACE(strategy);
        set("ToneStrategy", strategy);
        // The preview flag is set directly, so the test needs no preview message and no running
        // media. It alone makes the ringback tone look at "ToneStrategy".
        CSingleSession* call = Outgoing(7, ROUTINE_CONNECTING, [](CCallInfo& info) { info.m_bPreviewMedia = true; });
        driver().clear();
        clear_log();
        Sip(call, PHONE_MSG_CALL_RINGBACK, 0);
        const int used = strategy == 7 ? 1 : strategy;
        EXPECT_EQ(Tones(), std::vector<std::string>{"32/" + std::to_string(used)});
        EXPECT_TRUE(logged("[PREVIEW TALK] Strategy=" + std::to_string(used) + "\n"));
        driver().run([&] { call->ExitSession(true, true); });
    }
}

TEST_F(ConnectTest, EstablishmentKeepsEqualEarlyMediaRestartsOtherMediaAndHoldsAHeldCall) {
    struct Case {
        const char* what;
        bool early, held;
        int port;  // of the established media
        // Expected media calls after the answer, in order. An empty list means that running media
        // goes on without a gap, or, for a held call, that none is started.
        std::vector<std::string> media;
        bool preview = false;  // the early media took over from a preview
    };
    // Early media runs on port 5000. An answer with the same record leaves it alone, while port
    // 6000 is different media and has to be stopped before it is started again. A held call starts
    // nothing and sends a hold request instead.
    const Case cases[] = {
        {"same early media", true, false, 5000, {}},
        {"same early media after a preview", true, false, 5000, {}, true},
        {"other media", true, false, 6000, {"stop 7", "start 7"}},
        {"no early media", false, false, 5000, {"start 7"}},
        {"held", false, true, 5000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSingleSession* call = Outgoing(7, ROUTINE_CONNECTING, [&](CCallInfo& info) { info.m_bLocalHold = c.held; });
        // The preview comes before the ringback with media, as it would during a call, so that the
        // early media takes over from a preview that is already playing.
        if (c.preview) Sip(call, PHONE_MSG_CALL_ESTABLISHED_PREVIEW, 0, Extra(Media(5000)));
        if (c.early) {
            Sip(call, PHONE_MSG_CALL_RINGBACK, 1, Extra(Media(5000)));
            // Without media really running, the expected empty list of the first rows would prove
            // nothing.
            ASSERT_TRUE(OnRecord(call, [](CCallInfo& info) { return info.m_bTalkStarted; }));
        }
        driver().clear();
        EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_ESTABLISHED, 0, Extra(Media(c.port))).result);
        EXPECT_EQ(StateOf(call), ROUTINE_TALKING);
        EXPECT_EQ(MediaCalls(), c.media);
        // The pair holds the call id and the value 1, which asks for the hold.
        EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), c.held ? (Pairs{{7, 1}}) : Pairs{});
        OnRecord(call, [&](CCallInfo& info) {
            EXPECT_FALSE(info.m_bColorRingback);
            // A held call keeps the port of its own record, 4070, and does not take 5000 from the
            // answer.
            EXPECT_EQ(info.m_tVPMParam.iAudioLocalPort, c.held ? 4070 : c.port);
        });
        EXPECT_EQ(Count("UIManager_ReturnToIdle"), 1);  // the other modules close
        driver().run([&] { call->ExitSession(true, true); });
    }
}

TEST_F(ConnectTest, AnAnsweredCallTakesTheFocusFromARingingCall) {
    for (bool ringing : {true, false}) {
        SCOPED_TRACE(ringing);
        // Call 7 is created first and call 8 after it, so the focus is on 8 when 7 is answered.
        CSingleSession* call = Outgoing(7);
        CSingleSession* other =
            ringing ? Call(8, {}, ROUTINE_RINGING) : Call(8, [](CCallInfo& info) { info.m_bLocalHold = true; });
        // Progress with a media record leads to the talking state just as an establishment does.
        Sip(call, PHONE_MSG_CALL_SESSION_PROGRESS, 0, Extra(Media(5000)));
        EXPECT_EQ(StateOf(call), ROUTINE_TALKING);
        // A call that is still ringing gives up the focus to the answered one. A call in progress
        // keeps it, even while it is on hold.
        EXPECT_EQ(driver().run([] { return sessions()->GetFocusedSession(); }), ringing ? call : other);
        driver().run([&] {
            call->ExitSession(true, true);
            other->ExitSession(true, true);
        });
    }
}

TEST_F(ConnectTest, TheFarEndsEventsWhileConnecting) {
    CSingleSession* call = Outgoing(7);
    // Trying brings nothing new in this state, so the message is reported as not handled and the
    // state stays.
    EXPECT_FALSE(Sip(call, PHONE_MSG_CALL_TRYING, 0).result);
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_REMOTE_HOLD, 0).result);
    EXPECT_EQ(StateOf(call), ROUTINE_CONNECTING);
    // Being put on hold with 1 moves the call to talking, although no establishment came before,
    // and it arrives there as held. The 0 above is taken as well but leaves the state alone.
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_REMOTE_HOLD, 1).result);
    EXPECT_EQ(StateOf(call), ROUTINE_TALKING);
    OnRecord(call, [](CCallInfo& info) {
        EXPECT_TRUE(info.m_bRemoteHold);
        EXPECT_EQ(info.m_eTalkState, TS_HELD);
    });

    // The callee's identity: the name shown first, or the contact's (trimmed of quotes and tabs).
    struct Case {
        int contactFirst;
        const char* name;
        const char* shown;
    };
    // The first row strips quotes and tabs from the name. The display name is compared for that
    // row; the other two check number and host, which the message replaces in any case.
    for (const Case& c : {Case{0, "\"\tBob\t\"", "Bob"}, Case{1, "Bob", "300"}, Case{0, "", "300"}}) {
        SCOPED_TRACE(c.name);
        set("ContactDisplayFirst", c.contactFirst);
        CSingleSession* callee = Outgoing(9);
        // Without a party record there is no identity to take over, and the message is not
        // handled.
        EXPECT_FALSE(Sip(callee, PHONE_MSG_CALLEE_ID, 0).result);
        EXPECT_TRUE(Sip(callee, PHONE_MSG_CALLEE_ID, 0, Party(c.name, "301", "pbx9")).result);
        OnRecord(callee, [&](CCallInfo& info) {
            EXPECT_EQ(info.m_tRemoteInfo.strNumber, "301");
            EXPECT_EQ(info.m_tRemoteInfo.strHost, "pbx9");
            if (c.contactFirst == 0 && c.name[0] != '\0') { EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, c.shown); }
        });
        driver().run([&] { callee->ExitSession(true, true); });
    }
    // A party record shorter than its 300 bytes is read only as far as it goes.
    CSingleSession* shortened = Outgoing(10);
    // Name, user and host take 100 bytes each. Cut at 102, the record holds the whole name field
    // and two characters of the user, so "302" arrives as "30" and the host stays empty.
    const std::vector<char> party = Party("Carl", "302", "pbx");
    EXPECT_TRUE(Sip(shortened, PHONE_MSG_CALL_FORWARDED, 0, std::vector<char>(party.begin(), party.begin() + 102)).result);
    OnRecord(shortened, [](CCallInfo& info) {
        EXPECT_EQ(info.m_tRemoteInfo.strNumber, "30");
        EXPECT_EQ(info.m_tRemoteInfo.strHost, "");
    });
}

TEST_F(ConnectTest, AFailedOrFinishedCallShowsItsEnd) {
    set("BusytoneDelay", 2);
    // The reason goes without a closing NUL here, so its end is given by the size of the extra
    // data.
    CSingleSession* failed = Outgoing(7);
    EXPECT_TRUE(Sip(failed, PHONE_MSG_CALL_FAIL, 486, Extra(std::string("Busy Here"))).result);
    EXPECT_EQ(StateOf(failed), ROUTINE_FINISHED);
    // The far end has already ended the call, so no hang-up request may follow.
    EXPECT_EQ(SipPosts(SIP_MSG_CALL_HANGUP).size(), 0u);
    EXPECT_TRUE(Finished(failed).bError);
    EXPECT_FALSE(Finished(failed).strInfo.empty());

    CSingleSession* ended = Outgoing(8);
    EXPECT_TRUE(Sip(ended, PHONE_MSG_CALL_FINISHED, 0, Extra(std::string("Call Timeout"))).result);
    // For a finished call the text that was sent is shown as it is.
    EXPECT_EQ(Finished(ended).strInfo, "Call Timeout");
}

TEST_F(ConnectTest, CancellingHangsUpAndDropsTheCallCompletion) {
    set("CallCompletionSwitch", 1);
    CSingleSession* call = Outgoing(7);
    // The subscription has to exist before the call is cancelled, or there would be nothing to
    // drop.
    ASSERT_EQ(driver().run([] { return CallCompletion_Subscibe(0, 7, "Bob", "300", "pbx0:5070"); }), 1);
    // Clears the subscription's own request, so that the unsubscribe below is the one entry left.
    driver().clear();
    // Action 5 means nothing to a connecting call and must leave it alone; action 6 cancels it.
    EXPECT_FALSE(Act(call, 5).result);
    EXPECT_TRUE(Act(call, 6).result);
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(SipPosts(SIP_MSG_CALL_HANGUP).size(), 1u);
    // The entry names the host without its port: "pbx0:5070" was subscribed, and "pbx0" is what
    // remains.
    EXPECT_EQ(CompletionRequests(), std::vector<std::string>{"unsubscribe 7 Bob|300|pbx0"});
    // The order counts: the cancel is reported first and the end of the call second.
    EXPECT_EQ(ActionUrls(), (std::vector<int>{AUCancelCallOut, AUTerminated}));
}

TEST_F(ConnectTest, CallingKeysEndTheFocusedCallAndFocusAnother) {
    // A shared-line appearance key places no call of its own.
    support::TestKeys keys(root_, {{3, DT_SPEEDDIAL, "300"}, {4, DT_BLA, "1"}});
    CDssKeyBindSession& speedDial = *keys.bound(3);
    // Despite its name, this is the shared-line key (DT_BLA), the one that is expected to have no
    // effect here.
    CDssKeyBindSession& forward = *keys.bound(4);
    CSingleSession* first = Outgoing(7);
    CSingleSession* second = Outgoing(8);  // focused
    // Hands the key to the routine directly, through the handler for a focused or an unfocused
    // session. The caller picks the handler, so it can also ask the focused one about a session
    // without the focus.
    const auto press = [&](CSingleSession* session, CDssKeyBindSession* key, bool focused) {
        return driver().run([&] {
            // Refresh starts as true, so that finding false afterwards shows that the routine
            // cleared it.
            Outcome outcome{false, true};
            CBaseRoutine* routine = session->GetRoutine();
            outcome.result = focused ? routine->ProcessFocusSessionInDsskey(key, outcome.refresh)
                                     : routine->ProcessUnFocusSessionInDsskey(key, outcome.refresh);
            return outcome;
        });
    };
    Outcome outcome = press(first, &forward, false);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    // The first press on a call without the focus just brings it to the front; the call goes on.
    EXPECT_TRUE(press(first, &speedDial, false).result);
    EXPECT_EQ(driver().run([] { return sessions()->GetFocusedSession(); }), first);
    // The focus went to the first call with the press above, so the second one's handler refuses
    // the same key.
    EXPECT_FALSE(press(second, &speedDial, true).result);  // not focused
    outcome = press(first, &forward, true);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    // With the focus, the same key now ends the call. This is the one hang-up request counted
    // below, and the refused presses added none.
    EXPECT_TRUE(press(first, &speedDial, true).result);
    EXPECT_FALSE(IsListed(first));
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HANGUP).size(), 1u);
}

// ---- Ringback ----

TEST_F(ConnectTest, RingbackKeysGoAsDTMFOnlyDuringEarlyMedia) {
    for (bool early : {true, false}) {
        SCOPED_TRACE(early);
        CSingleSession* call = Outgoing(7);
        // The media record is sent in both rounds. With 0 it is not announced and therefore
        // ignored, so the round without early media differs in that one value.
        Sip(call, PHONE_MSG_CALL_RINGBACK, early ? 1 : 0, Extra(Media(5000)));
        driver().clear();
        const Outcome outcome = driver().run([&] {
            Outcome o{false, true};
            bool passOn = true;
            o.result = call->GetRoutine()->ProcessFuncKey('5', "", o.refresh, passOn);
            return o;
        });
        // The key is used up either way. Without early media there is nobody to hear the tone, so
        // it goes nowhere, but it must not be passed on as an unhandled key.
        EXPECT_TRUE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
        EXPECT_EQ(Engine(VPM_MSG_REMOTE_DTMF).size(), early ? 1u : 0u);
        driver().run([&] { call->ExitSession(true, true); });
    }
}

TEST_F(ConnectTest, RingbackCompletesTheTransferOfItsSponsor) {
    struct Case {
        const char* what;
        bool sponsor;
        bool byKey;
        int onhookSwitch;
        bool transferred;
    };
    // A transfer needs a sponsor, the held call for which this one was placed. Action 16 transfers
    // regardless of the switch; hanging up transfers only with "OnhookAttendTranSwitch" on.
    for (const Case& c : {Case{"action 16", true, false, 0, true}, Case{"action 16 without sponsor", false, false, 0, false},
                          Case{"on hook, switch on", true, true, 1, true},
                          Case{"on hook, switch off", true, true, 0, false}}) {
        SCOPED_TRACE(c.what);
        set("OnhookAttendTranSwitch", c.onhookSwitch);
        CSingleSession* held = Call(6, [](CCallInfo& info) { info.m_bLocalHold = true; });
        CSingleSession* call = Outgoing(7, ROUTINE_RINGBACK);
        if (c.sponsor) driver().run([&] { call->SetSponsorSession(SPONSOR_TRAN, held); });
        // Having a sponsor turns the session's state into the transfer variant, although the
        // routine stays the same.
        EXPECT_EQ(driver().run([&] { return call->GetSessionState(); }), c.sponsor ? SESSION_RINGBACK_TRAN : SESSION_RINGBACK);
        SetVoice({CHANNEL_HANDSET});  // the handset put down: no other path is open
        driver().clear();
        clear_log();
        const Outcome outcome = c.byKey ? Key(call, PHONE_KEY_HANDSET_ON_HOOK) : Act(call, 16);
        // Hanging up is handled with or without a transfer, as it ends the call in both cases.
        // Action 16 is refused when there is no sponsor.
        EXPECT_EQ(outcome.result, c.byKey || c.transferred);
        // Semi-attended with "SemiAttendedTranSwitch" 0: this call ends, the held one goes blind to
        // its number (the request follows on the held call's timer).
        EXPECT_EQ(logged("BlindTransfer strNumber=300\n"), c.transferred);
        // The call survives in one row only: action 16 without a sponsor, where nothing happened.
        EXPECT_EQ(IsListed(call), !c.byKey && !c.transferred);
        driver().run([&] {
            // The action may already have ended one of the calls, so each pointer is looked up in
            // the session list before it is used.
            for (CSingleSession* s : {held, call})
                if (Listed(s)) s->ExitSession(true, true);
        });
    }
}

// ---- Shared line ----

class SharedLineTest : public ConnectTest {
protected:
    // The account key is set after the base class has built the fixture that holds the accounts.
    void SetUp() override {
        ConnectTest::SetUp();
        SetAccountKey("AccountBLAType", 1);
    }
    // A new call to the number entering the shared-line state (flags of the record tweaked first).
    CSingleSession* SharedCall(const std::string& number, const std::function<void(CCallInfo&)>& tweak = {}) {
        // Builds the session by hand, because the shared-line state is entered with a
        // BLAConnect_Param that carries number, name and call options. The tweak runs before the
        // entry, so the routine already sees its flags.
        return driver().run([&]() -> CSingleSession* {
            auto* session = new CSingleSession;
            if (!sessions()->AddSession(session, nullptr)) return nullptr;
            auto* callInfo = new CCallInfo;
            callInfo->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(0);
            if (tweak) tweak(*callInfo);
            // The parameter lives on this stack frame, but the number and options are needed
            // later, when the seizure result arrives. The routine therefore has to keep its own
            // copy.
            BLAConnect_Param param;
            param.strNumber = number;
            param.strName = "Dora";
            param.paramCallOut.bIntercom = true;
            session->EnterRoutine(ROUTINE_BLA_CONNECTING, callInfo, &param, true);
            sessions()->SetFocusSession(session);
            return session;
        });
    }
    std::vector<support::QueueMessage> Invites() { return SipPosts(SIP_MSG_CALL_INVITE); }
};

TEST_F(SharedLineTest, NoFreeAppearanceShowsShareLineUnavailable) {
    // Index 0 stands for no free appearance; usable ones count from 1.
    LogicStubRecorder::set_free_bla_index(0);
    CSingleSession* call = SharedCall("300");
    EXPECT_EQ(StateOf(call), ROUTINE_BLA_CONNECTING);
    EXPECT_TRUE(logged("first free index (0)\n"));
    // The refusal comes from a timer and not from within the entry, so the call is still in its
    // first state until the time moves on.
    driver().advance(1);
    EXPECT_EQ(StateOf(call), ROUTINE_FINISHED);
    EXPECT_EQ(Finished(call).strInfo, "Share line unavailable");
    // The refusal is final for this screen, which must not offer a new call.
    EXPECT_FALSE(Finished(call).bAllowNewCall);
    EXPECT_TRUE(Invites().empty());
}

TEST_F(SharedLineTest, AnAppearanceThatNeedsNoSeizureIsCalledAtOnceWithoutTheOptions) {
    LogicStubRecorder::set_free_bla_index(2);
    LogicStubRecorder::set_bla_seize_needed(false);
    CSingleSession* call = SharedCall("300");
    // With no seizure to wait for, the call passes through the shared-line state during its entry
    // and is already connecting when SharedCall returns.
    EXPECT_EQ(StateOf(call), ROUTINE_CONNECTING);
    const auto invites = Invites();
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_NE(invites[0].extra.find("appearance-index=2"), std::string::npos);
    OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_tRemoteInfo.strDisplayName, "Dora"); });
    EXPECT_EQ(Count("bsSCA_SeizeLine"), 0);
}

TEST_F(SharedLineTest, TheSeizureResultPlacesTheCallWithItsOptionsOrRefusesIt) {
    LogicStubRecorder::set_free_bla_index(3);
    for (LPARAM result : {1, 0}) {
        SCOPED_TRACE(result);
        // Clears the seizures and invites of the round before, since both are counted again.
        driver().clear();
        CSingleSession* call = SharedCall("300");
        const auto seizes = LogicStubRecorder::calls("bsSCA_SeizeLine");
        ASSERT_EQ(seizes.size(), 1u);
        // The value 1 asks for the line; a 0 gives it back, as the release test further down
        // shows.
        EXPECT_EQ(seizes[0].second, 1);
        EXPECT_EQ(StateOf(call), ROUTINE_BLA_CONNECTING);
        // A result before the line is marked seized is not this call's.
        EXPECT_FALSE(Sip(call, PHONE_MSG_BLA_SEIZE_LINE, result).result);
        EXPECT_FALSE(Sip(call, PHONE_MSG_CALL_RINGBACK, 0).result);
        // The test marks the line as seized itself. From then on the same message that was refused
        // above is accepted.
        OnRecord(call, [](CCallInfo& info) { info.m_bBLASeized = true; });
        EXPECT_TRUE(Sip(call, PHONE_MSG_BLA_SEIZE_LINE, result).result);
        if (result != 0) {
            EXPECT_EQ(StateOf(call), ROUTINE_CONNECTING);
            const auto invites = Invites();
            ASSERT_EQ(invites.size(), 1u);
            EXPECT_EQ(static_cast<int>(invites[0].lparam) & 0x4, 0x4);  // intercom, from the options
        } else {
            // A refused seizure ends on the same text as having no free appearance, and no invite
            // may have gone out.
            EXPECT_EQ(Finished(call).strInfo, "Share line unavailable");
            EXPECT_TRUE(Invites().empty());
        }
        driver().run([&] { call->ExitSession(true, true); });
    }
}

TEST_F(SharedLineTest, AFailedOrEmptyCallOutReleasesTheLine) {
    LogicStubRecorder::set_free_bla_index(3);
    // Two ways for the call-out to fail once the line is held: there is no number to dial, or the
    // account is gone.
    for (const char* number : {"", "300"}) {
        SCOPED_TRACE(number);
        driver().clear();
        clear_log();
        // The line counts as seized from the start, so the entry asks for no seizure and the
        // release is the first request on record.
        CSingleSession* call = SharedCall(number, [](CCallInfo& info) { info.m_bBLASeized = true; });
        EXPECT_EQ(StateOf(call), ROUTINE_BLA_CONNECTING);
        const bool refused = number[0] != '\0';
        // The account is taken away after the entry, so that the failure happens when the call is
        // placed.
        if (refused) OnRecord(call, [](CCallInfo& info) { info.m_pAccount = nullptr; });
        EXPECT_TRUE(Sip(call, PHONE_MSG_BLA_SEIZE_LINE, 1).result);
        EXPECT_EQ(StateOf(call), ROUTINE_FINISHED);
        // A missing account is named on the screen, while an empty number ends without a text.
        EXPECT_EQ(Finished(call).strInfo, refused ? "Invalid account" : "");
        const auto seizes = LogicStubRecorder::calls("bsSCA_SeizeLine");
        // front() needs an entry, so the test stops here if no release was recorded.
        ASSERT_FALSE(seizes.empty());
        EXPECT_EQ(seizes.front().second, 0);  // released before the finished screen
        EXPECT_TRUE(logged_at(LOGSINK_WARNING, "[Warning] CBLAConnectingRoutine::CallOut failed!\n"));
        EXPECT_TRUE(Invites().empty());
        driver().run([&] { call->ExitSession(false, true); });
    }
}

}  // namespace
}  // namespace talk_test
