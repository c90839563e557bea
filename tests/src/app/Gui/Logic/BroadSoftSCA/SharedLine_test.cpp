// The shared call appearance on the scripted call-logic driver: the appearance picture built from
// the SIP program's texts (0xA0034), the appearance for a new call and whether it needs seizing,
// the seize and release requests (0x40016), the line key's light, the appearance menu and the
// account and park messages.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "AccountInterface.h"
#include "AccountManager.h"
#include "BroadSoftSCAInterface.h"
#include "CallParkInterface.h"
#include "DriverFixture.h"
#include "DsskeyBindManager.h"
#include "SCAManager.h"
#include "orvmsghandler.h"
#include "orvmsghandler_extra.h"
#include "stubjournal.h"
#include "support/test_keys.h"
#include "uistub_talk.h"

namespace talk_test {
namespace {

// Builds one appearance entry of the message text; callers join several with a comma. The remote
// party is appended as given, so a caller supplies its quotes, and an empty one leaves the
// parameter out altogether.
std::string Entry(int index, const char* state, const std::string& uri = {}) {
    std::string text = "<sip:line@pbx>;appearance-index=" + std::to_string(index) + ";appearance-state=" + state;
    if (!uri.empty()) text += ";appearance-uri=" + uri;
    return text;
}

// Each test starts with two accounts: 0 with ShareLine=1, whose requests name an appearance, and 1
// with ShareLine=2, the bridged line that is seized as a whole. The captured log lives in function
// statics rather than in the fixture, because the log hook takes a plain function; it therefore
// outlasts a test and has to be emptied in SetUp.
class SharedLineTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        logsinkx_set_capture(&keep_line);
        // Drops the lines of earlier tests and of the base SetUp, so that what follows belongs to
        // this test.
        Clear();
        driver().add_account(0, LS_REGISTERED, "ShareLine=1\n");
        driver().add_account(1, LS_REGISTERED, "ShareLine=2\nBLANumber=400\n");
        // Forgets what adding the accounts recorded, as the tests compare the complete list of
        // requests.
        driver().clear();
    }
    void TearDown() override {
        // A menu left open by a failed check is closed while the driver that runs the user
        // interface calls still exists; the base TearDown comes after it.
        if (driver().run([] { return talkUI_IsExistSCAMenu(); })) driver().run([] { talkUI_ExitSCAMenu(); });
        DriverTest::TearDown();
    }

    // Matches a whole line, so the expected text must carry its trailing newline; use Lines to
    // match on a prefix.
    static bool Logged(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex());
        return std::find(lines().begin(), lines().end(), line) != lines().end();
    }
    static std::vector<std::string> Lines(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<std::string> found;
        for (const std::string& line : lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }
    // The states of appearances 1 to n of account 0 (13 outside the array).
    std::vector<int> States(int n, int account = 0) {
        // Appearances count from 1 but the vector from 0: States(3)[2] is appearance 3. All of
        // them are read in one run on the driver, so they come from a single visit.
        return driver().run([n, account] {
            std::vector<int> states;
            for (int i = 1; i <= n; ++i) states.push_back(CSCAManager::GetInstance()->GetStatusByIndex(i, account));
            return states;
        });
    }
    int Count(int account = 0) {
        // Dereferences the manager unchecked, so the account must be one that has a manager.
        return driver().run([account] { return CSCAManager::GetInstance()->GetManagerByAccount(account)->GetAppearanceNum(); });
    }
    int FreeIndex(int account = 0) { return driver().run([account] { return bsSCA_GetFirstFreeIndex(account); }); }
    // A call record of the account on the appearance, owned by the test.
    std::unique_ptr<CCallInfo> Record(int callId, int account, int index) {
        auto record = std::make_unique<CCallInfo>();
        record->m_iCallId = callId;
        record->m_iBLAIndex = index;
        // The account is looked up through the driver, like the other calls into the logic. The
        // logic is later handed the bare pointer, so the returned record must stay alive across
        // those runs.
        driver().run([&] { record->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(account); });
        return record;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    // Copies the text under the lock that Logged, Lines and Clear also take, so a line logged from
    // another thread cannot disturb a search.
    static void keep_line(int, int, const char* text) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
    }
};

TEST_F(SharedLineTest, TheArrayGrowsByTwentyFiveAndNamesTheFirstFreeAppearance) {
    // Zero means that no appearance can be offered; real indexes start at 1.
    EXPECT_EQ(FreeIndex(), 0);  // no picture from the server yet
    EXPECT_EQ(States(2), (std::vector<int>{13, 13}));
    Appearances(Entry(1, "active"));
    EXPECT_EQ(FreeIndex(), 2);
    EXPECT_EQ(Count(), 25);

    std::string all = Entry(1, "active");
    // Fills the first block completely: 1 is active, even indexes are seized and odd ones held.
    // None of the 25 is free, so the answer has to be 26 and the array has to reach 50.
    for (int i = 2; i <= 25; ++i) all += "," + Entry(i, i % 2 ? "held" : "seized");
    Appearances(all);
    EXPECT_EQ(FreeIndex(), 26);
    EXPECT_EQ(Count(), 50);
    // Element 25 is appearance 26 and element 49 is appearance 50: both ends of the added block
    // start idle (4).
    EXPECT_EQ(States(50)[25], 4);
    EXPECT_EQ(States(50)[49], 4);
    EXPECT_EQ(driver().run([] { return CSCAManager::GetInstance()->GetStatusByIndex(50, 0); }), 4);  // the last one

    // A listed appearance beyond the array grows it; the others become idle.
    driver().run([] { bsSCA_Init(); });
    // Appearance 30 does not fit in 25 places, so two blocks are needed, giving 50. It reads 7 for
    // alerting, the other 49 read 4, and 51 lies outside and reads 13.
    Appearances(Entry(30, "alerting"));
    EXPECT_EQ(Count(), 50);
    const std::vector<int> states = States(51);
    for (int i = 1; i <= 50; ++i) EXPECT_EQ(states[i - 1], i == 30 ? 7 : 4) << i;
    EXPECT_EQ(states[50], 13);

    // Seized and progressing set the state but are not listed; an index above the limit is skipped.
    Clear();
    // One text with good and bad entries. Appearances 3 and 4 become 5 and 6, and the unlisted 1
    // and 2 are idle. The unknown word on 5 gives 13, although 5 is inside the array. Neither 251
    // nor 2147483648, one more than a 32-bit int holds, may grow the array.
    Appearances(Entry(3, "seized") + "," + Entry(4, "progressing") + "," + Entry(251, "active") + "," +
                Entry(0, "active") + "," + Entry(5, "bogus") + "," + "<sip:line@pbx>;appearance-index=2147483648");
    EXPECT_EQ(States(5), (std::vector<int>{4, 4, 5, 6, 13}));
    EXPECT_EQ(Count(), 50);
    EXPECT_TRUE(Logged("[SCA] Appearance index above the limit[250] skipped\n"));
    EXPECT_TRUE(driver().run([] { return CSCAManager::GetInstance()->GetManagerByAccount(0)->GetList().empty(); }));

    // With every appearance up to the limit busy there is none for a new call.
    driver().run([] {
        CSCAStatusManager* manager = CSCAManager::GetInstance()->GetManagerByAccount(0);
        // Setting states one by one grows the array up to the limit, ten blocks of 25. The count
        // is read again after the search for a free index, to show that a failed search adds no
        // further block.
        for (int i = 1; i <= CSCAStatusManager::kMaxAppearances; ++i) manager->SetStatus2Array(i, CN_BLA_STATUS_ACTIVE);
        EXPECT_EQ(manager->GetAppearanceNum(), 250);
        EXPECT_EQ(manager->GetFirstFreeIndex(), 0);
        EXPECT_EQ(manager->GetAppearanceNum(), 250);
    });
    // The text is logged complete, with the skipped entries still in it.
    EXPECT_TRUE(Logged("PHONE_MSG_SCA_CALLSTATUS_INFO=" + Entry(3, "seized") + "," + Entry(4, "progressing") + "," +
                       Entry(251, "active") + "," + Entry(0, "active") + "," + Entry(5, "bogus") + "," +
                       "<sip:line@pbx>;appearance-index=2147483648\n"));
}

TEST_F(SharedLineTest, RemotePartyShapesAndTheTextLeftForOtherReaders) {
    struct Case {
        std::string uri;
        const char* display;
        const char* target;
    };
    // Both are longer than what is kept: the 150 characters of the name are cut to 99, and the 254
    // of the address, "sip:" included, to 199. The case that uses them has null expectations,
    // which stand for these cut strings.
    const std::string longName(150, 'n');
    const std::string longUri = "sip:" + std::string(250, 'u');
    const std::vector<Case> cases = {
        {"\"\"\"<sip:a@pbx>\"", "", "sip:a@pbx"},
        {"\"\"Bob\"<sip:b@pbx>\"", "Bob", "sip:b@pbx"},
        {"\"\\\"Carol\\\"<sip:c@pbx>\"", "Carol", "sip:c@pbx"},
        {"\"<sip:d@pbx>\"", "", "sip:d@pbx"},
        {"\"<sip:e@pbx tail>\"", "", "sip:e@pbx"},
        {"\"\"Bob\" <sip:b@pbx>\"", "Unknown", "Unknown"},  // a blank before "<"
        {"sip:f@pbx", "Unknown", "Unknown"},
        {"\"\"" + longName + "\"<" + longUri + ">\"", nullptr, nullptr},
    };
    // A reader after the shared line sees the text as it came.
    static std::string seen;
    // Captures nothing, since the handler type is a plain function; that is why the text it sees
    // goes into a static.
    const OrvMsgHandleFunc reader = [](ORV_MsgQueueHelper::msgObject& msg) {
        seen = orvx_msg_extra_text(msg);
        return 0;
    };
    // Registered after the shared line's own handler, so it would notice if parsing had altered
    // the message text or stopped it from being passed on.
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, reader);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string text = Entry(2, "held", c.uri);
        Appearances(text);
        EXPECT_EQ(seen, text);
        const auto [display, uri] = driver().run([] {
            std::string name, target;
            EXPECT_EQ(CSCAManager::GetInstance()->GetLineIndexCallInfo(0, 2, name, target), 1);
            return std::make_pair(name, target);
        });
        EXPECT_EQ(display, c.display != nullptr ? c.display : longName.substr(0, 99));
        EXPECT_EQ(uri, c.target != nullptr ? c.target : longUri.substr(0, 199));
    }
    // Needs the same range and function as the registration; otherwise the reader would stay
    // active for later tests.
    OrvMsgHandler_UnregisterMsgHandle(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, reader);
    // An incoming call's detail replaces the listed party; an appearance not listed gives nothing.
    driver().run([] {
        // Appearance 2 is still listed as held from the last case, so its party can be replaced.
        // The return value tells the cases apart: 1 for a listed appearance, 0 for one not listed
        // or an account without a manager.
        CSCAManager::GetInstance()->GetManagerByAccount(0)->AddCallInInfo(2, "Dora", "301");
        std::string name, target;
        EXPECT_EQ(CSCAManager::GetInstance()->GetLineIndexCallInfo(0, 2, name, target), 1);
        EXPECT_EQ(name + "|" + target, "Dora|301");
        EXPECT_EQ(CSCAManager::GetInstance()->GetLineIndexCallInfo(0, 3, name, target), 0);
        EXPECT_EQ(CSCAManager::GetInstance()->GetLineIndexCallInfo(4, 2, name, target), 0);  // no manager
    });
}

TEST_F(SharedLineTest, AnAppearanceCarryingACallIsJoinedWithoutSeizing) {
    Appearances(Entry(1, "alerting") + "," + Entry(2, "active") + "," + Entry(3, "held") + "," +
                Entry(4, "held-private") + "," + Entry(5, "bridge-active") + "," + Entry(6, "bridge-held"));
    struct Case {
        int index;
        bool need;
    };
    // Of the listed appearances just the alerting one needs a seize, as the others already carry a
    // call. Index 7 is idle within the array, and 26 lies beyond its 25 places.
    for (const Case& c : std::vector<Case>{{1, true}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false},
                                           {7, true}, {26, true}}) {
        SCOPED_TRACE(c.index);
        Clear();
        EXPECT_EQ(driver().run([&] { return bsSCA_BeNeedToSeizeLine(0, c.index); }), c.need);
        // The six listed states run from 7 to 12 in the order of the text, hence 6 plus the index:
        // held at index 3 is 9. Index 7 reads idle (4) and 26 reads 13.
        const int state = c.index <= 6 ? 6 + c.index : c.index == 7 ? 4 : 13;
        EXPECT_TRUE(Logged("SCA eStatus (" + std::to_string(state) + ") Need Seize Line [" + (c.need ? "1" : "0") +
                           "] !\n"));
    }
    // The search by status also answers with an index from 1, and with 0 when no appearance has
    // that status.
    EXPECT_EQ(driver().run([] { return bsSCA_GetFirstIndexByStatus(CN_BLA_STATUS_HELD, 0); }), 3);
    EXPECT_EQ(driver().run([] { return bsSCA_GetFirstIndexByStatus(CN_BLA_STATUS_SEIZED, 0); }), 0);
}

TEST_F(SharedLineTest, SeizeAndReleaseRequestsFollowTheSeizeType) {
    Appearances(Entry(1, "active"));
    auto shared = Record(31, 0, 3);
    driver().run([&] { bsSCA_SeizeLine(shared.get(), true); });
    EXPECT_EQ(SeizeRequests(), std::vector<std::string>{"seize 31 appearance-index=3"});
    EXPECT_TRUE(Logged("SeizeLine [seize:1][type:1][content:appearance-index=3]\n"));
    EXPECT_TRUE(shared->m_bBLASeized);
    // The flag on the record guards against a second request, so the count stays at 1.
    driver().run([&] { bsSCA_SeizeLine(shared.get(), true); });  // already seized: nothing
    EXPECT_EQ(SeizeRequests().size(), 1u);
    // The server's confirmation, sent with its terminating zero byte. It makes appearance 3 seized
    // (5), so the idle state checked after the release is a real change, made without another text
    // from the server.
    driver().post(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, 0, 0, Entry(3, "seized") + std::string(1, '\0'));
    EXPECT_EQ(States(3)[2], 5);
    driver().clear();
    driver().run([&] { bsSCA_SeizeLine(shared.get(), false); });
    EXPECT_EQ(SeizeRequests(), std::vector<std::string>{"release 31 appearance-index=3"});
    EXPECT_EQ(States(3)[2], 4);  // the released appearance is idle
    EXPECT_FALSE(shared->m_bBLASeized);

    // Bridged line appearance: the whole line, with empty content.
    driver().clear();
    // Index 0 is valid here because the request names no appearance; the same index on account 0
    // sends nothing, as checked below. The expected text ends in a blank since the content after
    // the call id is empty.
    auto bridged = Record(32, 1, 0);
    driver().run([&] { bsSCA_SeizeLine(bridged.get(), true); });
    EXPECT_EQ(SeizeRequests(1), std::vector<std::string>{"seize 32 "});

    // What the configuration cannot express is not sent and the flag stays.
    driver().clear();
    auto noIndex = Record(33, 0, 0);
    auto notShared = Record(34, 0, 2);
    // The appearance is valid, so this flag alone holds the request back.
    notShared->m_bNeedToSeize = false;
    driver().run([&] {
        bsSCA_SeizeLine(noIndex.get(), true);
        bsSCA_SeizeLine(notShared.get(), true);
        bsSCA_SeizeLine(nullptr, true);
    });
    EXPECT_TRUE(SeizeRequests().empty());
    EXPECT_FALSE(noIndex->m_bBLASeized);
    EXPECT_FALSE(notShared->m_bBLASeized);
}

TEST_F(SharedLineTest, TheLineKeyShowsTheMostImportantAppearance) {
    support::KeyFile keys(root_, driver().host(), {{1, DT_LINE, "0", "", 0}});
    struct Case {
        std::string text;
        int light;
        int state;
    };
    // Neither text order nor the state number decides. Seized (5) wins from the last place,
    // alerting (7) beats bridge-active (11), and held (9) wins over active (8) from the first
    // place.
    const std::vector<Case> cases = {
        {Entry(1, "bridge-active") + "," + Entry(2, "alerting") + "," + Entry(3, "seized"), 2, 5},
        {Entry(1, "bridge-active") + "," + Entry(2, "alerting"), 5, 7},
        {Entry(1, "bridge-active") + "," + Entry(2, "active"), 2, 11},
        {Entry(1, "held") + "," + Entry(2, "active"), 7, 9},
        {Entry(1, "bridge-held") + "," + Entry(2, "active"), 15, 12},
        {Entry(1, "held-private"), 0, 10},  // no own call on it
        {Entry(1, "idle"), 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Clear();
        Appearances(c.text);
        // Comparing with a one-element list also proves that each text sets the light once; this
        // relies on the Clear before it.
        EXPECT_EQ(Lines("[SCA]: LightCtrl"), std::vector<std::string>{"[SCA]: LightCtrl [" + std::to_string(c.light) + "]\n"});
        EXPECT_EQ(Lines("[SCA]: SetLightStatus"),
                  std::vector<std::string>{"[SCA]: SetLightStatus [" + std::to_string(c.state) + "]\n"});
        EXPECT_EQ(driver().run([] { return CSCAManager::GetInstance()->GetCurrentSCAStatus(0); }), c.state);
    }
    // An own call held privately on appearance 2: its key shows 7, the current status stays.
    CSingleSession* call = driver().start_session(ROUTINE_TALKING, 41, 0);
    // The light for a private hold depends on an own call: without one the same state gave 0
    // above. The call must carry the appearance index of the text, 2, and be bound to the line
    // key.
    driver().run([&] {
        call->GetCallInfo()->m_iBLAIndex = 2;
        CDsskeyBindManager::GetInstance()->AddBinder(call, keys.line(1), true);
    });
    Clear();
    Appearances(Entry(2, "held-private"));
    EXPECT_EQ(Lines("[SCA]: LightCtrl"), std::vector<std::string>{"[SCA]: LightCtrl [7]\n"});
    EXPECT_EQ(Lines("[SCA]: SetLightStatus"), std::vector<std::string>{"[SCA]: SetLightStatus [10]\n"});
    // Ends the call while the key object it was bound to is still in scope.
    driver().run([] { CSessionManager::GetInstance()->ExitAllSession(nullptr); });
}

TEST_F(SharedLineTest, TheMenuShowsSharedCallsAndFollowsTheTexts) {
    // Configured as 7 and expected as 7000 in the menu data, so the value is multiplied by 1000 on
    // the way.
    configParser_SetConfigInt(configParser_GetAccountConfigName("AccountSCAShowTime", 0), 7);
    Appearances(Entry(1, "held-private"));
    EXPECT_FALSE(driver().run([] { return bsSCA_ShowSCAStatus(0); }));
    EXPECT_FALSE(driver().run([] { return talkUI_IsExistSCAMenu(); }));
    EXPECT_FALSE(driver().run([] { return bsSCA_ShowSCAStatus(1); }));  // a bridged line has no menu

    // The alerting appearance makes the menu possible. The privately held one cannot open it
    // alone, yet it counts in the list, which has 2 entries.
    Appearances(Entry(1, "held-private") + "," + Entry(2, "alerting"));
    EXPECT_TRUE(driver().run([] { return bsSCA_ShowSCAStatus(0); }));
    EXPECT_TRUE(driver().run([] { return talkUI_IsExistSCAMenu(); }));
    EXPECT_EQ(driver().run([] { return CSCAManager::GetInstance()->GetMenuData().iShowTime; }), 7000);
    EXPECT_EQ(driver().run([] { return CSCAManager::GetInstance()->GetMenuData().pListInfo->size(); }), 2u);
    EXPECT_TRUE(Logged("[SCA] Enter SCA MenuUI Done.\n"));

    Clear();
    Appearances(Entry(2, "active"), 1);  // another account's text leaves the menu alone
    EXPECT_FALSE(Logged("Flash SCA Status MenuUI !\n"));
    Appearances(Entry(2, "active"));
    EXPECT_TRUE(Logged("Flash SCA Status MenuUI !\n"));
    EXPECT_TRUE(driver().run([] { return talkUI_IsExistSCAMenu(); }));
    // With nothing but a private hold left, the open menu closes by itself, the same rule that
    // refused to open it at the start.
    Appearances(Entry(2, "held-private"));
    EXPECT_TRUE(Logged("Exit SCA Status MenuUI !\n"));
    EXPECT_FALSE(driver().run([] { return talkUI_IsExistSCAMenu(); }));
}

TEST_F(SharedLineTest, AccountAndParkMessages) {
    Appearances(Entry(1, "active"));
    // Calls the handler directly to get its return value: 0 when nothing is done, -1 for account
    // 7, and 1 when the account's picture was reset.
    const auto accountChange = [this](WPARAM account) {
        return driver().run([account] {
            ORV_MsgQueueHelper::msgObject msg(ACCOUNT_STATUS_CHANGED, account, 0, nullptr, 0, nullptr);
            return CSCAManager::GetInstance()->OnAccountChange(msg);
        });
    };
    EXPECT_EQ(accountChange(0), 0);  // usable: nothing changes
    EXPECT_EQ(States(1), std::vector<int>{8});
    EXPECT_EQ(accountChange(7), -1);
    EXPECT_EQ(accountChange(3), 0);  // no such account
    // The account has to be unusable before the message is handled, because the handler acts on
    // the account's present state. The picture is then gone and even appearance 1 reads 13.
    driver().run([] { CAccountManager::GetInstance()->LineStateChange(0, LS_REGISTER_FAIL, nullptr); });
    EXPECT_EQ(accountChange(0), 1);
    EXPECT_EQ(States(2), (std::vector<int>{13, 13}));
    EXPECT_TRUE(Logged("[SCA] Init BS SCA Manager[0].\n"));

    // Key 1 now belongs to account 1, the account the park message names in its first parameter;
    // the second parameter, 1, is the "on" seen in the log.
    support::KeyFile keys(root_, driver().host(), {{1, DT_LINE, "0", "", 1}});
    Clear();
    stubjournal::clear();
    const int result = driver().run([] {
        ORV_MsgQueueHelper::msgObject msg(CALLPARK_NOTIFY, 1, 1, nullptr, 0, nullptr);
        return CSCAManager::GetInstance()->OnStatusInfo(msg);
    });
    // The result is -1 even though the park was processed, so the log line and the lamp are what
    // prove the handling.
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Logged("CSCAStatusManager::ProcessCallParkNotif...bOn[1]\n"));
    // The keys light account 1's line key for the parked call.
    const std::vector<support::KeyLight> lights = support::key_lights();
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].key, 1);
}

}  // namespace
}  // namespace talk_test
