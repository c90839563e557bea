// The single session: its state switch, its end towards the network and the sponsors, the call
// history with the redial and call-return numbers, and muting.
#include <algorithm>
#include <string>
#include <vector>

#include "AccountManager.h"
#include "ActionURInterface.h"
#include "CallInfo.h"
#include "DriverFixture.h"
#include "support/sip_records.h"
#include "DeleteManager.h"
#include "DsskeyBindManager.h"
#include "uistub_talk.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;

using SingleSessionTest = DriverTest;

// The action URLs of these events sent so far, in order.
std::vector<int> SentEvents(std::vector<int> of) {
    // The result follows the order of sending, not the order of `of`, and keeps repeats. Its size
    // therefore also tells whether an event was sent twice.
    std::vector<int> events;
    for (const auto& sent : LogicStubRecorder::sent_action_urls())
        if (std::find(of.begin(), of.end(), sent.event) != of.end()) events.push_back(sent.event);
    return events;
}

TEST_F(SingleSessionTest, TheFirstStateBindsAKeyOnlyWhenAskedAndWithARecord) {
    driver().add_account(0);
    support::KeyFile keys(root_, driver().host(), {{7, DT_LINE, "0", "", 0}});
    CDssKeyLine& line = *keys.line(7);
    struct Case {
        const char* what;
        bool bindKey;
        bool record;
        bool bound;
    };
    // The three rows show that both conditions are needed: leaving out either the request or the
    // record leaves the session without a key.
    for (const Case& c : {Case{"asked, with a record", true, true, true}, Case{"not asked", false, true, false},
                          Case{"no record", true, false, false}}) {
        SCOPED_TRACE(c.what);
        driver().run([&] {
            auto* session = new CSingleSession;
            ASSERT_TRUE(sessions()->AddSession(session, nullptr));
            CCallInfo* info = nullptr;
            if (c.record) {
                info = new CCallInfo;
                info->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(0);
            }
            ASSERT_TRUE(session->EnterRoutine(ROUTINE_DIALING, info, nullptr, c.bindKey));
            EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(session, true) == &line, c.bound);
            // A later state binds nothing more.
            CDsskeyBindManager::GetInstance()->DeleteBindBySession(session);
            // Hands the same record on to the next routine, so one record serves both states. In
            // the last row it is null here too.
            ASSERT_TRUE(session->EnterRoutine(ROUTINE_TALKING, info, nullptr, true));
            EXPECT_EQ(CDsskeyBindManager::GetInstance()->GetDsskeyBySession(session, true), nullptr);
            // Ends the session within its row, so that the next row starts without it.
            session->ExitSession(false, true);
        });
    }
}

TEST_F(SingleSessionTest, AReplacedRoutineIsToldAndLivesUntilTheDeletionTimer) {
    CSingleSession* session = driver().start_session(ROUTINE_DIALING, 5);
    // Kept only to compare addresses with the journal. The object is deleted later in the test, so
    // the pointer must not be followed after that.
    CBaseRoutine* dialing = driver().run([&] { return session->GetRoutine(); });
    // Entering the state the session is already in still makes a new routine. The session's own
    // record is passed along and survives the change, as the call id 5 below shows.
    driver().run([&] { ASSERT_TRUE(session->EnterRoutine(ROUTINE_DIALING, session->GetCallInfo(), nullptr, false)); });
    const auto told = RoutineJournal::of("BeforeRoutineDestroy");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].routine, dialing);
    EXPECT_EQ(told[0].first, 1);  // replaced, not the session's end
    EXPECT_NE(driver().run([&] { return session->GetRoutine(); }), dialing);  // a fresh routine of the same state
    EXPECT_EQ(driver().run([&] { return session->GetCallInfo()->m_iCallId; }), 5);
    // Retiring a routine takes two steps: it is told at once but destroyed only when the timer
    // fires. Until then, code of the old routine that is still running has a live object.
    EXPECT_TRUE(RoutineJournal::of("destroyed").empty());
    driver().advance(1);  // the deferred deletion's 1 ms timer
    const auto destroyed = RoutineJournal::of("destroyed");
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].routine, dialing);
    for (const RoutineCall& call : RoutineJournal::of("OnTimer"))  // the sessions never saw that timer
        EXPECT_NE(call.first, static_cast<intptr_t>(CDeleteManager::TimerId()));
}

TEST_F(SingleSessionTest, AnUnknownStateLeavesASessionWithoutRoutine) {
    CSingleSession* session = driver().start_session(ROUTINE_TALKING, 9);
    driver().run([&] {
        // Fetched before the switch, because the session no longer returns the record afterwards
        // and the test could not free it.
        CCallInfo* record = session->GetCallInfo();
        // There is no routine for this state. The switch fails, but the talk routine is gone all
        // the same, so the session does not fall back to its former state.
        EXPECT_FALSE(session->EnterRoutine(ROUTINE_CONNECT_CONF, record, nullptr, false));
        delete record;  // no routine took it: it stays the caller's
        EXPECT_EQ(session->GetRoutine(), nullptr);
        EXPECT_EQ(session->GetCallInfo(), nullptr);
        EXPECT_EQ(session->GetDataToUI(), nullptr);
        bool refresh = true;
        // The message carries call id 9, the id of the call that was here before. Without a
        // routine nobody takes it, so even a matching id gives false.
        ORV_MsgQueueHelper::msgObject msg(PHONE_MSG_CALL_FAIL, 9, 0, nullptr, 0, nullptr);
        EXPECT_FALSE(session->OnSIPMsg(msg, refresh));
        DataUI2Logic action;
        EXPECT_FALSE(session->OnActionEvent(&action, refresh));
        EXPECT_FALSE(session->OnTimer(1, refresh));
        // Without a routine each question gets a neutral answer, false, 0 or SESSION_NONE, so a
        // caller may ask without checking for a routine first.
        EXPECT_FALSE(session->IsTalkSession());
        EXPECT_FALSE(session->SetMute(1, true));
        EXPECT_FALSE(session->BeHaveThisCallID(9));
        EXPECT_EQ(session->GetMulticastPriority(), 0);
        EXPECT_EQ(session->GetSessionState(), SESSION_NONE);
    });
    // The one report comes from the failed switch. The questions asked afterwards must not add to
    // it.
    EXPECT_EQ(reports_.count("SingleSession.cpp", 96, "false"), 1);
}

TEST_F(SingleSessionTest, TheEndHangsUpWithTheEndCallFlagAndTellsTheActionURL) {
    driver().add_account(0);
    struct Case {
        const char* what;
        ROUTINE_STATE state;
        bool endCall;
        bool hangUp;
        bool terminated;  // AUTerminated
    };
    // The two effects are separate. The hang-up appears only in the row with the end-call flag,
    // while the finished call tells AUTerminated without it. A dialling call ended without the
    // flag causes neither.
    const Case cases[] = {
        {"end call", ROUTINE_TALKING, true, true, true},
        {"finished, no end call", ROUTINE_FINISHED, false, false, true},
        {"dialling, no end call", ROUTINE_DIALING, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the row before has posted and sent, since the checks below count messages.
        driver().clear();
        CSingleSession* session = driver().start_session(c.state, 31, 0);
        driver().run([&] { session->ExitSession(c.endCall, true); });
        // The session has left the list as soon as ExitSession returns; no timer has to run for
        // that.
        EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 0);
        std::vector<support::QueueMessage> hangUps;
        // The queue may hold other messages to the SIP client as well, so only the hang-ups are
        // picked out.
        for (const auto& message : driver().posted("app_sipClient0"))
            if (message.id == SIP_MSG_CALL_HANGUP) hangUps.push_back(message);
        ASSERT_EQ(hangUps.size(), c.hangUp ? 1u : 0u);
        if (c.hangUp) {
            // The hang-up names its call by the call id given to start_session.
            EXPECT_EQ(hangUps[0].wparam, 31);
        }
        EXPECT_EQ(SentEvents({AUTerminated}).size(), c.terminated ? 1u : 0u);
    }
}

// A single session that keeps the holds asked of it.
class HoldingSession : public CSingleSession {
public:
    void HoldSession(bool hold, HOLD_TYPE type, bool inConf) override {
        // Keeps only the hold flag, so an entry of `false` means that the session was asked to
        // resume.
        holds.push_back(hold);
        CSingleSession::HoldSession(hold, type, inConf);
    }
    std::vector<bool> holds;
};

TEST_F(SingleSessionTest, ResumeAfterTransferResumesBothSponsors) {
    for (int resume : {0, 1}) {
        SCOPED_TRACE(resume);
        set("ResumeAfterTran", resume);
        driver().run([&] {
            auto* transferred = new HoldingSession;
            auto* conferenced = new HoldingSession;
            for (HoldingSession* sponsor : {transferred, conferenced}) {
                ASSERT_TRUE(sessions()->AddSession(sponsor, nullptr));
                sponsor->EnterRoutine(ROUTINE_TALKING, new CCallInfo, nullptr, false);
            }
            auto* follow = new CSingleSession;
            ASSERT_TRUE(sessions()->AddSession(follow, nullptr));
            follow->EnterRoutine(ROUTINE_CONNECTING, new CCallInfo, nullptr, false);
            // Setting the sponsor also sets the link back: the sponsor finds `follow` as its
            // follow session, without a second call.
            follow->SetSponsorSession(SPONSOR_TRAN, transferred);
            follow->SetSponsorSession(SPONSOR_CONF, conferenced);
            EXPECT_EQ(transferred->GetFollowSession(SPONSOR_TRAN), follow);
            // The end of the following session has to undo the links at its sponsors, or they
            // would keep a pointer to a session that is gone.
            follow->ExitSession(false, false);
            EXPECT_EQ(transferred->GetFollowSession(SPONSOR_TRAN), nullptr);
            // With the setting on, each sponsor gets exactly one request, a resume. With it off
            // there is none, so the vector stays empty.
            for (HoldingSession* sponsor : {transferred, conferenced})
                EXPECT_EQ(sponsor->holds, resume ? std::vector<bool>{false} : std::vector<bool>{});
            sessions()->ExitAllSession(nullptr);
        });
    }
}

TEST_F(SingleSessionTest, TheChainPassesToTheNextSession) {
    driver().run([] {
        // The sessions have no routine; linking them does not need one.
        std::vector<CSingleSession*> chain;
        for (int i = 0; i < 4; ++i) {
            chain.push_back(new CSingleSession);
            sessions()->AddSession(chain.back(), nullptr);
        }
        CSingleSession* sponsor = chain[0];
        CSingleSession* middle = chain[1];
        CSingleSession* follow = chain[2];
        CSingleSession* next = chain[3];
        // Builds the chain sponsor, middle, follow, with `next` still outside it.
        middle->SetSponsorSession(SPONSOR_TRAN, sponsor);
        middle->SetFollowSession(SPONSOR_TRAN, follow);
        EXPECT_TRUE(middle->InTransfer());
        // `next` takes the place of `middle`, giving sponsor, next, follow. Both neighbours
        // matter: `next` learns its sponsor, and `follow` gets `next` as its new one.
        middle->FwdSponsorOrFollow(SPONSOR_TRAN, next);
        EXPECT_EQ(next->GetSponsorSession(SPONSOR_TRAN), sponsor);
        EXPECT_EQ(follow->GetSponsorSession(SPONSOR_TRAN), next);
        middle->SetSponsorSession(SPONSOR_TRAN, nullptr);
        EXPECT_FALSE(middle->InTransfer());
        // SPONSOR_ALL does not name a single link, so setting it stores nothing and asking for it
        // gives null.
        middle->SetSponsorSession(SPONSOR_ALL, sponsor);  // not a link type
        EXPECT_EQ(middle->GetSponsorSession(SPONSOR_ALL), nullptr);
    });
}

// One call as the call history and the last-call keys see it.
struct LogCase {
    const char* what;
    CALL_TYPE type;
    // 1 in the pickup rows, 0 in all the others.
    int callOutType;
    // Goes into the record's m_bFinished. In the pickup row that sets it, neither the history nor
    // a number setting is written.
    bool pickupFailed;
    const char* remote;    // the current remote number
    const char* original;  // the first-known one
    int saveSwitch;
    int expectedType;      // 0: nothing written anywhere
    const char* expectedNumber;
    bool redial;           // the redial keys, else the call-return keys
};

TEST_F(SingleSessionTest, TheCallHistoryAndTheLastCallsNumbers) {
    driver().add_account(0);
    // A dialled call is kept under the first-known number, 2001, a received one under the current
    // number, 2002. A pickup whose two numbers differ turns into a received call with 2002; if
    // both are 2001 it stays a dialled one. Switching the history off still stores the redial
    // number.
    const LogCase cases[] = {
        {"dialled", CT_DIALED, 0, false, "2002", "2001", 1, CT_DIALED, "2001", true},
        {"received", CT_RECEIVED, 0, false, "2002", "", 1, CT_RECEIVED, "2002", false},
        {"pickup answered by another", CT_DIALED, 1, false, "2002", "2001", 1, CT_RECEIVED, "2002", false},
        {"pickup of the dialled party", CT_DIALED, 1, false, "2001", "2001", 1, CT_DIALED, "2001", true},
        {"failed pickup", CT_DIALED, 1, true, "2002", "2001", 1, 0, "", true},
        {"history off", CT_DIALED, 0, false, "2002", "2001", 0, CT_DIALED, "2001", true},
        {"missed", CT_MISSED, 0, false, "2003", "", 1, CT_MISSED, "2003", false},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.what);
        driver().clear();
        clear_log();
        // The settings outlast a row, so they are emptied first. Otherwise a number from the row
        // before could pass for one written now.
        for (const char* key : {"RedialNumber", "CallReturnNumber", "CallReturnUser"}) set(key, "");
        set("SaveCallLogSwitch", c.saveSwitch);
        CSingleSession* session = driver().start_session(ROUTINE_TALKING, 40, 0);
        driver().run([&] {
            CCallInfo* info = session->GetCallInfo();
            info->m_iCallType = c.type;
            info->m_iCallOutType = c.callOutType;
            info->m_bFinished = c.pickupFailed;
            info->m_iStartTime = 1234;
            info->m_iDuration = 61;
            info->m_tRemoteInfo = {c.remote, "Remote", "far.example"};
            info->m_tOriginalRemoteInfo = {c.original, "First", "first.example"};
            // Called directly, so that the writing is tested apart from the end of the session.
            session->SaveCallLog(info, "", "");
        });
        const auto written = LogicStubRecorder::call_log();
        // The history needs both a type to write and the switch. The number settings checked
        // further down depend on the type alone.
        const bool kept = c.expectedType != 0 && c.saveSwitch == 1;
        ASSERT_EQ(written.size(), kept ? 1u : 0u);
        if (kept) {
            EXPECT_EQ(written[0].iType, c.expectedType);
            EXPECT_EQ(written[0].strRemoteNumber, c.expectedNumber);
            EXPECT_EQ(written[0].iTime, 1234);
            EXPECT_EQ(written[0].iDuration, 61);
            EXPECT_EQ(written[0].strLocalUserName, "user0");
            EXPECT_EQ(written[0].strLocalServer, "pbx0");
        }
        const std::string redial = configParser_GetConfigString("RedialNumber");
        const std::string callReturn = configParser_GetConfigString("CallReturnNumber");
        // Each row also checks the setting that does not apply: a redial row has to leave the
        // call-return number empty, and the other way round.
        EXPECT_EQ(redial, c.expectedType != 0 && c.redial ? c.expectedNumber : "");
        EXPECT_EQ(callReturn, c.expectedType != 0 && !c.redial ? c.expectedNumber : "");
        if (c.expectedType != 0 && !c.redial) {
            // This is the user name of the local account that had the call, not the remote party's
            // name.
            EXPECT_EQ(configParser_GetConfigString("CallReturnUser"), "user0");
        }
        EXPECT_EQ(logged("[TALK] Pickup Call. Change [ DialLog ] to [ ReceiveLog ] !!\n"),
                  c.callOutType == 1 && c.expectedType == CT_RECEIVED);
        EXPECT_EQ(logged("Pickup Call Failed! Skip to save call log !!\n"), c.pickupFailed);
        EXPECT_EQ(SentEvents({AUMissedCall}).size(), c.type == CT_MISSED ? 1u : 0u);
        // Ended only after the checks, because the end of a session writes to the history too and
        // would add to what is counted.
        driver().run([&] { session->ExitSession(false, true); });
    }
}

TEST_F(SingleSessionTest, AForwardedCallNamesItsTargetAndTheAccountsServer) {
    driver().add_account(0);
    CSingleSession* session = driver().start_session(ROUTINE_RINGING, 41, 0);
    driver().run([&] {
        CCallInfo* info = session->GetCallInfo();
        info->m_iCallType = CT_FORWARDED;
        info->m_tRemoteInfo = {"3001", "Caller", "far.example"};
        // The last two arguments are the name and number the call is forwarded to. They end up in
        // the entry's forward fields, apart from the caller's own data.
        session->SaveCallLog(info, "Voicemail", "8000");
        info->m_bAddToCallLog = false;  // the ringing routine clears it once written
    });
    const auto written = LogicStubRecorder::call_log();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].iType, CT_FORWARDED);
    EXPECT_EQ(written[0].strForwardName, "Voicemail");
    EXPECT_EQ(written[0].strForwardNumber, "8000");
    // Taken from the local account, not from the caller's server "far.example".
    EXPECT_EQ(written[0].strForwardServer, "pbx0");
    driver().run([&] { session->ExitSession(false, true); });
    EXPECT_EQ(LogicStubRecorder::call_log().size(), 1u);  // not written a second time
}

TEST_F(SingleSessionTest, TheEndWritesTheTalkTimeAsDuration) {
    driver().add_account(0);
    CSingleSession* session = driver().start_session(ROUTINE_TALKING, 42, 0);
    driver().run([&] {
        session->GetCallInfo()->m_iCallType = CT_RECEIVED;
        // The end reads the talk time as text by session id, so it has to be set before
        // ExitSession.
        uistub::set_talk_time(session->GetSessionID(), "00:02:05");
        session->ExitSession(false, true);
    });
    const auto written = LogicStubRecorder::call_log();
    ASSERT_EQ(written.size(), 1u);
    // 00:02:05 in seconds: 2 * 60 + 5 = 125.
    EXPECT_EQ(written[0].iDuration, 125);
}

TEST_F(SingleSessionTest, MutingIsRefusedOnHoldAndWithoutPermission) {
    driver().add_account(0);
    CSingleSession* session = driver().start_session(ROUTINE_TALKING, 50, 0);
    // The value 1 mutes and 0 unmutes, while -1 toggles: the two forced calls below turn the mute
    // on and then off again. The result tells whether anything was changed.
    auto mute = [&](int value, bool force) { return driver().run([&] { return session->SetMute(value, force); }); };
    // The state is asked of the manager, not of the session, because the mute is shared by all
    // calls.
    auto muted = [&] { return driver().run([] { return manager()->GetMuteStatus(); }); };

    driver().run([&] { session->GetCallInfo()->m_bLocalHold = true; });
    EXPECT_FALSE(mute(-1, false));
    EXPECT_TRUE(mute(-1, true));  // forced
    EXPECT_TRUE(muted());
    EXPECT_TRUE(mute(-1, true));
    EXPECT_FALSE(muted());
    driver().run([&] { session->GetCallInfo()->m_bLocalHold = false; });

    set("AllowMute", 0);
    // Without permission an unforced mute is refused even though the call is no longer on hold.
    EXPECT_FALSE(mute(1, false));
    set("AllowMute", 1);
    // The forced toggling above has left requests and events behind. They are dropped so that only
    // the three calls below count.
    driver().clear();
    EXPECT_TRUE(mute(1, false));
    EXPECT_FALSE(mute(1, false));  // already muted
    EXPECT_TRUE(mute(0, false));
    const EngineRequests voice = Engine(VPM_MSG_MUTE);
    // Three calls but two requests: the repeated mute is refused before it reaches the voice
    // engine.
    ASSERT_EQ(voice.size(), 2u);
    EXPECT_EQ(voice[0].wparam, 50);
    EXPECT_EQ(voice[0].lparam, 1);
    EXPECT_EQ(voice[1].lparam, 0);
    EXPECT_EQ(SentEvents({AUMute, AUUnMute}), (std::vector<int>{AUMute, AUUnMute}));
}

TEST_F(SingleSessionTest, DeletingTheLastTalkingCallWhileMutedLiftsTheMute) {
    CSingleSession* first = driver().start_session(ROUTINE_TALKING, 51);
    CSingleSession* second = driver().start_session(ROUTINE_TALKING, 52);
    EXPECT_TRUE(driver().run([&] { return first->SetMute(1, false); }));
    // `first` still talks after this, so the mute has to outlive the session that ends.
    driver().run([&] { second->ExitSession(false, true); });
    EXPECT_TRUE(driver().run([] { return manager()->GetMuteStatus(); }));  // another call still talks
    // Now no talking call is left. A mute that stayed on would silence the next call from its
    // start.
    driver().run([&] { first->ExitSession(false, true); });
    EXPECT_FALSE(driver().run([] { return manager()->GetMuteStatus(); }));
}

TEST_F(SingleSessionTest, FarMuteIsStoredAndAppliedToRunningMedia) {
    CSingleSession* talking = driver().start_session(ROUTINE_TALKING, 60);
    CSingleSession* dialing = driver().start_session(ROUTINE_DIALING, 61);
    driver().clear();
    driver().run([&] {
        EXPECT_FALSE(dialing->FarMute(61, true));  // not a talk
        // The talk has not started yet, so this change is only stored in the record and sends
        // nothing to the voice engine.
        EXPECT_TRUE(talking->FarMute(60, true));
        EXPECT_FALSE(talking->FarMute(60, true));  // the state already
        EXPECT_TRUE(talking->GetCallInfo()->m_bFarMute);
        // From here on the media counts as running, so the next change is stored and also applied.
        talking->GetCallInfo()->m_bTalkStarted = true;
        EXPECT_TRUE(talking->FarMute(60, false));
    });
    const auto applied = EngineMessages(VPM_MSG_NETWORK);
    // The one message belongs to the second change, made after the start of the talk. The dialling
    // call's refusal, the stored change and the repeated one sent none.
    ASSERT_EQ(applied.size(), 1u);  // only while the media runs
    EXPECT_EQ(applied[0].wparam, 60);
    EXPECT_EQ(support::decode_voice_param(applied[0].extra.data(), applied[0].extra.size()).audio_send_recv, 0)
        << "not muted: the record as it is";
    EXPECT_TRUE(logged_voice("[voice_SetFarMute] iCallID=60 bFarMute=0\n"));
}

}  // namespace
}  // namespace talk_test
