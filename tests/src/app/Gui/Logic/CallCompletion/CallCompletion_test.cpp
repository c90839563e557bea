// Call completion on the scripted call-logic driver: the subscribe requests to the account's worker
// (0x4001A), the states moved by the SIP program's messages and the user's choices, the tone and
// the notification when the party is free, and the call back placed by the real call logic.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Account.h"
#include "AccountManager.h"
#include "CallCompletion.h"
#include "CallCompletionLog.h"
#include "DialRuleController.h"
#include "DriverFixture.h"
#include "TalkInterface.h"
#include "boardctl_sim.h"
#include "uistub_state.h"

namespace talk_test {
namespace {

using NS_CC::CCallCompletion;

// The SIP program's party record (sipua_user_info_t): three 100-byte texts.
std::string Party(const std::string& display, const std::string& user, const std::string& server) {
    // The string starts as 300 NULs and each text overwrites as many bytes as it is long, so the
    // length stays 300. "Bob" fills bytes 0 to 2 and byte 3 remains its terminator. A text must
    // stay under 100 characters here, or it runs into the next field.
    std::string record(300, '\0');
    record.replace(0, display.size(), display);
    record.replace(100, user.size(), user);
    record.replace(200, server.size(), server);
    return record;
}

// Fixture with three accounts: 0 in the driver's default state, 1 unregistered, 2 with directip
// set. The helpers post the messages the SIP program would send, and the readers look at the kept
// item, the requests and the log. Call 7 to user 2001 on account 0 is the default subscription.
class CallCompletionTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The kept lines are static and outlive a test, so they are emptied under the lock once
        // the capture is in place.
        logsinkx_set_capture(&keep_line);
        {
            std::lock_guard<std::mutex> lock(mutex());
            lines().clear();
        }
        set("CallCompletionSwitch", 1);
        driver().add_account(0);
        driver().add_account(1, LS_BE_UNREGISTERED);
        driver().add_account(2, LS_REGISTERED, "directip=1\n");
        uistub::mutable_state().top_window = "none";
        // Adding the accounts may leave traffic in the driver; the tests compare whole request
        // lists, so they must start from none.
        driver().clear();
    }

    // The text must match in full, with its closing newline where the log has one. Clearing the
    // driver does not clear these lines: a match means the line was logged at some time since
    // SetUp.
    static bool Logged(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex());
        return std::find(lines().begin(), lines().end(), line) != lines().end();
    }
    // Gives 1 when the request went out and 0 when it was refused. The default server has a port
    // on purpose, because the request and the kept item treat it differently.
    int Subscribe(int account = 0, int call = 7, const char* server = "pbx.example:5060") {
        return driver().run([=] { return CallCompletion_Subscibe(account, call, "Bob", "2001", server); });
    }
    // The subscription as the user interface reads it: {status, call id, server}; status -2 without one.
    std::pair<int, std::string> Item() {
        return driver().run([] {
            CallCompletionData data;
            if (CallCompletion_GetSubscribeData(&data) != 1) return std::make_pair(-2, std::string());
            return std::make_pair(data.iStatus, std::to_string(data.iCallId) + "@" + data.strServerName);
        });
    }
    // 0 is requested, 1 confirmed by the SIP program, 2 the call failed busy, 3 the user chose to
    // wait, 4 the party is free.
    int Status() { return Item().first; }
    // The account's own party, as the subscription keeps it.
    std::string Local(int account = 0) {
        // The display name stays empty; user and server are read from the account on the driver,
        // in the same record layout as the called party's.
        return driver().run([account] {
            CAccount* a = CAccountManager::GetInstance()->GetAccountByAccountId(account);
            return Party("", a->GetUserName(), a->GetServerName());
        });
    }
    // A result of 1 confirms the subscription, 0 ends it and 2 leaves it as it is. The record
    // names the called party, with the server as the item keeps it, without a port.
    void Result(LPARAM result, const std::string& server = "pbx.example", int account = 0) {
        driver().post(PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT, account, result, Party("Bob", "2001", server));
    }
    // Unlike the subscribe result, the update carries the account's own party; a record naming the
    // called party would not match the item.
    void PartyState(bool busy, int account = 0) {
        driver().post(PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, account, busy ? 1 : 0, Local(account));
    }
    // The status is the SIP response code: 486 is busy and keeps a confirmed subscription, while
    // 404 ends it.
    void Fail(LPARAM status, int call = 7) { driver().post(PHONE_MSG_CALL_FAIL, call, status); }
    // Up to state 2 (offered), or 3 (waiting) with `wait`.
    void Offered(bool wait = false) {
        // The order matters: a 486 that comes before the confirming result leaves the state at 0.
        // A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_EQ(Subscribe(), 1);
        Result(1);
        Fail(486);
        if (wait) {
            ASSERT_EQ(driver().run([] { return CallCompletion_Wait(7); }), 1);
        }
        driver().clear();
    }
    // The wparams in order of delivery: 1 when the free party is announced, 0 when the
    // subscription ends or the party turns busy again.
    std::vector<intptr_t> Notified() {
        std::vector<intptr_t> found;
        for (const support::QueueMessage& msg : driver().dispatched(CALLCOMPLETION_STATE_CHANGED)) {
            EXPECT_EQ(msg.lparam, 0);
            found.push_back(msg.wparam);
        }
        return found;
    }

private:
    // The log sink is a plain function without an object, so the lock and the lines it uses are
    // function-local statics.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    // Lines of other modules are dropped, and the level is ignored.
    static void keep_line(int module, int, const char* text) {
        if (module != CALLCOMPLETION_LOG_MODULE) return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
    }
};

TEST_F(CallCompletionTest, SubscribeRequestsTheCalledPartyOnce) {
    set("CallCompletionSwitch", 0);
    // With the switch off the call is refused before any request is made, which the empty request
    // list below confirms.
    EXPECT_EQ(Subscribe(), 0);
    EXPECT_TRUE(Logged("CCallCompletion::Subscibe: the switch[0] is off!\n"));
    set("CallCompletionSwitch", 1);
    EXPECT_TRUE(CompletionRequests().empty());

    // The request carries the server as given, the kept item drops its port.
    EXPECT_EQ(Subscribe(), 1);
    EXPECT_EQ(CompletionRequests(), std::vector<std::string>{"subscribe 7 Bob|2001|pbx.example:5060"});
    EXPECT_EQ(Item(), std::make_pair(0, std::string("7@pbx.example")));
    driver().clear();
    // There is room for one item. Another call id and another server do not help: call 7 stays,
    // and the log names the kept server, not "other".
    EXPECT_EQ(Subscribe(0, 8, "other"), 0);
    EXPECT_TRUE(CompletionRequests().empty());
    EXPECT_EQ(Item(), std::make_pair(0, std::string("7@pbx.example")));
    EXPECT_TRUE(Logged("exist item, user_name = 2001, server_name = pbx.example\n"));

    // Texts are cut to 99 characters in their 100-byte fields.
    driver().run([] { CallCompletion_UnsubscribeAll(); });
    // Drops the unsubscribe request just caused, so that the list below holds the subscribe
    // request alone.
    driver().clear();
    const std::string longName(150, 'n');
    // Of 150 characters 99 remain, since the last byte of the 100 is needed for the terminator.
    EXPECT_EQ(driver().run([&] { return CallCompletion_Subscibe(0, 9, longName.c_str(), "2001", "pbx"); }), 1);
    EXPECT_EQ(CompletionRequests(), std::vector<std::string>{"subscribe 9 " + longName.substr(0, 99) + "|2001|pbx"});
}

TEST_F(CallCompletionTest, TheServerLosesItsPortButNotAnIPv6Literal) {
    // A colon inside the brackets belongs to the address, so a cut at the last colon would spoil
    // "[2001:db8::1]". A colon with nothing after it is dropped as well.
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"pbx.example:5060", "pbx.example"},
        {"pbx.example", "pbx.example"},
        {"10.0.0.1:", "10.0.0.1"},
        {"[2001:db8::1]", "[2001:db8::1]"},
        {"[2001:db8::1]:5070", "[2001:db8::1]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCallCompletion::ServerWithoutPort(c.given), c.kept) << c.given;
        ASSERT_EQ(Subscribe(0, 7, c.given), 1);
        EXPECT_EQ(Item().second, std::string("7@") + c.kept);
        // The kept item would make the next case's subscribe return 0.
        driver().run([] { CallCompletion_UnsubscribeAll(); });
    }
}

TEST_F(CallCompletionTest, TheLocalPartyIsTheAccountsOrTheWanAddressOfADirectIPAccount) {
    // The party's state update names the phone's own party: it reaches the item only when it matches.
    ASSERT_TRUE(boardx::state_set(boardx::key::kIpv4, "192.0.2.44"));
    // Account 2 has directip set, so its party has the WAN address as both user and server, in
    // place of the account's names.
    const struct {
        int account;
        std::string local;
    } cases[] = {
        {0, Local(0)},
        {2, Party("", "192.0.2.44", "192.0.2.44")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Subscribe(c.account), 1) << c.account;
        Result(1, "pbx.example", c.account);
        Fail(486);
        // Right account but wrong party: the item stays at 2. The next post differs from this one
        // in the record alone and moves it to 4.
        driver().post(PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, c.account, 0, Party("", "someone", "else"));
        EXPECT_EQ(Status(), 2) << c.account;
        driver().post(PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, c.account, 0, c.local);
        EXPECT_EQ(Status(), 4) << c.account;
        driver().run([] { CallCompletion_UnsubscribeAll(); });
    }
}

TEST_F(CallCompletionTest, AnUnusableAccountKeepsTheItemWithoutARequest) {
    // The item is stored before the account is found unusable, so the call returns 0 and yet the
    // status below is 0, not -2.
    EXPECT_EQ(Subscribe(1), 0);
    EXPECT_TRUE(Logged("CCallCompletion::MySubscibe: The account[1] is unusable!\n"));
    EXPECT_TRUE(CompletionRequests(1).empty());
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Subscribe(0), 0);  // it blocks the next one
    // An account that does not exist keeps nothing.
    driver().run([] { CallCompletion_UnsubscribeAll(); });
    // The fixture adds accounts 0 to 2, so 5 is unknown; here the refusal comes before an item is
    // stored.
    EXPECT_EQ(Subscribe(5), 0);
    EXPECT_EQ(Status(), -2);
}

TEST_F(CallCompletionTest, TheStatesFollowTheSipProgramAndTheUser) {
    ASSERT_EQ(Subscribe(), 1);
    Fail(486);  // not yet confirmed
    EXPECT_EQ(Status(), 0);
    Result(2);  // other results change nothing
    EXPECT_EQ(Status(), 0);
    Result(1);
    EXPECT_EQ(Status(), 1);
    // Waiting can be chosen in state 2, after the busy failure; in state 1 the call returns 0.
    EXPECT_EQ(driver().run([] { return CallCompletion_Wait(7); }), 0);
    Fail(486);
    EXPECT_EQ(Status(), 2);
    // Calling back is refused in states 2 and 3 and leaves the state alone; it takes state 4.
    EXPECT_EQ(driver().run([] { return CallCompletion_CallOut(7); }), 0);
    EXPECT_EQ(driver().run([] { return CallCompletion_Wait(7); }), 1);
    EXPECT_EQ(Status(), 3);
    EXPECT_EQ(driver().run([] { return CallCompletion_CallOut(7); }), 0);  // still waiting: kept
    EXPECT_EQ(Status(), 3);
    PartyState(false);
    EXPECT_EQ(Status(), 4);
    driver().clear();
    // A party that turns busy again moves the item from 4 back to 3, and the user is told with 0.
    PartyState(true);
    EXPECT_EQ(Status(), 3);
    EXPECT_EQ(Notified(), std::vector<intptr_t>{0});
    PartyState(true);  // busy while waiting: nothing
    EXPECT_EQ(Notified(), std::vector<intptr_t>{0});

    // A failure other than busy, and a negative subscribe result, end the subscription.
    for (const auto& end : {std::function<void()>([&] { Fail(404); }), std::function<void()>([&] { Result(0); })}) {
        driver().run([] { CallCompletion_UnsubscribeAll(); });
        ASSERT_EQ(Subscribe(), 1);
        driver().clear();
        end();
        EXPECT_EQ(Status(), -2);
        // The request to unsubscribe is built from the kept item and so has no port, unlike the
        // subscribe request.
        EXPECT_EQ(CompletionRequests(), std::vector<std::string>{"unsubscribe 7 Bob|2001|pbx.example"});
    }
}

TEST_F(CallCompletionTest, ThePartyBecomingFreeRingsAndTellsTheUserByThePhonesState) {
    // The session decides about the tone and the top window about the notification: without a call
    // the tone sounds on any of these screens, but the notification needs the idle screen.
    const struct {
        const char* what;
        const char* top_window;
        bool session;
        std::vector<std::string> tones;
        std::vector<intptr_t> notified;
        const char* line;
    } cases[] = {
        {"idle", "idle", false, {"38/1"}, {1}, "CCallCompletion:: call completion active\n"},
        {"in a call", "talk", true, {}, {}, "CCallCompletion:: call completion active, only play tone\n"},
        {"another screen", "menu", false, {"38/1"}, {}, "CCallCompletion:: call completion active, only play tone\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver().run([] { CallCompletion_UnsubscribeAll(); });
        Offered(true);
        CSingleSession* call = c.session ? driver().start_session(ROUTINE_TALKING, 30) : nullptr;
        uistub::mutable_state().top_window = c.top_window;
        // Starting the session can itself leave tones and messages; after this the lists hold what
        // the party's update causes.
        driver().clear();
        PartyState(false);
        EXPECT_EQ(Status(), 4);
        EXPECT_EQ(EngineTones(), c.tones);
        EXPECT_EQ(Notified(), c.notified);
        EXPECT_TRUE(Logged(c.line));
        // The call must be gone before the next case, which expects the tone of a phone without a
        // session.
        if (call != nullptr) driver().run([&] { call->ExitSession(true, true); });
        driver().advance(1000);  // the tone's time
    }
}

TEST_F(CallCompletionTest, CallingBackPlacesTheCallAndEndsTheSubscription) {
    Offered();
    PartyState(false);
    ASSERT_EQ(Status(), 4);
    driver().clear();
    EXPECT_EQ(driver().run([] { return CallCompletion_CallOut(7); }), 1);
    EXPECT_TRUE(Logged("CCallCompletion::CallOut callout DName[Bob] UName[2001] Account[0]\n"));
    // Finds the new call's id, the wparam of an invite whose data contains the dialled number. It
    // stays -1 without such an invite, and the ASSERT then stops the test.
    int invited = -1;
    for (const support::QueueMessage& msg : driver().posted("app_sipClient0"))
        if (msg.id == SIP_MSG_CALL_INVITE && msg.extra.find("2001") != std::string::npos) invited = msg.wparam;
    ASSERT_GT(invited, 0);
    // The old subscription went first; the call placed is offered to call completion as any other.
    EXPECT_EQ(CompletionRequests(), (std::vector<std::string>{"unsubscribe 7 Bob|2001|pbx.example",
                                                              "subscribe " + std::to_string(invited) + " Bob|2001|pbx0"}));
    EXPECT_EQ(Item(), std::make_pair(0, std::to_string(invited) + "@pbx0"));
}

TEST_F(CallCompletionTest, LineCableAndSwitchChangesEndTheSubscription) {
    // The two switch rows post the same message and differ in the setting alone, so the outcome
    // depends on the configured value. For the line state, 2 keeps the subscription and 3 ends it,
    // if the account matches.
    const struct {
        const char* what;
        MSGID id;
        WPARAM wparam;
        LPARAM lparam;
        int switched;
        bool ends;
    } cases[] = {
        {"registered", BROAD_MSG_LINE_STATE_CHANGE, 0, 2, 1, false},
        {"register failed", BROAD_MSG_LINE_STATE_CHANGE, 0, 3, 1, true},
        {"another account's line", BROAD_MSG_LINE_STATE_CHANGE, 1, 3, 1, false},
        {"switch on", BROAD_MSG_CONFIG_CHANGE, ST_CALLCOMPLETION, 0, 1, false},
        {"switch off", BROAD_MSG_CONFIG_CHANGE, ST_CALLCOMPLETION, 0, 0, true},
        {"cable", SYS_MSG_CABLE_DISCONNECTED, 0, 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set("CallCompletionSwitch", 1);
        driver().run([] { CallCompletion_UnsubscribeAll(); });
        ASSERT_EQ(Subscribe(), 1);
        driver().clear();
        set("CallCompletionSwitch", c.switched);
        driver().post(c.id, c.wparam, c.lparam);
        set("CallCompletionSwitch", 1);
        EXPECT_EQ(Status(), c.ends ? -2 : 0);
        // An ending sends one request and one notification of 0; a message that does not apply
        // causes neither.
        EXPECT_EQ(CompletionRequests().size(), c.ends ? 1u : 0u);
        EXPECT_EQ(Notified(), c.ends ? std::vector<intptr_t>{0} : std::vector<intptr_t>{});
    }
}

TEST_F(CallCompletionTest, AnEstablishedCallToThePartyEndsItsSubscription) {
    // The call logic subscribes for the call it places, to the account's server.
    ASSERT_TRUE(driver().run([] { return talkLogic_CallOut("2001", "", 0, nullptr); }));
    const std::vector<std::string> requests = CompletionRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The text is "<call id>@<server>" and stoi stops at the "@", so "12@pbx0" would give 12. Any
    // status but 0 gives -1, which the next line rejects.
    const int call = Item().first == 0 ? std::stoi(Item().second) : -1;
    ASSERT_GT(call, 0);
    driver().clear();
    // The lparam is the account. The call id alone is not enough: with account 1 the item of
    // account 0 stays.
    driver().post(PHONE_MSG_CALL_ESTABLISHED, call, 1);  // another account's call
    EXPECT_EQ(Status(), 0);
    driver().post(PHONE_MSG_CALL_ESTABLISHED, call, 0);
    EXPECT_EQ(Status(), -2);
    EXPECT_EQ(CompletionRequests().size(), 1u);
}

TEST_F(CallCompletionTest, SipMessagesAreLeftAloneWhileOffAndShortRecordsIgnored) {
    ASSERT_EQ(Subscribe(), 1);
    set("CallCompletionSwitch", 0);
    // Called directly rather than posted, so that the return value can be seen. With the switch
    // on, this 404 would end the subscription.
    const int handled = driver().run([] {
        ORV_MsgQueueHelper::msgObject fail(PHONE_MSG_CALL_FAIL, 7, 404, nullptr, 0, nullptr);
        return CCallCompletion::GetInstance()->OnSipMessage(fail);
    });
    EXPECT_EQ(handled, 0);
    set("CallCompletionSwitch", 1);
    EXPECT_EQ(Status(), 0);
    // A result record cut short names no party.
    driver().post(PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT, 0, 1, Party("Bob", "2001", "pbx.example").substr(0, 250));
    EXPECT_EQ(Status(), 0);
    Result(1);
    Fail(486);
    // One byte short is enough: a full record with this free state would move the item from 2 to
    // 4.
    driver().post(PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, 0, 0, Local().substr(0, 299));
    EXPECT_EQ(Status(), 2);
}

}  // namespace
}  // namespace talk_test
