// The session manager: admission limit, the idle state, focus, the questions about the set of
// calls, ending and holding all sessions, and the local conference.
#include <memory>
#include <vector>

#include "Account.h"
#include "AutoRedialRoutine.h"
#include "BackLightInterface.h"
#include "BeTransferredSession.h"
#include "DsskeyBindManager.h"
#include "LocalConfSession.h"
#include "SessionFixture.h"
#include "support/test_keys.h"
#include "TalkRoutine.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

// A single session that records what is asked of it.
class RecordingSession : public CSingleSession {
public:
    // With `exits` false the session counts each request to end but does not pass it on, so it
    // stays in the manager's list. A test uses this to see how the manager copes with a session
    // that does not go.
    explicit RecordingSession(bool exits = true) : m_exits(exits) {}
    ~RecordingSession() override { ++destroyed; }
    void HoldSession(bool hold, HOLD_TYPE type, bool inConf) override {
        // Noted before the base class runs, so `holds` has each request the manager makes,
        // whatever the base class then does with it.
        holds.push_back({hold, type, inConf});
        CSingleSession::HoldSession(hold, type, inConf);
    }
    void ExitSession(bool endCall, bool restoreIdle) override {
        // Counted first, so that no member is written after the base class has ended the session.
        ++exits;
        if (m_exits) CSingleSession::ExitSession(endCall, restoreIdle);
    }
    struct Hold {
        bool hold;
        HOLD_TYPE type;
        bool inConf;
    };
    std::vector<Hold> holds;
    int exits = 0;
    // Static, because it has to outlive the sessions it counts. Nothing resets it between tests,
    // so a test sets it to 0 right before the step it measures.
    static int destroyed;

private:
    bool m_exits;
};
int RecordingSession::destroyed = 0;

class SessionManagerTest : public SessionTest {
protected:
    // On the main thread: a listed recording session in `state` with a new record.
    static RecordingSession* AddRecording(ROUTINE_STATE state, int callId = -1, bool exits = true) {
        auto* session = new RecordingSession(exits);
        // A session refused at the limit has already been deleted by the manager, so there is
        // nothing to free here and the caller just gets null.
        if (!manager()->AddSession(session, nullptr)) return nullptr;
        // The routine that EnterRoutine creates takes the record over, so it is not freed here.
        // This holds only for states that have a routine.
        auto* info = new CCallInfo;
        info->m_iCallId = callId;
        session->EnterRoutine(state, info, nullptr, false);
        return session;
    }
    // The ids in list order, so that one comparison checks both which sessions are listed and
    // where they stand.
    static std::vector<int> ListIds() {
        std::vector<int> ids;
        for (CBaseSession* session : manager()->GetSessionList()) ids.push_back(session->GetSessionID());
        return ids;
    }
    // Keeps the first argument of each recorded call, which for ActionUR_SendUrl is the event.
    // Comparing the whole vector also catches an event that was sent once too often.
    static std::vector<intptr_t> Firsts(const std::vector<support::StubCall>& calls) {
        std::vector<intptr_t> firsts;
        for (const auto& call : calls) firsts.push_back(call.first);
        return firsts;
    }
};

TEST_F(SessionManagerTest, SixPartiesAreAdmittedASeventhIsRefused) {
    // A failing ASSERT inside the lambda leaves only the lambda, not the test, so the check of the
    // reports below still runs. It also means that the lambda has to return void.
    run([&] {
        for (int i = 0; i < 5; ++i) ASSERT_NE(AddCall(ROUTINE_TALKING), nullptr);
        EXPECT_FALSE(manager()->IsMaxSessionNum());
        ASSERT_NE(AddCall(ROUTINE_TALKING), nullptr);  // the sixth
        EXPECT_TRUE(manager()->IsMaxSessionNum());
        RecordingSession::destroyed = 0;
        // The pointer is not kept, because AddSession takes charge of the session either way: it
        // lists it or, at the limit, deletes it.
        EXPECT_FALSE(manager()->AddSession(new RecordingSession, nullptr));
        EXPECT_EQ(RecordingSession::destroyed, 1);  // the refused session is deleted
        EXPECT_EQ(manager()->GetSessionListSize(false), 6);

        auto* group = new CLocalConfSession;  // the group sessions are never refused
        EXPECT_TRUE(manager()->AddSession(group, nullptr));
        EXPECT_TRUE(manager()->AddSession(new CBeTransferredSession, nullptr));
    });
    // Exactly one report, for the seventh single session. The two group sessions were added to the
    // full list without one.
    EXPECT_EQ(reports_.count("SessionManager.cpp", 64, "[TALK] Current Sessionlist is more than MAX_SESSION_NUM!"), 1);
}

TEST_F(SessionManagerTest, AConferenceCountsByItsParties) {
    run([] {
        auto* conference = new CLocalConfSession;
        ASSERT_TRUE(manager()->AddSession(conference, nullptr));
        for (int i = 0; i < 2; ++i) AddCall(ROUTINE_TALKING)->SetHostSession(conference);
        for (int i = 0; i < 3; ++i) AddCall(ROUTINE_TALKING);
        // The list now has six entries: the conference, its two parties and three further calls.
        // With `true` the two hosted ones are left out, which gives 4.
        EXPECT_EQ(manager()->GetSessionListSize(true), 4);
        EXPECT_FALSE(manager()->IsMaxSessionNum());  // 2 + 3 parties
        // This call brings the parties to 2 + 4 = 6, so the next one is refused and AddCall
        // returns null. The conference itself takes no place.
        ASSERT_NE(AddCall(ROUTINE_TALKING), nullptr);
        EXPECT_EQ(AddCall(ROUTINE_TALKING), nullptr);
    });
}

TEST_F(SessionManagerTest, AddingBehindASession) {
    run([] {
        CSingleSession* first = AddCall(ROUTINE_TALKING);
        CSingleSession* last = AddCall(ROUTINE_TALKING);
        auto* middle = new CSingleSession;
        // The second argument is the session to insert behind. `middle` is created last but has to
        // appear between the other two.
        ASSERT_TRUE(manager()->AddSession(middle, first));
        EXPECT_EQ(ListIds(), (std::vector<int>{first->GetSessionID(), middle->GetSessionID(), last->GetSessionID()}));
        // A stack object will do, because it only serves as the position to look for and is not
        // itself added to the list.
        CSingleSession stray;  // not listed: the session goes to the end
        auto* appended = new CSingleSession;
        ASSERT_TRUE(manager()->AddSession(appended, &stray));
        EXPECT_EQ(manager()->GetSessionList().back(), appended);
        // Adding a listed session again fails and makes no second entry, so the size stays 4:
        // first, middle, last and appended.
        EXPECT_FALSE(manager()->AddSession(appended, nullptr));  // listed already
        EXPECT_EQ(manager()->GetSessionListSize(false), 4);
    });
}

TEST_F(SessionManagerTest, IdleAndBusy) {
    root_.write(AccountFilePath(0), "[account]\nenable=1\nUserName=alice\nSIPServerHost=pbx\n");
    // The record of the talk session only points to this account. The session is deleted inside
    // the run() below, so it is gone before the account leaves its scope.
    CAccount account;
    ASSERT_TRUE(account.LoadAccountFromConfig(AccountFilePath(0).c_str(), 0));
    run([&] {
        ReachVoice({});
        CSingleSession* ringing = AddCall(ROUTINE_RINGING, 101);
        // The new session's channel, then the ring channel of a call that rings alone.
        EXPECT_EQ(voice_GetCurrentChannel(), CHANNEL_RING);
        EXPECT_TRUE(TalkLightRegistered());
        EXPECT_EQ(LogicStubRecorder::count("ActionUR_SendUrl") + LogicStubRecorder::count("ActionUR_SendUrlAndData"),
                  0);  // a lone ringing call is idle

        // Built by hand instead of with AddCall, because the account and the call id have to be in
        // the record before the state is entered: the idle-to-busy event carries the record's
        // data, here the id as "102".
        auto* talk = new CSingleSession;
        ASSERT_TRUE(manager()->AddSession(talk, nullptr));
        auto* record = new CCallInfo;
        record->m_pAccount = &account;
        record->m_iCallId = 102;
        talk->EnterRoutine(ROUTINE_TALKING, record, nullptr, false);
        const auto busy = LogicStubRecorder::sent_action_urls();
        ASSERT_EQ(busy.size(), 1u);  // with the record's data
        EXPECT_EQ(busy[0].event, AUIdleToBusy);
        EXPECT_EQ(busy[0].data.strCallId, "102");

        // The talk session remains, so the phone stays busy: no event, and the light stays
        // registered. The plain URL's count is still 0 because the first event went out with data.
        manager()->DeleteSession(ringing, true);
        EXPECT_EQ(LogicStubRecorder::count("ActionUR_SendUrl"), 0);
        EXPECT_TRUE(TalkLightRegistered());
        // With the last session gone the phone is idle again, which is told once through the plain
        // URL and takes the light's event away.
        manager()->DeleteSession(talk, true);
        EXPECT_EQ(Firsts(LogicStubRecorder::calls("ActionUR_SendUrl")), std::vector<intptr_t>{AUBusyToIdle});
        EXPECT_FALSE(TalkLightRegistered());

        // Forgets the busy-to-idle event, since the last check of this test compares the whole
        // list of plain URLs.
        LogicStubRecorder::clear();
        // The handset path with the handset on the hook: the automatic channel would be the speaker.
        ReachVoice({CHANNEL_HANDSET});
        auto* bare = new CSingleSession;  // no record: the plain action URL
        ASSERT_TRUE(manager()->AddSession(bare, nullptr));
        EXPECT_EQ(voice_GetCurrentChannel(), CHANNEL_HANDSET);  // not on the idle channel: no switch
        EXPECT_TRUE(TalkLightRegistered());
        // Without a record there is no data to add, so the plain URL is used. The single expected
        // event covers both the adding of `bare` and this call.
        manager()->SendSessionStatusChangeURL(nullptr);
        EXPECT_EQ(Firsts(LogicStubRecorder::calls("ActionUR_SendUrl")), std::vector<intptr_t>{AUIdleToBusy});
    });
}

TEST_F(SessionManagerTest, FocusReturnsToTheSessionFocusedBefore) {
    run([] {
        CSingleSession* first = AddCall(ROUTINE_TALKING);
        CSingleSession* second = AddCall(ROUTINE_TALKING);
        ASSERT_TRUE(manager()->SetFocusSession(first));
        ASSERT_TRUE(manager()->SetFocusSession(second));
        // A session that gets the focus remembers the id of the one that had it. Deleting `second`
        // follows this link back to `first`.
        EXPECT_EQ(second->GetLastSessionID(), first->GetSessionID());
        // Both refusals, the session that already has the focus and null, return false and write
        // the report that is counted at the end of the test.
        EXPECT_FALSE(manager()->SetFocusSession(second));
        EXPECT_FALSE(manager()->SetFocusSession(static_cast<CBaseSession*>(nullptr)));
        manager()->DeleteSession(second, true);
        EXPECT_EQ(manager()->GetFocusedSession(), first);
        EXPECT_EQ(manager()->GetFocusedSessionID(), first->GetSessionID());
        EXPECT_TRUE(manager()->IsFocusedSession(first->GetSessionID()));
    });
    // One report for each of the two refused calls above. The return of the focus after the
    // deletion must not add a third.
    EXPECT_EQ(reports_.count("SessionManager.cpp", 337, "[TALK] pSession == NULL || m_pFocusedSession == pSession"), 2);
}

// The session chosen anew may be the focused one (the transfer target's screen while the call
// to transfer goes): it keeps the focus, and no focus change is asked for.
TEST_F(SessionManagerTest, ResettingTheFocusKeepsAFocusedSessionThatIsChosenAgain) {
    run([] {
        CSingleSession* held = AddCall(ROUTINE_TALKING);
        CSingleSession* screen = AddCall(ROUTINE_PRETRAN);
        // The focus is on `screen` before the reset, so choosing it again would ask for a change
        // to the session that is already focused.
        ASSERT_TRUE(manager()->SetFocusSession(screen));
        manager()->ResetFocusedSession(held);
        EXPECT_EQ(manager()->GetFocusedSession(), screen);
        // Ended inside the test and not left to TearDown, so that the count of 0 below also covers
        // the focus changes while both sessions end.
        manager()->ExitAllSession(nullptr);
    });
    EXPECT_EQ(reports_.count("SessionManager.cpp", 337, "[TALK] pSession == NULL || m_pFocusedSession == pSession"), 0);
}

TEST_F(SessionManagerTest, FocusFallsToTalkingRingingOrDiallingThenTalkThenAnyOther) {
    struct Case {
        const char* what;
        std::vector<ROUTINE_STATE> others;
        int expected;  // position among the others that gets the focus
    };
    // The states are in list order. In the first row the ringing call at 2 wins over the talk at
    // 0, whose talk has not started and which therefore ranks as held. In the third row the
    // earlier of two equal talk sessions wins. In the last row nothing preferred is left, so the
    // first entry gets the focus.
    const Case cases[] = {
        {"ringing before a held call", {ROUTINE_TALKING, ROUTINE_FINISHED, ROUTINE_RINGING, ROUTINE_DIALING}, 2},
        {"dialling", {ROUTINE_FINISHED, ROUTINE_PREDIAL}, 1},
        {"a talk session", {ROUTINE_FINISHED, ROUTINE_TALKING, ROUTINE_TALKING}, 1},
        {"the first other", {ROUTINE_PARK_NOTIFY, ROUTINE_FINISHED}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run([&] {
            std::vector<CSingleSession*> others;
            for (ROUTINE_STATE state : c.others) others.push_back(AddCall(state));
            // A hidden session must not be chosen. The last row proves it: as a talk session this
            // one would otherwise win over the two others.
            CSingleSession* hidden = AddCall(ROUTINE_TALKING);
            hidden->SetHide(true);
            CSingleSession* focused = AddCall(ROUTINE_TALKING);
            manager()->SetFocusSession(focused);  // the session focused before it is gone: none
            manager()->DeleteSession(focused, true);
            EXPECT_EQ(manager()->GetFocusedSession(), others[c.expected]);
            // Each row needs an empty list. The first row alone reaches the limit of six, so the
            // calls of the next one would be refused, and leftovers would compete for the focus.
            manager()->ExitAllSession(nullptr);
        });
    }
    run([] {
        CSingleSession* held = AddCall(ROUTINE_TALKING);
        CSingleSession* talking = AddCall(ROUTINE_TALKING);
        // Set through the record, which the routine holds by now. `held` comes earlier in the
        // list, so by position alone it would get the focus.
        talking->GetCallInfo()->m_bTalkStarted = true;  // a call in talk beats a held one
        CSingleSession* focused = AddCall(ROUTINE_DIALING);
        manager()->SetFocusSession(focused);
        manager()->DeleteSession(focused, true);
        EXPECT_EQ(manager()->GetFocusedSession(), talking);
        EXPECT_NE(held, nullptr);
    });
}

TEST_F(SessionManagerTest, SessionDataOfARange) {
    run([] {
        std::vector<int> ids;
        for (int i = 0; i < 3; ++i) ids.push_back(AddCall(ROUTINE_TALKING)->GetSessionID());
        // The fourth session is hidden and its id is not in `ids`, so it must not show up in any
        // of the results below.
        AddCall(ROUTINE_TALKING)->SetHide(true);
        struct Case {
            int start, count;
            std::vector<int> expected;
        };
        // Positions count the visible sessions only, here 0 to 2. A count of -1 runs to the end
        // and a count of 5 is cut there, so from position 1 both give two sessions. A start of 3
        // or -1, or a count of 0, gives none.
        const Case cases[] = {
            {1, -1, {ids[1], ids[2]}}, {3, 1, {}},          {0, 2, {ids[0], ids[1]}},
            {1, 5, {ids[1], ids[2]}},  {-1, 1, {}},         {0, 0, {}},
        };
        for (const Case& c : cases) {
            std::vector<int> got;
            for (const DataLogic2UI& data : *manager()->GetSessionData(c.start, c.count)) {
                got.push_back(data.iSessionID);
                EXPECT_EQ(data.strDlgName, "CDlgTalkingUI");
                EXPECT_NE(data.pData, nullptr);  // the talk routine's record
            }
            EXPECT_EQ(got, c.expected) << c.start << "," << c.count;
        }
        std::vector<int> visible;
        manager()->SetFocusSession(manager()->GetSession(ids[2]));
        // Three ids are filled in but the result is 2, so it is not a count. It matches the
        // position of the focused session, which the last check asks for directly.
        EXPECT_EQ(manager()->GetAllSessionID(visible), 2);
        EXPECT_EQ(visible, ids);
        EXPECT_EQ(manager()->GetFocusedIndexOfUnhideSession(), 2);
    });
}

TEST_F(SessionManagerTest, QuestionsAboutTheCalls) {
    root_.write(AccountFilePath(0), "[account]\nenable=1\nUserName=alice\n");
    root_.write(AccountFilePath(1), "[account]\nenable=1\nUserName=bob\n");
    CAccount alice, bob;
    ASSERT_TRUE(alice.LoadAccountFromConfig(AccountFilePath(0).c_str(), 0));
    ASSERT_TRUE(bob.LoadAccountFromConfig(AccountFilePath(1).c_str(), 1));
    run([&] {
        EXPECT_FALSE(manager()->IsAllSessionHold());  // empty
        EXPECT_EQ(manager()->GetConferenceErrorCode(), -1);
        CSingleSession* a = AddCall(ROUTINE_TALKING, 1);
        CSingleSession* b = AddCall(ROUTINE_TALKING, 2);
        // One G722 call among two is no error yet, so the code stays -1. With the third call it
        // becomes 1, and it turns to 2 once that call has both SRTP options.
        std::strcpy(a->GetCallInfo()->m_tVPMParam.szAudioEncCodecName, "G722");
        EXPECT_EQ(manager()->GetConferenceErrorCode(), -1);  // two calls
        CSingleSession* c = AddCall(ROUTINE_TALKING, 3);
        EXPECT_EQ(manager()->GetConferenceErrorCode(), 1);
        std::strcpy(c->GetCallInfo()->m_tVPMParam.szAudioSRTPEncodeOption, "1 AES_CM_128_HMAC_SHA1_80 inline:x");
        EXPECT_EQ(manager()->GetConferenceErrorCode(), 1);  // SRTP needs both options
        std::strcpy(c->GetCallInfo()->m_tVPMParam.szAudioSRTPDecodeOption, "1 AES_CM_128_HMAC_SHA1_80 inline:y");
        EXPECT_EQ(manager()->GetConferenceErrorCode(), 2);
        EXPECT_EQ(manager()->GetSRTPSessionNum(), 1);
        // The codec name is compared without regard to case: the record says "G722". A null name
        // matches no call and gives 0.
        EXPECT_EQ(manager()->GetCodecSessionNum("g722"), 1);
        EXPECT_EQ(manager()->GetCodecSessionNum(nullptr), 0);

        EXPECT_FALSE(manager()->IsAllSessionHold());
        // The flags are written straight into the records, so only the manager's questions are
        // tested and no hold is asked of the sessions.
        for (CSingleSession* s : {a, b, c}) s->GetCallInfo()->m_bLocalHold = true;
        EXPECT_TRUE(manager()->IsAllSessionHold());
        b->GetCallInfo()->m_bLocalHold = false;
        EXPECT_FALSE(manager()->IsAllSessionHold());
        // `b` is the only call not on hold. Leaving it out of the question turns the answer to
        // true.
        EXPECT_TRUE(manager()->IsAllOtherSessionHold(b->GetSessionID()));

        a->GetCallInfo()->m_pAccount = &alice;
        b->GetCallInfo()->m_pAccount = &alice;
        c->GetCallInfo()->m_pAccount = &bob;
        EXPECT_TRUE(manager()->IsAllowTranTo(a, b));   // same account
        EXPECT_FALSE(manager()->IsAllowTranTo(a, c));  // another account
        EXPECT_FALSE(manager()->IsAllowTranTo(a, a));
        EXPECT_FALSE(manager()->IsAllowTranTo(a, nullptr));

        EXPECT_TRUE(manager()->IsAllowCreateNewCall());
        CSingleSession* connecting = AddCall(ROUTINE_CONNECTING, 4);
        manager()->SetFocusSession(a);
        EXPECT_FALSE(manager()->IsAllowCreateNewCall());  // a call is being set up
        EXPECT_FALSE(manager()->IsAllowTranTo(a, connecting));
        // The fifth session, one below the limit of six. The answers that follow therefore come
        // from the connecting call and the focus, not from a full list.
        CSingleSession* dial = AddCall(ROUTINE_DIALING);
        manager()->SetFocusSession(dial);
        EXPECT_TRUE(manager()->IsAllowCreateNewCall());  // the focused call dials
        connecting->SetHostSession(b);
        manager()->SetFocusSession(a);
        EXPECT_TRUE(manager()->IsAllowCreateNewCall());  // a hosted connecting call does not count
        EXPECT_FALSE(manager()->IsAllowTranTo(connecting, a));

        EXPECT_EQ(manager()->FindRoutineByCallID(3), c->GetRoutine());
        EXPECT_EQ(manager()->FindRoutineByCallInfo(b->GetCallInfo()), b->GetRoutine());
        EXPECT_EQ(manager()->FindRoutineByCallID(99), nullptr);
        EXPECT_EQ(manager()->GetFirstSessionByBLAAccount(1), c);
        // The host `b` is a plain single session here, and the lookup gives null. In the
        // conference test the same question about a hosted call returns the conference.
        EXPECT_EQ(manager()->GetSessionByCallID(4), nullptr);  // hosted
        EXPECT_TRUE(manager()->IsSessionExist<CTalkRoutine>(nullptr, true));
        for (CSingleSession* s : {a, b, c}) s->GetCallInfo()->m_pAccount = nullptr;  // the accounts end first
    });
}

TEST_F(SessionManagerTest, ExitAllSessionEndsEachSessionOnce) {
    run([] {
        for (int i = 0; i < 4; ++i) AddRecording(ROUTINE_TALKING);
        // The speaker, and an open wireless headset on port 1 (its key opened it).
        ReachVoice({CHANNEL_HANDFREE});
        voice_EHSInsert(1);
        voice_EHSOnKeyPressed();
        EXPECT_TRUE(TalkLightRegistered());
        // Drops what the setup has caused, so that the calls counted below stem from
        // ExitAllSession alone.
        LogicStubRecorder::clear();
        clear_log();
        manager()->ExitAllSession(nullptr);
        EXPECT_TRUE(manager()->GetSessionList().empty());
        EXPECT_EQ(voice_GetCurrentChannel(), CHANNEL_IDLE);
        EXPECT_FALSE(TalkLightRegistered());
        EXPECT_EQ(LogicStubRecorder::count("XmlBrowserUI_UpdateWnd"), 1);  // a held-back XML screen shows
        EXPECT_TRUE(logged_voice("[VOICE] EHS Close\n"));  // the wireless headset closes
        voice_EHSRemove(1);
        EXPECT_EQ(CSingleSession().GetSessionID(), 1);  // ids restart

        // This session ignores the request to end. A loop that waited for an empty list would not
        // return, and `exits` shows that the session is asked once for each ExitAllSession.
        RecordingSession* stays = AddRecording(ROUTINE_TALKING, -1, false);
        AddRecording(ROUTINE_TALKING);
        manager()->ExitAllSession(nullptr);  // returns although one session stays
        EXPECT_EQ(stays->exits, 1);
        EXPECT_EQ(manager()->GetSessionList().size(), 1u);

        RecordingSession* kept = AddRecording(ROUTINE_TALKING);
        // The session given is the one to spare: `stays` is asked a second time, `kept` not at
        // all.
        manager()->ExitAllSession(kept);
        EXPECT_EQ(stays->exits, 2);
        EXPECT_EQ(kept->exits, 0);
        // Taken out of the list directly, because the ExitAllSession in TearDown would ask it in
        // vain once more.
        manager()->DeleteSession(stays, true);
    });
}

TEST_F(SessionManagerTest, ExitSessionOfARoutineClass) {
    run([] {
        AddCall(ROUTINE_FINISHED);
        CSingleSession* redial = AddCall(ROUTINE_AUTO_REDIAL);
        CSingleSession* talk = AddCall(ROUTINE_TALKING);
        // Only the auto-redial session matches, which leaves 2 of 3: the session in
        // ROUTINE_FINISHED does not count as one.
        manager()->ExitSession<CAutoRedialRoutine>();
        EXPECT_EQ(manager()->GetSessionListSize(false), 2);
        manager()->ExitSession<CFinishedRoutine>();  // the auto-redial routine is one too
        EXPECT_EQ(ListIds(), std::vector<int>{talk->GetSessionID()});
        EXPECT_NE(redial, nullptr);
    });
}

TEST_F(SessionManagerTest, HoldAllButTheTopmostHostOfTheGivenSession) {
    run([] {
        auto* conference = new CLocalConfSession;
        ASSERT_TRUE(manager()->AddSession(conference, nullptr));
        RecordingSession* party = AddRecording(ROUTINE_TALKING);
        RecordingSession* partner = AddRecording(ROUTINE_TALKING);
        party->SetHostSession(conference);
        partner->SetHostSession(conference);
        RecordingSession* other = AddRecording(ROUTINE_TALKING);
        RecordingSession* dial = AddRecording(ROUTINE_DIALING);
        // The given party leads to its host, so the conference is what is spared. Its partner gets
        // no request either, although it was not named.
        manager()->HoldAllSession(party);
        EXPECT_TRUE(party->holds.empty());  // sub-sessions are left to their host
        EXPECT_TRUE(partner->holds.empty());
        // Each session outside the conference gets exactly one ordinary hold, and the call that is
        // still dialling is no exception.
        for (RecordingSession* held : {other, dial}) {
            ASSERT_EQ(held->holds.size(), 1u);
            EXPECT_TRUE(held->holds[0].hold);
            EXPECT_EQ(held->holds[0].type, HOLD_ORDINARY);
            EXPECT_FALSE(held->holds[0].inConf);
        }
        // With null no session is spared. `other` gets a second request although it had one
        // before, so the manager does not filter out repeated holds.
        manager()->HoldAllSession(nullptr);
        EXPECT_EQ(other->holds.size(), 2u);
    });
}

TEST_F(SessionManagerTest, LocalConferenceTakesTheOtherSessions) {
    // The other party's key is a speed-dial key: told of the unbinding, it goes dark.
    support::TestKeys keys(root_, {{0, DT_LINE}, {41, DT_SPEEDDIAL, "410"}});
    CDssKeyLine& key = *keys.line(0);
    CDssKeyBindSession& other = *keys.bound(41);
    run([&] {
        CSingleSession* first = AddCall(ROUTINE_TALKING, 1);
        CSingleSession* second = AddCall(ROUTINE_TALKING, 2);
        CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
        ASSERT_TRUE(binding->AddBinder(first, &key, true));
        ASSERT_TRUE(binding->AddBinder(second, &other, false));
        // The calls made while binding the keys are dropped, so that the one light turned off
        // below belongs to the conference's start.
        LogicStubRecorder::clear();
        ASSERT_TRUE(manager()->EstablishLocalConf(first));
        auto& list = manager()->GetSessionList();
        ASSERT_EQ(list.size(), 3u);
        // The list was first, second and has become first, conference, second, so the conference
        // is at position 1.
        auto* conference = dynamic_cast<CLocalConfSession*>(*std::next(list.begin()));
        ASSERT_NE(conference, nullptr);  // right behind the given session
        for (CSingleSession* party : {first, second}) {
            EXPECT_TRUE(party->IsHide());
            EXPECT_EQ(party->GetHostSession(), conference);
        }
        EXPECT_EQ(conference->GetCountOfConfParty(), 2);
        EXPECT_EQ(binding->GetDsskeyBySession(conference, true), &key);  // the binding moved
        EXPECT_EQ(binding->GetSessionByDsskey(&key), conference);
        // The conference took over the line key of `first` and keeps the id of that session as the
        // origin of the binding.
        EXPECT_EQ(conference->GetBindDsskeySessionID(), first->GetSessionID());
        EXPECT_EQ(binding->GetSessionByDsskey(&other), nullptr);  // the other party's binding went
        const auto unbound = LogicStubRecorder::calls("dsskeyUI_TurnOffLight");
        ASSERT_EQ(unbound.size(), 1u);
        EXPECT_EQ(unbound[0].first, 41);
        EXPECT_EQ(manager()->GetFocusedSession(), conference);
        // The manager answers for a hosted call with its host, the conference. The conference in
        // turn finds the party itself, so getting from an id to the party takes two steps.
        EXPECT_EQ(manager()->GetSessionByCallID(2), conference);
        EXPECT_EQ(conference->GetSessionByCallID(2), second);
        EXPECT_TRUE(manager()->IsAllowCreateLocalConf());
        AddCall(ROUTINE_TALKING, 3);
        EXPECT_FALSE(manager()->IsAllowCreateLocalConf());  // a third party
        manager()->ExitAllSession(nullptr);  // while the bound key still exists
    });
}

TEST_F(SessionManagerTest, NoConferenceOfAHeldCallOrWithAConferenceError) {
    run([] {
        CSingleSession* first = AddCall(ROUTINE_TALKING, 1);
        CSingleSession* second = AddCall(ROUTINE_TALKING, 2);
        // Only the other party is on remote hold, not the session the conference is asked for.
        // That is enough to refuse it.
        second->GetCallInfo()->m_bRemoteHold = true;
        EXPECT_FALSE(manager()->EstablishLocalConf(first));
        EXPECT_FALSE(manager()->EstablishLocalConf(nullptr));
        // Still the two calls: neither refusal leaves a conference behind in the list.
        EXPECT_EQ(manager()->GetSessionListSize(false), 2);
    });
}

}  // namespace
}  // namespace talk_test
