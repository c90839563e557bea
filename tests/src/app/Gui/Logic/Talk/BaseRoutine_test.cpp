// The call states: the routine factory and its seam, the names of the states, the session states
// the routines report, and the deferred deletion of retired routines.
#include <atomic>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "AutoRedialRoutine.h"
#include "BLAConnectingRoutine.h"
#include "CommonFunctions.h"
#include "NetworkConfConnectRoutine.h"
#include "NetworkConfRoutine.h"
#include "ParkNotifyRoutine.h"
#include "PreRetrieveParkRoutine.h"
#include "PredialRoutine.h"
#include "PretranRoutine.h"
#include "RecallRoutine.h"
#include "RingbackRoutine.h"
#include "RoutineFactory.h"
#include "SessionFixture.h"
#include "orvmsghandler.h"
#include "support/wait.h"

namespace talk_test {
namespace {


// The match is exact: typeid compares the dynamic type, so a CPredialRoutine does not pass for
// CDialRoutine although it derives from it. The cast then proves the parent, which typeid cannot
// show. The null test has to come first, because typeid on a dereferenced null pointer throws.
template <class Routine, class Parent>
bool Is(CBaseRoutine* routine) {
    return routine != nullptr && typeid(*routine) == typeid(Routine) && dynamic_cast<Parent*>(routine) != nullptr;
}

using RoutineTest = SessionTest;

TEST_F(RoutineTest, FactoryMakesTheClassOfEachState) {
    struct Case {
        ROUTINE_STATE state;
        // Each row stores its own instantiation of Is, so one loop can check a different pair of
        // classes per state.
        bool (*is)(CBaseRoutine*);
    };
    const Case cases[] = {
        {1, Is<CPredialRoutine, CDialRoutine>},
        {2, Is<CDialRoutine, CBaseRoutine>},
        {3, Is<CPreTranRoutine, CDialRoutine>},
        {4, Is<CConnectingRoutine, CBaseRoutine>},
        {5, Is<CRingbackRoutine, CConnectingRoutine>},
        {6, Is<CRingingRoutine, NS_TA::CTaskActionCallbackBase>},
        {7, Is<CTalkRoutine, CBaseRoutine>},
        {8, Is<CFinishedRoutine, CBaseRoutine>},
        {10, Is<CNetworkConfConnectRoutine, CConnectingRoutine>},
        {11, Is<CNetworkConfRoutine, CTalkRoutine>},
        {12, Is<CBLAConnectingRoutine, CConnectingRoutine>},
        {13, Is<CAutoRedialRoutine, CFinishedRoutine>},
        {14, Is<CRecallRoutine, CRingingRoutine>},
        {15, Is<CPreRetrieveParkRoutine, CDialRoutine>},
        {16, Is<CParkNotifyRoutine, CBaseRoutine>},
    };
    run([&] {
        for (const Case& c : cases) {
            // The caller owns what the factory returns, hence the delete at the end of each pass.
            // A null result fails the check but does not stop the loop, so the remaining states
            // are still tested.
            CBaseRoutine* routine = GetRoutineByState(c.state);
            EXPECT_TRUE(c.is(routine)) << c.state;
            if (routine != nullptr) {
                EXPECT_EQ(routine->GetRoutineState(), c.state);
            }
            delete routine;
        }
        // States without a routine give null: 9 is a gap inside the range 1 to 16, the others lie
        // outside it.
        for (ROUTINE_STATE state : {0, 9, 17, -1, 18}) EXPECT_EQ(GetRoutineByState(state), nullptr) << state;
    });
}

// The two names are independent of each other: 9 has a log name but no dialog, 18 a dialog but no
// log name. An unknown state such as -1 must give an empty string and not null, since EXPECT_STREQ
// tells the two apart.
TEST_F(RoutineTest, NamesOfTheStates) {
    struct Case {
        ROUTINE_STATE state;
        const char* log;
        const char* dialog;
    };
    const Case cases[] = {
        {0, "Unknown", ""},           {1, "Predial", "CDlgDialingUI"},     {2, "Dialing", "CDlgDialingUI"},
        {4, "Connecting", "CDlgConnectUI"}, {6, "Ringing", "CDlgRingingUI"}, {7, "Talking", "CDlgTalkingUI"},
        {9, "Connect-Conf", ""},      {10, "NetworkConf", "CDlgConnectUI"}, {11, "ATSConf", "CDlgTalkingUI"},
        {12, "BLAConnect", "CDlgConnectUI"}, {13, "AutoRedial", "CDlgFinishedUI"}, {14, "Recall", "CDlgRingingUI"},
        {16, "ParkNotify", "CDlgParkNotifyUI"}, {17, "", ""},          {18, "", "CDlgDialingUI"},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetRoutineName(c.state), c.log) << c.state;
        EXPECT_STREQ(GetDlgNameByRoutineState(c.state), c.dialog) << c.state;
    }
}

// A talking call of its own kind, made by the factory through the seam.
class MarkedTalk : public CTalkRoutine {};

TEST_F(RoutineTest, SeamReplacesTheRoutineOfAState) {
    // The maker is asked for every state, and its null answer means that it declines, not that the
    // state has no routine.
    talkx_set_routine_maker([](ROUTINE_STATE state) -> CBaseRoutine* {
        return state == ROUTINE_TALKING ? new MarkedTalk : nullptr;
    });
    run([] {
        CBaseRoutine* talk = GetRoutineByState(ROUTINE_TALKING);
        CBaseRoutine* dial = GetRoutineByState(ROUTINE_DIALING);
        EXPECT_NE(dynamic_cast<MarkedTalk*>(talk), nullptr);
        // The inner parentheses are needed: without them the macro would take the comma between
        // the template arguments as a separator of its own arguments.
        EXPECT_TRUE((Is<CDialRoutine, CBaseRoutine>(dial)));  // the table's class where the maker gives none
        delete talk;
        delete dial;
    });
    // Null removes the maker, and the talking state gets its ordinary class again.
    talkx_set_routine_maker(nullptr);
    run([] {
        CBaseRoutine* talk = GetRoutineByState(ROUTINE_TALKING);
        EXPECT_EQ(dynamic_cast<MarkedTalk*>(talk), nullptr);
        delete talk;
    });
}

// A transfer sponsor changes the reported state just for 4, 5 and 12. State 10 is also a
// connecting routine by class, yet it reports 14 in both columns.
TEST_F(RoutineTest, SessionStatesOfTheRoutines) {
    struct Case {
        ROUTINE_STATE state;
        SESSION_STATE alone;
        SESSION_STATE transferring;  // the session has a SPONSOR_TRAN sponsor
    };
    const Case cases[] = {
        {1, 1, 1},   {2, 2, 2},   {3, 3, 3},   {4, 6, 8},   {5, 7, 9},   {6, 10, 10}, {7, 11, 11}, {8, 13, 13},
        {10, 14, 14}, {11, 15, 15}, {12, 6, 8}, {13, 20, 20}, {14, 21, 21}, {15, 5, 5}, {16, 22, 22},
    };
    run([&] {
        CSingleSession* sponsor = AddCall(ROUTINE_TALKING);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.state);
            CSingleSession* session = AddCall(c.state);
            EXPECT_EQ(session->GetSessionState(), c.alone);
            session->SetSponsorSession(SPONSOR_TRAN, sponsor);
            EXPECT_EQ(session->GetSessionState(), c.transferring);
            // The conference sponsor is set before the transfer sponsor is cleared, so the last
            // check sees a session that has a conference sponsor alone. For state 4 the three
            // readings are 6, 8 and 6.
            session->SetSponsorSession(SPONSOR_CONF, sponsor);
            session->SetSponsorSession(SPONSOR_TRAN, nullptr);
            EXPECT_EQ(session->GetSessionState(), c.alone);  // a conference sponsor does not count
            // Each row gets a new session, so no sponsor link carries over to the next state.
            manager()->DeleteSession(session, false);
        }
        CSingleSession none;
        EXPECT_EQ(none.GetSessionState(), SESSION_NONE);
    });
}

// ---- Deferred deletion ----

std::atomic<int> g_deleted{0};

// Makes two hidden things visible: the moment of destruction, through the counter, and whether the
// shared-line timer is set. The counter is atomic because the test body polls it from outside the
// run block.
class CountedTalk : public CTalkRoutine {
public:
    ~CountedTalk() override { ++g_deleted; }
    void StartSharedLineCheck() {
        // The member must be set before SetTimer, which receives it. The value -1 stands for no
        // running check, and SharedLineCheckRuns relies on that.
        m_iInvalidBLATimer = 1000;
        SetTimer(m_iInvalidBLATimer);
    }
    bool SharedLineCheckRuns() const { return m_iInvalidBLATimer != -1; }
};

// Guards g_offered, which the timer handler fills and the test body reads.
std::mutex g_timer_mutex;
std::vector<WPARAM> g_offered;  // timer ids the deletion did not take

// The order in which the call logic offers a timer: the deferred deletion first.
int offer_timer(ORV_MsgQueueHelper::msgObject& msg) {
    // A true result means the id belonged to the deferred deletion and was dealt with, so it is
    // not recorded. Other ids fall through to the list.
    if (CDeleteManager::OnTimer(static_cast<TIMER_ID>(msg.wParam))) return 1;
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    g_offered.push_back(msg.wParam);
    return 1;
}

TEST_F(RoutineTest, RetiredRoutineLivesUntilTheDeletionTimer) {
    // The handler must be in place before a routine is retired, because the deletion happens
    // inside OnTimer, which this handler calls.
    ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, offer_timer));
    g_deleted = 0;
    run([] {
        auto* routine = new CountedTalk;
        routine->StartSharedLineCheck();
        // Delete retires the routine without destroying it, so the calls on the pointer below are
        // still valid.
        routine->Delete();
        EXPECT_FALSE(routine->SharedLineCheckRuns());  // its timers stop when it is retired
        EXPECT_EQ(routine->GetRoutineState(), ROUTINE_TALKING);  // still usable in this handler
        // The second request for the same object must be refused. Queued twice, the routine would
        // be destroyed twice.
        routine->deleteLater();
        EXPECT_EQ(g_deleted.load(), 0);
        // An id other than the deletion's own is left for others to handle.
        EXPECT_FALSE(CDeleteManager::OnTimer(CDeleteManager::TimerId() + 1));
        // A null target is accepted and must not add to the error line counted below.
        CDeleteManager::deleteLater(nullptr);
    });
    EXPECT_TRUE(support::wait_until([] { return g_deleted == 1; }, std::chrono::milliseconds(5000)));
    // The empty run gives a wrongly queued second deletion the chance to show before the counter
    // is read again.
    run([] {});
    EXPECT_EQ(g_deleted.load(), 1);  // once, although retired twice
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[deleteLater:Error] target already exist!!!\n"), 1);
    {
        std::lock_guard<std::mutex> lock(g_timer_mutex);
        // The deletion timer has fired by now, so its absence from the list shows that OnTimer
        // claimed its own id.
        EXPECT_EQ(std::count(g_offered.begin(), g_offered.end(), static_cast<WPARAM>(CDeleteManager::TimerId())), 0);
    }
    // Takes the same three arguments as the registration, so that later tests do not get this
    // handler.
    ASSERT_TRUE(OrvMsgHandler_UnregisterMsgHandle(TM_TIMER, TM_TIMER, offer_timer));
}

}  // namespace
}  // namespace talk_test
