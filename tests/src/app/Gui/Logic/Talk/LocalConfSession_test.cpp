// The local conference and the network conference routines on the scripted call-logic driver,
// with the real talk and connecting routines: calls 7 and 8 talking on account 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConnectFixture.h"
#include "DsskeyBindManager.h"
#include "LocalConfSession.h"
#include "NetworkConfConnectRoutine.h"
#include "support/logic_stub_recorder.h"
#include "support/talk_driver.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using Pairs = std::vector<std::pair<intptr_t, intptr_t>>;
using support::LogicStubRecorder;

// A null answer leaves the state to the real routine, so with this maker talking and both
// conference states run the real code; dialing alone gets a test routine.
CBaseRoutine* RealRoutines(ROUTINE_STATE state) {
    return state == ROUTINE_DIALING ? MakeTestRoutine(state) : nullptr;
}

class ConferenceTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        // Set after the base set-up, so this maker is the one in force even if the base installs
        // another.
        talkx_set_routine_maker(RealRoutines);
    }
    // Calls 7 (bound to the line key) and 8 mixed into a local conference.
    CLocalConfSession* Conference(CDssKeyLine* line, int secondAccount = 0) {
        first_ = Call(7);
        // The key is bound to call 7 while that call still stands alone. Forming the conference
        // then has a binding to take over, which the tests follow through forming, hang-up and
        // split.
        driver().run([&] { CDsskeyBindManager::GetInstance()->AddBinder(first_, line, true); });
        second_ = Call(8, {}, ROUTINE_TALKING, secondAccount);
        driver().advance(400);  // past the talk routines' resume guard
        // Gives null when the conference is refused, and also when the host session of call 7 is
        // not a local conference, so callers check the pointer before use. first_ and second_ are
        // set by then in either case.
        return driver().run([&]() -> CLocalConfSession* {
            if (!sessions()->EstablishLocalConf(first_)) return nullptr;
            return dynamic_cast<CLocalConfSession*>(first_->GetHostSession());
        });
    }
    // Hands one screen action to the conference on the main thread. The action lives on the stack
    // for the length of the call. The refresh flag goes in as true, so a false in the outcome was
    // set by OnActionEvent.
    Outcome ConfAct(CLocalConfSession* conf, int code, uint32_t wparam = 0, int32_t lparam = 0) {
        return driver().run([&] {
            DataUI2Logic action;
            action.eAction = code;
            action.wParam = wparam;
            action.lParam = lparam;
            Outcome outcome{false, true};
            outcome.result = conf->OnActionEvent(&action, outcome.refresh);
            return outcome;
        });
    }
    // Gives the mixing calls in the order they were recorded, with the "voice_" prefix of six
    // characters cut off: voice_StartConf with the text 7,8 becomes "StartConf 7,8".
    std::vector<std::string> Mixes() {
        std::vector<std::string> mixes;
        for (const auto& call : LogicStubRecorder::calls())
            if (call.name == "voice_StartConf" || call.name == "voice_StopConf")
                mixes.push_back(call.name.substr(6) + " " + call.text);
        return mixes;
    }
    // The call id travels in wparam. A hang-up for a call on account 1 does not show up here; the
    // two-account test reads it from the queue app_sipClient1 instead.
    std::vector<int> HangUps() {
        std::vector<int> ids;
        for (const auto& msg : SipPosts(SIP_MSG_CALL_HANGUP)) ids.push_back(static_cast<int>(msg.wparam));
        return ids;
    }

    // Both are borrowed: the fixture deletes neither. Conference() sets them, and the network
    // conference tests fill them directly from Call().
    CSingleSession* first_ = nullptr;
    CSingleSession* second_ = nullptr;
};

TEST_F(ConferenceTest, FormingMixesBothCallsUnderOneBinding) {
    // line is a reference into keys, so keys has to stay in scope for as long as the key is used.
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    LogicStubRecorder::clear();
    CLocalConfSession* conf = Conference(&line);
    ASSERT_NE(conf, nullptr);
    // The whole list is compared, so a second StartConf or a stop in between would fail as well.
    EXPECT_EQ(Mixes(), (std::vector<std::string>{"StartConf 7,8"}));
    EXPECT_TRUE(logged("[TalkLogic] CLocalConfSession::ChangeConfState--bStart=1 Conf size=2\n"));
    driver().run([&] {
        // The conference reports the session id of call 7 as its bound one, and looking up the
        // conference itself gives the same key. One binding therefore serves the conference and
        // its first call.
        EXPECT_EQ(conf->GetBindDsskeySessionID(), first_->GetSessionID());
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(conf, true), &line);
        EXPECT_EQ(sessions()->GetFocusedSession(), conf);
        auto* data = static_cast<DataLocalConf*>(conf->GetDataToUI());
        EXPECT_EQ(data->iConfType, 0);
        // The list holds pointers to the calls' own records, in joining order. The changes made to
        // those records below therefore show in the next screen data.
        EXPECT_EQ(data->listCallInfo, (std::list<CCallInfo*>{first_->GetCallInfo(), second_->GetCallInfo()}));
        // The flag needs an encryption option on both calls: with none it is false, with "AES" on
        // call 7 alone still false, with both true. The screen data is fetched again at each step
        // to pick up the changed records.
        EXPECT_FALSE(data->bAllSRTP);
        std::strcpy(first_->GetCallInfo()->m_tVPMParam.szAudioSRTPEncodeOption, "AES");
        EXPECT_FALSE(static_cast<DataLocalConf*>(conf->GetDataToUI())->bAllSRTP);
        std::strcpy(second_->GetCallInfo()->m_tVPMParam.szAudioSRTPEncodeOption, "AES");
        EXPECT_TRUE(static_cast<DataLocalConf*>(conf->GetDataToUI())->bAllSRTP);
        // A party with call id -1 leaves the mix alone and the screen's list.
        second_->GetCallInfo()->m_iCallId = -1;
        LogicStubRecorder::clear();
        conf->ChangeConfState(false);
        EXPECT_EQ(static_cast<DataLocalConf*>(conf->GetDataToUI())->listCallInfo.size(), 1u);
        // The real id is put back before the main thread goes on, so later work on the session
        // finds call 8 again.
        second_->GetCallInfo()->m_iCallId = 8;
    });
    // The recorder was cleared just before ChangeConfState(false), so an empty list means that no
    // StopConf was issued for a conference with one usable call id.
    EXPECT_TRUE(Mixes().empty());
}

TEST_F(ConferenceTest, HoldStopsTheMixAndAQuickResumeIsIgnored) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    CLocalConfSession* conf = Conference(&line);
    ASSERT_NE(conf, nullptr);
    // This empties the recorded voice calls too; otherwise the StartConf from forming would come
    // first in the lists below.
    driver().clear();
    ConfAct(conf, 12);
    // Holding the conference holds its calls one by one: a message for 7, then one for 8, both
    // with lparam 1. The mix is stopped once for the pair.
    EXPECT_EQ(SipPairs(SIP_MSG_CALL_HOLD), (Pairs{{7, 1}, {8, 1}}));
    EXPECT_EQ(Mixes(), (std::vector<std::string>{"StopConf 7,8"}));
    ConfAct(conf, 13);  // within 300 ms of the forming resume
    EXPECT_EQ(Mixes(), (std::vector<std::string>{"StopConf 7,8"}));
    // 400 ms is past the 300 ms guard, so the same action that was dropped a moment ago now starts
    // the mix again.
    driver().advance(400);
    ConfAct(conf, 13);
    EXPECT_EQ(Mixes(), (std::vector<std::string>{"StopConf 7,8", "StartConf 7,8"}));
}

TEST_F(ConferenceTest, AFarEndHangsUpAndTheOtherCallStaysAlone) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    CLocalConfSession* conf = Conference(&line);
    ASSERT_NE(conf, nullptr);
    LogicStubRecorder::clear();
    // The far end of call 7 hangs up; the message carries its call id. From here the conference
    // session ends as well, so conf is used as a pointer to look for and not to call.
    driver().post(PHONE_MSG_CALL_FINISHED, 7, 0);
    driver().run([&] {
        EXPECT_FALSE(Listed(conf));
        // ASSERT leaves the lambda alone, not the test. It keeps the next lines from using second_
        // if that session has gone; the checks after the run still execute.
        ASSERT_TRUE(Listed(second_));
        EXPECT_FALSE(second_->IsHide());
        EXPECT_EQ(sessions()->GetFocusedSession(), second_);
        // The key was bound to call 7, yet it now belongs to call 8: the binding passes through
        // the conference to the call that is left.
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(second_, true), &line);
    });
    EXPECT_EQ(Mixes(), (std::vector<std::string>{"StopConf 7,8"}));
    EXPECT_EQ(Count("voice_StartTalk"), 1);  // call 8 alone
}

TEST_F(ConferenceTest, SplitLeavesTwoHeldCallsWithTheirBindings) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    CLocalConfSession* conf = Conference(&line);
    ASSERT_NE(conf, nullptr);
    // Action 18 takes the conference apart without ending its calls. Both come out on hold, and
    // the key and the focus go back to call 7.
    EXPECT_TRUE(ConfAct(conf, 18).result);
    driver().run([&] {
        EXPECT_FALSE(Listed(conf));
        EXPECT_TRUE(first_->IsInHold());
        EXPECT_TRUE(second_->IsInHold());
        EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(first_, true), &line);
        EXPECT_EQ(sessions()->GetFocusedSession(), first_);
    });
}

// Both halves run with the transfer switch on and differ in the account of call 8. On one account
// call 7 is transferred to the far end of call 8; across two accounts no transfer is sent and both
// calls are hung up.
TEST_F(ConferenceTest, EndingTransfersOnOneAccountAndHangsUpOnTwo) {
    set("TranAfterConfExitSwitch", 1);
    {
        // The inner block lets the first set of keys go before the second half makes its own for
        // the same key number.
        support::TestKeys keys(root_, {{4, DT_LINE}});
        CDssKeyLine& line = *keys.line(4);
        CLocalConfSession* conf = Conference(&line);
        ASSERT_NE(conf, nullptr);
        // The transfer target is built from this record: number 300 and host pbx give the 300@pbx
        // looked for in the message to call 7.
        driver().run([&] { second_->GetCallInfo()->m_tRemoteInfo = {"300", "", "pbx"}; });
        driver().clear();
        EXPECT_TRUE(ConfAct(conf, 6).result);
        const auto refers = SipPosts(SIP_MSG_REQUEST_TRANSFER);
        ASSERT_EQ(refers.size(), 1u);
        EXPECT_EQ(refers[0].wparam, 7u);
        EXPECT_NE(refers[0].extra.find("300@pbx"), std::string::npos);
        // A single hang-up message is sent, for call 7, yet the session list below is empty: call
        // 8 leaves the list too.
        EXPECT_EQ(HangUps(), (std::vector<int>{7}));
        EXPECT_EQ(driver().sleeps(), (std::vector<int>{1000}));
        EXPECT_EQ(ActionUrls(), (std::vector<int>{26, 28}));
        EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 0);
    }
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    CLocalConfSession* conf = Conference(&line, 1);
    ASSERT_NE(conf, nullptr);
    // Drops the messages of the first half; its transfer and its hang-up of 7 would otherwise be
    // counted again.
    driver().clear();
    ConfAct(conf, 6);
    EXPECT_TRUE(SipPosts(SIP_MSG_REQUEST_TRANSFER).empty());
    EXPECT_EQ(HangUps(), (std::vector<int>{7}));
    std::vector<int> second;
    // Call 8 belongs to account 1 here, so its hang-up lies in that client's queue, which may hold
    // other messages too; hence the filter on the id.
    for (const auto& msg : driver().posted("app_sipClient1"))
        if (msg.id == SIP_MSG_CALL_HANGUP) second.push_back(static_cast<int>(msg.wparam));
    EXPECT_EQ(second, (std::vector<int>{8}));
}

TEST_F(ConferenceTest, MuteIsRefusedWhileHeldOrWhenEveryFarEndHolds) {
    support::TestKeys keys(root_, {{4, DT_LINE}});
    CDssKeyLine& line = *keys.line(4);
    CLocalConfSession* conf = Conference(&line);
    ASSERT_NE(conf, nullptr);
    set("AllowMute", 1);
    LogicStubRecorder::clear();
    driver().run([&] {
        first_->GetCallInfo()->m_bRemoteHold = true;
        second_->GetCallInfo()->m_bRemoteHold = true;
        // With both far ends holding, the call with false is refused and the one with true goes
        // through. Once call 8 is no longer held, false is accepted as well, and repeating it
        // changes nothing and returns false.
        EXPECT_FALSE(conf->SetMute(-1, false));
        EXPECT_TRUE(conf->SetMute(-1, true));
        second_->GetCallInfo()->m_bRemoteHold = false;
        EXPECT_TRUE(conf->SetMute(0, false));
        EXPECT_FALSE(conf->SetMute(0, false));  // already so
    });
    // Of the four attempts above, the two accepted ones reach the voice engine and report an
    // action URL; the refused ones leave no trace in either list.
    EXPECT_EQ(Firsts("voice_SetMuteVoice"), (std::vector<intptr_t>{1, 1}));
    EXPECT_EQ(ActionUrls(), (std::vector<int>{33, 34}));
    set("AllowMute", 0);
    EXPECT_FALSE(driver().run([&] { return conf->SetMute(-1, false); }));
}

// ---- The network conference ----

class NetworkConferenceTest : public ConferenceTest {
protected:
    // Builds on the local conference fixture, including its real routines, and adds the account's
    // conference type and URI before a test makes its first call.
    void SetUp() override {
        ConferenceTest::SetUp();
        SetAccountKey("AccountConfType", 2);
        SetAccountText("AccountConfURI", "conf@pbx");
    }
};

TEST_F(NetworkConferenceTest, TheCallsAreJoinedOnTheServer) {
    first_ = Call(7);
    second_ = Call(8);
    driver().clear();
    // Action 17 on one call joins the other call too: the message below names both, although the
    // action went to call 8 alone.
    EXPECT_TRUE(Act(second_, 17).result);
    const auto posts = SipPosts(SIP_MSG_CALL_CONFERENCE);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].lparam, 2);
    // The ids travel as raw 32-bit integers in the machine's byte order: 7 and 8 make 8 bytes, and
    // lparam 2 gives their number.
    const int32_t joined[2] = {7, 8};
    EXPECT_EQ(posts[0].extra, std::string(reinterpret_cast<const char*>(joined), sizeof joined));
    // The id of the new conference call is chosen by the call logic, so it is taken from the
    // message and used for the events posted below.
    const int confId = static_cast<int>(posts[0].wparam);
    CSingleSession* conf = driver().run([&] { return static_cast<CSingleSession*>(sessions()->GetFocusedSession()); });
    driver().run([&] {
        EXPECT_EQ(conf->GetCallInfo()->m_iCallId, confId);
        EXPECT_EQ(conf->GetCallInfo()->m_tRemoteInfo.strNumber, "Conference");
        EXPECT_EQ(conf->GetCallInfo()->m_tRemoteInfo.strDisplayName, "Conference");
        EXPECT_FALSE(conf->GetCallInfo()->m_bAddToCallLog);
        EXPECT_EQ(conf->GetRoutine()->GetRoutineState(), ROUTINE_NETWORKCONF_CONNECT);
        // The joined calls are hidden, not ended: their sessions and records still exist, which
        // lets a failed conference bring them back.
        for (CSingleSession* joinedCall : {first_, second_}) {
            EXPECT_TRUE(joinedCall->IsHide());
            EXPECT_TRUE(joinedCall->GetCallInfo()->m_bInNetworkConf);
        }
    });
    LogicStubRecorder::clear();
    driver().post(PHONE_MSG_CALL_RINGBACK, confId, 0);
    // Ringback on the conference call plays no tone. The recorder was cleared just before, so
    // tones from the earlier calls do not count.
    EXPECT_EQ(Count("voice_PlayTone"), 0);
    driver().post(PHONE_MSG_CALL_ESTABLISHED, confId, 0, Bytes(Media(6000)));
    EXPECT_EQ(StateOf(conf), ROUTINE_NETWORKCONF);
    // The lambda returns a copy, so the checks below do not read the routine's own data from the
    // test thread.
    const DataTalking2UI screen =
        driver().run([&] { return *static_cast<DataTalking2UI*>(conf->GetRoutine()->GetDataToUI()); });
    EXPECT_EQ(screen.iTalkingType, 4u);
    EXPECT_FALSE(screen.bAllowTran);
    // The joined calls end without the finished screen.
    driver().post(PHONE_MSG_CALL_FINISHED, 7, 0);
    EXPECT_FALSE(IsListed(first_));
}

TEST_F(NetworkConferenceTest, AFullSessionListLeavesTheCallTalking) {
    set("MaxSessionNum", 0);
    std::vector<CSingleSession*> calls;
    // Four calls here and the two below fill the list with six sessions, leaving no room for the
    // conference call.
    for (int id = 3; id <= 6; ++id) calls.push_back(Call(id));
    first_ = Call(7);
    second_ = Call(8);
    driver().clear();
    // Goes to the talk routine directly instead of through action 17, so it is the join itself
    // that meets the full list.
    driver().run([&] { Talk(second_)->EstablishNetworkConf(first_); });
    EXPECT_TRUE(SipPosts(SIP_MSG_CALL_CONFERENCE).empty());
    // The refusal comes before anything is changed: the media was not stopped, neither call was
    // hidden and call 8 is not marked as joined. A join that stopped the talk first would leave
    // the user with a silent call.
    EXPECT_EQ(Count("voice_StopTalk"), 0);
    driver().run([&] {
        EXPECT_FALSE(first_->IsHide());
        EXPECT_FALSE(second_->IsHide());
        EXPECT_TRUE(second_->GetCallInfo()->m_bTalkStarted);
        EXPECT_FALSE(second_->GetCallInfo()->m_bInNetworkConf);
    });
}

TEST_F(NetworkConferenceTest, AFailedConferenceCallShowsTheCallsAgain) {
    first_ = Call(7);
    second_ = Call(8);
    Act(second_, 17);
    // at() throws when no conference message was sent, so the test fails there instead of reading
    // past an empty list.
    const int confId = static_cast<int>(SipPosts(SIP_MSG_CALL_CONFERENCE).at(0).wparam);
    LogicStubRecorder::clear();
    driver().post(PHONE_MSG_CALL_FAIL, confId, 403, "Unknown conference uri format!");
    driver().run([&] {
        EXPECT_FALSE(first_->IsHide());
        EXPECT_FALSE(second_->IsHide());
        EXPECT_EQ(sessions()->GetFocusedSession(), second_);
    });
    // Both calls are visible again, but the media restarts for call 8 alone, the call that asked
    // for the conference and has the focus back.
    EXPECT_EQ(Firsts("voice_StartTalk"), (std::vector<intptr_t>{8}));
}

}  // namespace
}  // namespace talk_test
