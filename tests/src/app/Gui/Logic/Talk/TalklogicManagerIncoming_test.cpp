// The admission of incoming calls on the scripted call-logic driver: the checks and their replies,
// the forward rules, the ringing session, the focus and the history of calls that never rang.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <condition_variable>
#include <mutex>

#include "ActionURStubs.h"
#include "CallInfo.h"
#include "DriverFixture.h"
#include "HelperLDAPInTalk.h"
#include "LdapAction.h"
#include "TaskActionInterface.h"
#include "support/logic_stub_recorder.h"
#include "support/talk_driver.h"
#include "ua/core/sipua_msg_ids.h"

namespace talk_test {
namespace {

using support::CallerRecord;
using support::LogicStubRecorder;
using support::QueueMessage;

// Each test sends an incoming-call message through Income and then compares the reply with the
// traces it left: forwards posted to the account's worker, history entries, action URLs and
// sessions. Session state is read inside driver().run, because the session objects belong to the
// main thread.
class IncomingTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        driver().add_account(0);
        // Drops what adding the account left behind, so that a test counts only the effects of its
        // own calls.
        driver().clear();
    }

    // The call ID travels as wparam, the account as lparam and the caller record as raw bytes. In
    // these tests the result is 1 for a call that rings, 0 for one sent on by the busy rule, and
    // otherwise a refusal code, or -1 when no record came.
    LRESULT Income(int callId, const CallerRecord& caller = CallerRecord(), int account = 0) {
        return driver().send(PHONE_MSG_CALL_INCOME, static_cast<WPARAM>(callId), account,
                             support::caller_record_bytes(caller));
    }
    // Looks at account 0's worker only, so a forward posted for another account would not show up
    // here.
    std::vector<QueueMessage> Forwards() {
        std::vector<QueueMessage> found;
        for (const QueueMessage& msg : driver().posted("app_sipClient0"))
            if (msg.id == SIP_MSG_REQUEST_FORWARD) found.push_back(msg);
        return found;
    }
    // Keeps the order of writing, so comparing the whole vector also catches an extra or a swapped
    // entry.
    std::vector<int> HistoryTypes() {
        std::vector<int> types;
        for (const CallLogAddItemData& item : LogicStubRecorder::call_log()) types.push_back(item.iType);
        return types;
    }
    // Lists the events alone, in sending order. Tests that need the contents of a URL read the
    // recorder directly.
    std::vector<int> ActionUrls() {
        std::vector<int> events;
        for (const auto& sent : LogicStubRecorder::sent_action_urls()) events.push_back(sent.event);
        return events;
    }
    int SessionCount() {
        return driver().run([] { return sessions()->GetSessionListSize(false); });
    }
    // The record of the call's session (on the main thread).
    CCallInfo* Record(int callId) {
        // Ringing does its own driver().run, so it is called before the second run and not from
        // inside it. A null session is passed on as a null record, which the tests check before
        // they use it.
        CSingleSession* session = Ringing(callId);
        return driver().run([session] { return session != nullptr ? session->GetCallInfo() : nullptr; });
    }
    // Finds the session by call ID and gives null when there is none or when it is not a single
    // session. The routine state is not checked here; a test that cares about it has to ask the
    // routine.
    CSingleSession* Ringing(int callId) {
        return driver().run([callId] { return dynamic_cast<CSingleSession*>(sessions()->GetSessionByCallID(callId)); });
    }
    bool Focused(CSingleSession* session) {
        return driver().run([session] { return sessions()->GetFocusedSession() == session; });
    }
    // The two rules get different targets, 300 for always and 400 for busy, so the forwarded
    // number tells which rule decided. Each call replaces the whole forward state, so a rule not
    // named in the latest call is off.
    static void Forward(bool always, bool busy, bool sync = false) {
        LogicStubRecorder::ForwardState forward;
        forward.active = true;
        forward.always_on = always;
        forward.always_target = "300";
        forward.busy_on = busy;
        forward.busy_target = "400";
        forward.sync = sync;
        LogicStubRecorder::set_forward(forward);
    }
    // Replaces the whole DND state. With sync set, the phone is expected to leave DND to the
    // server and let the call ring.
    static void Dnd(bool on, bool sync = false) {
        LogicStubRecorder::DndState dnd;
        dnd.active = true;
        dnd.on = on;
        dnd.sync = sync;
        LogicStubRecorder::set_dnd(dnd);
    }
};

// ---- The checks in order ----

TEST_F(IncomingTest, TheChecksDecideInTheirOrder) {
    set("NormalRefuseCode", 486);
    set("DNDRefuseCode", 480);
    set("FWDRefuseCode", 302);
    // The refuse codes set above differ (486 normal, 480 DND, 302 forward), so the reply alone
    // mostly shows which check decided the case.
    struct Case {
        const char* what;
        // Runs after the per-case reset and just before the call, so it needs to set only what
        // differs from the defaults.
        std::function<void()> setup;
        CallerRecord caller;
        // A 1 means that the call rings, and the loop then expects one session; with other replies
        // it expects none.
        LRESULT reply;
        std::string forwardTo;          // empty: nothing forwarded
        std::vector<int> history;       // types written
        std::vector<int> urls;          // action URLs sent
        const char* line;               // a log line that shows the decision
    };
    // This number is matched by the contacts written below the table.
    CallerRecord blocked;
    blocked.number = "666";
    // Such a call skips the always rule but not the busy rule: with DND and both rules on, it
    // still goes to 400.
    CallerRecord inhibited;
    inhibited.diversion_inhibited = true;
    CallerRecord emergency;
    emergency.number = "911";
    // A record with an answer-after text counts as an intercom call, even when the text is "0".
    CallerRecord intercom;
    intercom.answer_after = "0";
    // The cases put rules in competition to fix their order. The blacklisted caller meets both
    // forward rules and is still refused with 486, leaving no history and no URL. With DND and a
    // busy forward the reply is 0 and the call goes to 400, while DND alone gives 480, a missed
    // entry and a missed-call URL.
    const std::vector<Case> cases = {
        {"blacklisted before any forward", [] { Forward(true, true); },
         blocked, 486, "", {}, {}, "[TALK]Refuse incoming call if number in blacklist!!\n"},
        {"forward always", [] { Forward(true, false); }, CallerRecord(), 302, "300", {CT_FORWARDED}, {}, nullptr},
        {"diversion inhibited: ringing", [] { Forward(true, false); }, inhibited, 1, "", {}, {AUIncomingCall},
         nullptr},
        {"forward sync on: no local forward", [] { Forward(true, true, true); Dnd(true); }, CallerRecord(), 480, "",
         {CT_MISSED}, {AUMissedCall}, "Forward sync is on. Ignore local forward.\n"},
        {"dnd with an emergency caller rings", [] {
             set("DNDEmergencySwitch", 1);
             set("DNDEmergencyNumberList", "112,911");
             // The caller 911 is the second entry of the list, so the case passes only if the
             // search goes beyond the first comma.
             Dnd(true);
         },
         emergency, 1, "", {}, {AUIncomingCall}, "bDNDToRefuse bRefuseCall [0][0]\n"},
        {"dnd with the emergency list switched off refuses", [] {
             set("DNDEmergencySwitch", 0);
             set("DNDEmergencyNumberList", "911");
             // The caller is on the list here too, so the refusal shows that the switch alone
             // turns the exception off.
             Dnd(true);
         },
         emergency, 480, "", {CT_MISSED}, {AUMissedCall}, "bDNDToRefuse bRefuseCall [1][0]\n"},
        {"dnd with a busy forward", [] { Dnd(true); Forward(false, true); }, CallerRecord(), 0, "400", {CT_FORWARDED},
         {}, nullptr},
        {"dnd diversion inhibited still takes the busy rule", [] { Dnd(true); Forward(true, true); }, inhibited, 0,
         "400", {CT_FORWARDED}, {}, nullptr},
        {"dnd without forward", [] { Dnd(true); }, CallerRecord(), 480, "", {CT_MISSED}, {AUMissedCall},
         "DND is On just refuse incoming call\n"},
        {"dnd kept by the server", [] { Dnd(true, true); }, CallerRecord(), 1, "", {}, {AUIncomingCall},
         "[Talk] DND sync is on. Ignore local dnd.\n"},
        {"intercom not allowed", [] { set("IntercomAllowance", 0); }, intercom, 486, "", {}, {},
         "refuse intercom incoming call\n"},
        {"refuse code 0 replies 486", [] { set("DNDRefuseCode", 0); Dnd(true); }, CallerRecord(), 486, "",
         {CT_MISSED}, {AUMissedCall}, nullptr},
    };
    // The blacklist holds the number, also when an ordinary contact has it too.
    write_contacts({{"Pest", "666", 1}, {"Friend", "666", 0}});
    // Raised before each call, so the cases use 101, 102 and so on, and a forward can be matched
    // to its own case by the ID in wparam.
    int callId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the stubs, since the forward and DND states of one case must not reach the next:
        // "dnd without forward" follows a case with both rules on. The two settings after it are
        // restored because later cases change them.
        LogicStubRecorder::install();
        set("IntercomAllowance", 1);
        set("DNDRefuseCode", 480);
        c.setup();
        // Cleared after the setup and before the call, so only what the call itself causes is
        // compared.
        driver().clear();
        clear_log();
        ++callId;
        EXPECT_EQ(Income(callId, c.caller), c.reply);
        const std::vector<QueueMessage> forwards = Forwards();
        if (c.forwardTo.empty()) {
            EXPECT_TRUE(forwards.empty());
        } else {
            // Fatal on purpose, as the next lines index the first element and an empty vector has
            // none.
            ASSERT_EQ(forwards.size(), 1u);
            EXPECT_EQ(forwards[0].wparam, static_cast<WPARAM>(callId));
            EXPECT_EQ(forwards[0].lparam, 0);
            // The target is posted with its closing NUL, so "300" arrives as four bytes.
            EXPECT_EQ(forwards[0].extra, c.forwardTo + std::string(1, '\0'));
            ASSERT_EQ(LogicStubRecorder::call_log().size(), 1u);
            EXPECT_EQ(LogicStubRecorder::call_log()[0].strForwardNumber, c.forwardTo);
        }
        EXPECT_EQ(HistoryTypes(), c.history);
        EXPECT_EQ(ActionUrls(), c.urls);
        // Only a ringing call may keep a session; a refused or forwarded one must not leave a
        // half-built session behind.
        EXPECT_EQ(SessionCount(), c.reply == 1 ? 1 : 0);
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(c.line)) << c.line;
        }
        // Ends the ringing call, which would otherwise raise the session count of the next case
        // and could bring the call-waiting check into play.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(IncomingTest, NoRecordOrAnUnknownAccountLeavesNoTrace) {
    // Sent without any extra bytes, so there is no caller record to read. The reply is -1, and a
    // report from the manager is expected as well.
    EXPECT_EQ(driver().send(PHONE_MSG_CALL_INCOME, 7, 0), -1);
    bool traced = false;
    // Searches all reports, so the test does not depend on how many there are or in which order
    // they came.
    for (const support::CapturedReport& report : reports_.reports())
        traced |= report.file == "TalklogicManager" && report.text == "false";
    EXPECT_TRUE(traced);
    // The fixture adds account 0 only, so account 5 is unknown and the reply is 404.
    EXPECT_EQ(Income(8, CallerRecord(), 5), 404);
    EXPECT_TRUE(logged("[TALK]TalkLogic: Call income with invalid lineid(5), Ignor.\n"));
    // Nothing is cleared between the two sends, so these checks cover both the missing record and
    // the unknown account.
    EXPECT_EQ(SessionCount(), 0);
    EXPECT_TRUE(LogicStubRecorder::call_log().empty());
    EXPECT_TRUE(ActionUrls().empty());
    EXPECT_EQ(redraws(), 0);
}

// The same setting is tried with no session, beside a talking one, and beside a talking one with a
// busy forward, which turns the refusal into a forward.
TEST_F(IncomingTest, CallWaitingOffRefusesBesideAVisibleSession) {
    set("CallWaitingSwitch", 0);
    EXPECT_EQ(Income(20), 1);  // no session yet: admitted
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    // This talking session stays for the rest of the test and is what makes the phone count as
    // busy.
    driver().start_session(ROUTINE_TALKING, 21, 0);
    driver().clear();
    EXPECT_EQ(Income(22), 486);
    EXPECT_EQ(HistoryTypes(), std::vector<int>{CT_MISSED});
    EXPECT_TRUE(logged("Callwaiting is Off just refuse incoming call\n"));
    Forward(false, true);
    // Drops the missed entry of call 22, so the history below must hold the forwarded call alone.
    driver().clear();
    EXPECT_EQ(Income(23), 0);
    EXPECT_EQ(Forwards().size(), 1u);
    EXPECT_EQ(HistoryTypes(), std::vector<int>{CT_FORWARDED});
    // Still only the talking call 21: neither the refused nor the forwarded call added a session.
    EXPECT_EQ(SessionCount(), 1);
}

// ---- Admission ----

TEST_F(IncomingTest, AnAdmittedCallRingsWithItsRecord) {
    // A finished session is left in the list to show that admitting a new call clears it away.
    driver().start_session(ROUTINE_FINISHED, 30, 0);
    driver().clear();
    CallerRecord caller;
    caller.name = "Ann";
    caller.answer_after = "0";
    // A pending redial prompt has to give way to the incoming call, so the status must be idle
    // afterwards.
    SetRedialStatus(AUTOREDIAL_PROMPT);
    EXPECT_EQ(Income(31, caller), 1);
    CSingleSession* call = Ringing(31);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(SessionCount(), 1);  // the finished session ended
    EXPECT_EQ(RedialStatus(), AUTOREDIAL_IDLE);
    // Reads the record and the routine in one run on the main thread, so the fields are seen in
    // one consistent state.
    driver().run([&] {
        CCallInfo* info = call->GetCallInfo();
        EXPECT_EQ(info->m_iCallType, CT_RECEIVED);
        EXPECT_EQ(info->m_iCallId, 31);
        EXPECT_TRUE(info->m_bIntercom);
        EXPECT_EQ(info->m_tRemoteInfo.strNumber, "200");
        EXPECT_EQ(info->m_tRemoteInfo.strDisplayName, "Ann");
        EXPECT_EQ(call->GetRoutine()->GetRoutineState(), ROUTINE_RINGING);
        EXPECT_TRUE(manager()->GetCallInIntercom());
    });
    EXPECT_EQ(ActionUrls().back(), AUIncomingCall);
    EXPECT_TRUE(logged("[TALK]TalklogicManager: New Incoming Call in line(0), Ringing.\n"));
    EXPECT_TRUE(Focused(call));
    // Asks for at least one redraw, since the exact number is not part of what is tested.
    EXPECT_GE(redraws(), 1);
}

// The caller's name is looked up once the session rings with the call's record, so the directory's
// answer finds the call it belongs to.
TEST_F(IncomingTest, AnUnknownCallersNameComesFromTheDirectory) {
    set("LDAPSwitch", 1);
    set("LDAPCallInLookup", 1);
    EXPECT_EQ(Income(32), 1);
    ASSERT_NE(Ringing(32), nullptr);
    CCallInfo* record = Record(32);
    // Plays the directory's answer by hand: an action for number 200, the default caller, goes
    // straight to the callback. The test creates and destroys the action itself. The name is read
    // after the destruction, so it must be in the record and not just in the answer.
    driver().run([record] {
        NS_TA::CLdapAction* answer = TaskAction_CreateLdapAction();
        answer->SetNumber("200");
        answer->SetTaskActionErrorType(NS_TA::TA_SUCCESS);
        answer->GetDataList().push_back({"Ldap Ann", "200"});
        CHelperLDAPInTalk::GetInstance()->OnTaskActionCallback(answer);
        TaskAction_DestroyLdapAction(answer);
        EXPECT_EQ(record->m_tRemoteInfo.strDisplayName, "Ldap Ann");
    });
}

// The first free index is scripted as 3, and the same value must appear in the log line and in the
// call's record.
TEST_F(IncomingTest, ASharedLineCallTakesTheFirstFreeAppearance) {
    driver().add_account(1, LS_REGISTERED, "ShareLine=1\n");
    FirstFree(3, 1);
    EXPECT_EQ(driver().send(PHONE_MSG_CALL_INCOME, 40, 1, support::caller_record_bytes(CallerRecord())), 1);
    EXPECT_TRUE(logged("incoming call get free bla index (3)\n"));
    CCallInfo* info = Record(40);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(driver().run([info] { return info->m_iBLAIndex; }), 3);
}

// The reply releases the sender before the ringing state sends its action URL.
std::mutex g_replyMutex;
// The mutex and this condition guard the released flag, which the test sets and the hook waits for
// on the other thread.
std::condition_variable g_replyCondition;
bool g_senderReleased = false;
bool g_releasedBeforeUrl = false;

// Runs as the action-URL hook and holds up the ringing until the sender reports its return. If the
// reply came only after the ringing, the sender would still be blocked here, the wait would run
// out after 5 seconds and the result would be false.
bool WaitForTheSender(int event, const ActionUrlData&) {
    if (event != AUIncomingCall) return false;
    std::unique_lock<std::mutex> lock(g_replyMutex);
    // The predicate is checked before waiting too, so a sender that was released earlier is not
    // missed. The stored value is the predicate's last result.
    g_releasedBeforeUrl = g_replyCondition.wait_for(lock, std::chrono::seconds(5), [] { return g_senderReleased; });
    return false;
}

TEST_F(IncomingTest, TheReplyReachesTheSenderBeforeTheRingingStarts) {
    actionur_stub_hooks()->send_url_and_data = WaitForTheSender;
    const auto start = std::chrono::steady_clock::now();
    // Sent from the test's own thread, so the return of this call is the moment the sender is
    // released.
    const LRESULT admitted = msgSendMsgToThreadEx(driver().host().handle(), PHONE_MSG_CALL_INCOME, 50, 0,
                                                  SIPUA_EXT_USER_INFO_SIZE,
                                                  support::caller_record_bytes(CallerRecord()).data());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    {
        // The flag changes under the lock, so the hook cannot miss the wake-up between its check
        // and its wait.
        std::lock_guard<std::mutex> lock(g_replyMutex);
        g_senderReleased = true;
    }
    g_replyCondition.notify_all();
    // An empty job that returns once the main thread has got past the ringing, so the hook's
    // result is written before it is read below.
    driver().run([] {});
    EXPECT_EQ(admitted, 1);
    EXPECT_TRUE(g_releasedBeforeUrl);
    // The time is printed for information only; no limit is checked, so a slow machine does not
    // fail the test.
    std::printf("early reply after %.3f ms\n", std::chrono::duration<double, std::milli>(elapsed).count());
}

TEST_F(IncomingTest, AFullSessionListRefusesAndLeavesNothing) {
    int callId = 60;
    // Fills the list until the manager itself calls it full, so the test holds for whatever the
    // maximum is.
    while (driver().run([] { return !sessions()->IsMaxSessionNum(); }))
        driver().start_session(ROUTINE_TALKING, callId++, 0);
    const int before = SessionCount();
    driver().clear();
    // Unlike a DND refusal, this one leaves neither a missed-call URL nor a history entry.
    EXPECT_EQ(Income(99), 486);
    EXPECT_EQ(SessionCount(), before);
    EXPECT_TRUE(ActionUrls().empty());
    EXPECT_TRUE(LogicStubRecorder::call_log().empty());
}

// The first two cases differ only in the hold flag, so the flag decides whether the talking
// session keeps the focus.
TEST_F(IncomingTest, TheNewCallTakesTheFocusOnlyWhenNothingElseIsTalking) {
    struct Case {
        const char* what;
        ROUTINE_STATE other;
        bool held;
        bool focusNew;
    };
    for (const Case& c : {Case{"beside a talking call", ROUTINE_TALKING, false, false},
                          Case{"all calls held", ROUTINE_TALKING, true, true},
                          Case{"a park notice focused", ROUTINE_PARK_NOTIFY, false, true}}) {
        SCOPED_TRACE(c.what);
        CSingleSession* other = driver().start_session(c.other, 70, 0);
        driver().run([&] {
            // The other session is given the focus explicitly, so a focus on the new call can only
            // come from its admission.
            sessions()->SetFocusSession(other);
            if (c.held) other->GetCallInfo()->m_bLocalHold = true;
        });
        EXPECT_EQ(Income(71), 1);
        EXPECT_EQ(Focused(Ringing(71)), c.focusNew);
        EXPECT_EQ(Focused(other), !c.focusNew);
        // The IDs 70 and 71 are used again by the next case, so both sessions must be gone first.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- Calls that never rang ----

TEST_F(IncomingTest, AMissedCallSendsItsUrlAndWritesTheHistory) {
    driver().add_account(1, LS_REGISTERED, "DisplayName=Desk\n");
    driver().add_account(2, LS_REGISTERED, "MissedCallLog=0\n");
    driver().clear();
    Dnd(true);
    CallerRecord caller;
    caller.name = "Bob";
    // The line break inside the number shows two treatments: the action URL keeps it as received,
    // while the stored call-return number becomes "201".
    caller.number = "2\r\n01";
    caller.host = "far.example";
    EXPECT_EQ(driver().send(PHONE_MSG_CALL_INCOME, 80, 1, support::caller_record_bytes(caller)), 480);
    const auto urls = LogicStubRecorder::sent_action_urls();
    ASSERT_EQ(urls.size(), 1u);
    const ActionUrlData& url = urls[0].data;
    EXPECT_EQ(url.strActiveUrl, "sip:user1@pbx1");
    EXPECT_EQ(url.strActiveUser, "user1");
    EXPECT_EQ(url.strActiveHost, "pbx1");
    EXPECT_EQ(url.strLocal, "sip:user1@pbx1");
    EXPECT_EQ(url.strDisplayLocal, "Desk");
    EXPECT_EQ(url.strRemote, "sip:2\r\n01@far.example");
    EXPECT_EQ(url.strDisplayRemote, "Bob");
    EXPECT_EQ(url.strCallId, "80");
    // The call never connected, so it has no duration.
    EXPECT_EQ(url.strDuration, "");
    EXPECT_EQ(url.strCallDirection, "in");
    EXPECT_EQ(url.strCallNumber, "");
    EXPECT_EQ(configParser_GetConfigString("CallReturnUser"), "user1");
    EXPECT_EQ(configParser_GetConfigString("CallReturnNumber"), "201");
    EXPECT_EQ(configParser_GetConfigString("CallReturnServer"), "far.example");
    ASSERT_EQ(LogicStubRecorder::call_log().size(), 1u);
    EXPECT_EQ(LogicStubRecorder::call_log()[0].strRemoteDisplayName, "Bob");
    EXPECT_TRUE(logged("CTalklogicManager::SaveNoTalkingCallLog [3]\n"));

    // An account that keeps no missed calls: the URL only; the display falls back to the user.
    driver().clear();
    set("CallReturnNumber", "");
    // DND is still on, as clear() drops the recorded effects but not the scripted state.
    EXPECT_EQ(driver().send(PHONE_MSG_CALL_INCOME, 81, 2, support::caller_record_bytes(CallerRecord())), 480);
    ASSERT_EQ(LogicStubRecorder::sent_action_urls().size(), 1u);
    EXPECT_EQ(LogicStubRecorder::sent_action_urls()[0].data.strDisplayLocal, "user2");
    EXPECT_TRUE(LogicStubRecorder::call_log().empty());
    // The key was emptied before the call, so an empty value proves that this account did not
    // write it.
    EXPECT_EQ(configParser_GetConfigString("CallReturnNumber"), "");
    EXPECT_TRUE(logged("[SaveNoTalkingCallLog] Do not log misscall!\n"));

    // Without "SaveCallLogSwitch" the keys are written but no entry.
    driver().clear();
    set("SaveCallLogSwitch", 0);
    EXPECT_EQ(Income(82), 480);
    // The key was empty after the previous call, so "200" can only come from this one.
    EXPECT_EQ(configParser_GetConfigString("CallReturnNumber"), "200");
    EXPECT_TRUE(LogicStubRecorder::call_log().empty());
}

TEST_F(IncomingTest, AForwardedCallIsLoggedWithItsTarget) {
    Forward(true, false);
    // Gives the forward target a contact, so that the history can show a name beside the number.
    write_contacts({{"Front Desk", "300"}});
    EXPECT_EQ(Income(90), 302);
    const auto history = LogicStubRecorder::call_log();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].iType, CT_FORWARDED);
    EXPECT_EQ(history[0].strForwardNumber, "300");
    EXPECT_EQ(history[0].strForwardName, "Front Desk");
    // The target is a bare number, so the server of the account that received the call is logged.
    EXPECT_EQ(history[0].strForwardServer, "pbx0");
    EXPECT_EQ(history[0].strRemoteNumber, "200");
    EXPECT_EQ(configParser_GetConfigString("CallReturnNumber"), "200");
    // A forwarded call is not a missed one: it sets the call-return keys but sends no URL.
    EXPECT_TRUE(LogicStubRecorder::sent_action_urls().empty());
}

// ---- Bad records ----

TEST_F(IncomingTest, ShortOrUnterminatedRecordsAreReadWithinTheirBytes) {
    // A record cut after the number, and one whose 100-byte texts have no NUL.
    const std::string full = support::caller_record_bytes(CallerRecord());
    // The fields behind the cut are absent, yet the number is complete, so the call is admitted.
    EXPECT_EQ(driver().send(PHONE_MSG_CALL_INCOME, 95, 0, full.substr(0, 104)), 1);
    CCallInfo* cut = Record(95);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(driver().run([cut] { return cut->m_tRemoteInfo.strNumber; }), "200");
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    set("IntercomAllowance", 0);
    // Intercom calls are refused at this point, so the reply 1 also shows that a text of x's does
    // not make the call an intercom one.
    EXPECT_EQ(driver().send(PHONE_MSG_CALL_INCOME, 96, 0, std::string(SIPUA_EXT_USER_INFO_SIZE, 'x')), 1);
    CCallInfo* unterminated = Record(96);
    ASSERT_NE(unterminated, nullptr);
    // Of the 100 bytes at most 99 become text, so reading stops at the field's end although no NUL
    // is there.
    EXPECT_EQ(driver().run([unterminated] { return unterminated->m_tRemoteInfo.strNumber.size(); }), 99u);
}

}  // namespace
}  // namespace talk_test
