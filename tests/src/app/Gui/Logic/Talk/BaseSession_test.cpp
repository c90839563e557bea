// The session base: ids, host and hide, the talk time and dialog of the talk screens, the type
// tests, and the answer of a URL-record request.
#include <memory>
#include <vector>

#include "BaseRoutine.h"
#include "DsskeyBindManager.h"
#include "LocalConfSession.h"
#include "SessionFixture.h"
#include "support/test_keys.h"
#include "uistub_state.h"
#include "uistub_talk.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

using BaseSessionTest = SessionTest;

TEST_F(BaseSessionTest, IdsRunToThreeHundredThenFromZero) {
    run([] {
        // The id counter is shared by all sessions, so earlier tests would otherwise shift the
        // values expected here.
        CBaseSession::MyResetSessionID();
        std::vector<int> ids;
        // Each temporary is gone before the next is made, so no id is held back and the plain
        // sequence shows: index 0 gets 1, index 299 gets 300, then the counter wraps to 0 and goes
        // on with 1.
        for (int i = 0; i < 302; ++i) ids.push_back(CSingleSession().GetSessionID());
        EXPECT_EQ(ids[0], 1);
        EXPECT_EQ(ids[299], 300);
        EXPECT_EQ(ids[300], 0);
        EXPECT_EQ(ids[301], 1);
    });
}

TEST_F(BaseSessionTest, IdsOfLiveSessionsAreSkippedAndRestartWhenTheListEmpties) {
    run([] {
        CBaseSession::MyResetSessionID();
        CSingleSession* first = AddCall(ROUTINE_DIALING);
        CSingleSession* second = AddCall(ROUTINE_DIALING);
        // A failed ASSERT leaves just this lambda, not the whole test.
        ASSERT_EQ(first->GetSessionID(), 1);
        ASSERT_EQ(second->GetSessionID(), 2);
        // These temporaries use up 3 to 300 while the two added calls keep 1 and 2. The next id is
        // therefore 0, and the one after it has to jump over 1 and 2 to reach 3.
        for (int id = 3; id <= 300; ++id) CSingleSession();  // the counter comes round
        EXPECT_EQ(CSingleSession().GetSessionID(), 0);
        EXPECT_EQ(CSingleSession().GetSessionID(), 3);  // 1 and 2 are still in use
        // Once the list is empty the counter starts over, so the next id is 1 and not 4.
        manager()->ExitAllSession(nullptr);
        EXPECT_EQ(CSingleSession().GetSessionID(), 1);
    });
}

TEST_F(BaseSessionTest, HostAndHideReEvaluateTheKeysOnlyOnAChange) {
    support::TestKeys keys(root_, {{40, DT_SPEEDDIAL, "400"}});
    CDssKeyBindSession& key = *keys.bound(40);
    run([&] {
        CSingleSession* session = AddCall(ROUTINE_TALKING);
        auto* conference = new CLocalConfSession;
        ASSERT_TRUE(manager()->AddSession(conference, nullptr));
        CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
        ASSERT_TRUE(binding->AddBinder(session, &key, false));
        // Works off the refresh that the binding itself may have queued, so the counts below start
        // from nothing.
        binding->ProcessAfterBind();
        // The lamps the refresh queued so far set, one pass each time the session was queued (each
        // setting of the key's light starts by turning it off).
        auto refreshes = [&] {
            // Clearing first limits the count to the pass that follows, and that pass also empties
            // the queue for the next measurement.
            LogicStubRecorder::clear();
            binding->ProcessAfterBind();
            return LogicStubRecorder::count("dsskeyUI_TurnOffLight");
        };
        session->SetHide(true);
        // The repeated call changes nothing and must not queue the session again, so the count is
        // 1 and not 2.
        session->SetHide(true);
        EXPECT_EQ(refreshes(), 1);
        // Clearing the host also lifts a hide that was set directly through SetHide.
        session->SetHostSession(nullptr);  // shown again
        EXPECT_FALSE(session->IsHide());
        EXPECT_EQ(refreshes(), 1);
        // Gaining a host hides the session and makes it a party of the conference. As the
        // conference has no host of its own, it is also the topmost one.
        session->SetHostSession(conference);
        EXPECT_TRUE(session->IsHide());
        EXPECT_EQ(session->GetHostSession(), conference);
        EXPECT_EQ(session->GetTopestHostSession(), conference);
        EXPECT_FALSE(session->IsAllowToSetAsFocused());
        // Setting the same host again must neither queue another refresh nor enter the session a
        // second time: both counts stay at 1.
        session->SetHostSession(conference);
        EXPECT_EQ(refreshes(), 1);
        EXPECT_EQ(conference->GetCountOfConfParty(), 1);
        EXPECT_EQ(conference->GetFirstSub(), session);
    });
}

TEST_F(BaseSessionTest, TalkTimeAndDialogOfTheTalkScreens) {
    run([] {
        // The talk times live in the stub and are keyed by session id. Ids repeat between tests,
        // so the stub is reset here and again at the end.
        uistub::reset();
        CSingleSession* session = AddCall(ROUTINE_TALKING);
        EXPECT_EQ(session->GetTalkDuration(), "00:00:00");
        EXPECT_EQ(session->GetTalkDurationSec(), 0);
        uistub::set_talk_time(session->GetSessionID(), "01:02:03");
        // The seconds are worked out from the text: 1 * 3600 + 2 * 60 + 3 = 3723.
        EXPECT_EQ(session->GetTalkDurationSec(), 3723);
        uistub::set_talk_time(session->GetSessionID(), "garbled");
        // Text that is not a time counts as zero.
        EXPECT_EQ(session->GetTalkDurationSec(), 0);

        EXPECT_EQ(session->GetDlgName(), "CDlgTalkingUI");  // the state's dialog
        LogicStubRecorder::clear();
        // Null and the name of the current dialog are both no change, so the screen is not asked
        // to switch.
        session->ChangeUI(nullptr);
        session->ChangeUI("CDlgTalkingUI");
        EXPECT_EQ(LogicStubRecorder::count("talkUI_ChangeUI"), 0);
        session->ChangeUI("CDlgFinishedUI");
        const auto changes = LogicStubRecorder::calls("talkUI_ChangeUI");
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].first, session->GetSessionID());
        // The name set by ChangeUI now takes precedence over the dialog of the routine state,
        // which is still talking.
        EXPECT_EQ(session->GetDlgName(), "CDlgFinishedUI");
        uistub::reset();
    });
}

// The tests go by base class, not by exact state: recall counts as ringing and the network
// conference as talk, while a finished call is none of the four.
TEST_F(BaseSessionTest, TypeTestsFollowTheRoutineTree) {
    struct Case {
        ROUTINE_STATE state;
        bool dial, connect, ringing, talk;
    };
    const Case cases[] = {
        {ROUTINE_PREDIAL, true, false, false, false},  {ROUTINE_DIALING, true, false, false, false},
        {ROUTINE_RETRIEVE_PARK, true, false, false, false}, {ROUTINE_RINGBACK, false, true, false, false},
        {ROUTINE_BLA_CONNECTING, false, true, false, false}, {ROUTINE_RECALL, false, false, true, false},
        {ROUTINE_RINGING, false, false, true, false},  {ROUTINE_NETWORKCONF, false, false, false, true},
        {ROUTINE_FINISHED, false, false, false, false},
    };
    run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.state);
            CSingleSession* session = AddCall(c.state);
            EXPECT_EQ(session->IsDialSession(), c.dial);
            EXPECT_EQ(session->IsConnectSession(), c.connect);
            EXPECT_EQ(session->IsRingingSession(), c.ringing);
            EXPECT_EQ(session->IsTalkSession(), c.talk);
            manager()->DeleteSession(session, false);
        }
        CLocalConfSession conference;  // not a single session
        // A conference counts as a talk session although it is not a single call, so a true
        // IsTalkSession does not permit a cast to CSingleSession.
        EXPECT_FALSE(conference.IsDialSession());
        EXPECT_TRUE(conference.IsTalkSession());
    });
}

TEST_F(BaseSessionTest, EnteringARoutineRetiresTheOldOne) {
    run([] {
        CCallInfo* record = nullptr;
        // AddCall also hands back the call record, which the test needs because the same record
        // must pass from the old routine to the new one.
        CSingleSession* session = AddCall(ROUTINE_CONNECTING, 5, &record);
        CBaseRoutine* connecting = session->GetRoutine();
        EXPECT_TRUE(session->EnterRoutine(ROUTINE_TALKING, record, nullptr, false));
        EXPECT_NE(session->GetRoutine(), connecting);
        // Reading the old pointer is valid just because retired routines are destroyed later and
        // not inside EnterRoutine.
        EXPECT_EQ(connecting->GetRoutineState(), ROUTINE_CONNECTING);  // alive until the deletion runs
        EXPECT_EQ(record->m_eStateOfRoutine, ROUTINE_TALKING);
        EXPECT_EQ(session->GetCallInfo(), record);
        EXPECT_EQ(manager()->GetSessionByCallID(5), session);
        // A failed entry does not fall back to the talking routine: the old one is dropped all the
        // same and the session is left with none.
        EXPECT_FALSE(session->EnterRoutine(ROUTINE_CONNECT_CONF, record, nullptr, false));
        EXPECT_EQ(session->GetRoutine(), nullptr);
        delete record;  // the session without routine owns no record
    });
    // The failed entry reports once. The line number is part of the match, so edits higher up in
    // SingleSession.cpp require this figure to be adjusted.
    EXPECT_EQ(reports_.count("SingleSession.cpp", 96, "false"), 1);
}

// A session that answers a URL-record request with what it was given.
class URLRecordSession : public CSingleSession {
public:
    bool ProcessURLRecord(int request, bool success, const char* text) override {
        m_request = request;
        m_success = success;
        // The text must not be null, because it is assigned to a std::string. The failure case
        // below arrives as an empty string.
        m_text = text;
        return true;
    }
    int m_request = 0;
    bool m_success = false;
    // Starts with a value that no answer here delivers, so an empty answer can be told from no
    // call at all.
    std::string m_text = "unset";
};

TEST_F(BaseSessionTest, UrlRecordAnswerIsReadFromItsFile) {
    // The first Text element is a decoy: the reader must take the one under DeskIPPhoneTextScreen
    // and not simply the first in the file.
    root_.write("/tmp/XmlURLRecordFile.xml",
                "<Other><Text>no</Text></Other><DeskIPPhoneTextScreen><Text>Recording full</Text>"
                "</DeskIPPhoneTextScreen>");
    run([] {
        URLRecordSession session;
        // The second argument carries the result, nonzero for success, and the third the request,
        // which comes back as 4.
        ORV_MsgQueueHelper::msgObject success(0, 1, 4, nullptr, 0, nullptr);
        EXPECT_TRUE(session.OnURLRecrdMsg(success));
        EXPECT_EQ(session.m_request, 4);
        EXPECT_TRUE(session.m_success);
        EXPECT_EQ(session.m_text, "Recording full");
        ORV_MsgQueueHelper::msgObject failure(0, 0, 2, nullptr, 0, nullptr);
        EXPECT_TRUE(session.OnURLRecrdMsg(failure));
        EXPECT_FALSE(session.m_success);
        // The same session still held the earlier text, so the empty string shows that a failure
        // overwrites it.
        EXPECT_EQ(session.m_text, "");
    });
    // One window update for each answer, whether it reports success or failure.
    EXPECT_EQ(LogicStubRecorder::count("talkUI_UpdateWnd"), 2);
}

}  // namespace
}  // namespace talk_test
