// The call logic's flat functions on the scripted call-logic driver: focus, status, dialling
// screens, keys outside the talk window, call return, the programmable keys' call-out, masked log
// lines and the control socket's entries.
#include <string>
#include <vector>

#include "AutoRedialManager.h"
#include "DialFixture.h"
#include "DssKeyInterface.h"
#include "TalkInterface.h"
#include "uistub_talk.h"
#include "uistub_window.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

// The dialling routine is real (the probe), so is the pre-dial routine; the talk, connecting and
// ringing states are test routines.
CBaseRoutine* MakeInterfaceRoutine(ROUTINE_STATE state) {
    // Only the ringing state is picked out here; other states go to MakeDialProbe, which makes its
    // own choice from the state.
    if (state == ROUTINE_RINGING) return MakeTestRoutine(state);
    return MakeDialProbe(state);
}

class InterfaceTest : public DialTest {
protected:
    // The base set-up runs first so that the maker set here is the last one installed, and
    // sessions created by the tests get their routines from it.
    void SetUp() override {
        DialTest::SetUp();
        talkx_set_routine_maker(MakeInterfaceRoutine);
    }

    // Like the helpers below, this asks through driver().run, so the logic is called in the
    // driver's context and not directly from the test body. The lambda's result comes back as the
    // return value.
    int FocusedId() {
        return driver().run([] { return talkLogic_GetFocusedSessionID(); });
    }
    int IdOf(CSingleSession* session) {
        return driver().run([&] { return session->GetSessionID(); });
    }
    int SessionCount() {
        return driver().run([] { return sessions()->GetSessionListSize(true); });
    }
    ROUTINE_STATE FocusedState() {
        return driver().run([] {
            // The cast gives null both for no focus and for a focused session of another kind.
            // Those cases, and a session without a routine, read as ROUTINE_UNKNOWN, so a test
            // fails on a comparison rather than on a null pointer.
            auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
            return single != nullptr && single->GetRoutine() != nullptr ? single->GetRoutine()->GetRoutineState()
                                                                         : ROUTINE_UNKNOWN;
        });
    }
    int FocusedAccount() {
        // -2 stands for no focused record, which keeps it apart from -1, the value the tests pass
        // when no account is chosen.
        return OnFocusedRecord([](CCallInfo* info) { return info != nullptr ? info->GetAccountID() : -2; });
    }
    void EndAll() {
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
    // Another module's screen on top of the talk window.
    void OpenMenu() {
        // With this dialog on top UIManager_IsInTalk turns false while the sessions stay alive,
        // which is the condition the hook-key test needs.
        driver().run([] { UIManager_UpdateWnd(UIManager_CreatePrivateDlg("CDlgMenu", "menu")); });
    }
};

TEST_F(InterfaceTest, TheFocusMovesByOrderWrappingRoundAndByIdOnlyBetweenSessions) {
    CSingleSession* first = Call(1);
    // With a single session there is nowhere for the focus to go, so the request is refused with a
    // warning; ID 9 is not used by the test otherwise.
    EXPECT_FALSE(driver().run([&] { return talkLogic_SetFocusSessionByID(9); }));
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "Not need set focus session !\n"));
    CSingleSession* second = Call(2);
    CSingleSession* third = Call(3);
    ASSERT_EQ(FocusedId(), IdOf(third));

    // Clearing the driver's records first makes the redraw count below belong to this one switch
    // and not to the three calls set up before it.
    driver().clear();
    // The order is first, second, third with the focus on third. Forward wraps round to first,
    // backward from there wraps to third, and backward again steps to second.
    driver().run([] { talkLogic_SwitchFocusSession(true); });
    EXPECT_EQ(FocusedId(), IdOf(first));
    EXPECT_EQ(redraws(), 1);
    driver().run([] { talkLogic_SwitchFocusSession(false); });
    EXPECT_EQ(FocusedId(), IdOf(third));
    driver().run([] { talkLogic_SwitchFocusSession(false); });
    EXPECT_EQ(FocusedId(), IdOf(second));

    clear_log();
    EXPECT_FALSE(driver().run([&] { return talkLogic_SetFocusSessionByID(IdOf(second)); }));  // focused already
    EXPECT_TRUE(logged("Not need set focus session !\n"));
    driver().clear();
    // A real move returns true, logs its line and redraws exactly once, in contrast to the refused
    // request above.
    EXPECT_TRUE(driver().run([&] { return talkLogic_SetFocusSessionByID(IdOf(first)); }));
    EXPECT_EQ(FocusedId(), IdOf(first));
    EXPECT_TRUE(logged("talklogic_SetFocusSessionByID UPdateWnd\n"));
    EXPECT_EQ(redraws(), 1);

    // The focus is on first at this point, so that session is the one to go and the other two
    // remain.
    driver().run([] { talkLogic_ExitFocusSession(); });
    EXPECT_FALSE(IsListed(first));
    EXPECT_EQ(SessionCount(), 2);
    EndAll();
    EXPECT_EQ(FocusedId(), -1);
}

TEST_F(InterfaceTest, StatusQuestions) {
    // With an empty list the answer is true, so callers cannot take it as proof that a call
    // exists; talkLogic_SessionExist answers that question.
    EXPECT_TRUE(driver().run([] { return talkLogic_IsSessionInTalking(); }));  // no session at all
    EXPECT_FALSE(driver().run([] { return talkLogic_SessionExist(false); }));
    // An auto-redial session separates the two forms of the question: it counts when the argument
    // is false and is left out when it is true.
    CSingleSession* redial = driver().start_session(ROUTINE_AUTO_REDIAL, 5, 0);
    EXPECT_FALSE(driver().run([] { return talkLogic_SessionExist(true); }));
    EXPECT_TRUE(driver().run([] { return talkLogic_SessionExist(false); }));
    CSingleSession* talk = Call(6);
    EXPECT_TRUE(driver().run([] { return talkLogic_SessionExist(true); }));
    EXPECT_TRUE(driver().run([] { return talkLogic_IsSessionInTalking(); }));
    EXPECT_TRUE(driver().run([] { return talkLogic_IsInTalk(); }));
    // The redial session is ended first, so the questions that follow see only the talking call 6
    // and the ringing call 7.
    driver().run([&] { redial->ExitSession(false, true); });

    CSingleSession* ringing = Call(7, {}, ROUTINE_RINGING);
    EXPECT_FALSE(driver().run([] { return talkLogic_IsSessionInTalking(); }));
    EXPECT_TRUE(driver().run([] { return talkLogic_IsSessionCallIncoming(); }));
    // Call 6 is still talking beside the ringing one, so not all sessions are ringing.
    EXPECT_FALSE(driver().run([] { return talkLogic_IsAllSessionRinging(); }));
    std::string number;
    std::string host;
    // The remote party is written straight into the call's record, because the look-up by call ID
    // below reads number and host from there.
    OnRecord(ringing, [](CCallInfo& info) {
        info.m_tRemoteInfo.strNumber = "300";
        info.m_tRemoteInfo.strHost = "pbx9";
    });
    EXPECT_TRUE(driver().run([&] { return talkLogic_GetRemoteInfoByCallID(7, number, host); }));
    EXPECT_EQ(number + "@" + host, "300@pbx9");
    EXPECT_FALSE(driver().run([&] { return talkLogic_GetRemoteInfoByCallID(70, number, host); }));
    EXPECT_EQ(driver().run([&] { return talkLogic_GetSessionStateBySessionID(IdOf(ringing)); }), SESSION_RINGING);
    // An unknown session ID gives SESSION_NONE, so the caller needs no separate existence check.
    EXPECT_EQ(driver().run([] { return talkLogic_GetSessionStateBySessionID(999); }), SESSION_NONE);
    driver().run([&] { talk->ExitSession(false, true); });
    EndAll();
}

TEST_F(InterfaceTest, TheTalkAndColourRingbackStatus) {
    struct Case {
        const char* what;
        std::vector<ROUTINE_STATE> sessions;  // the last one is focused; none: no session
        bool earlyMedia;                      // the records' early-media flag
        // Starting values matter because the function may leave its outputs alone. Starting from
        // true tells "cleared" from "kept": the first case must turn both to false, while the lone
        // ringing call must leave both true.
        bool talkIn, colourIn;                // the outputs' values before the call
        bool talk, colour;
    };
    const Case cases[] = {
        {"no session: both cleared", {}, false, true, true, false, false},
        {"a talking call", {ROUTINE_TALKING}, false, false, false, true, false},
        {"a ringing call beside a talking one", {ROUTINE_TALKING, ROUTINE_RINGING}, false, false, false, true, false},
        {"a ringing call alone: both kept", {ROUTINE_RINGING}, false, true, true, true, true},
        {"ringing out with early media", {ROUTINE_CONNECTING}, true, false, false, false, true},
    };
    // The counter runs on across the cases, so no call ID is used twice: the talking call is 11,
    // the pair 12 and 13, the lone ringing call 14 and the early-media call 15.
    int callId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (ROUTINE_STATE state : c.sessions)
            Call(++callId, [&](CCallInfo& info) { info.m_bColorRingback = c.earlyMedia; }, state);
        bool talk = c.talkIn;
        bool colour = c.colourIn;
        driver().run([&] { talkLogic_GetTalkAndColorRingbackStatus(talk, colour); });
        EXPECT_EQ(talk, c.talk);
        EXPECT_EQ(colour, c.colour);
        EndAll();
    }
}

TEST_F(InterfaceTest, ADiallingScreenFromAURIShowsItsUserPart) {
    struct Case {
        std::string number;
        bool opens;
        std::string entry;
    };
    // The limit is tested on both sides for the user part: 99 characters open the screen and 100
    // do not. A host of 100 is refused too, even with a short user part. Text without "sip:" is
    // taken whole as the entry.
    const Case cases[] = {
        {"sip:1001@pbx", true, "1001"},
        {"2001", true, "2001"},
        {"sip:" + std::string(99, '5') + "@pbx", true, std::string(99, '5')},
        {"sip:" + std::string(100, '5') + "@pbx", false, ""},  // longer than its part may be
        {"sip:1001@" + std::string(100, 'h'), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        clear_log();
        driver().run([&] { talkLogic_EnterDialUI(c.number, -1, 0); });
        EXPECT_EQ(SessionCount(), c.opens ? 1 : 0);
        EXPECT_EQ(FocusedEntry(), c.entry);
        // The comparison works both ways: the warning must appear for a refused URI and must be
        // absent when the screen opens.
        EXPECT_EQ(logged_at(LOGSINK_WARNING, "[TALK] talkLogic_EnterDialUI refused: URI part too long\n"), !c.opens);
        EndAll();
    }
}

TEST_F(InterfaceTest, HookKeysOutsideTheTalkWindow) {
    LogicStubRecorder::VoiceState voice;
    voice.handset_off_hook = true;
    LogicStubRecorder::set_voice_state(voice);
    // True means that the key opened a dialling screen. It needs the handset reported as lifted,
    // which is why the voice state is set before the key is sent.
    EXPECT_TRUE(driver().run([] { return talkLogic_OnKeyPress(PHONE_KEY_HANDSET_OFF_HOOK); }));
    EXPECT_EQ(FocusedState(), ROUTINE_DIALING);
    EXPECT_EQ(FocusedEntry(), "");
    EXPECT_EQ(OnFocusedRecord([](CCallInfo* info) { return info->m_iCallOutType; }), 0);
    EXPECT_EQ(FocusedAccount(), 0);  // the account chosen for -1
    EXPECT_TRUE(driver().run([] { return UIManager_IsInTalk(); }));

    // With a session: only the other screens close, and only when the talk window is not shown.
    driver().clear();
    // A session exists now, so the key opens nothing and returns false; the talk window is already
    // shown, so there is no other screen to close.
    EXPECT_FALSE(driver().run([] { return talkLogic_OnKeyPress(PHONE_KEY_HANDFREE); }));
    EXPECT_EQ(Count("UIManager_ReturnToIdle"), 0);
    // The menu covers the talk window, so the on-hook key now returns the screens to idle once.
    // The session itself survives, as the count of one further down shows.
    OpenMenu();
    EXPECT_FALSE(driver().run([] { return UIManager_IsInTalk(); }));
    EXPECT_FALSE(driver().run([] { return talkLogic_OnKeyPress(PHONE_KEY_HANDSET_ON_HOOK); }));
    EXPECT_EQ(Count("UIManager_ReturnToIdle"), 1);
    EXPECT_FALSE(driver().run([] { return talkLogic_OnKeyPress(0x2000084); }));  // not one of the three
    EXPECT_EQ(Count("UIManager_ReturnToIdle"), 1);
    EXPECT_EQ(SessionCount(), 1);
    EndAll();

    struct Case {
        const char* what;
        int key;
        bool offHook;
        bool handsFree;
        bool callCentre;
        bool opens;
    };
    // The handset key opens a screen only outside call-centre mode, and the hands-free key only
    // when hands-free is on. The headset key opens one in both modes with nothing else on. A digit
    // opens nothing here even with the handset up.
    const Case cases[] = {
        {"off hook, handset up", PHONE_KEY_HANDSET_OFF_HOOK, true, false, false, true},
        {"off hook in call-centre mode", PHONE_KEY_HANDSET_OFF_HOOK, true, false, true, false},
        {"hands-free on", PHONE_KEY_HANDFREE, false, true, false, true},
        {"hands-free key, nothing on", PHONE_KEY_HANDFREE, false, false, false, false},
        {"headset hook key", 0x2000084, false, false, false, true},
        {"headset hook in call-centre mode", 0x2000084, false, false, true, true},
        {"a digit", '5', true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state for each case keeps flags set by an earlier one from leaking into the
        // next.
        voice = LogicStubRecorder::VoiceState();
        voice.handset_off_hook = c.offHook;
        voice.handfree_on = c.handsFree;
        voice.call_center_mode = c.callCentre;
        LogicStubRecorder::set_voice_state(voice);
        EXPECT_EQ(driver().run([&] { return talkLogic_OnKeyPress(c.key); }), c.opens);
        EXPECT_EQ(SessionCount(), c.opens ? 1 : 0);
        EndAll();
    }
}

TEST_F(InterfaceTest, CallReturnCallsBackOnTheAccountTheCallCameInOn) {
    set("CallReturnNumber", "300");
    set("CallReturnUser", "user1");
    set("CallReturnServer", "pbx1");
    driver().run([] { talkLogic_CallReturn(); });
    EXPECT_TRUE(logged("call return number = 300\n"));
    // Targets(1) holds what was called on account 1. The stored user and server select that
    // account, and the check on account 0 below rules out a second call there.
    EXPECT_EQ(Targets(1), Called({"300"}, 1));
    EXPECT_TRUE(Targets(0).empty());
    EndAll();

    set("CallReturnServer", "pbx7");  // that account has gone: the phone's choice
    driver().clear();
    driver().run([] { talkLogic_CallReturn(); });
    // No account matches server pbx7, so the call goes out on account 0 instead of being dropped.
    EXPECT_EQ(Targets(0), Called({"300"}, 0));
    EXPECT_TRUE(Targets(1).empty());
    EndAll();

    set("CallReturnNumber", "");
    driver().clear();
    driver().run([] { talkLogic_CallReturn(); });
    // An empty stored number ends the request before any session is created.
    EXPECT_EQ(SessionCount(), 0);
}

TEST_F(InterfaceTest, AProgrammableKeysCallPausesThenChoosesTheChannelAndRedraws) {
    // Key 13 is a speed dial to 400 on account 1. Key 14 has the same type but no number, for the
    // refusal at the end.
    support::TestKeys keys(root_, {{13, DT_SPEEDDIAL, "400", "", 1}, {14, DT_SPEEDDIAL, ""}});
    CDssKeyBindSession& key = *keys.bound(13);
    // A null key is refused before the pause, so the list of sleeps stays empty.
    EXPECT_FALSE(driver().run([] { return talkLogic_CallOut(static_cast<void*>(nullptr)); }));
    EXPECT_TRUE(driver().sleeps().empty());

    driver().clear();
    EXPECT_TRUE(driver().run([&] { return talkLogic_CallOut(static_cast<void*>(&key)); }));
    EXPECT_EQ(Targets(1), Called({"400"}, 1));
    // The driver records sleeps, so the pause can be checked as a single entry of 100.
    EXPECT_EQ(driver().sleeps(), std::vector<int>{100});
    const auto channels = Firsts("voice_SwitchChannel");
    ASSERT_FALSE(channels.empty());
    // Only the last switch is compared, because placing the call may switch the channel earlier;
    // the final choice has to be CHANNEL_AUTO.
    EXPECT_EQ(channels.back(), CHANNEL_AUTO);
    // The pause comes between the call-out and the redraw that follows the channel switch.
    const auto calls = LogicStubRecorder::calls();
    std::vector<std::string> order;
    for (const auto& call : calls)
        if (call.name == "voice_SwitchChannel" || call.name == "talkUI_UpdateWnd") order.push_back(call.name);
    // This must stop the test when it fails, since end() - 2 below is valid only with at least two
    // entries.
    ASSERT_GE(order.size(), 2u);
    // Only the tail of the order is fixed: the channel switch comes first and the redraw after it,
    // whatever the call-out recorded before.
    EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
              (std::vector<std::string>{"voice_SwitchChannel", "talkUI_UpdateWnd"}));
    EndAll();

    CDssKeyBindSession& empty = *keys.bound(14);
    driver().clear();
    // A key without a number fails like the null one, without a pause.
    EXPECT_FALSE(driver().run([&] { return talkLogic_CallOut(static_cast<void*>(&empty)); }));
    EXPECT_TRUE(driver().sleeps().empty());
}

TEST_F(InterfaceTest, WithPasswordDiallingTheCallOutLogShowsTheMaskedNumber) {
    set("EnablePSWDial", 1);
    set("PSWDialPrefix", "9");
    set("PSWDialLength", 3);
    EXPECT_TRUE(driver().run([] { return talkLogic_CallOut("912345", "912345", 0, nullptr); }));
    // The prefix 9 stays readable, the next three digits are masked and the rest is shown, so
    // 912345 becomes 9***45. Both number arguments are masked in the line.
    EXPECT_TRUE(logged("talk_CallOut [9***45][9***45][0]\n"));
    // The search covers all the collected lines, so a different message that printed the number in
    // clear would fail the test too.
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find("9123"), std::string::npos) << line;
    // Masking touches the log only; the number called is still the full one.
    EXPECT_EQ(Targets(0), Called({"912345"}, 0));
    EndAll();
    set("CallReturnNumber", "9876");
    clear_log();
    driver().run([] { talkLogic_CallReturn(); });
    // The same rule with nothing left after the masked part: 9876 gives the prefix and three
    // stars.
    EXPECT_TRUE(logged("call return number = 9***\n"));
}

TEST_F(InterfaceTest, TransfersNeedANumberAndAFocusedTalk) {
    // Without a session there is nothing to transfer, and the call must simply return.
    driver().run([] { talkLogic_BlindTransfer("600"); });  // no call
    Call(30);
    driver().clear();
    driver().run([] { talkLogic_BlindTransfer(""); });
    driver().run([] { talkLogic_AttendedTransfer(""); });
    // Neither empty number may post a transfer request, and the attended form may not open a
    // second call either, hence the session count of one.
    EXPECT_TRUE(SipPosts(SIP_MSG_REQUEST_TRANSFER).empty());
    EXPECT_EQ(SessionCount(), 1);
    // An attended transfer starts by calling the target, so the original call stays and a second
    // session appears on account 0.
    driver().run([] { talkLogic_AttendedTransfer("500"); });  // a second call to the target
    EXPECT_EQ(SessionCount(), 2);
    EXPECT_EQ(Targets(0), Called({"500"}, 0));
    EndAll();

    Call(31);
    driver().clear();
    clear_log();
    driver().run([] { talkLogic_BlindTransfer("600"); });
    // The call's blind transfer has the number (its request follows on the routine's timer).
    EXPECT_TRUE(logged("BlindTransfer strNumber=600\n"));
    // The call is put on hold before it is transferred: exactly one hold message, for call 31 with
    // 1 as its second value.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (std::vector<std::pair<intptr_t, intptr_t>>{{31, 1}}));
    EXPECT_GE(redraws(), 1);
    EndAll();
}

// ---- The control socket's entries ----

const uistub_talk_control_t& Control() { return *uistub_talk_control(); }

TEST_F(InterfaceTest, TheControlEntriesPlayTheUser) {
    // A keypad digit on the idle phone opens the pre-dial screen with it.
    EXPECT_TRUE(driver().run([] { return Control().key('5'); }));
    EXPECT_EQ(FocusedState(), ROUTINE_PREDIAL);
    EXPECT_EQ(FocusedEntry(), "5");
    // The entry box's text reaches the focused screen; a key goes to it as a key action.
    driver().run([] { Control().text_changed("57"); });
    EXPECT_EQ(FocusedEntry(), "57");
    clear_log();
    // A session is open now, so the key opens nothing and returns false; it travels as action type
    // 1 with the character code in wP, 56 for '8'.
    EXPECT_FALSE(driver().run([] { return Control().key('8'); }));
    EXPECT_TRUE(logged("[Talklogic] talkui Action to logic [iSessionID=" + std::to_string(FocusedId()) +
                       "][iActionType=1][wP=56][lP=0]\n"));
    EXPECT_TRUE(driver().run([] { return Control().hangup(); }));
    EXPECT_EQ(SessionCount(), 0);
    // The first hang-up ended the only session, so a second one has nothing to end and reports
    // false.
    EXPECT_FALSE(driver().run([] { return Control().hangup(); }));
    EXPECT_FALSE(driver().run([] { return Control().key('x'); }));  // no digit: nothing opens

    EXPECT_TRUE(driver().run([] { return Control().dial("1234", 1); }));
    EXPECT_EQ(Targets(1), Called({"1234"}, 1));
    // An empty number is refused even though -1 leaves the choice of account open.
    EXPECT_FALSE(driver().run([] { return Control().dial("", -1); }));
    EndAll();

    // With all sessions ended there is no ringing call, so answering reports false.
    EXPECT_FALSE(driver().run([] { return Control().answer(); }));
    CSingleSession* ringing = Call(40, {}, ROUTINE_RINGING);
    driver().clear();
    EXPECT_TRUE(driver().run([] { return Control().answer(); }));
    // One answer message must go out, carrying the ringing call's ID 40. The size is checked
    // first, but as an EXPECT it does not stop the test before front() is read.
    EXPECT_EQ(SipPairs(SIP_MSG_ANSWER_CALL).size(), 1u);
    EXPECT_EQ(SipPairs(SIP_MSG_ANSWER_CALL).front().first, 40);
    driver().run([&] { ringing->ExitSession(false, true); });
}

}  // namespace
}  // namespace talk_test
