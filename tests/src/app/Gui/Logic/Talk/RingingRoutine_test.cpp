// The ringing and recall routines on the scripted call-logic driver: entry, auto refusal, auto
// answer, answer, SIP events, refusal, forward, keys and the ring decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "DsskeyBindManager.h"
#include "RingingFixture.h"
#include "uistub_state.h"
#include "uistub_talk.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

// ---- Entry and automatic refusal ----

TEST_F(RingingTest, EntryStopsTonesAndAutoRefusalRunsOnlyForAPositiveTime) {
    struct Case {
        int seconds;
        int timer;  // -1: none
    };
    for (const Case& c : {Case{5, 5001}, Case{0, -1}, Case{-3, -1}}) {
        SCOPED_TRACE(c.seconds);
        set("AutoRefuseTime", c.seconds);
        driver().run([] {
            ReachVoice({});
            voice_PlayTone(TONE_DIAL, 0, CHANNEL_IDLE, 1);  // a tone on the idle path, which the entry ends
        });
        driver().clear();
        clear_log();
        CSingleSession* call = Ring(20, nullptr);
        EXPECT_EQ(EngineToneStops(), 1);
        // The new session's channel first (the speaker, on the hook), then the ring channel.
        EXPECT_EQ(Opened(), (EngineRequests{{VPM_MSG_OPEN_HANDFREE, 1, 0}}));
        EXPECT_EQ(Channel(), CHANNEL_RING);
        EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_iAutoRefuseTimer; }), c.timer);
        driver().advance(c.timer > 0 ? c.timer : 60000);
        EXPECT_EQ(IsListed(call), c.timer < 0);
        if (c.timer > 0) {
            EXPECT_TRUE(logged("TalkLogic: Refuse incoming call(timeout 5001).\n"));
            const auto refusals = SipPosts(SIP_MSG_REFUSE_CALL);
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_EQ(refusals[0].wparam, 20u);
            EXPECT_EQ(refusals[0].lparam, 486);
            EXPECT_TRUE(LogicStubRecorder::call_log().empty());  // refused without history
        }
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- Auto answer by account and intercom ----

TEST_F(RingingTest, AutoAnswerByAccountAndIntercomFollowsTheNumberOfCalls) {
    struct Case {
        const char* what;
        bool accountAutoAnswer;
        int special;        // "SpecialAutoAnswerTone"; "AutoAnswerDelay" is `steps`
        int steps;
        bool intercom;
        int barge;
        int others;         // other calls
        int answerMs;       // the auto-answer timer, -1 none
        bool refused;       // refused after 100 ms
        bool intercomTone;  // the intercom tone plays for 300 ms, then the ring
    };
    const Case cases[] = {
        {"account, alone", true, 0, 0, false, 0, 0, 4000, false, false},
        {"account, special tone", true, 1, 2, false, 0, 0, 1864, false, false},
        {"account, special tone outside 1-4", true, 1, 7, false, 0, 0, 2796, false, false},
        {"account, another call", true, 0, 0, false, 0, 1, -1, false, false},
        {"intercom alone", false, 0, 0, true, 0, 0, 300, false, false},
        {"intercom with barge", false, 0, 0, true, 1, 1, 300, false, false},
        {"intercom beside a call", false, 0, 0, true, 0, 1, -1, false, true},
        {"intercom beside two calls", false, 0, 0, true, 0, 2, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAccountKey("AccountAutoAnswerSwitch", c.accountAutoAnswer ? 1 : 0);
        SetAccountKey("AccountAutoAnswerTimeout", 4);
        set("SpecialAutoAnswerTone", c.special);
        set("AutoAnswerDelay", c.steps);
        set("IntercomBargeSwitch", c.barge);
        SetVoice({});
        for (int i = 0; i < c.others; ++i) Talk(50 + i);
        driver().clear();
        const sipua_ext_user_info_t info = Caller();
        CSingleSession* call = Ring(30, &info, [&](CCallInfo& record) { record.m_bIntercom = c.intercom; });
        EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_iAutoAnswerTimer; }), c.answerMs);
        EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_iIntercomToneTimer; }), c.intercomTone ? 300 : -1);
        const bool tone2 = c.answerMs > 0 || c.intercomTone;
        const std::vector<std::string> tones = EngineTones();
        EXPECT_EQ(std::count(tones.begin(), tones.end(), "80/1"), tone2 ? 1 : 0);  // the auto-answer tone
        if (c.answerMs > 0) {
            driver().advance(c.answerMs);
            EXPECT_EQ(SipPosts(SIP_MSG_ANSWER_CALL).size(), 1u);
            EXPECT_EQ(driver().run([&] { return sessions()->GetFocusedSession() == call; }), true);
        }
        if (c.refused) {
            driver().advance(100);
            EXPECT_EQ(SipPosts(SIP_MSG_REFUSE_CALL).size(), 1u);
            EXPECT_FALSE(IsListed(call));
        }
        if (c.intercomTone) {
            driver().run([&] { sessions()->SetFocusSession(call); });
            EXPECT_EQ(RingsPlayed(), std::vector<std::string>{});  // not while the intercom tone plays
            const int stopsBefore = EngineToneStops();
            driver().advance(300);
            EXPECT_GE(EngineToneStops() - stopsBefore, 1) << "the intercom tone stops";
        }
        EXPECT_TRUE(SipPosts(SIP_MSG_ANSWER_CALL).size() == (c.answerMs > 0 ? 1u : 0u));
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- Auto answer asked by the caller ----

TEST_F(RingingTest, TheCallersAutoAnswerTextIsHonouredOnlyWhereIntercomIsAllowed) {
    struct Case {
        const char* text;
        int others;
        bool headset;
        int answerMs;      // -1: none
        bool refused;
        bool othersEnded;
        CHANNEL_MODE channel;
        bool remoteAnswer;  // a "talk" event from the server may still answer
    };
    const Case cases[] = {
        {"urgent", 0, false, 300, false, false, CHANNEL_AUTO, true},
        {"urgent", 1, false, 300, false, false, CHANNEL_AUTO, true},
        {"urgent", 2, false, -1, true, false, CHANNEL_AUTO, true},
        {"imperious", 2, false, 300, false, true, CHANNEL_AUTO, true},
        {"silent", 0, false, 100, false, false, CHANNEL_AUTO, true},
        {"silent", 1, false, -1, false, false, CHANNEL_AUTO, true},
        {"normal", 1, false, -1, false, false, CHANNEL_AUTO, true},
        {"10;device=headset;force=false", 1, true, -1, false, false, CHANNEL_AUTO, true},
        {"10;device=headset;force=false", 0, true, 10000, false, false, CHANNEL_HEADSET, true},
        {"10;device=headset;force=false", 0, false, 10000, false, false, CHANNEL_HANDFREE, true},
        {"0;force", 1, false, 300, false, false, CHANNEL_AUTO, true},
        {"5", 1, false, -1, false, false, CHANNEL_AUTO, false},
        {"5", 2, false, -1, true, false, CHANNEL_AUTO, true},
    };
    for (int allowance : {1, 0}) {
        set("IntercomAllowance", allowance);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.text << " with " << c.others << " others, allowance " << allowance);
            SetVoice({c.headset ? CHANNEL_HEADSET : CHANNEL_IDLE});  // headset mode, or none
            for (int i = 0; i < c.others; ++i) Talk(50 + i);
            driver().clear();
            sipua_ext_user_info_t info = Caller();
            std::strcpy(info.auto_answer, c.text);
            CSingleSession* call = Ring(31, &info);
            const bool honoured = allowance != 0;
            EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_iAutoAnswerTimer; }),
                      honoured ? c.answerMs : -1);
            EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_iRefuseCallTimer; }),
                      honoured && c.refused ? 100 : -1);
            EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_eAnswerChannel; }),
                      honoured ? c.channel : CHANNEL_AUTO);
            EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_bRemoteAnswer; }),
                      honoured ? c.remoteAnswer : true);
            EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(true); }),
                      honoured && c.othersEnded ? 1 : c.others + 1);
            const bool silent = std::string(c.text) == "silent" && c.answerMs > 0 && honoured;
            EXPECT_EQ(driver().run([&] { return call->GetCallInfo()->m_bAutoAnswerByRequest; }), silent);
            if (silent) {
                EXPECT_EQ(EngineTones(), std::vector<std::string>{});
            }
            if (!c.remoteAnswer && honoured) {
                driver().run([&] {
                    ORV_MsgQueueHelper::msgObject msg(PHONE_MSG_CLICK_TO_DIAL, 31, 0, nullptr, 0, nullptr);
                    bool refresh = true;
                    EXPECT_TRUE(call->OnSIPMsg(msg, refresh));
                });
                driver().advance(1000);
                EXPECT_TRUE(SipPosts(SIP_MSG_ANSWER_CALL).empty());
            }
            driver().run([] { sessions()->ExitAllSession(nullptr); });
        }
    }
}

// ---- Answer ----

TEST_F(RingingTest, AnswerHoldsNothingTwiceAndEntersTalkingWithoutTheEstablishedEvent) {
    SetAccountKey("AccountCallMode", 0);
    CSingleSession* call = Ring(40, nullptr);
    driver().clear();
    EXPECT_FALSE(driver().action(call->GetSessionID(), 8));
    driver().action(call->GetSessionID(), 8);  // a second answer changes nothing
    const auto answers = SipPosts(SIP_MSG_ANSWER_CALL);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].wparam, 40u);
    EXPECT_EQ(answers[0].lparam, 1);  // the audio-only default call mode
    EXPECT_EQ(ActionUrls().front(), AUAnswerNewInCall);
    EXPECT_EQ(StateOf(call), ROUTINE_RINGING);
    driver().advance(500);
    EXPECT_EQ(StateOf(call), ROUTINE_TALKING);
}

// ---- SIP events ----

TEST_F(RingingTest, SipEventsLeadToTheTalkAndRingbackStates) {
    struct Case {
        MSGID id;
        LPARAM lparam;
        ROUTINE_STATE next;
        bool delayed;
    };
    const Case cases[] = {
        {PHONE_MSG_CALL_ESTABLISHED_PREVIEW, 0, ROUTINE_TALKING, true},
        {PHONE_MSG_CALL_ESTABLISHED, 0, ROUTINE_TALKING, true},
        {PHONE_MSG_CALL_SESSION_PROGRESS, 0, ROUTINE_TALKING, true},
        {PHONE_MSG_CALL_RINGBACK, 1, ROUTINE_TALKING, false},
        {PHONE_MSG_CALL_RINGBACK, 0, ROUTINE_RINGBACK, false},
    };
    VOICE_PARAM media{};
    std::strcpy(media.szAudioEncCodecName, "PCMU");
    media.iAudioLocalPort = 11780;
    const std::string bytes(reinterpret_cast<const char*>(&media), sizeof media);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.lparam);
        CSingleSession* call = Ring(41, nullptr);
        driver().clear();
        driver().post(c.id, 41, c.lparam, bytes);
        EXPECT_EQ(StateOf(call), c.next);
        EXPECT_EQ(EngineMedia(), c.next == ROUTINE_TALKING ? std::vector<std::string>{"start 41"}
                                                           : std::vector<std::string>{});
        EXPECT_EQ(driver().run([] { return manager()->IsDelayUpdate(); }), c.delayed);
        driver().advance(300);
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(RingingTest, AReplacedCallTakesTheNewIdAndDecidesAutoAnswerAgain) {
    CSingleSession* call = Ring(42, nullptr);
    sipua_ext_user_info_t replacing = Caller("300");
    std::strcpy(replacing.auto_answer, "0;force");
    std::strcpy(replacing.diverter.user, "400");
    driver().post(PHONE_MSG_CALL_REPLACED, 42, 43, RecordBytes(replacing).substr(0, 1100));  // a short record
    driver().run([&] {
        EXPECT_EQ(call->GetCallInfo()->m_iCallId, 43);
        EXPECT_EQ(call->GetCallInfo()->m_tRemoteInfo.strNumber, "300");
        auto* ring = static_cast<DataRing*>(Probe(call)->GetDataToUI());
        EXPECT_EQ(ring->strFWDName, "400");
        EXPECT_EQ(Probe(call)->m_iAutoAnswerTimer, 300);
    });
}

TEST_F(RingingTest, TheCallerCancelsWithoutAHangUp) {
    for (LPARAM reason : {LPARAM(-1), LPARAM(0)}) {
        SCOPED_TRACE(reason);
        CSingleSession* call = Ring(44, nullptr);
        driver().clear();
        driver().post(PHONE_MSG_CALL_FINISHED, 44, reason);
        EXPECT_FALSE(IsListed(call));
        EXPECT_EQ(ActionUrls().front(), AUCallRemoteCanceled);
        EXPECT_TRUE(SipPosts(SIP_MSG_REFUSE_CALL).empty());
        EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HANGUP).empty());
        const auto history = LogicStubRecorder::call_log();
        if (reason == -1) {
            EXPECT_TRUE(history.empty());  // answered elsewhere
        } else {
            ASSERT_EQ(history.size(), 1u);
            EXPECT_EQ(history[0].iType, CT_MISSED);
        }
    }
}

// ---- Refusal ----

TEST_F(RingingTest, RefusalPostsOneFinalAnswerOrLetsTheBusyForwardTakeIt) {
    set("NormalRefuseCode", 603);
    struct Case {
        const char* what;
        bool busyForward;
        bool talking;
    };
    for (const Case& c : {Case{"busy forward", true, false}, Case{"beside a call", false, true},
                          Case{"alone", false, false}}) {
        SCOPED_TRACE(c.what);
        LogicStubRecorder::ForwardState forward;
        forward.active = c.busyForward;
        forward.busy_on = c.busyForward;
        forward.busy_target = "500";
        LogicStubRecorder::set_forward(forward);
        write_contacts({{"Busy Desk", "500"}});
        if (c.talking) Talk(60);
        const sipua_ext_user_info_t info = Caller();
        CSingleSession* call = Ring(45, &info);
        driver().clear();
        driver().action(call->GetSessionID(), 9);
        EXPECT_FALSE(IsListed(call));
        const auto refusals = SipPosts(SIP_MSG_REFUSE_CALL);
        const auto history = LogicStubRecorder::call_log();
        if (c.busyForward) {
            EXPECT_TRUE(refusals.empty());
            const std::vector<int> urls = ActionUrls();
            EXPECT_EQ(std::count(urls.begin(), urls.end(), AURejectIncomingCall), 0);
            EXPECT_EQ(std::count(urls.begin(), urls.end(), AURejectNewInCall), 0);
            ASSERT_EQ(history.size(), 1u);
            EXPECT_EQ(history[0].iType, CT_FORWARDED);
            EXPECT_EQ(history[0].strForwardNumber, "500");
            EXPECT_EQ(history[0].strForwardName, "Busy Desk");
        } else {
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_EQ(refusals[0].lparam, 603);
            EXPECT_EQ(ActionUrls().front(), c.talking ? AURejectNewInCall : AURejectIncomingCall);
        }
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- Forward ----

TEST_F(RingingTest, ForwardPostsTheCleanTargetAndLeavesWithoutHangUp) {
    set("CallNumFilter", " -");
    LogicStubRecorder::ForwardState forward;
    forward.refused_targets = {"999"};
    LogicStubRecorder::set_forward(forward);
    const sipua_ext_user_info_t info = Caller();
    CSingleSession* call = Ring(46, &info);

    std::string refused = "9 9-9";
    driver().action(call->GetSessionID(), 3, 0, 0, &refused);
    EXPECT_TRUE(IsListed(call));
    EXPECT_TRUE(SipPosts(SIP_MSG_REQUEST_FORWARD).empty());

    driver().action(call->GetSessionID(), 11);  // pre-forward
    EXPECT_EQ(driver().run([&] { return call->GetDlgName(); }), "CDlgDialingUI");
    driver().action(call->GetSessionID(), 6);  // back
    EXPECT_EQ(driver().run([&] { return call->GetDlgName(); }), "CDlgRingingUI");
    EXPECT_TRUE(IsListed(call));

    driver().clear();
    std::string target = "12 3-4";
    driver().action(call->GetSessionID(), 3, 0, 0, &target);
    EXPECT_FALSE(IsListed(call));
    const auto forwards = SipPosts(SIP_MSG_REQUEST_FORWARD);
    ASSERT_EQ(forwards.size(), 1u);
    EXPECT_EQ(forwards[0].wparam, 46u);
    EXPECT_EQ(forwards[0].extra, std::string("1234", 5));
    EXPECT_TRUE(SipPosts(SIP_MSG_REFUSE_CALL).empty());
    EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HANGUP).empty());
    EXPECT_EQ(ActionUrls().back(), AUForwardIncomingCall);
    const auto history = LogicStubRecorder::call_log();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].iType, CT_FORWARDED);
    EXPECT_EQ(history[0].strForwardNumber, "1234");
}

TEST_F(RingingTest, TheNoAnswerForwardWaitsSixTimesItsDelayAtMost116Seconds) {
    for (const auto& [delay, ms] : {std::pair<int, int>{30, 116000}, std::pair<int, int>{5, 30000}}) {
        SCOPED_TRACE(delay);
        LogicStubRecorder::ForwardState forward;
        forward.no_answer_on = true;
        forward.no_answer_delay = delay;
        forward.no_answer_target = "700";
        LogicStubRecorder::set_forward(forward);
        driver().clear();
        const sipua_ext_user_info_t info = Caller();
        CSingleSession* call = Ring(47, &info);
        EXPECT_EQ(OnProbe(call, [](RingingUnderTest& r) { return r.m_iFWDTimer; }), ms);
        driver().advance(ms - 1);
        EXPECT_TRUE(IsListed(call));
        driver().advance(1);
        EXPECT_FALSE(IsListed(call));
        const auto forwards = SipPosts(SIP_MSG_REQUEST_FORWARD);
        ASSERT_EQ(forwards.size(), 1u);
        EXPECT_EQ(forwards[0].extra, std::string("700", 4));
    }
}

// ---- Keys ----

TEST_F(RingingTest, ChannelKeysAnswerAndTheHandsetDownEndsOnlyAnAnsweredCall) {
    struct Case {
        const char* what;
        int key;
        bool callCentre;
        EngineRequests opened;  // the channel the answer asks for
    };
    const Case cases[] = {
        {"hands-free", 0x1000039, false, {}},
        {"headset", 0x1000040, false, {{VPM_MSG_OPEN_HEADSET, 1, 0}}},
        {"headset in call-centre mode", 0x1000040, true, {{VPM_MSG_OPEN_GROUP, 1, 2}}},
        {"handset lifted", 0x2000081, false, {}},
        {"headset off hook", 0x2000084, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVoice({CHANNEL_IDLE, c.callCentre, c.callCentre});
        CSingleSession* call = Ring(48, nullptr);
        driver().clear();
        driver().key(call->GetSessionID(), c.key);
        EXPECT_EQ(SipPosts(SIP_MSG_ANSWER_CALL).size(), 1u);
        EXPECT_EQ(Opened(), c.opened);
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
    SetVoice({});
    CSingleSession* call = Ring(49, nullptr);
    driver().clear();
    driver().key(call->GetSessionID(), 0x2000080);  // before the answer: nothing
    EXPECT_TRUE(IsListed(call));
    EXPECT_TRUE(SipPosts(SIP_MSG_REFUSE_CALL).empty());
    driver().action(call->GetSessionID(), 8);
    driver().key(call->GetSessionID(), 0x2000080);
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(SipPosts(SIP_MSG_REFUSE_CALL).size(), 1u);
}

TEST_F(RingingTest, ProgrammableKeysForwardOrCallOut) {
    const sipua_ext_user_info_t info = Caller();
    struct Case {
        const char* what;
        DssKey_Type type;
        const char* value;
        bool forwardActive;
        bool preForward;
        bool result;
        bool forwarded;
        bool calledOut;
    };
    const Case cases[] = {
        {"forward key, forwarding off", DT_FORWARD, "800", false, false, false, false, false},
        {"forward key with a number", DT_FORWARD, "800", true, false, true, true, false},
        {"forward key without number", DT_FORWARD, "", true, false, true, false, false},
        {"speed dial", DT_SPEEDDIAL, "801", false, false, true, false, true},
        {"speed dial in pre-forward", DT_SPEEDDIAL, "801", false, true, true, true, false},
        {"BLF list", DT_BLFLIST, "802", false, false, true, false, true},
        {"line key", DT_LINE, "", false, false, true, false, false},
        {"prefix in pre-forward", DT_PREFIX, "9", false, true, true, false, false},
        {"prefix", DT_PREFIX, "9", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogicStubRecorder::ForwardState forward;
        forward.active = c.forwardActive;
        LogicStubRecorder::set_forward(forward);
        CSingleSession* call = Ring(50, &info);
        if (c.preForward) driver().action(call->GetSessionID(), 11);
        driver().clear();
        const bool result = driver().run([&] {
            support::TestKeys keys(root_, {{1, c.type, c.value}});
            bool refresh = true;
            return call->ProcessNoBindDsskey(keys.key(1), refresh);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(SipPosts(SIP_MSG_REQUEST_FORWARD).size(), c.forwarded ? 1u : 0u);
        EXPECT_EQ(SipPosts(SIP_MSG_CALL_INVITE).size(), c.calledOut ? 1u : 0u);
        if (std::string(c.what) == "forward key without number") {
            EXPECT_TRUE(OnProbe(call, [](RingingUnderTest& r) { return r.m_bInFWD; }));
        }
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
    // The forward key does not act in the recall state.
    LogicStubRecorder::ForwardState forward;
    forward.active = true;
    LogicStubRecorder::set_forward(forward);
    CSingleSession* recall = Ring(51, &info, {}, {}, ROUTINE_RECALL);
    EXPECT_FALSE(driver().run([&] {
        support::TestKeys keys(root_, {{1, DT_FORWARD, "800"}});
        bool refresh = true;
        return recall->ProcessNoBindDsskey(keys.key(1), refresh);
    }));
}

TEST_F(RingingTest, ABusyLampKeyOfTheCallerAnswersAndOthersForward) {
    const sipua_ext_user_info_t info = Caller("200");
    struct Case {
        const char* what;
        const char* value;
        const char* extension;
        int forbid;
        bool answered;
        const char* forwardedTo;  // null: not forwarded
    };
    const Case cases[] = {
        {"the caller's user part", "sip:200@pbx", "", 0, true, nullptr},
        {"the caller's extension", "sip:monitor@pbx", "200", 0, true, nullptr},
        {"another extension", "sip:201@pbx", "", 0, false, "sip:201@pbx"},
        {"another extension without host", "201", "", 0, false, "201"},
        {"forwarding by key forbidden", "sip:201@pbx", "", 1, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("ForbidBLFFWDIncoming", c.forbid);
        CSingleSession* call = Ring(52, &info);
        driver().clear();
        auto keys = std::make_unique<support::TestKeys>(root_, std::vector<support::KeyItem>{{3, DT_BLF, c.value, "", 0, c.extension}});
        auto* key = keys->as<CDssKeyBLFBase>(3);
        const bool result = driver().run([&] { return Probe(call)->ProcessBLF(key); });
        EXPECT_EQ(result, c.answered || c.forwardedTo != nullptr);
        EXPECT_EQ(SipPosts(SIP_MSG_ANSWER_CALL).size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_EQ(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(key); }),
                      call);
        }
        const auto forwards = SipPosts(SIP_MSG_REQUEST_FORWARD);
        ASSERT_EQ(forwards.size(), c.forwardedTo != nullptr ? 1u : 0u);
        if (c.forwardedTo != nullptr) {
            EXPECT_EQ(forwards[0].extra, std::string(c.forwardedTo) + '\0');
        }
        driver().run([] { sessions()->ExitAllSession(nullptr); });
        driver().run([&] { keys.reset(); });
    }
}

TEST_F(RingingTest, TheSendKeyInPreForwardForwardsToTheEntry) {
    set("KeyAsSendSwitch", 1);
    const sipua_ext_user_info_t info = Caller();
    CSingleSession* call = Ring(53, &info);
    driver().key(call->GetSessionID(), '#');  // outside pre-forward: nothing
    EXPECT_TRUE(IsListed(call));
    driver().action(call->GetSessionID(), 11);
    driver().run([] { uistub::set_input_content("654"); });
    driver().key(call->GetSessionID(), '#');
    EXPECT_FALSE(IsListed(call));
    const auto forwards = SipPosts(SIP_MSG_REQUEST_FORWARD);
    ASSERT_EQ(forwards.size(), 1u);
    EXPECT_EQ(forwards[0].extra, std::string("654", 4));
    driver().run([] { uistub::set_input_content(""); });
}

// ---- Ring decision and recall ----

TEST_F(RingingTest, TheRingPlaysOnFocusUnlessAnAnswerIsDueOrSent) {
    CSingleSession* call = Ring(54, nullptr);
    driver().run([] { voice_StopRing(); });  // so that the ring asked for at the focus is heard anew
    driver().clear();
    driver().run([&] { call->RefreshSession(); });
    EXPECT_EQ(RingsPlayed(), std::vector<std::string>{"/phone/resource/sys-res/sound/default-ring.wav"});
    EXPECT_TRUE(OnProbe(call, [](RingingUnderTest& r) { return r.IsPlayingRing(); }));
    driver().action(call->GetSessionID(), 8);
    driver().clear();
    driver().run([&] { call->RefreshSession(); });
    EXPECT_EQ(RingsPlayed(), std::vector<std::string>{});
    EXPECT_FALSE(OnProbe(call, [](RingingUnderTest& r) { return r.IsPlayingRing(); }));
    driver().run([] { sessions()->ExitAllSession(nullptr); });

    const sipua_ext_user_info_t info = Caller();
    CSingleSession* auto_answered = Ring(55, &info, [](CCallInfo& record) { record.m_bIntercom = true; });
    driver().clear();
    driver().run([&] { auto_answered->RefreshSession(); });
    EXPECT_EQ(RingsPlayed(), std::vector<std::string>{});
}

TEST_F(RingingTest, ARecallRingsAndItsAnswerSendsNothing) {
    CSingleSession* recall = Ring(56, nullptr, {}, {}, ROUTINE_RECALL);
    EXPECT_EQ(driver().run([&] { return recall->GetSessionState(); }), SESSION_RECALL);
    driver().clear();
    driver().action(recall->GetSessionID(), 8);
    EXPECT_EQ(StateOf(recall), ROUTINE_TALKING);
    EXPECT_TRUE(SipPosts(SIP_MSG_ANSWER_CALL).empty());

    CSingleSession* second = Ring(57, nullptr, {}, {}, ROUTINE_RECALL);
    driver().clear();
    driver().action(second->GetSessionID(), 6);  // back ends the call
    EXPECT_FALSE(IsListed(second));
    EXPECT_EQ(SipPosts(SIP_MSG_CALL_HANGUP).size(), 1u);
}

}  // namespace
}  // namespace talk_test
