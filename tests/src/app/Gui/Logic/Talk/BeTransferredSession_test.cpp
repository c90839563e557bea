// The being-transferred session on the scripted call-logic driver: the old call (7) that the far
// end transfers and the new call (21) to the target, with the real talk and connecting routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BeTransferredSession.h"
#include "ConnectFixture.h"
#include "DsskeyBindManager.h"
#include "support/logic_stub_recorder.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;
using support::LogicStubRecorder;

// The transfer message carries the old id and then the new one as its two parameters. The later
// messages carry the id of the call they concern first, so 7 and 21 also tell the two calls apart
// in the recorded posts.
constexpr int kOld = 7;
constexpr int kNew = 21;

// The dialling screen keeps the number it was opened with.
class DialProbe : public CDialRoutine {
public:
    // The base version is not called, so the probe only records. A null pointer and an empty
    // string both give an empty number, so a test that expects "" cannot tell the two apart.
    void AfterRoutineCreate(void* data) override { number = data != nullptr ? static_cast<const char*>(data) : ""; }
    std::string number;
};

// The tests cast the routine of a dialling session to DialProbe without a check. That holds only
// while dialling routines come from this maker.
CBaseRoutine* MakeRoutine(ROUTINE_STATE state) {
    return state == ROUTINE_DIALING ? new DialProbe : nullptr;  // the others are the real routines
}

// Borrowed pointers into the session list. A null group means that no transfer group was made, and
// added is then null too. Once a call or the group has ended, its pointer may only be compared
// with the list, not followed.
struct Transfer {
    CSingleSession* old = nullptr;
    CSingleSession* added = nullptr;
    CBeTransferredSession* group = nullptr;
};

class BeTransferredTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        talkx_set_routine_maker(MakeRoutine);
    }

    // The talking call 7 (bound to the line key, focused) transferred by its far end to call 21.
    Transfer Transferred(CDssKeyLine* line, const std::function<void(CCallInfo&)>& tweak = {}) {
        // Plays the transfer in the order the tests rely on: talking call, bound key, transfer
        // message, look-up. The tweak goes to the old call's set-up, so what it changes is there
        // before the transfer arrives.
        Transfer made;
        made.old = Call(kOld, tweak);
        // The key is bound before the transfer message, because the tests check that the binding
        // moves from the old call to the group, or stays when no group is made.
        driver().run([&] { CDsskeyBindManager::GetInstance()->AddBinder(made.old, line, true); });
        const std::vector<char> party = Party("Target", "2002", "pbx");
        // Built from the whole range, so zero bytes inside the party record are kept. A conversion
        // from a C string would stop at the first one.
        driver().post(PHONE_MSG_CALL_BE_TRANSFERED, kOld, kNew, std::string(party.begin(), party.end()));
        driver().run([&] {
            // The same id is resolved twice: the session list answers 21 with the group, and the
            // group answers it with the single session inside. If the list holds no such group,
            // the cast gives null and the second look-up is skipped.
            made.group = dynamic_cast<CBeTransferredSession*>(sessions()->GetSessionByCallID(kNew));
            if (made.group != nullptr) made.added = dynamic_cast<CSingleSession*>(made.group->GetSessionByCallID(kNew));
        });
        return made;
    }
    // The new call answers.
    void Answer() { driver().post(PHONE_MSG_CALL_ESTABLISHED, kNew, 0, Bytes(Media(5000))); }
    // The transferor holds (1) or resumes (0) the old call.
    void RemoteHold(int held) { driver().post(PHONE_MSG_CALL_REMOTE_HOLD, kOld, held); }
    // Returns a copy made inside the run, so each call gives a snapshot of that moment. The
    // pCallInfo in it still points to the live record, which lets tests compare it by address.
    DataTalking2UI Screen(CBeTransferredSession* group) {
        return driver().run([&] { return *static_cast<DataTalking2UI*>(group->GetDataToUI()); });
    }
    bool Current(CBeTransferredSession* group) { return driver().run([&] { return group->IsCurrentTalk(); }); }
    // The group's handler with a fresh redraw flag.
    Outcome GroupAct(CBeTransferredSession* group, int code, uint32_t wparam = 0) {
        // The result starts false and the redraw flag true, so a false flag afterwards shows that
        // the handler cleared it and not that it was left alone.
        return driver().run([&] {
            DataUI2Logic action;
            action.eAction = code;
            action.wParam = wparam;
            Outcome outcome{false, true};
            outcome.result = group->OnActionEvent(&action, outcome.refresh);
            return outcome;
        });
    }
    // Keeps the order of the posts: {7, 21} means that the old call was hung up before the new
    // one. Call driver().clear() first when earlier hang-ups must not count.
    std::vector<int> HangUps() {
        std::vector<int> ids;
        for (const auto& msg : SipPosts(SIP_MSG_CALL_HANGUP)) ids.push_back(static_cast<int>(msg.wparam));
        return ids;
    }
    // The dialling sessions of the list.
    std::vector<CSingleSession*> Dialling() {
        // IsDialSession is what justifies the static cast. The pointers belong to the session list
        // and go stale once those sessions are deleted.
        return driver().run([&] {
            std::vector<CSingleSession*> found;
            for (CBaseSession* session : sessions()->GetSessionList())
                if (session->IsDialSession()) found.push_back(static_cast<CSingleSession*>(session));
            return found;
        });
    }
};

TEST_F(BeTransferredTest, TheTransferGroupsBothCallsBehindTheNewOne) {
    SetAccountKey("AccountTransport", 2);  // TLS signalling
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line, [](CCallInfo& info) {
        std::strcpy(info.m_tVPMParam.szAudioSRTPEncodeOption, "AES_CM_128_HMAC_SHA1_80");
    });
    ASSERT_NE(t.group, nullptr);
    ASSERT_NE(t.added, nullptr);
    driver().run([&] {
        // Copied into a vector to compare order as well as content: the group comes after both of
        // its calls, and all three stay in the list as separate entries.
        const std::vector<CBaseSession*> list(sessions()->GetSessionList().begin(), sessions()->GetSessionList().end());
        EXPECT_EQ(list, (std::vector<CBaseSession*>{t.old, t.added, t.group}));
        EXPECT_EQ(t.added->GetRoutine()->GetRoutineState(), ROUTINE_CONNECTING);
        EXPECT_EQ(sessions()->GetFocusedSession(), t.group);
        // The binding has moved as a whole: the key now finds the group, and the old call has none
        // left. A key press therefore reaches the group first, which decides what happens to its
        // two calls.
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(t.group, true), &line);
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(t.old, true), nullptr);
        EXPECT_EQ(t.group->GetSessionState(), SESSION_BE_TRANSFERRED);
        EXPECT_FALSE(t.group->IsAllowPlayRingTone());
        EXPECT_FALSE(t.group->IsInTalking());
    });
    EXPECT_TRUE(logged("CBeTransferredSession::IsAllowPlayRingTone = 0\n"));
    const DataTalking2UI screen = Screen(t.group);
    EXPECT_EQ(screen.iTalkingType, 3u);
    // Compares addresses, so the screen must show the new call's own record and not one with equal
    // contents.
    EXPECT_EQ(screen.pCallInfo, t.added->GetCallInfo());
    EXPECT_TRUE(screen.bSRTP);  // the new call's TLS state
    EXPECT_FALSE(screen.bAllowTran);
    EXPECT_FALSE(screen.bAllowConf);
    EXPECT_EQ(driver().run([&] { return t.group->GetDlgName(); }), "CDlgTalkingUI");

    // The transferor resumes: the old call is current, with its SRTP state.
    SetAccountKey("AccountTransport", 0);
    // With the transport back at 0, signalling encryption can no longer explain a true bSRTP. The
    // flag checked below has to come from the SRTP option that was written into the old call's
    // media record.
    RemoteHold(0);
    EXPECT_TRUE(Current(t.group));
    EXPECT_EQ(Screen(t.group).pCallInfo, t.old->GetCallInfo());
    EXPECT_TRUE(Screen(t.group).bSRTP);
    EXPECT_TRUE(driver().run([&] { return t.group->IsInTalking(); }));
}

TEST_F(BeTransferredTest, WithTheSessionListFullNothingChanges) {
    set("MaxSessionNum", 0);
    std::vector<CSingleSession*> calls;
    // Calls 1 to 5 and the old call 7 make six sessions. A transfer that succeeds adds two more,
    // the new call and the group, as the first test shows with 1 growing to 3.
    for (int id = 1; id <= 5; ++id) calls.push_back(Call(id));
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line);
    EXPECT_EQ(t.group, nullptr);
    driver().run([&] {
        // Still 5 + 1 = 6, so no half-made new call is left behind. The old call also has no host
        // and keeps focus and key, as if the message had not come.
        EXPECT_EQ(sessions()->GetSessionListSize(false), 6);
        EXPECT_EQ(t.old->GetHostSession(), nullptr);
        EXPECT_EQ(sessions()->GetFocusedSession(), t.old);
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(t.old, true), &line);
    });
}

TEST_F(BeTransferredTest, TheNewCallAnswersAndTheOldOneIsHeld) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // Drops the posts made while the calls were set up, so the hold checked below can only be
    // caused by the answer.
    driver().clear();
    Answer();
    // The phone itself holds the old call when the new one answers: one post, with 1 for hold. The
    // hold is also noted as a local one in the old call's record.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{kOld, 1}}));
    EXPECT_FALSE(Current(t.group));
    EXPECT_EQ(StateOf(t.added), ROUTINE_TALKING);
    EXPECT_EQ(Screen(t.group).pCallInfo, t.added->GetCallInfo());
    EXPECT_TRUE(OnRecord(t.old, [](CCallInfo& info) { return info.m_bLocalHold; }));
}

TEST_F(BeTransferredTest, TheCurrentCallFollowsTheTransferorsHold) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // The group starts with the new call as current, so a hold by the transferor changes nothing
    // yet. The log is cleared afterwards so that only the real switches below are read from it.
    RemoteHold(1);  // already the new call
    EXPECT_FALSE(Current(t.group));
    clear_log();
    RemoteHold(0);
    EXPECT_TRUE(Current(t.group));
    // The log line does not name its call. It can be put down to the old one because the new call
    // has not answered here and is still in its connecting routine.
    EXPECT_TRUE(logged("[CTalkRoutine::OnFocusEvent] bFocused=1\n"));
    clear_log();
    RemoteHold(1);
    EXPECT_FALSE(Current(t.group));
    EXPECT_TRUE(logged("[CTalkRoutine::OnFocusEvent] bFocused=0\n"));

    // Focus events of the group reach only the current sub-session.
    clear_log();
    // While the new call is current the event goes to it, and the old call's talk routine must
    // stay silent. After the resume the same event has to reach that routine.
    driver().run([&] { t.group->OnFocusEvent(true); });
    EXPECT_FALSE(logged("[CTalkRoutine::OnFocusEvent] bFocused=1\n"));
    RemoteHold(0);
    clear_log();
    driver().run([&] { t.group->OnFocusEvent(true); });
    EXPECT_TRUE(logged("[CTalkRoutine::OnFocusEvent] bFocused=1\n"));
}

TEST_F(BeTransferredTest, MessagesOutsideTheGroupOrASecondTransferAreNotHandled) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // The first message is a second transfer of a call that is already in the group; the other two
    // name call 99, which is in no group. A false result leaves the message to others.
    for (const auto& message : {std::make_pair(PHONE_MSG_CALL_BE_TRANSFERED, kOld),
                                std::make_pair(PHONE_MSG_CALL_REMOTE_HOLD, 99),
                                std::make_pair(PHONE_MSG_CALL_ESTABLISHED, 99)}) {
        SCOPED_TRACE(message.second);
        const Outcome outcome = driver().run([&] {
            // The 30 is the new call's id in the transfer case and has no part in the other two.
            // No party record is attached, so the group has to refuse without reading one.
            ORV_MsgQueueHelper::msgObject msg(message.first, static_cast<WPARAM>(message.second), 30, nullptr, 0,
                                              nullptr);
            Outcome got{false, true};
            got.result = t.group->OnSIPMsg(msg, got.refresh);
            return got;
        });
        EXPECT_FALSE(outcome.result);
    }
    const std::vector<char> party = Party("Other", "3003", "pbx");
    // The same refusal along the whole message path, this time with a party record: the list stays
    // at old call, new call and group, and no session for call 30 appears.
    driver().post(PHONE_MSG_CALL_BE_TRANSFERED, kOld, 30, std::string(party.begin(), party.end()));
    driver().run([&] {
        EXPECT_EQ(sessions()->GetSessionListSize(false), 3);
        EXPECT_EQ(sessions()->GetSessionByCallID(30), nullptr);
    });
}

TEST_F(BeTransferredTest, TheTransferorHangsUpAndTheNewCallStaysWithTheSponsor) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    CSingleSession* sponsor = Call(5);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // The sponsor is set on the old call only, after the group exists. Finding it on the new call
    // at the end therefore proves that it is handed over when the old call leaves.
    driver().run([&] { t.old->SetSponsorSession(SPONSOR_TRAN, sponsor); });
    Answer();
    driver().post(PHONE_MSG_CALL_FINISHED, kOld, 0);
    driver().run([&] {
        // The ended sessions are only looked up by address from here on. The assertion for the
        // surviving call comes before it is used, and when it fails it leaves just this lambda.
        EXPECT_FALSE(Listed(t.group));
        EXPECT_FALSE(Listed(t.old));
        ASSERT_TRUE(Listed(t.added));
        EXPECT_FALSE(t.added->IsHide());
        EXPECT_EQ(t.added->GetHostSession(), nullptr);
        EXPECT_EQ(sessions()->GetFocusedSession(), t.added);
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(t.added, true), &line);
        EXPECT_EQ(t.added->GetSponsorSession(SPONSOR_TRAN), sponsor);
    });
}

TEST_F(BeTransferredTest, TheNewCallFailsAndTheOldOneStays) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // The mirror image of the test before: here the new call goes and the old one must come out of
    // the group visible, focused, with the key, and still talking.
    driver().post(PHONE_MSG_CALL_FAIL, kNew, 486);
    driver().run([&] {
        EXPECT_FALSE(Listed(t.group));
        EXPECT_FALSE(Listed(t.added));
        ASSERT_TRUE(Listed(t.old));
        EXPECT_FALSE(t.old->IsHide());
        EXPECT_EQ(sessions()->GetFocusedSession(), t.old);
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(t.old, true), &line);
        EXPECT_EQ(t.old->GetRoutine()->GetRoutineState(), ROUTINE_TALKING);
    });
}

TEST_F(BeTransferredTest, EndingTheGroupEndsBothCallsUnlessHeldByAPhoneMessage) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // Action 12 puts the group on hold first, since only a held group resists the ending tried
    // next.
    ASSERT_TRUE(GroupAct(t.group, 12).result);
    driver().clear();
    // With 2 as parameter the held group refuses to end: nothing is hung up and it stays listed.
    // The same action with 0 ends it although it is still held. After that t.group must not be
    // used.
    EXPECT_FALSE(GroupAct(t.group, 6, 2).result);
    EXPECT_TRUE(IsListed(t.group));
    EXPECT_TRUE(HangUps().empty());
    EXPECT_TRUE(GroupAct(t.group, 6).result);
    EXPECT_EQ(HangUps(), (std::vector<int>{kOld, kNew}));
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 0);
}

TEST_F(BeTransferredTest, HoldAndResumeReachBothCalls) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    driver().clear();
    struct Step {
        int action;
        bool held;
    };
    // 12 holds and 13 resumes, while 33 toggles: its first use finds the calls resumed and holds
    // them, its second resumes them. The order of the steps therefore matters.
    for (const Step& step : {Step{12, true}, Step{13, false}, Step{33, true}, Step{33, false}}) {
        SCOPED_TRACE(step.action);
        driver().advance(400);  // past the talk routine's resume guard
        // Clears the recorded stub calls for this step only. The SIP posts are left to add up,
        // because the check after the loop wants those of all four steps.
        LogicStubRecorder::clear();
        const Outcome outcome = GroupAct(t.group, step.action);
        EXPECT_TRUE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
        // The handler redraws the talk window itself, once per step, and so hands back a cleared
        // flag; a set one would ask the caller for a second redraw.
        EXPECT_EQ(Seconds("talkUI_UpdateWnd"), (std::vector<intptr_t>{2}));
        EXPECT_EQ(OnRecord(t.old, [](CCallInfo& info) { return info.m_bLocalHold; }), step.held);
        EXPECT_EQ(OnRecord(t.added, [](CCallInfo& info) { return info.m_bLocalHold; }), step.held);
        EXPECT_EQ(OnRecord(t.added, [](CCallInfo& info) { return info.m_eTalkState; }), step.held ? TS_HOLD : TS_TALK);
        // The new call is current and the group focused: holding stops its ringback tone.
        EXPECT_EQ(Firsts("voice_StopTone"), step.held ? std::vector<intptr_t>{TONE_RINGBACK} : std::vector<intptr_t>{});
    }
    // Only the old call sends its holds and resumes to the SIP side. The new call is still
    // connecting, so just its record changes.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{kOld, 1}, {kOld, 0}, {kOld, 1}, {kOld, 0}}));
}

TEST_F(BeTransferredTest, OtherActionsGoToTheOldCall) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // 26 marks the old call's record; mute and video wait while the new call is current.
    EXPECT_TRUE(GroupAct(t.group, 26, 1).result);
    EXPECT_TRUE(OnRecord(t.old, [](CCallInfo& info) { return info.m_bTalkScreenMark; }));
    EXPECT_FALSE(OnRecord(t.added, [](CCallInfo& info) { return info.m_bTalkScreenMark; }));
    set("AllowMute", 1);
    // Both actions count as handled although nothing is done. Muting is allowed by the setting
    // above, so the missing voice call is due to the old call not being current.
    for (int action : {15, 21}) {
        const Outcome outcome = GroupAct(t.group, action);
        EXPECT_TRUE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
    }
    EXPECT_EQ(Count("voice_SetMuteVoice"), 0);

    RemoteHold(0);  // the old call is current
    GroupAct(t.group, 15);
    EXPECT_EQ(Firsts("voice_SetMuteVoice"), (std::vector<intptr_t>{kOld}));
    // The flag is cleared by hand on the old record only. After action 22 the new call's record
    // must show it cleared as well, so the two calls agree about local video.
    driver().run([&] { t.old->GetCallInfo()->m_bLocalVideoOn = false; });
    GroupAct(t.group, 22);
    EXPECT_FALSE(OnRecord(t.added, [](CCallInfo& info) { return info.m_bLocalVideoOn; }));
    EXPECT_FALSE(GroupAct(t.group, 99).result);
}

TEST_F(BeTransferredTest, AnExitChannelKeyEndsBothCallsUnlessHeld) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    GroupAct(t.group, 12);
    driver().clear();
    // Held: the key goes to the old call's routine, which keeps a held call.
    EXPECT_TRUE(driver().run([&] {
        // The key counts as handled in both halves of this test, so the result alone does not tell
        // a kept group from an ended one. The list and the hang-ups do.
        bool refresh = true;
        return t.group->ProcessChannelKey(PHONE_KEY_HANDFREE, refresh);
    }));
    EXPECT_TRUE(IsListed(t.group));
    EXPECT_TRUE(HangUps().empty());
    GroupAct(t.group, 13);
    EXPECT_TRUE(driver().run([&] {
        bool refresh = true;
        return t.group->ProcessChannelKey(PHONE_KEY_HANDFREE, refresh);
    }));
    EXPECT_EQ(HangUps(), (std::vector<int>{kOld, kNew}));
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 0);
}

TEST_F(BeTransferredTest, BoundKeys) {
    {
        // The block ends the life of these keys before the second half sets up key 4 again.
        support::TestKeys keys(root_, {{4, DT_LINE}});
        CDssKeyLine& line = *keys.line(4);
        const Transfer t = Transferred(&line);
        ASSERT_NE(t.group, nullptr);
        const Outcome held = driver().run([&] {
            Outcome outcome{false, true};
            // Pressing the group's own line key holds the old call and opens a dialling session on
            // account 0 with no number filled in.
            outcome.result = t.group->ProcessFocusSessionInDsskey(&line, outcome.refresh);
            return outcome;
        });
        EXPECT_TRUE(held.result);
        EXPECT_TRUE(OnRecord(t.old, [](CCallInfo& info) { return info.m_bLocalHold; }));
        const std::vector<CSingleSession*> dialling = Dialling();
        ASSERT_EQ(dialling.size(), 1u);
        EXPECT_EQ(driver().run([&] { return dialling[0]->GetCallInfo()->GetAccountID(); }), 0);
        EXPECT_EQ(driver().run([&] { return static_cast<DialProbe*>(dialling[0]->GetRoutine())->number; }), "");
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
    // Emptying the list above lets the second half use ids 7 and 21 again. The hang-ups this
    // caused are dropped here, or they would be counted with those checked at the end.
    driver().clear();
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    support::TestKeys other(root_, {{8, DT_SPEEDDIAL, "400"}});
    CDssKeyBindSession& speedDial = *other.bound(8);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // A bound key other than the group's own does not open a second call beside it: both calls of
    // the group are hung up.
    EXPECT_TRUE(driver().run([&] {
        bool refresh = true;
        return t.group->ProcessFocusSessionInDsskey(&speedDial, refresh);
    }));
    EXPECT_EQ(HangUps(), (std::vector<int>{kOld, kNew}));
}

TEST_F(BeTransferredTest, UnboundKeys) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    const Transfer t = Transferred(&line);
    ASSERT_NE(t.group, nullptr);
    // For these key types the group reports the press as not handled and clears the redraw flag.
    // Each key is set up anew and is gone before the next type is tried.
    for (int type : {5, 11, 17, 34, 41}) {
        SCOPED_TRACE(type);
        support::TestKeys other(root_, {{9, type, "500"}});
        const Outcome outcome = driver().run([&] {
            Outcome got{false, true};
            got.result = t.group->ProcessNoBindDsskey(other.key(9), got.refresh);
            return got;
        });
        EXPECT_FALSE(outcome.result);
        EXPECT_FALSE(outcome.refresh);
    }
    support::TestKeys others(root_, {{9, DT_PREFIX, "0049"}, {10, DT_BLF, "600"}});
    EXPECT_TRUE(driver().run([&] {
        bool refresh = true;
        // A prefix key does open a dialling session beside the group, with the prefix as the
        // number typed so far: 0049 on account 0.
        return t.group->ProcessNoBindDsskey(others.key(9), refresh);
    }));
    const std::vector<CSingleSession*> dialling = Dialling();
    ASSERT_EQ(dialling.size(), 1u);
    EXPECT_EQ(driver().run([&] { return static_cast<DialProbe*>(dialling[0]->GetRoutine())->number; }), "0049");
    EXPECT_EQ(driver().run([&] { return dialling[0]->GetCallInfo()->GetAccountID(); }), 0);
    // An unfocused group takes the focus from a calling key.
    EXPECT_TRUE(driver().run([&] {
        bool refresh = true;
        // The focus is read in the same run, after the handler has returned true, so nothing else
        // can move it between the two checks.
        return t.group->ProcessUnFocusSessionInDsskey(others.bound(10), refresh) && sessions()->GetFocusedSession() == t.group;
    }));
}

}  // namespace
}  // namespace talk_test
