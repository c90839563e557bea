// The talk routine's screen actions, channel keys, timers, swap, new calls and conferences, the
// permissions the talking screen shows, and its record.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "LocalConfSession.h"
#include "TalkRoutineFixture.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "boardctl_sim.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;

// ---- Screen actions ----

// Actions that hand over to the operations of transfers, park, video and door stations: what each
// leaves (the operations themselves: TalkRoutineInCall_test.cpp).
TEST_F(TalkRoutineTest, ActionsOfTheLaterFeaturesReachTheirOperations) {
    // The same text serves twice: text change stores it as the park number, and park code 3 takes
    // it as the number to park to. After that park the stored number is empty again.
    std::string entry = "71";
    ORV_BaseHelper::chRect rects[2] = {{0, 0, 320, 240}, {400, 0, 560, 120}};
    // One row of the table: the action with its two arguments, the state prepared for it, and what
    // has to be seen afterwards. Calls holds only what this row caused, in the order the body
    // below collects it.
    struct Case {
        const char* what;
        int code;
        uint32_t wparam;
        void* data;
        std::function<void(TalkProbe&, CCallInfo&)> setup;
        bool result;
        bool refresh;
        // The operation's trace: the stand-ins' calls it made (name and text), and the routine's
        // park state afterwards.
        std::vector<std::string> calls;
        bool parkMode;
        const char* parkNumber;
        const char* dialog;  // the session's dialog afterwards
        int reason;          // of the partial redraw, -1 none
    };
    // The setups change flags on a call that already talks, without any request to the SIP side,
    // so what is recorded later comes from the action alone.
    const auto none = [](TalkProbe&, CCallInfo&) {};
    // Park mode as it is during number entry, with 55 already typed. Both parks out of this mode
    // must leave the number empty and the mode off.
    const auto parkMode = [](TalkProbe& probe, CCallInfo&) {
        probe.m_bPrePark = true;
        probe.m_strParkNumber = "55";
    };
    const auto held = [](TalkProbe&, CCallInfo& info) { info.m_bLocalHold = true; };
    const auto heldThere = [](TalkProbe&, CCallInfo& info) { info.m_bRemoteHold = true; };
    const auto video = [](TalkProbe&, CCallInfo& info) { info.m_iMediaType = 1; };
    // Leaves a failed park on the call, which the two dismiss codes must then clear: their rows
    // expect bParkFailed to be 0 again.
    const auto parkFailed = [](TalkProbe& probe, CCallInfo&) {
        probe.ParkFailed(ORV_StringHelper::chReferenceStringT<char>("busy"));
    };
    const char* talking = "CDlgTalkingUI";
    // The state decides more than the code does. Code 3 opens the number entry on a plain call but
    // parks when park mode is on, and code 6 in park mode only leaves the entry, while the call
    // stays listed. Codes 21 and 22 on a held call send no SetMuteVideo yet return true and ask
    // for a refresh. Video on while it is on returns false but still redraws with reason 3.
    const std::vector<Case> cases = {
        {"text change", 2, 0, &entry, none, true, false, {}, false, "71", talking, -1},
        {"park", 3, 0, nullptr, none, true, true, {}, true, "", "CDlgDialingUI", -1},
        {"park (second code)", 42, 0, nullptr, none, true, true, {}, true, "", "CDlgDialingUI", -1},
        {"park to the number", 3, 0, &entry, parkMode, true, true, {"park"}, false, "", talking, -1},
        {"park to the entry", 42, 0, nullptr, parkMode, true, true, {"park"}, false, "", talking,
         -1},
        {"end in park mode", 6, 0, nullptr, parkMode, true, true, {}, false, "", talking, -1},
        {"transfer of a call held there", 16, 0, nullptr, heldThere, false, false, {}, false, "", talking, -1},
        {"video rectangles of a voice call", 19, 0, rects, none, false, false, {}, false, "", talking, -1},
        {"video rectangles", 19, 0, rects, video, true, false, {"ResizeVideoRect"}, false, "", talking, -1},
        {"video on while on", 21, 0, nullptr, none, false, false, {}, false, "", talking, 3},
        {"video off", 22, 0, nullptr, none, true, false, {"SetMuteVideo"}, false, "", talking, 3},
        {"video of a held call", 21, 0, nullptr, held, true, true, {}, false, "", talking, -1},
        {"video of a call held there", 22, 0, nullptr, heldThere, true, true, {}, false, "", talking, -1},
        {"dismiss", 23, 0, nullptr, parkFailed, true, true, {}, false, "", talking, -1},
        {"dismiss (second code)", 48, 0, nullptr, parkFailed, true, true, {}, false, "", talking, -1},
        {"door camera of an ordinary call", 27, 4, nullptr, none, true, false, {}, false, "", talking, -1},
        {"open the door of an ordinary call", 28, 0, nullptr, none, true, false, {}, false, "", talking, -1},
        {"group park", 43, 0, nullptr, none, true, true, {"group park"}, false, "", talking, -1},
    };
    // The network stays down for the whole table, which makes the outcome of each park immediate
    // and the same. It is raised again before the DTMF part below.
    ASSERT_TRUE(boardx::state_set(boardx::key::kNetworkReady, "0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_tRemoteInfo.strNumber = "300"; });
        // The setup and the choice of dialog run in one step, before the recordings are cleared,
        // so that nothing they post is counted as the action's.
        driver().run([&] {
            c.setup(*Probe(call), *call->GetCallInfo());
            // The setup only sets the flag, so the matching dialog is put up by hand. Without
            // this, the rows that leave park mode would start on the talking screen and could not
            // show that the action switched back to it.
            call->ChangeUI(Probe(call)->m_bPrePark ? "CDlgDialingUI" : "CDlgTalkingUI");
        });
        driver().clear();
        // The park requests and the voice log are read by position: they grow from row to row, and
        // only the entries past these two counts belong to this action.
        const std::size_t before = park_requests().size();
        const std::size_t voiceBefore = voice_log_lines().size();
        const Outcome outcome = Act(call, c.code, c.wparam, c.data);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.refresh, c.refresh);
        std::vector<std::string> calls = park_requests();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        // Taken while the list holds park requests alone. After the loops below it would also be
        // true for rows with video calls, and those would then be expected to show a failed park.
        const bool parked = !calls.empty();
        // What reached the voice channel: its video operations (which a SIP phone only logs) and
        // far-end DTMF.
        const std::vector<std::string> voice = voice_log_lines();
        // The resize line must match whole, while the mute line is matched by its start, since the
        // rest of it carries values that this table doesn't check.
        for (std::size_t at = voiceBefore; at < voice.size(); ++at) {
            if (voice[at] == "ResizeVideoRect iCallId=7\n") calls.push_back("ResizeVideoRect");
            if (voice[at].rfind("SetMuteVideo iCallID=7 ", 0) == 0) calls.push_back("SetMuteVideo");
        }
        // Adds one entry for each far-end DTMF request. No row lists such an entry, so a single
        // one makes the comparison fail.
        for (std::size_t n = Engine(VPM_MSG_REMOTE_DTMF).size(); n > 0; --n) calls.push_back("RemoteDTMF");
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(SipPosts(SIP_MSG_SEND_INFO_REQUEST).empty());
        driver().run([&] {
            EXPECT_EQ(Probe(call)->m_bPrePark, c.parkMode);
            EXPECT_EQ(Probe(call)->m_strParkNumber, c.parkNumber);
            EXPECT_EQ(call->GetDlgName(), c.dialog);
            // This cast fits only outside park mode. In park mode GetDataToUI hands out a DataDial
            // instead, so the field is read only under the check that follows.
            auto* talk = static_cast<DataTalking2UI*>(Probe(call)->GetDataToUI());
            // Without the network a park fails at once, and the call shows it (redrawn whole).
            if (!c.parkMode) {
                EXPECT_EQ(talk->bParkFailed, parked ? 1u : 0u);
            }
        });
        // The park result is tested before the row's reason, because a failed park redraws with 0
        // whatever the row says. So "park to the entry" expects {0}, "video off" expects {3}, and
        // "dismiss", with -1 and no park, expects an empty list.
        EXPECT_EQ(Seconds("talkUI_UpdateWnd"), parked ? std::vector<intptr_t>{0}
                                                      : c.reason == -1 ? std::vector<intptr_t>{}
                                                                       : std::vector<intptr_t>{c.reason});
        EXPECT_TRUE(IsListed(call));
        // Each row starts a call with id 7 again, so the sessions of this row have to be gone
        // first.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
    EXPECT_TRUE(logged("TALK_ACTION_RESEIZE_VIDEO\n"));
    ASSERT_TRUE(boardx::state_set(boardx::key::kNetworkReady, "1"));

    set("EnableDTMFReplaceTran", 1);  // the transfer sends DTMF instead, even when not allowed
    // The same state and code as the row "transfer of a call held there", which returned false.
    // Only the setting differs, so the true result below comes from it.
    CSingleSession* call = Call(7, [](CCallInfo& info) { info.m_bRemoteHold = true; });
    driver().clear();
    clear_log();
    const Outcome outcome = Act(call, 16);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    // The log line proves that the DTMF way was taken. Sending fails here, yet the action still
    // counts as handled and doesn't fall back to the transfer screen.
    EXPECT_TRUE(logged("TalkLogic: SendTransferDTMF faild\n"));
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 1);  // no transfer screen
}

// Runs the actions one after another on a single call, so each step starts from the state the one
// before it left. The recordings are cleared between steps to keep the expected lists short.
TEST_F(TalkRoutineTest, TheActionsOfThisCall) {
    set("AllowMute", 1);
    CSingleSession* call = Call(7);
    driver().clear();
    clear_log();
    Outcome outcome = Act(call, 12);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    // Resumes the call that code 12 has just held. A second resume finds nothing to do and returns
    // false.
    outcome = Act(call, 13);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(Act(call, 13).result);  // already running
    // In each pair the first value is the call id and the second is 1 for hold and 0 for resume.
    // Three actions leave only two requests, so the refused resume sent nothing, but there are
    // still three redraws with reason 2.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}, {7, 0}}));
    EXPECT_EQ(Seconds("talkUI_UpdateWnd"), (std::vector<intptr_t>{2, 2, 2}));

    driver().clear();

    clear_log();
    outcome = Act(call, 15);  // mute
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_EQ(Engine(VPM_MSG_MUTE), (EngineRequests{{VPM_MSG_MUTE, 7, 1}}));
    EXPECT_EQ(Seconds("talkUI_UpdateWnd"), (std::vector<intptr_t>{1}));
    Act(call, 15);

    // The second argument is the value of the mark: 1 sets it in the call record, where the next
    // check finds it.
    outcome = Act(call, 26, 1);  // the screens' own mark
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    OnRecord(call, [](CCallInfo& info) { EXPECT_TRUE(info.m_bTalkScreenMark); });

    SetVoice({CHANNEL_HANDSET, true});  // the handset lifted: group listening can pair it
    driver().clear();

    clear_log();
    EXPECT_TRUE(Act(call, 30).result);  // group listening
    EXPECT_EQ(Channel(), CHANNEL_GROUP);

    outcome = Act(call, 45);  // flash
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_EQ(SipPairs(SIP_MSG_OEM_FLASH), (Pairs{{7, 0}}));

    // A code that the routine doesn't know is reported as not handled, and so is a null action.
    // Refresh starts as true in the null case, so the routine must not depend on its value on
    // entry.
    EXPECT_FALSE(Act(call, 99).result);
    EXPECT_FALSE(driver().run([&] {
        bool refresh = true;
        return call->GetRoutine()->OnActionEvent(nullptr, refresh);
    }));

    // A held call: no group listening; the web's hang-up leaves it, the screen's ends it.
    EXPECT_TRUE(Hold(call, true));
    SetVoice({CHANNEL_HANDSET, true});
    driver().clear();
    clear_log();
    // The same handset state as in the successful case above, so the hold alone makes the
    // difference. The channel must stay on the handset.
    outcome = Act(call, 30);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_EQ(Channel(), CHANNEL_HANDSET);
    // Argument 2 marks a hang-up that comes from the web. It is refused on a held call, and the
    // same code with the default argument then ends that call.
    EXPECT_FALSE(Act(call, 6, 2).result);
    EXPECT_TRUE(IsListed(call));
    EXPECT_TRUE(Act(call, 6).result);
    EXPECT_FALSE(IsListed(call));
    // The list was last cleared before both hang-up attempts, so the single pair also proves that
    // the refused one sent nothing.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HANGUP), (Pairs{{7, 0}}));

    // Without a call record the actions that need it do nothing.
    CSingleSession* empty = driver().start_session(ROUTINE_TALKING);
    // The record is detached from the routine before it is deleted, so the routine holds no
    // pointer to freed memory when the actions run. After the detaching, the test has to delete
    // it.
    driver().run([&] {
        CCallInfo* info = empty->GetCallInfo();
        empty->GetRoutine()->SetCallInfo(nullptr);
        delete info;
    });
    driver().clear();
    clear_log();
    // Each of these codes must check for the missing record before using it. Returning false isn't
    // enough: the next line makes sure that no message went out either.
    for (int code : {12, 30, 33, 45}) EXPECT_FALSE(Act(empty, code).result) << code;
    EXPECT_TRUE(driver().posted("app_sipClient0").empty());
}

// The actions are given to the talking call 7 but work on call 9, which rings beside it. Answering
// only posts a request here, so call 9 can still be refused in the second half.
TEST_F(TalkRoutineTest, AnswerAndRejectTheWaitingCall) {
    CSingleSession* call = Call(7);
    Call(9, {}, ROUTINE_RINGING);
    driver().clear();
    clear_log();
    Outcome outcome = Act(call, 8);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    // Only one request is expected, and it is call 9's, since call 7 already talks. Answering asks
    // for no full refresh, while rejecting does.
    EXPECT_EQ(SipPosts(SIP_MSG_ANSWER_CALL).size(), 1u);

    driver().clear();

    clear_log();
    outcome = Act(call, 9);
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.refresh);
    EXPECT_EQ(SipPairs(SIP_MSG_REFUSE_CALL).size(), 1u);
}

// ---- Channel keys ----

TEST_F(TalkRoutineTest, ChannelKeys) {
    // Handset and hands-free off, the idle channel: an on-hook key ends the call.
    // The automatic channel of a remaining call, with the handset on the hook, is the speaker: a
    // choice made anew moves there from the handset path.
    CSingleSession* other = Call(8);
    // Started last, so this call has the focus when its handset is put down. Call 8 remains
    // afterwards and gives the automatic channel something to serve.
    CSingleSession* call = Call(7);
    SetVoice({CHANNEL_HANDSET});
    driver().clear();
    clear_log();
    Outcome outcome = Key(call, PHONE_KEY_HANDSET_ON_HOOK);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(Channel(), CHANNEL_HANDFREE);  // a session remains: chosen anew

    // A held call stays; the on-hook key only chooses the channel anew.
    EXPECT_TRUE(Hold(other, true));
    SetVoice({CHANNEL_HANDSET});
    driver().clear();
    clear_log();
    outcome = Key(other, PHONE_KEY_HANDSET_ON_HOOK);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_TRUE(IsListed(other));
    EXPECT_EQ(Channel(), CHANNEL_HANDFREE);
    // The channel is set back to the handset by hand, because the key before moved it to the
    // speaker. Otherwise the next check could not tell "no choice made" from a new choice.
    SetVoice({CHANNEL_HANDSET});
    driver().clear();
    clear_log();
    outcome = Key(other, PHONE_KEY_EHS_ON_HOOK);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(Channel(), CHANNEL_HANDSET);  // no choice

    // Handset and hands-free both on: the hands-free key opens group listening while talking.
    const VoiceSetup both{CHANNEL_HANDFREE, true, false};
    // The handset is lifted while sound is on the speaker, and call-centre mode is off. The setup
    // is applied twice, first for the held call and then for the resumed one, so the hold is the
    // only difference between the two key presses.
    SetVoice(both);
    driver().clear();
    clear_log();
    EXPECT_TRUE(Key(other, PHONE_KEY_HANDFREE).result);  // held: nothing
    EXPECT_EQ(Channel(), CHANNEL_HANDFREE);
    driver().advance(300);
    EXPECT_TRUE(Hold(other, false));
    SetVoice(both);
    driver().clear();
    clear_log();
    EXPECT_TRUE(Key(other, PHONE_KEY_HANDFREE).result);
    EXPECT_EQ(Channel(), CHANNEL_GROUP);
    EXPECT_TRUE(logged("CTalkRoutine : Open GroupListening\n"));
    SetVoice({CHANNEL_HANDFREE, true, true});  // call-centre mode: the base decides
    driver().clear();
    clear_log();
    // False means that the routine leaves the key to its base. The channel stays on hands-free,
    // where the same key opened group listening just before.
    outcome = Key(other, PHONE_KEY_HANDFREE);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.refresh);
    EXPECT_EQ(Channel(), CHANNEL_HANDFREE);
    // A key code without a meaning for the talk state is not handled.
    EXPECT_FALSE(Key(other, 0x1000040).result);
}

// Runs the same consultation call with the setting on and off. With 1 the on-hook key connects the
// two parties, and with 0 it is an ordinary hang-up of the consultation.
TEST_F(TalkRoutineTest, AnOnHookInATransferCompletesItWhenSoConfigured) {
    for (int setting : {1, 0}) {
        SCOPED_TRACE(setting);
        set("OnhookAttendTranSwitch", setting);
        CSingleSession* transferred = Call(7);
        CSingleSession* target = Call(8);
        // Makes call 8 the consultation of a transfer that call 7 started. This link tells the key
        // handling which two calls belong together.
        driver().run([&] { target->SetSponsorSession(SPONSOR_TRAN, transferred); });
        SetVoice({CHANNEL_HANDSET});  // the handset just put down
        driver().clear();
        clear_log();
        EXPECT_TRUE(Key(target, PHONE_KEY_HANDSET_ON_HOOK).result);
        // Completed: the REFER of call 7 to call 8, which is removed without a hang-up.
        EXPECT_EQ(SipPairs(SIP_MSG_REQUEST_TRANSFER), setting == 1 ? (Pairs{{7, 8}}) : Pairs{});
        // The two outcomes exclude each other: either the transfer request {7, 8} or the hang-up
        // {8, 0}, never both. In both cases call 8 has left the list.
        EXPECT_EQ(SipPairs(SIP_MSG_CALL_HANGUP), setting == 1 ? Pairs{} : (Pairs{{8, 0}}));
        EXPECT_FALSE(IsListed(target));
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- Timers and focus ----

TEST_F(TalkRoutineTest, TimersOfTheRoutine) {
    CSingleSession* call = Call(7);
    // Both timers start at the same moment. The first is due at 1000, and the second after a
    // further 119000, which makes 120000.
    driver().run([&] {
        TalkProbe* probe = Probe(call);
        call->GetCallInfo()->m_iURLRecordResult = 2;
        probe->m_iRecordTipTimer = 1000;
        SetTimer(probe->m_iRecordTipTimer);
        probe->m_iBlindTranTimer = 120000;
        SetTimer(probe->m_iBlindTranTimer);
    });
    driver().advance(1000);
    OnRecord(call, [](CCallInfo& info) { EXPECT_EQ(info.m_iURLRecordResult, 0); });
    // The value -1 marks a timer that isn't running. The handler has to write it back, or the
    // routine would still take the expired timer for its own.
    EXPECT_EQ(driver().run([&] { return Probe(call)->m_iRecordTipTimer; }), -1);
    driver().clear();
    clear_log();
    // Advances exactly the rest of the wait. The recordings were cleared after the first timer, so
    // the hang-up below can only come from the second.
    driver().advance(119000);  // the wait after a blind transfer ends the call
    EXPECT_FALSE(IsListed(call));
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HANGUP), (Pairs{{7, 0}}));
    // A routine that was never started, asked about a timer it doesn't own, must return false so
    // that the event can go to someone else.
    EXPECT_FALSE(driver().run([] {
        TalkProbe routine;
        bool refresh = true;
        return routine.OnTimer(12345, refresh);
    }));
}

TEST_F(TalkRoutineTest, FocusShowsTheRecordingsAndACallOutHoldsTheCall) {
    // Makes key 3 a record key for the length of this test. The call's record refers to it by that
    // number, so the key must exist before the call starts and until the sessions have ended.
    support::KeyFile keys(root_, driver().host(), {{3, DT_RECORD}});
    CSingleSession* call = Call(7, [](CCallInfo& info) {
        info.m_bRecording = true;
        info.m_iRecordKey = 3;
    });
    EXPECT_EQ(Seconds("dsskeyUI_RefreshDsskey"), (std::vector<intptr_t>{1}));  // focused: on
    driver().clear();
    clear_log();
    CSingleSession* other = Call(8);  // takes the focus
    // The first value of each message is the key and the second is its state: key 3 with 0 as the
    // focus leaves, and with 1 when it returns.
    EXPECT_EQ(Firsts("dsskeyUI_RefreshDsskey"), (std::vector<intptr_t>{3}));
    EXPECT_EQ(Seconds("dsskeyUI_RefreshDsskey"), (std::vector<intptr_t>{0}));
    EXPECT_EQ(Firsts("dsskeyUI_TurnOffLight"), (std::vector<intptr_t>{3}));
    EXPECT_EQ(Count("dsskeyUI_TurnOnLight"), 0);
    EXPECT_TRUE(logged("[CTalkRoutine::OnFocusEvent] bFocused=0\n"));
    driver().clear();
    clear_log();
    driver().run([&] { sessions()->SetFocusSession(call); });
    EXPECT_EQ(Seconds("dsskeyUI_RefreshDsskey"), (std::vector<intptr_t>{1}));
    EXPECT_EQ(Firsts("dsskeyUI_TurnOnLight"), (std::vector<intptr_t>{3}));
    // Gives the focus back to call 8, since the next part makes its call out from there.
    driver().run([&] { sessions()->SetFocusSession(other); });

    driver().clear();

    clear_log();
    EXPECT_TRUE(driver().run([&] { return other->GetRoutine()->ProcessBeforeCallOut("300", nullptr); }));
    // The repeat finds the call already held. It must still allow the dialling but must not send a
    // second hold, which is why one pair is expected for two calls.
    EXPECT_TRUE(driver().run([&] { return other->GetRoutine()->ProcessBeforeCallOut("300", nullptr); }));
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{8, 1}}));
    driver().run([] { sessions()->ExitAllSession(nullptr); });  // while the record key lives
}

// The local hold decides. A call held only by the far end still counts as having media to stop,
// while a call held here must not be stopped again when it leaves the talk state.
TEST_F(TalkRoutineTest, LeavingTheTalkStateStopsMediaThatRunsOrIsHeldThere) {
    struct Case {
        bool localHold, remoteHold;
        bool stopped;
    };
    for (const Case& c : {Case{false, false, true}, Case{false, true, true}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.localHold << c.remoteHold);
        CSingleSession* call = Call(7, [&](CCallInfo& info) {
            info.m_bLocalHold = c.localHold;
            info.m_bRemoteHold = c.remoteHold;
        });
        driver().clear();
        clear_log();
        // Passes the call's own record on to the next state. The change of routine is what makes
        // the talk routine clean up.
        driver().run([&] { call->EnterRoutine(ROUTINE_FINISHED, call->GetCallInfo(), nullptr, false); });
        EXPECT_EQ(MediaCalls(), c.stopped ? std::vector<std::string>{"stop 7"} : std::vector<std::string>{});
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- Swap and new calls ----

TEST_F(TalkRoutineTest, SwapResumesTheOtherCallAndFocusesIt) {
    // Started first and held, so that call 7 is the running, focused call. That is the arrangement
    // in which a swap is allowed.
    CSingleSession* other = Call(8, [](CCallInfo& info) { info.m_bLocalHold = true; });
    CSingleSession* call = Call(7);
    EXPECT_TRUE(driver().run([&] { return Talk(call)->IsAllowSwap(); }));
    driver().clear();
    clear_log();
    EXPECT_TRUE(Act(call, 14).result);
    // The order matters: the running call is held before the other is resumed, so {7, 1} must come
    // before {8, 0}.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}, {8, 0}}));
    EXPECT_EQ(driver().run([] { return sessions()->GetFocusedSession(); }), other);

    // No swap from a held call, nor with a single call.
    driver().clear();
    clear_log();
    EXPECT_FALSE(driver().run([&] { return Talk(call)->IsAllowSwap(); }));
    Act(call, 14);
    EXPECT_TRUE(SipPosts(SIP_MSG_CALL_HOLD).empty());
    driver().run([&] { other->ExitSession(true, true); });
    EXPECT_FALSE(driver().run([&] { return Talk(call)->IsAllowSwap(); }));
}

TEST_F(TalkRoutineTest, ANewCallHoldsThisOneAndDialsOnItsAccount) {
    // The account is 1 rather than the default, so the checks can tell an account taken over from
    // this call from one chosen by default.
    CSingleSession* call = Call(7, {}, ROUTINE_TALKING, 1);
    driver().clear();
    clear_log();
    EXPECT_TRUE(Act(call, 7).result);
    driver().run([&] {
        ASSERT_EQ(sessions()->GetSessionListSize(false), 2);
        auto* dial = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
        ASSERT_NE(dial, nullptr);
        ASSERT_NE(dial, call);
        EXPECT_EQ(dial->GetRoutine()->GetRoutineState(), ROUTINE_DIALING);
        EXPECT_EQ(dial->GetCallInfo()->m_pAccount, call->GetCallInfo()->m_pAccount);
        // This is what separates the two actions. Code 7 dials an independent call, while code 17
        // below links the new session to the call it is to join.
        EXPECT_EQ(dial->GetSponsorSession(SPONSOR_CONF), nullptr);
        EXPECT_TRUE(call->GetCallInfo()->m_bLocalHold);
        sessions()->ExitAllSession(nullptr);
    });
    // The hold must be the first message, ahead of whatever dialling sends. It is looked up at
    // client 1 because the call runs on account 1.
    EXPECT_EQ(driver().posted("app_sipClient1").front().id, SIP_MSG_CALL_HOLD);

    // The conference action on a lone call dials the party to add.
    call = Call(7);
    EXPECT_TRUE(Act(call, 17).result);
    driver().run([&] {
        auto* dial = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
        ASSERT_NE(dial, nullptr);
        EXPECT_EQ(dial->GetSponsorSession(SPONSOR_CONF), call);
        sessions()->ExitAllSession(nullptr);
    });

    // A page starts no new call.
    CSingleSession* page = Call(3, [](CCallInfo& info) { info.m_iCallType = CT_MULTICAST_PAGE; });
    Act(page, 7);
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 1);
}

TEST_F(TalkRoutineTest, ANewCallThatTheSessionLimitRefusesLeavesThisCallHeld) {
    std::vector<CSingleSession*> calls;
    // Starts calls until one is refused, so the test doesn't need to know the limit. The bound of
    // 20 only keeps the loop finite, and the assertion after it makes sure that a refusal really
    // happened.
    for (int id = 20; calls.size() < 20; ++id) {
        CSingleSession* call = Call(id);
        if (call == nullptr) break;
        calls.push_back(call);
    }
    ASSERT_LT(calls.size(), 20u);
    const int count = driver().run([] { return sessions()->GetSessionListSize(false); });
    // The action succeeds although no session can be added. The hold comes before the attempt to
    // dial and isn't undone, so the user finds the call held and the count unchanged.
    EXPECT_TRUE(Act(calls.front(), 7).result);
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), count);
    OnRecord(calls.front(), [](CCallInfo& info) { EXPECT_TRUE(info.m_bLocalHold); });
}

// ---- Conferences ----

TEST_F(TalkRoutineTest, WhenAConferenceIsOfferedAndHowItStarts) {
    struct Case {
        const char* what;
        int confType;
        const char* uri;
        int otherAccount;
        ROUTINE_STATE otherState;
        bool otherHeldThere;
        bool allowed;
        const char* operation;  // what the conference action does: "local", "network", "add" or null
    };
    // Type 0 joins the calls on the phone and needs the other call to be talking and not held
    // there. Type 2 needs a conference address and both calls on the same account. In the last row
    // the action is offered and returns true, but nothing is started.
    const std::vector<Case> cases = {
        {"local", 0, "", 0, ROUTINE_TALKING, false, true, "local"},
        {"local, the other held there", 0, "", 0, ROUTINE_TALKING, true, false, nullptr},
        {"local beside a network conference", 0, "", 0, ROUTINE_NETWORKCONF, false, false, nullptr},
        {"network", 2, "conf@pbx", 0, ROUTINE_TALKING, false, true, "network"},
        {"network, added to the other's", 2, "conf@pbx", 0, ROUTINE_NETWORKCONF, false, true, "add"},
        {"network without its address", 2, "", 0, ROUTINE_TALKING, false, false, nullptr},
        {"network, the other on another account", 2, "conf@pbx", 1, ROUTINE_TALKING, false, false, nullptr},
        {"another type", 1, "", 0, ROUTINE_TALKING, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAccountKey("AccountConfType", c.confType);
        SetAccountText("AccountConfURI", c.uri);
        // The other call is started first, so call 7 has the focus and the conference request
        // lists 8 before 7.
        Call(8, [&](CCallInfo& info) { info.m_bRemoteHold = c.otherHeldThere; }, c.otherState, c.otherAccount);
        CSingleSession* call = Call(7);
        driver().run([&] {
            EXPECT_EQ(Talk(call)->IsAllowConf(), c.allowed);
            // Swap is checked against the same column: in each of these rows it is allowed exactly
            // when the conference is.
            EXPECT_EQ(Talk(call)->IsAllowSwap(), c.allowed);
        });
        driver().clear();
        clear_log();
        EXPECT_EQ(Act(call, 17).result, c.allowed);
        const std::string operation = c.operation != nullptr ? c.operation : "";
        // A local conference sends no conference request to the SIP side, so it is recognised by
        // the host session that the call has been given.
        const bool local = driver().run([&] { return call->GetHostSession() != nullptr; });
        EXPECT_EQ(local, operation == "local");
        const auto conferences = SipPosts(SIP_MSG_CALL_CONFERENCE);
        EXPECT_EQ(conferences.size(), operation == "network" ? 1u : 0u);
        if (!conferences.empty()) {
            // The request carries the call ids as raw 32-bit integers, eight bytes here, so the
            // comparison is made on bytes and the order counts.
            const int32_t joined[2] = {8, 7};
            EXPECT_EQ(conferences[0].extra, std::string(reinterpret_cast<const char*>(joined), sizeof joined));
        }
        // The first value is the call that is the conference and the second is the one to be
        // added. Call 8 is the conference in this row, and in the part below it is call 7.
        EXPECT_EQ(SipPairs(SIP_MSG_CONF_ADD_USER), operation == "add" ? (Pairs{{8, 7}}) : Pairs{});
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }

    // A network conference routine adds a talking call to itself.
    SetAccountKey("AccountConfType", 2);
    CSingleSession* other = Call(8);
    CSingleSession* conference = Call(7, {}, ROUTINE_NETWORKCONF);
    driver().clear();
    clear_log();
    driver().run([&] { Talk(conference)->EstablishConf(); });
    EXPECT_EQ(SipPairs(SIP_MSG_CONF_ADD_USER), (Pairs{{7, 8}}));
    // The added call keeps its own session and is only marked as a member.
    EXPECT_TRUE(OnRecord(other, [](CCallInfo& info) { return info.m_bInNetworkConf; }));
}

// Each setup puts one obstacle on a lone call. Without it, code 17 would dial a party to add, as
// the test of new calls shows, so the refusal comes from the obstacle.
TEST_F(TalkRoutineTest, NoConferenceFromAHeldCallATransferredCallOrAPage) {
    const std::vector<std::function<void(TalkProbe&, CCallInfo&)>> cases = {
        [](TalkProbe&, CCallInfo& info) { info.m_bLocalHold = true; },
        [](TalkProbe&, CCallInfo& info) { info.m_bRemoteHold = true; },
        [](TalkProbe& probe, CCallInfo&) { probe.m_bTransferRequested = true; },
        [](TalkProbe&, CCallInfo& info) { info.m_iCallType = CT_MULTICAST_PAGE; },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        CSingleSession* call = Call(7);
        driver().run([&] {
            cases[i](*Probe(call), *call->GetCallInfo());
            // The flags were changed behind the routine's back, so its talk state is set again
            // before the permission is asked.
            Probe(call)->SetTalkState();
            EXPECT_FALSE(Talk(call)->IsAllowConf());
        });
        const Outcome outcome = Act(call, 17);
        EXPECT_FALSE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- Permissions and the talking screen's record ----

TEST_F(TalkRoutineTest, WhenATransferIsAllowed) {
    struct Case {
        const char* what;
        std::function<void(CSingleSession*, CSingleSession*)> setup;  // this call, the other
        bool allowed;
    };
    // Gives a session a conference as its host. The conference is put into the session list first
    // and ends with the other sessions, so nothing here deletes it.
    const auto hostOf = [](CSingleSession* session) {
        auto* conference = new CLocalConfSession;
        sessions()->AddSession(conference, nullptr);
        session->SetHostSession(conference);
    };
    const std::vector<Case> cases = {
        {"plain", [](CSingleSession*, CSingleSession*) {}, true},
        {"held there", [](CSingleSession* call, CSingleSession*) { call->GetCallInfo()->m_bRemoteHold = true; }, false},
        {"transfer posted", [](CSingleSession* call, CSingleSession*) { Probe(call)->m_bTransferRequested = true; },
         false},
        {"a page", [](CSingleSession* call, CSingleSession*) { call->GetCallInfo()->m_iCallType = CT_MULTICAST_PAGE; },
         false},
        {"the sponsor talks alone", [](CSingleSession* call, CSingleSession* other) {
             call->SetSponsorSession(SPONSOR_TRAN, other);
         }, true},
        {"the sponsor is a conference's", [&](CSingleSession* call, CSingleSession* other) {
             call->SetSponsorSession(SPONSOR_TRAN, other);
             hostOf(other);
         }, false},
        {"the follower is a conference's", [&](CSingleSession* call, CSingleSession* other) {
             other->SetSponsorSession(SPONSOR_TRAN, call);
             hostOf(other);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSingleSession* other = Call(8);
        CSingleSession* call = Call(7);
        // Setup, check and clean-up run in one step, so no event is handled between them and the
        // calls are gone before the next row uses their ids again.
        driver().run([&] {
            c.setup(call, other);
            EXPECT_EQ(Talk(call)->IsAllowTran(), c.allowed);
            sessions()->ExitAllSession(nullptr);
        });
    }
}

TEST_F(TalkRoutineTest, TheTalkingScreensRecordAndTheSessionState) {
    // The encryption option is filled in for this call only. The second call below goes without
    // it, which shows that bSRTP is worked out for each call by itself.
    CSingleSession* call = Call(7, [](CCallInfo& info) {
        std::strcpy(info.m_tVPMParam.szAudioSRTPEncodeOption, "AES_CM_128_HMAC_SHA1_80 inline:x");
    });
    driver().run([&] {
        auto* data = static_cast<DataTalking2UI*>(call->GetDataToUI());
        EXPECT_EQ(data->iTalkingType, 0u);
        EXPECT_TRUE(data->bAllowTran);
        EXPECT_TRUE(data->bAllowConf);
        // A lone call can't be swapped, but a conference is still offered, because the party to
        // add can be dialled.
        EXPECT_FALSE(data->bAllowSwap);
        EXPECT_FALSE(data->bTranFailed);
        EXPECT_TRUE(data->bSRTP);
        EXPECT_EQ(data->pCallInfo, call->GetCallInfo());
        EXPECT_EQ(call->GetSessionState(), SESSION_TALKING);
        EXPECT_TRUE(call->BeAllowTransferTo());

        Probe(call)->m_bTransferRequested = true;
        // The record has to be fetched again after the flag changes, because its fields are filled
        // in when it is asked for.
        data = static_cast<DataTalking2UI*>(call->GetDataToUI());
        EXPECT_EQ(data->iTalkingType, 1u);
        EXPECT_FALSE(data->bAllowTran);
        EXPECT_FALSE(data->bAllowConf);
        EXPECT_EQ(call->GetSessionState(), SESSION_TALKING_TRAN);
        EXPECT_FALSE(call->BeAllowTransferTo());
        // Must be put back before the next part: with a posted transfer the type would be 1, and
        // the consultation could not be told apart.
        Probe(call)->m_bTransferRequested = false;
    });

    CSingleSession* consultation = Call(8);
    driver().run([&] {
        // One link changes the type to 2 on both sides, for the call that started the transfer and
        // for the consultation.
        consultation->SetSponsorSession(SPONSOR_TRAN, call);
        auto* data = static_cast<DataTalking2UI*>(call->GetDataToUI());
        EXPECT_EQ(data->iTalkingType, 2u);
        EXPECT_TRUE(data->bSRTP);
        data = static_cast<DataTalking2UI*>(consultation->GetDataToUI());
        EXPECT_EQ(data->iTalkingType, 2u);
        EXPECT_FALSE(data->bSRTP);

        Probe(call)->m_bPrePark = true;  // the park-number entry
        Probe(call)->m_strParkNumber = "55";
        // In park mode the same method returns a record of another type, so callers have to know
        // the mode before they cast. The number typed so far comes with it.
        auto* entry = static_cast<DataDial*>(call->GetDataToUI());
        EXPECT_EQ(entry->eDialType, 6u);
        EXPECT_EQ(entry->strNumber, "55");
        EXPECT_EQ(entry->pCallInfo, call->GetCallInfo());
        Probe(call)->m_bPrePark = false;
    });
}

}  // namespace
}  // namespace talk_test
