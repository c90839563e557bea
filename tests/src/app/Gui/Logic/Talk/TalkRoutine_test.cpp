// The talk routine's entry, hold and resume (ordinary, bridged-line, intercom and paging calls),
// the hold alert, the media restart and the SIP program's events.
#include <string>
#include <vector>

#include "LocalConfSession.h"
#include "TalkRoutineFixture.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "uistub_talk.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;

// Packs a record the way Sip takes its extra data. It goes through Bytes, so the vector holds as
// many bytes as the string that the short-record test cuts by one.
std::vector<char> Extra(const VOICE_PARAM& param) {
    const std::string bytes = Bytes(param);
    return std::vector<char>(bytes.begin(), bytes.end());
}

// ---- Entry ----

TEST_F(TalkRoutineTest, EntryTakesTheTalkStateKeepsTheFirstPartyAndDelaysTheAutomaticDTMF) {
    // The local hold outranks the far end's: with both flags set the entry must choose TS_HOLD,
    // and TS_HELD is left for a call that the far end alone holds.
    struct Case {
        bool local, remote;
        int state;
    };
    for (const Case& c : {Case{false, false, TS_TALK}, Case{true, false, TS_HOLD}, Case{false, true, TS_HELD},
                          Case{true, true, TS_HOLD}}) {
        SCOPED_TRACE(c.state);
        // The headset is inserted before the logs are cleared, so the single voice_SwitchEHSStatus
        // line counted below can come from the entry alone and not from the insertion.
        driver().run([] { voice_EHSInsert(1); });  // a wireless headset on port 1
        driver().clear();
        clear_log();
        // Starting from AUTOREDIAL_PROMPT makes the reset visible. Had the status been idle
        // already, the check for AUTOREDIAL_IDLE below would pass without the entry doing
        // anything.
        SetRedialStatus(AUTOREDIAL_PROMPT);
        CSingleSession* call = Call(7, [&](CCallInfo& info) {
            info.m_bLocalHold = c.local;
            info.m_bRemoteHold = c.remote;
            info.m_tRemoteInfo.strNumber = "200";
            info.m_iMediaType = 0;
            info.m_strPreDialDTMF = "1#";
        });
        // Only m_tRemoteInfo was filled in above, so finding 200 in m_tOriginalRemoteInfo shows
        // that the entry copied the first party. A later change of party, as by a replaced call,
        // can then leave the original readable.
        OnRecord(call, [&](CCallInfo& info) {
            EXPECT_EQ(info.m_eTalkState, c.state);
            EXPECT_EQ(info.m_tOriginalRemoteInfo.strNumber, "200");
        });
        const std::vector<std::string> voice = voice_log_lines();
        EXPECT_EQ(std::count(voice.begin(), voice.end(), "[voice_SwitchEHSStatus]\n"), 1);
        EXPECT_EQ(RedialStatus(), AUTOREDIAL_IDLE);
        const TIMER_ID dtmf = driver().run([&] { return TimerId(Probe(call)->m_iPreDTMFDelayTimer); });
        EXPECT_EQ(driver().timer_interval(dtmf), 200);
        // The automatic digits: by the media, or as local tones while a hold pauses it.
        const auto digits = [this] {
            return Engine(VPM_MSG_REMOTE_DTMF).size() + Engine(VPM_MSG_LOCAL_DTMF).size();
        };
        // The boundary of the 200 ms delay: nothing may go out at 199 ms, and one millisecond
        // later both digits of "1#" go, hence the count of 2.
        driver().advance(199);
        EXPECT_EQ(digits(), 0u);
        driver().advance(1);
        EXPECT_EQ(digits(), 2u);
        EXPECT_TRUE(logged("CTalkRoutine::SendPreDTMF PreDTMF(1#)\n"));
        // Once sent, the digits are wiped from the record and the timer is stopped, so the same
        // digits cannot go out a second time.
        OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_strPreDialDTMF, ""); });
        EXPECT_FALSE(driver().timer_running(dtmf));
        // The next row uses call id 7 again, so this call has to be gone before the loop goes
        // round.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(TalkRoutineTest, ACallPlacedForAConferenceJoinsItOnceAnsweredWhenAllowed) {
    CSingleSession* first = Call(7);
    CSingleSession* joining = Call(8, [](CCallInfo& info) { info.m_bConfOnAnswer = true; });
    driver().run([&] {
        // A call outside a conference has a null host, and dynamic_cast gives null for that as
        // well as for a host of another type. The one check therefore proves both that a host
        // exists and that it is a local conference.
        auto* conference = dynamic_cast<CLocalConfSession*>(first->GetHostSession());
        ASSERT_NE(conference, nullptr);
        EXPECT_EQ(joining->GetHostSession(), conference);
        EXPECT_FALSE(joining->GetCallInfo()->m_bConfOnAnswer);
        sessions()->ExitAllSession(nullptr);
    });

    // Held by the far end when answered: no conference, the mark still goes.
    first = Call(7);
    joining = Call(8, [](CCallInfo& info) {
        info.m_bConfOnAnswer = true;
        info.m_bRemoteHold = true;
    });
    driver().run([&] {
        EXPECT_EQ(first->GetHostSession(), nullptr);
        EXPECT_EQ(joining->GetHostSession(), nullptr);
        EXPECT_FALSE(joining->GetCallInfo()->m_bConfOnAnswer);
    });
}

// ---- Hold and resume ----

TEST_F(TalkRoutineTest, HoldAndResumeAskTheSIPProgramAndRefuseARepeat) {
    // Without running media a hold stops nothing, so a second hold is a repeat.
    CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_bTalkStarted = false; });
    driver().clear();
    // Hold returns whether the request took effect. The accepted hold sets the record's flag,
    // moves the state to TS_HOLD and posts one message; the refused repeat below must add no
    // second post.
    EXPECT_TRUE(Hold(call, true));
    OnRecord(call, [](CCallInfo& info) {
        EXPECT_TRUE(info.m_bLocalHold);
        EXPECT_EQ(info.m_eTalkState, TS_HOLD);
    });
    EXPECT_FALSE(Hold(call, true));
    // The pairs are the wparam and lparam of the posts: the call id, then 1 for a hold and 0 for a
    // resume.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}}));
    EXPECT_EQ(reports_.count("TalkRoutine", 927, "[TALK] Current Routine is already hold or unhold!"), 1);

    EXPECT_TRUE(Hold(call, false));
    // This resume comes within 300 ms of the last one and is also a repeat. The report count
    // rising to 2 shows that the repeat is recognised first, because a refusal by the resume guard
    // leaves no report.
    EXPECT_FALSE(Hold(call, false));
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}, {7, 0}}));
    EXPECT_EQ(reports_.count("TalkRoutine", 927, "[TALK] Current Routine is already hold or unhold!"), 2);
    // One action URL for each accepted change. The two refused requests add none.
    EXPECT_EQ(ActionUrls(), (std::vector<int>{AUHold, AUUnHold}));

    // A call without record is not held.
    EXPECT_FALSE(driver().run([] {
        TalkProbe routine;
        return routine.HoldRoutine(true, HOLD_ORDINARY, false);
    }));
}

// Traced from the accepted resume at 0 ms: a new hold at 0 ms goes through, since the guard limits
// resumes and not holds; a resume at 299 ms is refused and at 300 ms accepted. The refusal posts
// nothing, reports nothing and leaves the call held, so the user can simply ask again.
TEST_F(TalkRoutineTest, ACallIsResumedAtMostOnceIn300Ms) {
    CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_bTalkStarted = false; });
    EXPECT_TRUE(Hold(call, true));
    EXPECT_TRUE(Hold(call, false));  // the guard starts
    EXPECT_TRUE(Hold(call, true));
    driver().clear();
    reports_.clear();
    driver().advance(299);
    EXPECT_FALSE(Hold(call, false));
    EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HOLD).empty());
    EXPECT_TRUE(reports_.empty());
    OnRecord(call, [](CCallInfo& info) { EXPECT_TRUE(info.m_bLocalHold); });
    driver().advance(1);
    EXPECT_TRUE(Hold(call, false));
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 0}}));
}

// A first hold of running media pauses it instead of stopping it. The record then carries both
// m_bTalkStarted and m_bHoldMediaOnly, and that pair is what lets a later resume or second hold
// tell paused media from stopped media.
TEST_F(TalkRoutineTest, HoldingTheOnlyCallPausesItsMediaAndAResumeStartsItAgain) {
    CSingleSession* call = Call(7);
    driver().clear();
    // The number of lamp messages is not fixed here. The test compares against this earlier size
    // and asks only that the hold adds at least one.
    const size_t lampsBefore = driver().dispatched(TALK_LIGHT_RINGING).size();
    EXPECT_TRUE(Hold(call, true));
    EXPECT_EQ(MediaCalls(), (std::vector<std::string>{"hold 7"}));
    OnRecord(call, [](CCallInfo& info) {
        EXPECT_TRUE(info.m_bTalkStarted);
        EXPECT_TRUE(info.m_bHoldMediaOnly);
    });
    EXPECT_GT(driver().dispatched(TALK_LIGHT_RINGING).size(), lampsBefore);

    struct Case {
        const char* what;
        bool remoteHold;
        int contactType;
        bool localVideo;
        int state;
        std::vector<std::string> media;
    };
    const std::vector<Case> cases = {
        {"ordinary", false, CONTACT_TYPE_ORDINARY, true, TS_TALK, {"stop 7", "start 7"}},
        {"own video off", false, CONTACT_TYPE_ORDINARY, false, TS_TALK, {"stop 7", "start 7"}},
        {"door station", false, CONTACT_TYPE_DOOR_PHONE, true, TS_TALK, {}},
        {"held by the far end", true, CONTACT_TYPE_ORDINARY, true, TS_HELD, {}},
    };
    // All rows share one call. The first finds it held by the code above, while the later ones
    // find it resumed by the row before and must hold it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row ended with a resume, which started the 300 ms guard. Without this wait
        // the resume of the next row would be refused.
        driver().advance(300);  // past the resume guard
        if (!OnRecord(call, [](CCallInfo& info) { return info.m_bLocalHold; })) {
            EXPECT_TRUE(Hold(call, true));
        }
        // The row's values are set after the hold and before the resume, so they shape the resume
        // under test and not the hold that prepares it.
        OnRecord(call, [&](CCallInfo& info) {
            info.m_bRemoteHold = c.remoteHold;
            info.m_iContactType = c.contactType;
            info.m_bLocalVideoOn = c.localVideo;
        });
        driver().clear();
        EXPECT_TRUE(Hold(call, false));
        EXPECT_EQ(MediaCalls(), c.media);
        if (!c.media.empty()) {
            // The camera flag is not sent to the voice engine: the restart is what is heard.
            OnRecord(call, [](CCallInfo& info) {
                EXPECT_TRUE(info.m_bTalkStarted);
                EXPECT_FALSE(info.m_bHoldMediaOnly);
            });
        }
        OnRecord(call, [&](CCallInfo& info) { EXPECT_EQ(info.m_eTalkState, c.state); });
        EXPECT_EQ(ActionUrls(), (std::vector<int>{AUUnHold}));
        // The SIP resume is posted in all four rows, also where no media is started. What happens
        // to the local media and what the far end is told are separate decisions.
        EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 0}}));
    }
}

// With media still marked as started, a second hold is not refused as a repeat but goes one step
// further, from "hold 7" to "stop 7". That clears both flags, after which a further hold would
// count as a repeat, as in the test of calls without running media.
TEST_F(TalkRoutineTest, ASecondHoldOfPausedMediaStopsIt) {
    CSingleSession* call = Call(7);
    EXPECT_TRUE(Hold(call, true));
    driver().clear();
    EXPECT_TRUE(Hold(call, true));  // as when a second call comes
    EXPECT_EQ(MediaCalls(), (std::vector<std::string>{"stop 7"}));
    OnRecord(call, [](CCallInfo& info) {
        EXPECT_FALSE(info.m_bTalkStarted);
        EXPECT_FALSE(info.m_bHoldMediaOnly);
    });
}

TEST_F(TalkRoutineTest, AResumeHoldsTheOtherCallsAndAbandonsTheOnesStillDialled) {
    CSingleSession* other = Call(8);
    CSingleSession* call = Call(7);
    EXPECT_TRUE(Hold(call, true));
    CSingleSession* dialing = Call(5, {}, ROUTINE_DIALING);
    driver().clear();
    EXPECT_TRUE(Hold(call, false));
    // The order matters: call 8 is put on hold before call 7 is resumed, so the SIP program is not
    // asked to have both calls active at once.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{8, 1}, {7, 0}}));
    OnRecord(other, [](CCallInfo& info) { EXPECT_FALSE(info.m_bTalkStarted); });  // not merely paused
    EXPECT_FALSE(IsListed(dialing));
}

TEST_F(TalkRoutineTest, AnIntercomCallHeldByTheFarEndIsNotHeldAgainWhenSoConfigured) {
    struct Case {
        int setting;
        bool intercom;
        bool posted;
    };
    // The SIP hold is left out only when the setting is 1 and the call is an intercom call;
    // changing either one brings the message back.
    for (const Case& c : {Case{1, true, false}, Case{0, true, true}, Case{1, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.setting << c.intercom);
        set("NotHoldByIntercomCall", c.setting);
        CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_bRemoteHold = true; });
        driver().run([&] { manager()->SetCallInIntercom(c.intercom); });
        driver().clear();
        EXPECT_TRUE(Hold(call, true));
        EXPECT_EQ(SipPosts(SIP_MSG_CALL_HOLD).size(), c.posted ? 1u : 0u);
        // The manager's intercom mark is gone after the suppressed hold (true and false gives
        // false) but survives the posted one in the second row.
        EXPECT_EQ(driver().run([] { return manager()->GetCallInIntercom(); }), c.intercom && c.posted);
        // The record is marked as held in all three rows, even where the SIP program was told
        // nothing.
        OnRecord(call, [](CCallInfo& info) { EXPECT_TRUE(info.m_bLocalHold); });
        // The intercom mark belongs to the manager and not to the call, so ending the calls is not
        // relied on to clear it for the next row.
        driver().run([] {
            manager()->SetCallInIntercom(false);
            sessions()->ExitAllSession(nullptr);
        });
    }
}

TEST_F(TalkRoutineTest, BridgedLineHoldsCarryTheAppearanceIndex) {
    // sizeof counts the terminating zero, so this string has 19 characters where the visible text
    // has 18. The message's extra data must carry that zero too, and a plain std::string built
    // from the literal would not compare equal.
    const std::string appearance("appearance-index=3", sizeof "appearance-index=3");
    struct Case {
        int blaType;
        int action;  // the toggling screen action
        MSGID id;
        std::string extra;
    };
    // Both conditions are needed for a bridged-line message: type 1 and action 31 or 32. Action 33
    // on a type 1 account, and types 2 and 0 with any action tried here, fall back to the ordinary
    // hold without appearance text, although the record holds index 3 throughout.
    for (const Case& c : {Case{1, 31, SIP_MSG_BLA_PUBLIC_HOLD, appearance}, Case{1, 32, SIP_MSG_BLA_PRIVATE_HOLD, appearance},
                          Case{1, 33, SIP_MSG_CALL_HOLD, ""}, Case{2, 31, SIP_MSG_CALL_HOLD, ""},
                          Case{0, 32, SIP_MSG_CALL_HOLD, ""}}) {
        SCOPED_TRACE(testing::Message() << c.blaType << " " << c.action);
        SetAccountKey("AccountBLAType", c.blaType);
        CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_iBLAIndex = 3; });
        driver().clear();
        clear_log();
        // The same action is sent twice because it toggles: the call's hold flag decides the
        // direction, giving lparam 1 and then 0. A fresh call in each row means that no earlier
        // resume guard is in the way.
        for (int i = 0; i < 2; ++i) {  // hold, then resume
            const Outcome outcome = Act(call, c.action);
            EXPECT_TRUE(outcome.result);
            EXPECT_FALSE(outcome.refresh);
        }
        const auto posts = SipPosts(c.id);
        ASSERT_EQ(posts.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(posts[i].wparam, 7u);
            EXPECT_EQ(posts[i].lparam, i == 0 ? 1 : 0);
            EXPECT_EQ(posts[i].extra, c.extra);
        }
        EXPECT_EQ(logged("[TALK] HoldRoutine:[hold:1] [str:appearance-index=3]\n"), c.blaType == 1 && c.action != 33);
        // One window update for each of the two toggles. The routine updates the window itself,
        // which fits with the outcome not asking for a refresh.
        EXPECT_EQ(Seconds("talkUI_UpdateWnd"), (std::vector<intptr_t>{2, 2}));
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// A page has no SIP call behind it, so hold and resume go to the paging library, addressed by the
// IP and port in m_pPagingParam. Unlike an ordinary first hold, this one stops the media outright,
// and the resume has to start both the page and the media afresh.
TEST_F(TalkRoutineTest, APageHoldsAndResumesWithoutSIP) {
    CSingleSession* page = Call(3, [](CCallInfo& info) {
        info.m_iCallType = CT_MULTICAST_PAGE;
        info.m_pPagingParam = new PAGING_PARAM_T{};
        std::strcpy(info.m_pPagingParam->szRemoteIP, "239.0.0.3");
        info.m_pPagingParam->iRemotePort = 5003;
    });
    driver().clear();
    EXPECT_TRUE(Hold(page, true));
    OnRecord(page, [](CCallInfo& info) {
        EXPECT_EQ(info.m_eTalkState, TS_HOLD);
        // Two different reasons are in play: the record keeps SP_OTHER, while the library call
        // checked below is given SP_HOLD.
        EXPECT_EQ(info.m_eStopPageType, SP_OTHER);
        EXPECT_FALSE(info.m_bTalkStarted);  // a page's media really stops
    });
    EXPECT_EQ(MediaCalls(), (std::vector<std::string>{"stop 3"}));
    const auto stopped = LogicStubRecorder::calls("paging_stop");
    ASSERT_EQ(stopped.size(), 1u);  // the paging library holds the page
    EXPECT_EQ(stopped[0].text, "239.0.0.3:5003");
    EXPECT_EQ(stopped[0].first, SP_HOLD);
    driver().advance(300);
    driver().clear();
    EXPECT_TRUE(Hold(page, false));
    EXPECT_EQ(MediaCalls(), std::vector<std::string>{"start 3"});
    const auto paging = LogicStubRecorder::calls("paging_start");
    ASSERT_EQ(paging.size(), 1u);
    EXPECT_EQ(paging[0].text, "239.0.0.3:5003");
    OnRecord(page, [](CCallInfo& info) {
        EXPECT_EQ(info.m_eTalkState, TS_TALK);
        EXPECT_TRUE(info.m_bTalkStarted);
    });
    EXPECT_TRUE(driver().posted("app_sipClient0").empty());
    EXPECT_EQ(ActionUrls(), (std::vector<int>{AUUnHold}));

    // HoldPagingTalk must turn down a call that is not a page: it warns, returns false and leaves
    // the hold flag alone.
    CSingleSession* call = Call(7);
    EXPECT_FALSE(driver().run([&] { return Talk(call)->HoldPagingTalk(true); }));
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "[TALK] Not Paging Talking !\n"));
    OnRecord(call, [](CCallInfo& info) { EXPECT_FALSE(info.m_bLocalHold); });
}

// ---- Hold alert ----

TEST_F(TalkRoutineTest, TheHoldAlertBeepsWhileTheHeldCallIsShown) {
    set("PlayHoldToneSwitch", 1);
    struct Case {
        int delay;
        int interval;
    };
    // A delay of 5 gives 5001 ms, a thousand for each unit and one more. Zero and negative values
    // fall back to 30000 ms, so a bad setting cannot produce a timer with no or a negative
    // interval.
    for (const Case& c : {Case{0, 30000}, Case{5, 5001}, Case{-3, 30000}}) {
        SCOPED_TRACE(c.delay);
        set("PlayHoldToneDelay", c.delay);
        CSingleSession* call = Call(7);
        EXPECT_TRUE(Hold(call, true));
        const TIMER_ID alert = driver().run([&] { return TimerId(Probe(call)->m_iHoldAlertTimer); });
        EXPECT_EQ(driver().timer_interval(alert), c.interval);
        driver().clear();
        // Two full intervals give two beeps, which shows that the timer repeats and is not spent
        // by its first expiry.
        driver().advance(2 * c.interval);
        // Two hold alerts (the engine's 38), each of 300 ms on the speaker.
        EXPECT_EQ(EngineTones(), (std::vector<std::string>{"38/1", "38/1"}));
        EXPECT_TRUE(ToneTimed());
        EXPECT_EQ(Channel(), CHANNEL_HANDFREE);
        EXPECT_TRUE(Hold(call, false));
        EXPECT_FALSE(driver().timer_running(alert));
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }

    set("PlayHoldToneDelay", 0);
    CSingleSession* call = Call(7);
    EXPECT_TRUE(Hold(call, true));
    driver().clear();
    Call(8);  // takes the focus
    // The timer expires while call 8 has the focus and stays silent. It is not stopped, though:
    // the same timer beeps again below as soon as the held call is shown once more.
    driver().advance(30000);
    EXPECT_EQ(EngineTones().size(), 0u);

    // A focused conference counts as showing its parties, so the alert follows the host session as
    // well as the call itself.
    driver().run([&] {  // a conference with the held call as party, focused
        auto* conference = new CLocalConfSession;
        sessions()->AddSession(conference, nullptr);
        call->SetHostSession(conference);
        sessions()->SetFocusSession(conference);
    });
    driver().advance(30000);
    EXPECT_EQ(EngineTones().size(), 1u);

    // Only the id is set and no timer is started; a value in this field is enough for the hold
    // alert to see a transfer-failed alert. At its next expiry the hold alert then plays nothing,
    // so the count stays at 1, and stops its own timer.
    driver().run([&] { Probe(call)->m_iTranFailedAlertTimer = 1000; });  // a transfer-failed alert runs
    const TIMER_ID alert = driver().run([&] { return TimerId(Probe(call)->m_iHoldAlertTimer); });
    driver().advance(30000);
    EXPECT_EQ(EngineTones().size(), 1u);
    EXPECT_FALSE(driver().timer_running(alert));
}

TEST_F(TalkRoutineTest, NoHoldAlertWhenSwitchedOff) {
    set("PlayHoldToneSwitch", 0);
    CSingleSession* call = Call(7);
    EXPECT_TRUE(Hold(call, true));
    EXPECT_FALSE(driver().run([&] { return Probe(call)->m_iHoldAlertTimer != -1; }));
}

// ---- Media restart ----

TEST_F(TalkRoutineTest, NewMediaParametersRestartTheMediaOnlyWhenTheyDiffer) {
    CSingleSession* call = Call(7);
    const VOICE_PARAM running = OnRecord(call, [](CCallInfo& info) { return info.m_tVPMParam; });
    driver().clear();
    // Only the place and size of the video windows differ here. Such a change must not interrupt
    // the sound, so it is treated like an identical record.
    VOICE_PARAM windowsOnly = running;
    windowsOnly.remoteVideo.x = 11;
    windowsOnly.localVideo.height = 99;
    for (const VOICE_PARAM& same : {running, windowsOnly}) {
        const Outcome outcome = Sip(call, PHONE_MSG_CALL_ESTABLISHED_PREVIEW, 0, Extra(same));
        EXPECT_FALSE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
    }
    EXPECT_TRUE(MediaCalls().empty());
    EXPECT_TRUE(logged("CRoutineTalk: PHONE_MSG_CALL_ESTABLISHED_PREVIEW\n"));

    struct Case {
        const char* what;
        int contactType;
        bool paused;  // the same parameters, but the media only paused
        bool networkSetup;
    };
    // Each row that needs new media adds 100, giving 5100 and 5200, so its offer differs from
    // whatever the shared call is running.
    int port = 5000;
    for (const Case& c : {Case{"changed", CONTACT_TYPE_ORDINARY, false, false},
                          Case{"door station", CONTACT_TYPE_DOOR_PHONE, false, true},
                          Case{"merely paused", CONTACT_TYPE_ORDINARY, true, false}}) {
        SCOPED_TRACE(c.what);
        const VOICE_PARAM offered = OnRecord(call, [&](CCallInfo& info) {
            info.m_iContactType = c.contactType;
            info.m_bHoldMediaOnly = c.paused;
            info.m_bTalkStarted = true;
            // The paused row offers exactly the running parameters. It still restarts, because
            // paused media has to be brought back even when nothing in the record differs.
            return c.paused ? info.m_tVPMParam : Media(port += 100);
        });
        driver().clear();
        clear_log();
        EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_ESTABLISHED_PREVIEW, 0, Extra(offered)).result);
        EXPECT_TRUE(logged("VoiceParam Changed!\n"));
        EXPECT_EQ(MediaCalls(), (std::vector<std::string>{"stop 7", "start 7"}));
        EXPECT_EQ(Engine(VPM_MSG_NETWORK).size(), c.networkSetup ? 1u : 0u);
        OnRecord(call, [&](CCallInfo& info) {
            EXPECT_EQ(info.m_tVPMParam.iAudioLocalPort, offered.iAudioLocalPort);
            EXPECT_EQ(info.m_bNetworkSetup, c.networkSetup);
            // The flag would otherwise stay set from the door station row and spoil the check in
            // the row after it, which uses the same call.
            info.m_bNetworkSetup = false;
        });
    }
}

// ---- SIP events ----

TEST_F(TalkRoutineTest, EstablishedOutsideTalkKeepsTheMediaForTheResume) {
    CSingleSession* call = Call(7);
    EXPECT_TRUE(Hold(call, true));
    driver().clear();
    // While the call is held here, neither message may start media, and both report that nothing
    // was done. The record is kept all the same, and the resume below runs on port 6000.
    for (MSGID id : {PHONE_MSG_CALL_ESTABLISHED, PHONE_MSG_CALL_SESSION_PROGRESS}) {
        SCOPED_TRACE(id);
        clear_log();
        const Outcome outcome = Sip(call, id, 0, Extra(Media(6000)));
        EXPECT_FALSE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
        EXPECT_TRUE(logged("reveived PHONE_MSG_CALL_ESTABLISHED, but not in TS_TALK!\n"));
    }
    EXPECT_TRUE(MediaCalls().empty());
    driver().advance(300);
    EXPECT_TRUE(Hold(call, false));
    OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_tVPMParam.iAudioLocalPort, 6000); });

    // While talking: the tone stops, the media restarts, and a change to video redraws.
    driver().run([] { voice_PlayTone(TONE_DIAL, 0, CHANNEL_AUTO, 1); });
    driver().clear();
    // The audio port equals the one already running, so the second argument makes the difference:
    // it adds video. That causes both the restart and the refresh, while the next message changes
    // only the audio port to 6100 and needs no redraw.
    Outcome outcome = Sip(call, PHONE_MSG_CALL_ESTABLISHED, 0, Extra(Media(6000, 9000)));
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.refresh);
    EXPECT_EQ(EngineToneStops(), 1);
    EXPECT_FALSE(TonePlays());
    outcome = Sip(call, PHONE_MSG_CALL_ESTABLISHED, 0, Extra(Media(6100, 9000)));
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);  // still video
}

TEST_F(TalkRoutineTest, AMediaRecordShorterThanWholeIsTakenAsNone) {
    // The extra data ends exactly where the record would need one byte more.
    const std::string whole = Bytes(Media(6000));
    // One byte less than a whole record is the tightest case. Accepting it would mean reading past
    // the end of the extra data.
    const std::vector<char> shortRecord(whole.begin(), whole.end() - 1);
    for (MSGID id : {PHONE_MSG_CALL_ESTABLISHED_PREVIEW, PHONE_MSG_CALL_ESTABLISHED, PHONE_MSG_CALL_SESSION_PROGRESS}) {
        SCOPED_TRACE(id);
        CSingleSession* call = Call(7);
        driver().clear();
        EXPECT_FALSE(Sip(call, id, 0, shortRecord).result);
        EXPECT_TRUE(MediaCalls().empty());
        // 4070 is the port the call was running on, so neither 6000 nor part of the short record
        // has reached it.
        OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_tVPMParam.iAudioLocalPort, 4070); });
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
    // A far-end hold with a short record restarts with the running parameters, receiving only.
    CSingleSession* call = Call(7);
    driver().clear();
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_REMOTE_HOLD, 1, shortRecord).result);
    EXPECT_EQ(MediaCalls(), (std::vector<std::string>{"stop 7", "start 7"}));
    OnRecord(call, [](CCallInfo& info) {
        EXPECT_EQ(info.m_tVPMParam.iAudioLocalPort, 4070);
        // Without a usable record the routine changes the direction of the running parameters
        // itself. With a whole record it takes the direction from there, as the second row of the
        // next test shows with mode 0.
        EXPECT_EQ(info.m_tVPMParam.iAudioSendRecv, 2);
    });
}

TEST_F(TalkRoutineTest, TheFarEndsHoldAndResume) {
    struct Case {
        const char* what;
        bool localHold;
        bool inConference;
        bool startHeld;
        LPARAM lparam;
        bool withMedia;
        int state;
        std::vector<std::string> media;
        int audioMode;  // of the record afterwards
        int port;
    };
    const std::vector<std::string> restart = {"stop 7", "start 7"};
    // Media restarts only when the hold is new, the call is not held here and no conference hosts
    // it. A repeated hold and one on a locally held call also drop the offered record and stay on
    // port 4070; in a conference port 6000 is stored without a restart.
    const std::vector<Case> cases = {
        {"held, no media record", false, false, false, 1, false, TS_HELD, restart, 2, 4070},
        {"held, with media", false, false, false, 1, true, TS_HELD, restart, 0, 6000},
        {"resumed", false, false, true, 0, false, TS_TALK, {}, 0, 4070},
        {"again held", false, false, true, 1, true, TS_HELD, {}, 0, 4070},
        {"held locally too", true, false, false, 1, true, TS_HOLD, {}, 0, 4070},
        {"in a local conference", false, true, false, 1, true, TS_HELD, {}, 0, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSingleSession* call = Call(7, [&](CCallInfo& info) {
            info.m_bLocalHold = c.localHold;
            info.m_bRemoteHold = c.startHeld;
        });
        if (c.inConference)
            driver().run([&] {
                auto* conference = new CLocalConfSession;
                sessions()->AddSession(conference, nullptr);
                call->SetHostSession(conference);
            });
        driver().clear();
        const size_t lamps = driver().dispatched(TALK_LIGHT_RINGING).size();
        EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_REMOTE_HOLD, c.lparam, c.withMedia ? Extra(Media(6000)) : std::vector<char>{})
                        .result);
        EXPECT_EQ(MediaCalls(), c.media);
        // The lamps are refreshed only when the far end's hold flag really changes. In the "again
        // held" row it was set and stays set, so the count must not grow.
        EXPECT_EQ(driver().dispatched(TALK_LIGHT_RINGING).size() > lamps, c.startHeld != (c.lparam != 0));
        OnRecord(call, [&](CCallInfo& info) {
            EXPECT_EQ(info.m_bRemoteHold, c.lparam != 0);
            EXPECT_EQ(info.m_eTalkState, c.state);
            EXPECT_EQ(info.m_tVPMParam.iAudioSendRecv, c.audioMode);
            EXPECT_EQ(info.m_tVPMParam.iAudioLocalPort, c.port);
        });
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(TalkRoutineTest, AReplacedCallTakesTheNewIdAndParty) {
    // Zeroing the whole structure leaves the unused fields empty and the names terminated, since
    // its raw bytes are sent as the message's extra data.
    sipua_user_info_t party{};
    std::strcpy(party.user, "300");
    std::strcpy(party.host, "pbx");
    const std::vector<char> record(reinterpret_cast<const char*>(&party),
                                   reinterpret_cast<const char*>(&party) + sizeof party);
    CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_bRemoteHold = false; });
    driver().clear();
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_REPLACED, 7, record).result);  // the same id: the party only
    EXPECT_TRUE(MediaCalls().empty());
    OnRecord(call, [](CCallInfo& info) {
        EXPECT_EQ(info.m_tRemoteInfo.strNumber, "300");
        info.m_bRemoteHold = true;
    });

    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_REPLACED, 9, {}).result);
    // The old media is stopped under id 7 before the record takes id 9, and the new media starts
    // under 9. The far end's hold belonged to the replaced call, so it is dropped and the state
    // returns to TS_TALK.
    EXPECT_EQ(MediaCalls(), (std::vector<std::string>{"stop 7", "start 9"}));
    OnRecord(call, [](CCallInfo& info) {
        EXPECT_EQ(info.m_iCallId, 9);
        EXPECT_FALSE(info.m_bRemoteHold);
        EXPECT_EQ(info.m_eTalkState, TS_TALK);
        info.m_bLocalHold = true;
    });
    driver().clear();
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_REPLACED, 11, {}).result);  // held here: stopped, not started
    EXPECT_EQ(MediaCalls(), (std::vector<std::string>{"stop 9"}));
    OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_iCallId, 11); });
}

TEST_F(TalkRoutineTest, TheEndOfTheCall) {
    // After a posted transfer: the transfer is finished, no finished screen.
    CSingleSession* call = Call(7);
    driver().run([&] { Probe(call)->m_bTransferRequested = true; });
    driver().clear();
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_FINISHED, 0).result);
    EXPECT_FALSE(IsListed(call));
    // Only the first URL is checked: the end of the transfer has to be announced before anything
    // else that the end of the call sends.
    EXPECT_EQ(ActionUrls().front(), AUTransferFinished);

    // Otherwise the finished screen (a busy-tone delay keeps it), unless the call was in a network
    // conference.
    set("BusytoneDelay", 1);
    call = Call(7);
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_FINISHED, 0).result);
    EXPECT_TRUE(IsListed(call));
    EXPECT_EQ(driver().run([&] { return call->GetRoutine()->GetRoutineState(); }), ROUTINE_FINISHED);
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    // The busy-tone delay is still set from above, so the missing finished screen is due to the
    // network conference mark alone.
    call = Call(7, [](CCallInfo& info) { info.m_bInNetworkConf = true; });
    driver().clear();
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_FINISHED, 0).result);
    EXPECT_FALSE(IsListed(call));
    EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HANGUP).empty());

    // A focused network conference is resumed.
    CSingleSession* conference = Call(8, [](CCallInfo& info) { info.m_bLocalHold = true; }, ROUTINE_NETWORKCONF);
    call = Call(7, {}, ROUTINE_TALKING);
    // Call 7 was added last, so the focus is put back on the conference by hand. The end of call 7
    // then resumes the held conference 8.
    driver().run([&] { sessions()->SetFocusSession(conference); });
    driver().clear();
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_FINISHED, 0).result);
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{8, 0}}));
}

TEST_F(TalkRoutineTest, OtherEventsOfTheSIPProgram) {
    CSingleSession* call = Call(7);
    driver().clear();
    // Click to dial holds a call that is not held and resumes a held one; otherwise not handled.
    EXPECT_FALSE(Sip(call, PHONE_MSG_CLICK_TO_DIAL, 0).result);
    EXPECT_TRUE(Sip(call, PHONE_MSG_CLICK_TO_DIAL, 1).result);
    // A direct second hold would stop the paused media and return true. Click to dial looks at the
    // hold flag first, so it leaves the call alone and posts nothing.
    EXPECT_FALSE(Sip(call, PHONE_MSG_CLICK_TO_DIAL, 1).result);
    driver().advance(300);
    EXPECT_TRUE(Sip(call, PHONE_MSG_CLICK_TO_DIAL, 0).result);
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}, {7, 0}}));

    EXPECT_FALSE(Sip(call, PHONE_MSG_I_FRAME_SYNC_REQUEST, 0).result);
    EXPECT_TRUE(logged_voice("ResendIFrame iCallID=7\n"));  // a SIP phone has no video to send again
    EXPECT_EQ(reports_.warning_count(VOICE_TRACE_SOURCE, "[VOICE] ResendIFrame can not used for SIP Phone!"), 1);

    // The transfer result belongs to a posted transfer only; a failure starts the alert.
    EXPECT_FALSE(Sip(call, PHONE_MSG_TRANSFER_RESULT, 1).result);
    // The mark set here is what makes the same message count: it was ignored just before and is
    // now handled, with lparam 1 meaning failure.
    driver().run([&] { Probe(call)->m_bTransferRequested = true; });
    EXPECT_TRUE(Sip(call, PHONE_MSG_TRANSFER_RESULT, 1).result);
    EXPECT_EQ(ActionUrls().back(), AUTransferFailed);
    EXPECT_TRUE(driver().run([&] { return Probe(call)->IsTranFailed(); }));

    // A running transfer-failed alert is ended by any message but the transfer result, and the
    // call is an ordinary one again.
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALL_TRYING, 0).result);
    EXPECT_FALSE(driver().run([&] { return Probe(call)->IsTranFailed(); }));
    // The failed result has used up the transfer mark, so a further result is ignored. The next
    // line shows that PHONE_MSG_CALL_TRYING is not handled by itself either; it returned true
    // above because it ended the alert.
    EXPECT_FALSE(Sip(call, PHONE_MSG_TRANSFER_RESULT, 0).result);
    EXPECT_FALSE(Sip(call, PHONE_MSG_CALL_TRYING, 0).result);

    // The callee's identity replaces the party.
    sipua_user_info_t party{};
    std::strcpy(party.user, "400");
    const std::vector<char> record(reinterpret_cast<const char*>(&party),
                                   reinterpret_cast<const char*>(&party) + sizeof party);
    EXPECT_TRUE(Sip(call, PHONE_MSG_CALLEE_ID, 0, record).result);
    EXPECT_FALSE(Sip(call, PHONE_MSG_CALL_FORWARDED, 0).result);
    OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_tRemoteInfo.strNumber, "400"); });
}

TEST_F(TalkRoutineTest, TheHoldReachesTheSIPProgramThroughTheManager) {
    CSingleSession* call = Call(7);
    driver().clear();
    // These go through the message queue with the call id as wparam, so the manager has to find
    // the call. After both, the local hold still decides the state, and the far end's hold adds no
    // SIP message of its own.
    driver().post(PHONE_MSG_CLICK_TO_DIAL, 7, 1);
    driver().post(PHONE_MSG_CALL_REMOTE_HOLD, 7, 1);
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}}));
    OnRecord(call, [](CCallInfo& info) {
        EXPECT_EQ(info.m_eTalkState, TS_HOLD);
        EXPECT_TRUE(info.m_bRemoteHold);
    });
}

}  // namespace
}  // namespace talk_test
