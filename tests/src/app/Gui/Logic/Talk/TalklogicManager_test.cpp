// The talk-logic manager on the scripted driver: its registrations, the SIP program's and the
// phone's messages, timers, the network loss, configuration and provisioning, call park, user
// actions, the redraw and the lamps.
#include <algorithm>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "AccountInterface.h"
#include "AccountManager.h"
#include "CallCenterController.h"
#include "CallInfo.h"
#include "CallParkInterface.h"
#include "CommonUnitsInterface.h"
#include "DeleteManager.h"
#include "DialRuleController.h"
#include "DriverFixture.h"
#include "HelperLDAPInTalk.h"
#include "LdapAction.h"
#include "TaskActionInterface.h"
#include "boardctl_sim.h"
#include "glowctl.h"
#include "knobstore.h"
#include "lockgate.h"
#include "orvmsghandler.h"
#include "stubjournal.h"
#include "uistub_state.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using support::QueueMessage;
using support::StubCall;

using ManagerTest = DriverTest;

// The call centre chooses its models again, from the accounts and settings as they are now.
void reset_call_centre(support::TalkDriver& driver) {
    // The controller is torn down before it is set up again, and both steps share one run, so no
    // message is handled between them. Tests must call this after changing accounts or call-centre
    // settings, because a model chosen earlier stays in use until then.
    driver.run([] {
        CallCenterController* controller = CallCenterController::GetInstance();
        controller->MyFinal();
        controller->MyInit();
    });
}

// The registry entries of the call logic's handlers, in order.
std::vector<OrvxHandlerEntry> TalkEntries() {
    // Matching is by handler, not by message number, so registrations made by other modules drop
    // out. A handler registered for several ranges gives several entries, and their relative order
    // is kept.
    const std::vector<OrvMsgHandleFunc> ours = {talk_ProcessTimer,    talk_ProcessSIPMsg,   talk_GetWorkStatus,
                                                talk_ProcessCableMSG, talk_ConfigChangeMSG, talk_ProcessUpdateMsg,
                                                talk_ProcessPhoneMsg};
    std::vector<OrvxHandlerEntry> found;
    for (const OrvxHandlerEntry& entry : orvx_msghandler_entries())
        if (std::find(ours.begin(), ours.end(), entry.handler) != ours.end()) found.push_back(entry);
    return found;
}

// The fields of the talk-window redraws so far.
struct Redraw {
    // The values stay in the text form the journal holds, so a session id has to be compared as a
    // string such as "-1".
    std::string session;
    std::string dialog;
    std::string data;
};
// Reads what the UI stub has journalled since the last clear. Tests therefore clear the driver
// first when they want to count only the redraws of one step.
std::vector<Redraw> Redraws() {
    std::vector<Redraw> found;
    for (const stubjournal::Entry& entry : stubjournal::entries("uistub"))
        if (entry.call == "talkUI_UpdateWnd") found.push_back({entry.field("session"), entry.field("dialog"), entry.field("data")});
    return found;
}

// Checks the start, the stop and a second start. The fixture has already run Init once, so the
// first checks look at its result without calling it.
TEST_F(ManagerTest, InitRegistersTheHandlersInOrderAndUninitRemovesThem) {
    // Vector equality makes both the order and the ranges part of the check. The cable handler
    // appears twice and the phone handler three times because their message numbers don't form one
    // block; 0x30007, for example, is listed for the work status ahead of the wider phone range
    // that also contains it.
    const std::vector<OrvxHandlerEntry> expected = {
        {0x8113, 0x8113, talk_ProcessTimer},       {0xA0000, 0xA0049, talk_ProcessSIPMsg},
        {0x30007, 0x30007, talk_GetWorkStatus},    {0x2004, 0x2004, talk_ProcessCableMSG},
        {0x2003, 0x2003, talk_ProcessCableMSG},    {0x10007, 0x10007, talk_ConfigChangeMSG},
        {0x1000B, 0x1000B, talk_ProcessUpdateMsg}, {0x9FD, 0x9FD, talk_ProcessPhoneMsg},
        {0xA00, 0xA00, talk_ProcessPhoneMsg},      {0x30000, 0x3002A, talk_ProcessPhoneMsg},
    };
    EXPECT_EQ(TalkEntries(), expected);
    EXPECT_EQ(LogicStubRecorder::count("paging_init"), 1);  // multicast paging started
    EXPECT_TRUE(root_.exists("/config/data/DialNow.xml"));  // every dial-rule set was loaded
    // Uninit has to take out all the entries, including the repeated ones, or the list of our
    // handlers would not be empty afterwards.
    driver().run([] { manager()->Uninit(); });
    EXPECT_TRUE(TalkEntries().empty());
    // The start reads the provisioning codes (configured codes count while no account is usable).
    driver().add_account(0, LS_REGISTER_FAIL);
    root_.write("/config/system/autop_code.cfg", "[autoprovision1]\ncode=*77\n");
    // The code file was written after the fixture's start, so the parser doesn't know *77 yet and
    // answers -1. Only the Init below reads it, after which the same query gives 1.
    EXPECT_EQ(driver().run([] { return GetParserInstance()->MatchAutoProvisionPrefix("*77"); }), -1);
    driver().run([] { manager()->Init(); });  // the driver's end removes them again
    EXPECT_EQ(driver().run([] { return GetParserInstance()->MatchAutoProvisionPrefix("*77"); }), 1);
}

// A routine retired just before the stop is deleted by it: its deletion timer no longer comes.
TEST_F(ManagerTest, UninitDeletesTheObjectsWaitingForDeletion) {
    // Reports its own destruction through a pointer to a flag in the test. The flag must outlive
    // the object, which is why it is declared outside the run that creates and retires it.
    struct Retired : CBaseDeleteLater {
        explicit Retired(bool* gone) : gone_(gone) {}
        ~Retired() override { *gone_ = true; }
        bool* gone_;
    };
    bool gone = false;
    // Retiring, stopping and checking happen in one run, so no timer can expire in between. If the
    // flag is set here, Uninit itself did the deletion.
    driver().run([&] {
        (new Retired(&gone))->deleteLater();
        manager()->Uninit();
        EXPECT_TRUE(gone);
    });
    driver().run([] { manager()->Init(); });  // the driver's end removes the handlers again
}

// The reply is 1 for idle and 0 for busy. A call that is only ringing already counts as busy.
TEST_F(ManagerTest, TheWorkStatusIsIdleOnlyWithoutAVisibleSession) {
    EXPECT_EQ(driver().send(PHONE_MSG_GETWORKSTATUS, 0, 1), 1);
    driver().start_session(ROUTINE_RINGING, 3);
    EXPECT_EQ(driver().send(PHONE_MSG_GETWORKSTATUS, 0, 1), 0);
}

// Each row starts its own session, posts one message and looks at the tone requests sent to the
// voice engine. The two rows with three voice messages differ only in the session's state, which
// shows that the state decides and not just the count.
TEST_F(ManagerTest, MessageTonesReachADiallingScreenWithoutARedraw) {
    struct Case {
        const char* what;
        MSGID id;
        LPARAM count;
        bool dialling;
        int tone;  // -1: none
    };
    const Case cases[] = {
        {"no new voice message", PHONE_MSG_NEW_VOICE_MESSAGE, 0, true, -1},
        {"new voice messages", PHONE_MSG_NEW_VOICE_MESSAGE, 3, true, TONE_VOICE_MAIL},
        {"voice messages outside dialling", PHONE_MSG_NEW_VOICE_MESSAGE, 3, false, -1},
        {"text message", PHONE_MSG_INSTANCE_MESSAGE, 12, true, TONE_TEXT_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSingleSession* session = driver().start_session(c.dialling ? ROUTINE_DIALING : ROUTINE_TALKING, 4);
        // The session must have the focus, since the tone depends on what the focused screen is
        // doing. Stopping the tones here and clearing the records below keeps the set-up out of
        // the count.
        driver().run([&] {
            sessions()->SetFocusSession(session);
            voice_StopTone(TONE_ANY);  // no tone before the message
        });
        driver().clear();
        driver().post(c.id, 0, c.count);
        const EngineRequests tones = Engine(VPM_MSG_TONE);
        // An assertion rather than an expectation, because the next check reads element 0 and must
        // not run on an empty list.
        ASSERT_EQ(tones.size(), c.tone >= 0 ? 1u : 0u);
        if (c.tone >= 0) {
            // The engine request carries the engine's own tone number, so the expected value goes
            // through the same mapping as the code under test.
            EXPECT_EQ(tones[0].wparam, CVPMMSGHandlerSIP::MapToneType(c.tone));
        }
        EXPECT_EQ(redraws(), 0);
        // Ending the session leaves the next row with only the session it starts itself.
        driver().run([&] { session->ExitSession(false, true); });
    }
}

// The message carries a call id first and a command second: 0 is talk, 1 is hold and 2 is
// conference. Talk is sent with call id 0 and has to find the ringing call by itself; hold and
// conference name their call.
TEST_F(ManagerTest, ClickToDial) {
    driver().add_account(0);
    CSingleSession* ringing = driver().start_session(ROUTINE_RINGING, 20, 0);
    driver().run([&] { sessions()->SetFocusSession(ringing); });
    driver().clear();
    driver().post(PHONE_MSG_CLICK_TO_DIAL, 0, 0);  // talk outside a call: answer the ringing one
    std::vector<QueueMessage> answers;
    // The SIP queue may hold other requests as well, so only the answers are picked out. The one
    // expected must carry call id 20, the id the ringing session was started with.
    for (const QueueMessage& msg : driver().posted("app_sipClient0"))
        if (msg.id == SIP_MSG_ANSWER_CALL) answers.push_back(msg);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].wparam, 20u);
    EXPECT_EQ(Channel(), CHANNEL_HANDFREE);
    EXPECT_EQ(redraws(), 0);
    driver().run([&] { ringing->ExitSession(false, true); });
    // Starting from the handset makes an unwanted change visible: had the message switched the
    // channel as the first one did, hands-free would show below.
    SetVoice({CHANNEL_HANDSET});
    driver().clear();
    driver().post(PHONE_MSG_CLICK_TO_DIAL, 0, 0);  // no ringing call: nothing answered, no switch
    EXPECT_EQ(Channel(), CHANNEL_HANDSET);
    EXPECT_EQ(Engine(), EngineRequests{});

    CSingleSession* first = driver().start_session(ROUTINE_TALKING, 21);
    CSingleSession* second = driver().start_session(ROUTINE_TALKING, 22);

    driver().post(PHONE_MSG_CLICK_TO_DIAL, 22, 2);  // conference, with exactly two sessions
    const auto actions = RoutineJournal::of("OnActionEvent");
    ASSERT_EQ(actions.size(), 1u);
    // Comparing the routine pointer proves which call got the action: call 22, named by the
    // message, and not call 21.
    EXPECT_EQ(actions[0].routine, driver().run([&] { return second->GetRoutine(); }));
    EXPECT_EQ(actions[0].first, 17);

    RoutineJournal::clear();
    // Hold takes another path than conference. The message itself is handed to the routine of call
    // 21 through OnSIPMsg, and no action event is made from it.
    driver().post(PHONE_MSG_CLICK_TO_DIAL, 21, 1);  // hold: the call's own routine
    const auto sip = RoutineJournal::of("OnSIPMsg");
    ASSERT_EQ(sip.size(), 1u);
    EXPECT_EQ(sip[0].routine, driver().run([&] { return first->GetRoutine(); }));
    EXPECT_EQ(sip[0].first, static_cast<intptr_t>(PHONE_MSG_CLICK_TO_DIAL));
    EXPECT_TRUE(RoutineJournal::of("OnActionEvent").empty());
}

// Three sessions are started and the middle one claims the timer. That shows both that the
// sessions are asked in the order they were started and that the third is left out once the second
// has taken it.
TEST_F(ManagerTest, TimersGoToTheDeletionThenTheManagerThenTheSessionsInOrderThenTheKeys) {
    CSingleSession* first = driver().start_session(ROUTINE_TALKING, 1);
    CSingleSession* second = driver().start_session(ROUTINE_TALKING, 2);
    driver().start_session(ROUTINE_TALKING, 3);
    constexpr TIMER_ID kRoutineTimer = 0x5150;
    driver().run([&] {
        ScriptOf(second)->claimedTimer = kRoutineTimer;
        timerSetThreadTimer(kRoutineTimer, 40);
    });
    driver().advance(40);
    std::vector<const CBaseRoutine*> offered;
    // Other timers may expire during the same 40 ms, so only the offers of the test's own timer
    // are compared.
    for (const RoutineCall& call : RoutineJournal::of("OnTimer"))
        if (call.first == static_cast<intptr_t>(kRoutineTimer)) offered.push_back(call.routine);
    const std::vector<const CBaseRoutine*> expected = driver().run([&] {
        return std::vector<const CBaseRoutine*>{first->GetRoutine(), second->GetRoutine()};
    });
    EXPECT_EQ(offered, expected);  // the first that takes it ends the walk
    EXPECT_EQ(redraws(), 1);

    driver().clear();
    RoutineJournal::clear();
    // The handler is called directly with a hand-made expiry, because its return value is the
    // point here. No session claims 0x6160, so all three are asked, the result is 0 and nothing is
    // redrawn.
    const int unknown = driver().run([] {
        ORV_MsgQueueHelper::msgObject expiry(TM_TIMER, 0x6160, 0, nullptr, 0, nullptr);
        return talk_ProcessTimer(expiry);
    });
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(RoutineJournal::of("OnTimer").size(), 3u);  // every session was asked
    EXPECT_EQ(redraws(), 0);
}

// A lost cable marks the network as unavailable at once, but the calls are dropped only when five
// seconds have passed. Both a talking and a ringing call are kept or lost together.
TEST_F(ManagerTest, ACableBackWithinFiveSecondsKeepsTheCalls) {
    driver().start_session(ROUTINE_TALKING, 1);
    driver().start_session(ROUTINE_RINGING, 2);
    auto count = [&] { return driver().run([] { return sessions()->GetSessionListSize(false); }); };
    auto available = [&] { return driver().run([] { return manager()->IsNetworkAvailable(); }); };

    driver().post(SYS_MSG_CABLE_DISCONNECTED, 0, 0);
    EXPECT_FALSE(available());
    driver().advance(4000);
    driver().post(SYS_MSG_CABLE_CONNECTED, 0, 0);
    EXPECT_TRUE(available());
    // Runs well past the first deadline. If the reconnection had not cancelled the waiting, the
    // calls would be gone by now.
    driver().advance(10000);
    EXPECT_EQ(count(), 2);

    driver().post(SYS_MSG_CABLE_DISCONNECTED, 0, 0);
    // Stops one millisecond short of the limit, and the single step below crosses it. The count
    // goes from 2 to 0 exactly at 5000 ms, measured from the second disconnection.
    driver().advance(4999);
    EXPECT_EQ(count(), 2);
    // Clearing just before the last millisecond means that the redraw counted below comes from
    // dropping the calls.
    driver().clear();
    driver().advance(1);
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(available());  // until the cable is back
    EXPECT_GE(redraws(), 1);
}

// The first message argument names the changed area. Areas 4, 6, 18 and 19 are handled, while 3
// and 5 give 0 and so cover the unhandled result.
TEST_F(ManagerTest, ConfigurationChangesReloadOneDialRuleSet) {
    struct Case {
        int area;
        const char* log;  // nullptr: none, or the area code
        bool handled;
    };
    const Case cases[] = {{4, "LoadDialPlan\n", true},  {6, "LoadDialNow\n", true}, {18, nullptr, true},
                          {19, "LoadBlockOut\n", true}, {3, nullptr, false},      {5, nullptr, false}};
    set("AreaCode", "0755");
    set("AreaCodeMinLen", 1);
    set("AreaCodeMaxLen", 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        // Without this, a log line left by an earlier row could satisfy the check of a later one.
        clear_log();
        const int handled = driver().run([&] {
            ORV_MsgQueueHelper::msgObject change(BROAD_MSG_CONFIG_CHANGE, c.area, 0, nullptr, 0, nullptr);
            return talk_ConfigChangeMSG(change);
        });
        EXPECT_EQ(handled != 0, c.handled);
        // The change is logged before or regardless of the decision, so the line is expected for
        // the unhandled areas too.
        EXPECT_TRUE(logged("OnConfigChange wparam[" + std::to_string(c.area) + "] lparam[0]\n"));
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log));
        }
    }
    std::string number;
    // Area 18 writes no log line to look for, so its effect is checked by use. "1234" has four
    // digits, within the limits 1 to 8 set above, and gets the code 0755 in front, giving
    // 07551234.
    EXPECT_TRUE(CDialRuleController::GetControllerInstance()->GetAreaCodeNumber("1234", number, 0));
    EXPECT_EQ(number, "07551234");  // area 18 took the new area code
}

TEST_F(ManagerTest, AProvisioningTriggerStartsTheProvisioningThread) {
    // Both arguments must arrive unchanged in the other thread's queue. Two different values, 7
    // and 9, would show it if they were swapped.
    driver().post(BROAD_MSG_UPDATE_CONFIG, 7, 9);
    const auto posted = driver().posted("autoServer");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, AP_MSG_START);
    EXPECT_EQ(posted[0].wparam, 7);
    EXPECT_EQ(posted[0].lparam, 9);
    EXPECT_TRUE(logged("OnUpdateMsg wparam[7] lparam[9]\n"));
}

TEST_F(ManagerTest, TheHangUpOfThePhoneEndsTheFocusedCallOtherPhoneMessagesAreNotOurs) {
    // Calls the handler directly, so that its return value can be read: 1 means the message was
    // taken, 0 that it was not.
    auto phone = [&](MSGID id) {
        return driver().run([id] {
            ORV_MsgQueueHelper::msgObject msg(id, 0, 0, nullptr, 0, nullptr);
            return talk_ProcessPhoneMsg(msg);
        });
    };
    EXPECT_EQ(phone(PHONE_MSG_HANG_UP), 1);  // true also without a call
    CSingleSession* session = driver().start_session(ROUTINE_TALKING, 8);
    driver().run([&] { sessions()->SetFocusSession(session); });
    EXPECT_EQ(phone(PHONE_MSG_HANG_UP), 1);
    const auto actions = RoutineJournal::of("OnActionEvent");
    ASSERT_EQ(actions.size(), 1u);
    // Hanging up is turned into action 6 with the value 2 for the routine of the focused call. The
    // first hang-up left no entry, as there was no call then.
    EXPECT_EQ(actions[0].first, 6);
    EXPECT_EQ(actions[0].second, 2);
    EXPECT_TRUE(logged("On PHONE_MSG_HANG_UP\n"));
    // Includes both ends of the registered phone range, 0x30000 and 0x3002A. These messages do
    // reach the handler and are logged, but 0 is returned for them.
    for (MSGID id : {0x30000u, 0x30007u, 0x30023u, 0x3002Au}) EXPECT_EQ(phone(id), 0) << std::hex << id;
    EXPECT_TRUE(logged("[Talk] Receive phone message[0x30023] wparam[0] lparam[0]\n"));
}

// The bytes of a park record as the call-park feature posts it (in the same process).
std::string ParkRecord(const DataParkNotify& park) { return std::string(reinterpret_cast<const char*>(&park), sizeof park); }

// The second message argument starts the notification with 1 and ends it with 0; the first is the
// account. The refused cases call the manager directly to read its result.
TEST_F(ManagerTest, AParkNotificationHasASessionOfItsOwnUntilItEnds) {
    driver().add_account(1);
    DataParkNotify park;
    park.strNumber = "1007";
    park.strDisplayName = "Parked";
    // The redial status is set to something other than idle first, or the check that the
    // notification resets it would prove nothing.
    SetRedialStatus(AUTOREDIAL_PROMPT);
    driver().post(CALLPARK_NOTIFY, 1, 1, ParkRecord(park));
    driver().run([] {
        // A failing ASSERT inside a lambda leaves only the lambda. It protects the front() and the
        // pointer use below it, but the rest of the test still goes on.
        ASSERT_EQ(sessions()->GetSessionListSize(false), 1);
        auto* session = dynamic_cast<CSingleSession*>(sessions()->GetSessionList().front());
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->GetRoutine()->GetRoutineState(), ROUTINE_PARK_NOTIFY);
        EXPECT_EQ(session->GetCallInfo()->m_iCallId, 1);
        EXPECT_EQ(session->GetCallInfo()->m_iCallType, CT_PARK_NOTIFY);
        EXPECT_EQ(session->GetCallInfo()->GetAccountID(), 1);
        EXPECT_EQ(sessions()->GetFocusedSession(), session);
    });
    EXPECT_TRUE(logged("[TALK]TalklogicManager: ROUTINE_PARK_NOTIFY(1), Ringing.\n"));
    EXPECT_EQ(LogicStubRecorder::count("UIManager_ReturnToIdle"), 1);
    EXPECT_EQ(RedialStatus(), AUTOREDIAL_IDLE);

    driver().post(CALLPARK_NOTIFY, 1, 0, ParkRecord(park));
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 0);

    // Account 4 was never added, so the notification is refused with 404 although its record is
    // complete. The bytes are held in a local string because the message only gets a pointer and a
    // length, which must stay valid during the call.
    const int unknown = driver().run([&] {
        const std::string bytes = ParkRecord(park);
        ORV_MsgQueueHelper::msgObject msg(CALLPARK_NOTIFY, 4, 1, bytes.data(), bytes.size(), nullptr);
        return manager()->EnterCallParkNotify(msg);
    });
    EXPECT_EQ(unknown, 404);
    EXPECT_TRUE(logged("[TALK]TalkLogic: Call income with invalid lineid(4), Ignor.\n"));
    // One byte is shorter than a park record. The result is 0 and no session appears, so the size
    // has to be checked before the bytes are read as a record.
    const int short_record = driver().run([] {
        ORV_MsgQueueHelper::msgObject msg(CALLPARK_NOTIFY, 1, 1, "x", 1, nullptr);
        return manager()->EnterCallParkNotify(msg);
    });
    EXPECT_EQ(short_record, 0);
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 0);
}

// Extra data comes as bytes with a length and may lack a closing NUL. Three receivers are covered:
// the park result, the call information and the command to place a call.
TEST_F(ManagerTest, TextsInExtraDataAreReadWithinTheirSize) {
    driver().add_account(0, LS_REGISTERED, "EnableACD=1\nEnableCallInfo=1\n");
    driver().add_account(1, LS_REGISTER_FAIL);
    reset_call_centre(driver());  // agent mode on account 0, with its call information shown
    CSingleSession* talking = driver().start_session(ROUTINE_TALKING, 70);
    CSingleSession* ringing = driver().start_session(ROUTINE_RINGING, 71);
    const std::string unterminated = "1234";  // sent without its NUL

    // Call 70 is talking, and 0 as second argument reports a failed park. The text must appear
    // both in the log and in the data prepared for the screen.
    driver().post(CALLPARK_RESULT, 70, 0, "busy line");
    EXPECT_TRUE(logged(" CTalkRoutine::ParkFailed : strFailedInfo=[busy line]\n"));
    driver().run([&] {
        // The cast is unchecked and fits only while the session is in its talking routine, whose
        // screen data has this type.
        const auto* shown = static_cast<DataTalking2UI*>(talking->GetRoutine()->GetDataToUI());
        EXPECT_EQ(shown->bParkFailed, 1u);
        EXPECT_EQ(shown->strParkFailedInfo, "busy line");
    });

    const std::string infoLine = "Talk::Set call center info: strInfo = <ccInfo/>\n";
    driver().post(PHONE_MSG_CALL_INFORMATION_UPDATE, 71, 2, "<ccInfo/>");
    EXPECT_TRUE(logged(infoLine));
    // Accepting the information also changes the dialog of the ringing call, which is what the
    // user would see.
    EXPECT_EQ(driver().run([&] { return ringing->GetDlgName(); }), "CDlgACDCallInfo");
    // The same log line was written a moment ago for call 71. It has to go first, or the check
    // that call 70 writes none would fail.
    clear_log();
    driver().post(PHONE_MSG_CALL_INFORMATION_UPDATE, 70, 2, "<ccInfo/>");  // not a ringing call
    EXPECT_FALSE(logged(infoLine));

    struct Case {
        const char* what;
        WPARAM account;
        LPARAM kind;
        std::string text;
        bool placed;
    };
    // The first row succeeds, and each of the others changes one thing about it: the account, its
    // registration, the command or the text. A refusal can therefore be put down to that one
    // change.
    const Case cases[] = {
        {"usable account", 0, 1, unterminated, true},
        {"no such account", 5, 1, unterminated, false},
        {"account not registered", 1, 1, unterminated, false},
        {"not a call out", 0, 2, unterminated, false},
        {"empty target", 0, 1, std::string(1, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver().clear();
        clear_log();
        driver().post(PHONE_MSG_CALL_CONTROL_CMD, c.account, c.kind, c.text);
        std::vector<std::string> targets;
        // The target is cut at its first NUL, since what follows it in the extra data is not part
        // of the address. For the usable account, "1234" becomes a SIP address at the server of
        // account 0.
        for (const QueueMessage& msg : driver().posted("app_sipClient0"))
            if (msg.id == SIP_MSG_CALL_INVITE) targets.push_back(msg.extra.substr(0, msg.extra.find('\0')));
        EXPECT_EQ(targets, c.placed ? std::vector<std::string>{"sip:1234@pbx0"} : std::vector<std::string>{});
        EXPECT_EQ(logged("talk_CallOut [1234][1234][0]\n"), c.placed);
    }
}

// A request passes two gates in turn: the keypad lock, then the user's consent. An invitation in
// the SIP queue is the sign that a call was really placed.
TEST_F(ManagerTest, MakeCallPassesTheKeypadLockAndTheAccessCheck) {
    driver().add_account(0);
    const auto invites = [&] {
        int count = 0;
        // Adds the comparison as 0 or 1. The driver isn't cleared in this test, so the number is a
        // running total, and 1 at the end means one call over all the requests.
        for (const QueueMessage& msg : driver().posted("app_sipClient0")) count += msg.id == SIP_MSG_CALL_INVITE;
        return count;
    };
    // The length of 5 keeps the closing NUL after the four digits as part of the message.
    const std::string text("2001", 5);
    set("AURIShowMsgBoxEnable", 1);
    driver().run([] { uistub::mutable_state().top_window = uistub::kIdleWindow; });
    lockgatex_script_process_msg(1);
    EXPECT_EQ(driver().send(PHONE_MSG_MAKE_CALL, 0, 0, text), -1);  // taken by the lock: no reply
    lockgatex_script_process_msg(0);
    EXPECT_EQ(driver().send(PHONE_MSG_MAKE_CALL, 0, 0, text), 1);  // held for consent
    EXPECT_EQ(LogicStubRecorder::count("IdleScreenUI_PopupRemoteControlMessage"), 1);
    EXPECT_EQ(invites(), 0);
    // The reply is 1 again although this request is dropped, so the reply alone doesn't tell
    // whether a call will follow. The total of 1 after the consent shows that only one of the two
    // was kept.
    EXPECT_EQ(driver().send(PHONE_MSG_MAKE_CALL, 0, 0, text), 1);  // dropped while the first waits
    EXPECT_EQ(invites(), 0);
    // The user allows it: the held request comes back and places its call, once.
    driver().run([] { accessCtr_SetPermissions(true); });
    // An empty run gives the thread another turn, so the request that came back is handled before
    // the invitations are counted.
    driver().run([] {});
    EXPECT_EQ(invites(), 1);
    // The consent also switches the question off in the settings.
    EXPECT_EQ(configParser_GetConfigInt("AURIShowMsgBoxEnable"), 0);
    // Ending all sessions and giving the thread one more turn shows that the held request is not
    // placed a second time.
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    driver().run([] {});
    EXPECT_EQ(invites(), 1);
}

TEST_F(ManagerTest, UserActions) {
    CSingleSession* first = driver().start_session(ROUTINE_TALKING, 1);
    CSingleSession* second = driver().start_session(ROUTINE_TALKING, 2);
    // Actions and keys are addressed by session id, not by the call ids 1 and 2 given above, so
    // the ids have to be fetched.
    const int firstId = driver().run([&] { return first->GetSessionID(); });
    const int secondId = driver().run([&] { return second->GetSessionID(); });
    EXPECT_FALSE(driver().run([] { return manager()->ProcessAction(1, nullptr); }));

    driver().run([&] { sessions()->SetFocusSession(first); });
    driver().clear();
    // Action 20 moves the focus to the session whose id is its value. The result is false even
    // though the action was carried out, so false must not be read as a failure.
    EXPECT_FALSE(driver().action(firstId, 20, static_cast<uint32_t>(secondId)));
    EXPECT_EQ(driver().run([] { return sessions()->GetFocusedSessionID(); }), secondId);
    EXPECT_EQ(redraws(), 1);

    driver().clear();
    RoutineJournal::clear();
    EXPECT_FALSE(driver().key(secondId, '5', "12"));  // passed on: false
    EXPECT_EQ(RoutineJournal::of("ProcessFuncKey").size(), 1u);
    EXPECT_TRUE(RoutineJournal::of("ProcessChannelKey").empty());  // not a channel key
    // The scripted routine passes keys on unless told otherwise. With this off it keeps them, and
    // the result of the same key turns from false to true.
    driver().run([&] { ScriptOf(second)->passKeyOn = false; });
    EXPECT_TRUE(driver().key(secondId, '5'));  // the routine kept the key

    constexpr int kOffHook = 0x2000081;
    RoutineJournal::clear();
    driver().key(secondId, kOffHook);
    EXPECT_EQ(RoutineJournal::of("ProcessChannelKey").size(), 1u);  // a channel key
    set("HeadsetTrainingSwitch", 1);  // call-centre mode
    driver().clear();
    RoutineJournal::clear();
    // With the headset switch on, the same key is used up before the routine sees it: the result
    // is true, with no channel key and no redraw.
    EXPECT_TRUE(driver().key(secondId, kOffHook));
    EXPECT_TRUE(RoutineJournal::of("ProcessChannelKey").empty());
    EXPECT_EQ(redraws(), 0);

    driver().clear();
    EXPECT_FALSE(driver().action(secondId, 33, 4));  // other actions: the session's OnActionEvent
    const auto actions = RoutineJournal::of("OnActionEvent");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].first, 33);
    EXPECT_EQ(redraws(), 1);
    EXPECT_FALSE(driver().action(999, 33));  // no such session
}

// Redraws asked for during the delay are not queued one by one. They are replaced by a single
// redraw when the time is up.
TEST_F(ManagerTest, ADelayedRedrawHoldsRedrawsBackAndRedrawsOnceAtItsEnd) {
    driver().run([] { manager()->UpdateWnd(0); });
    const auto none = Redraws();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].session, "-1");  // no call to show
    EXPECT_EQ(none[0].dialog, "");
    EXPECT_EQ(none[0].data, "0");

    CSingleSession* session = driver().start_session(ROUTINE_TALKING, 5);
    driver().run([&] { sessions()->SetFocusSession(session); });
    driver().clear();
    // The delay and the two requests share one run, so both requests fall within the 300 ms. They
    // use different arguments, 0 and 2, to show that neither gets through.
    driver().run([] {
        manager()->DelayUpdateUI(300);
        manager()->UpdateWnd(0);
        manager()->UpdateWnd(2);
    });
    EXPECT_TRUE(Redraws().empty());
    // 299 ms still shows nothing and one more brings the redraw, which fixes the limit at exactly
    // 300 ms.
    driver().advance(299);
    EXPECT_TRUE(Redraws().empty());
    driver().advance(1);
    const auto once = Redraws();
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].session, std::to_string(driver().run([&] { return session->GetSessionID(); })));
    EXPECT_EQ(once[0].dialog, "CDlgTalkingUI");
    // The flag must be cleared with the delayed redraw, or later requests would go on being held
    // back.
    EXPECT_FALSE(driver().run([] { return manager()->IsDelayUpdate(); }));
}

TEST_F(ManagerTest, TheLamps) {
    // Collects the states sent to the lamp since the last clear, so the list grows from step to
    // step and shows the order of the changes.
    auto talking = [&] {
        std::vector<WPARAM> states;
        for (const QueueMessage& m : driver().dispatched(TALK_LIGHT_TALKING)) states.push_back(m.wparam);
        return states;
    };
    auto ringing = [&] {
        std::vector<WPARAM> states;
        for (const QueueMessage& m : driver().dispatched(TALK_LIGHT_RINGING)) states.push_back(m.wparam);
        return states;
    };
    CSingleSession* ring = driver().start_session(ROUTINE_RINGING, 1);
    CSingleSession* talk = driver().start_session(ROUTINE_TALKING, 2);
    driver().clear();
    driver().run([&] { manager()->SetLight(talk); });  // not the focused one
    EXPECT_TRUE(ringing().empty());

    driver().run([&] { sessions()->SetFocusSession(talk); });  // the focus change sets the lamps
    driver().run([&] { manager()->SetLight(nullptr); });
    // The lamps are worked out twice here, once by the focus change and once by the direct call.
    // Talking is sent once because its state stayed the same; ringing is sent both times.
    EXPECT_EQ(talking(), (std::vector<WPARAM>{1}));  // only on a change
    EXPECT_EQ(ringing(), (std::vector<WPARAM>{1, 1}));  // on every pass
    EXPECT_TRUE(logged("CTalklogicManager::SetLight set[2]\n"));

    driver().run([&] {
        manager()->SetMuteStatus(true);
        manager()->SetLight(nullptr);
    });
    EXPECT_TRUE(ledlampx_is_on(3));
    driver().run([&] {
        ring->ExitSession(false, true);
        talk->ExitSession(false, true);
    });
    EXPECT_EQ(talking(), (std::vector<WPARAM>{1, 0}));
    // Ringing is sent on every pass and ending two calls can cause several, so only the last state
    // is checked, not how many there were.
    EXPECT_EQ(ringing().back(), 0);
    EXPECT_TRUE(logged("CTalklogicManager::SetLight cancel[2]\n"));

    // An available agent of a CSTA call centre with the queue lamp: the lamp shows the queue state
    // the server last reported.
    configParser_SetConfigInt("BSFTActive", 1);
    driver().add_account(0, LS_REGISTERED, "SIPServerType=2\nEnableACD=1\nEnableQueueStatusLight=1\n");
    // Has to follow the account and the settings above, as the call centre picks its models from
    // them only when it is set up.
    reset_call_centre(driver());
    driver().post(0x9E8, 0, 1);  // ACD_SYNC_STATUS: available
    auto queue = [&](const char* state) {
        driver().post(PHONE_MSG_CALL_CENTER_STATUS, 0, 0,
                      std::string("<CallCenterStatus><status>") + state + "</status></CallCenterStatus>");
        // The lamps are reset after the status has been handled, so what is lit afterwards comes
        // from the SetLight pass alone.
        ledlampx_reset();
        driver().clear();
        driver().run([] { manager()->SetLight(nullptr); });
    };
    // The two states use different lamps: an exceeded threshold lights 35 and a normal queue
    // lights 34. Checking both each time shows that the other one stays off.
    queue("Threshold Exceeded");
    EXPECT_FALSE(ledlampx_is_on(34));
    EXPECT_TRUE(ledlampx_is_on(35));
    EXPECT_TRUE(ringing().empty());  // nothing else happens
    queue("Normal");
    EXPECT_TRUE(ledlampx_is_on(34));
    EXPECT_FALSE(ledlampx_is_on(35));
    driver().post(0x9E8, 0, 0);  // logged off: no queue lamp any more
    ledlampx_reset();
    driver().run([] { manager()->SetLight(nullptr); });
    EXPECT_FALSE(ledlampx_is_on(34));
    EXPECT_FALSE(ledlampx_is_on(35));
    // The setting goes back before the reset, because the reset reads it. In the other order the
    // controller would keep the models of this test.
    configParser_SetConfigInt("BSFTActive", 0);
    reset_call_centre(driver());
}

TEST_F(ManagerTest, AnAnswerEndsTheCallsStillDiallingOrRingingOut) {
    driver().add_account(0);
    CSingleSession* answered = driver().start_session(ROUTINE_RINGING, 10, 0);
    driver().start_session(ROUTINE_DIALING, 11, 0);
    driver().start_session(ROUTINE_CONNECTING, 12, 0);
    CSingleSession* other = driver().start_session(ROUTINE_TALKING, 13, 0);
    // The answered call is passed in so that it can be spared. Of the four sessions, 11 (dialling)
    // and 12 (connecting) end, while 10 and the talking call 13 stay, which leaves two.
    driver().run([&] { manager()->ProcessBeforeAnswerCall(answered); });
    EXPECT_EQ(driver().run([] { return sessions()->GetSessionListSize(false); }), 2);
    EXPECT_TRUE(driver().run([&] { return sessions()->GetSession(other->GetSessionID()) != nullptr; }));
    std::vector<WPARAM> hungUp;
    for (const QueueMessage& m : driver().posted("app_sipClient0"))
        if (m.id == SIP_MSG_CALL_HANGUP) hungUp.push_back(m.wparam);
    EXPECT_EQ(hungUp, (std::vector<WPARAM>{12}));  // the outgoing call is cancelled, the dialling one not sent
}

TEST_F(ManagerTest, SIPMessagesAreLoggedByNameAndUnknownOnesStillReachTheirCall) {
    driver().start_session(ROUTINE_TALKING, 33);
    driver().post(0xA0028, 33, 1);
    EXPECT_TRUE(logged("[MSG:SIP==>Talklogic] message=[PHONE_MSG_PBXNSIP_BUTTON_MESSAGE] wParam=[33] lParam=[1]\n"));
    RoutineJournal::clear();
    // These numbers lie inside the registered SIP range, two of them at its ends, so they reach
    // the handler although it has no name for them. The warning prints the number in lower-case
    // hexadecimal.
    for (MSGID id : {0xA0000u, 0xA0029u, 0xA0049u}) {
        SCOPED_TRACE(id);
        driver().post(id, 33, 0);
        char text[64];
        std::snprintf(text, sizeof text, "[TALK] Unknown SIP Message [0x%x]", id);
        EXPECT_EQ(reports_.warning_count("TalklogicManager", text), 1);
    }
    EXPECT_EQ(RoutineJournal::of("OnSIPMsg").size(), 3u);  // still dispatched
    driver().post(PHONE_MSG_CALL_FAIL, 34, 486);               // no session of that call
    // The count stays at 3: a message for call 34 must not end up at call 33, the only session
    // there is.
    EXPECT_EQ(RoutineJournal::of("OnSIPMsg").size(), 3u);
    // The change to a backup server after each registration is the accounts' message: passed by
    // without a warning.
    driver().post(PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER, 0, 0, std::string("backup.example\0", 15));
    EXPECT_EQ(reports_.warning_count("TalklogicManager", "[TALK] Unknown SIP Message [0xa002c]"), 0);
}

// Names can come from the local contacts, the remote books, the network directory and LDAP. Each
// source gets a number of its own, so the name returned tells which one answered.
TEST_F(ManagerTest, CallersNames) {
    write_contacts({{"Local", "2001"}});
    LogicStubRecorder::set_remote_contact_name("2002", "Remote");
    // The network directory's personal list (configured, not downloaded: no network) holds 2003.
    boardx::state_set(boardx::key::kNetworkReady, "0");
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIHostAddr", 0), "127.0.0.1:9");
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIUserID", 0), "4001");
    configParser_SetConfigString(configParser_GetAccountConfigName("AccountBroadsoftXSIPassword", 0), "secret");
    set("BsftPersonal", 1);
    auto name = [&](const char* number, bool remote) {
        return driver().run([=] { return manager()->GetNameFromContact(number, remote); });
    };
    EXPECT_EQ(name(nullptr, true), "");
    EXPECT_EQ(name("", true), "");
    EXPECT_EQ(name("2001", true), "Local");
    EXPECT_EQ(name("2002", true), "");  // the remote books only with their switch
    set("SearchNameFromRemoteSwitch", 1);
    EXPECT_EQ(name("2002", true), "Remote");
    // The second argument rules the remote books out for one look-up, even with their switch on.
    EXPECT_EQ(name("2002", false), "");
    // The personal list is configured by now, but without BSFTActive it isn't consulted, and an
    // empty name comes back.
    EXPECT_EQ(name("2003", true), "");
    set("BSFTActive", 1);
    driver().run([] {
        NS_DIRECTORY::CContactBroadSoftModel* model = NS_DIRECTORY::CContactBroadSoftModel::GetInstance();
        // The key must match the host and user id set for account 0 above, because the directory
        // finds its lists by this address.
        const std::string list = "http://127.0.0.1:9/com.broadsoft.xsi-actions/v2.0/user/4001/directories/Personal";
        // The list is made ready before the entry is added and the status set. The last step uses
        // the pointer it finds without a check, so the list must exist by then.
        model->MyMakeReadyForDownload(list);
        NS_DIRECTORY::ContactBroadSoftPersonal entry;
        entry.m_strName = "Network";
        entry.m_strNumber = "2003";
        model->MyAddPersonalItem(list, entry);
        model->MyFindItemData(list)->m_nStatus = 3;  // downloaded
    });
    EXPECT_EQ(name("2003", false), "Network");

    CSingleSession* session = driver().start_session(ROUTINE_RINGING, 5);
    driver().run([&] {
        EXPECT_FALSE(manager()->SearchFromLDAP(nullptr));
        EXPECT_FALSE(manager()->SearchFromLDAP(session));  // "LDAPSwitch" is off
        LDAPSearchInfo info;
        info.strNumber = "2004";
        CCallInfo* record = session->GetCallInfo();
        record->m_tRemoteInfo.strDisplayName = "Old";
        // "Other" belongs to another number and "Old" is the name already shown, so the third
        // entry is the first that has the number 2004 and a new name.
        std::list<NS_TA::LDAPITEMINFO> items = {{"Other", "2005"}, {"Old", "2004"}, {"Found", "2004"}};
        EXPECT_TRUE(manager()->ProcessLdap(&info, record, &items));
        EXPECT_EQ(record->m_tRemoteInfo.strDisplayName, "Found");
        // "Found" is now the current name and "New" belongs to 2006, so nothing is left to change
        // and the result is false.
        std::list<NS_TA::LDAPITEMINFO> same = {{"Found", "2004"}, {"New", "2006"}};
        EXPECT_FALSE(manager()->ProcessLdap(&info, record, &same));  // nothing new for the number
        EXPECT_FALSE(manager()->ProcessLdap(nullptr, record, &items));
    });

    set("LDAPSwitch", 1);
    driver().run([&] {
        // The number is put into the record before the search starts, since the answer is matched
        // to the session by it.
        session->GetCallInfo()->m_tRemoteInfo.strNumber = "2007";
        EXPECT_TRUE(manager()->SearchFromLDAP(session));
        auto* bare = new CSingleSession;  // no routine, so no record
        ASSERT_TRUE(sessions()->AddSession(bare, nullptr));
        // The search is refused with false here although LDAP is on, as there is no record to take
        // a number from.
        EXPECT_FALSE(manager()->SearchFromLDAP(bare));
        bare->ExitSession(false, true);
    });
    // The look-up of the session waits in the in-call helper for the answer to its number.
    NS_TA::CLdapAction* answer = TaskAction_CreateLdapAction();
    answer->SetNumber("2007");
    answer->SetTaskActionErrorType(NS_TA::TA_SUCCESS);
    answer->GetDataList().push_back({"Directory Name", "2007"});
    driver().run([&] {
        // Hands over the answer as the directory task would. It has the number the session is
        // waiting for and is marked as successful, so its name goes into the call's record.
        CHelperLDAPInTalk::GetInstance()->OnTaskActionCallback(answer);
        EXPECT_EQ(session->GetCallInfo()->m_tRemoteInfo.strDisplayName, "Directory Name");
    });
    // The test created the answer and destroys it. This has to wait until the run above has
    // returned, because the callback uses the object.
    TaskAction_DestroyLdapAction(answer);
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "[TALK] Error, Invalid CCallInfo pointer !\n"));
}

}  // namespace
}  // namespace talk_test
