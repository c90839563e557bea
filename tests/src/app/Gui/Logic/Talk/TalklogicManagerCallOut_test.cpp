// The placing of calls on the scripted call-logic driver: the account choice, the SIP targets, the
// INVITE request with its suffixes and options, the call ids, the first states and the entry points.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Account.h"
#include "AccountManager.h"
#include "ActionURInterface.h"
#include "BLAConnectingRoutine.h"
#include "CallCompletionInterface.h"
#include "CommonFunctions.h"
#include "CommonUnitsInterface.h"
#include "DialRuleController.h"
#include "DriverFixture.h"
#include "DsskeyBindManager.h"
#include "DssKeyInterface.h"
#include "PreRetrieveParkRoutine.h"
#include "PredialRoutine.h"
#include "support/logic_stub_recorder.h"
#include "support/talk_driver.h"
#include "ua/core/sipua_msg_ids.h"
#include "support/test_keys.h"

namespace talk_test {
namespace {

using support::LogicStubRecorder;
using support::QueueMessage;

// What the first routine of a state was handed.
struct Entered {
    // The state decides which of the other fields means something. A field that its state does not
    // fill keeps its default: empty text, key -1, a default bla.
    ROUTINE_STATE state;
    std::string text;   // finished, dialling: the text
    int key = -1;       // pre-dial: the key code
    BLAConnect_Param bla;
};

// A process-wide record shared by the routines, which write to it, and the tests, which read it.
// One mutex guards both lists, while the dial answer is an atomic outside it. Everything is static
// because the routines are made by a plain function that has no fixture to point to.
class EnteredJournal {
public:
    static void add(Entered entered) {
        std::lock_guard<std::mutex> lock(mutex());
        all().push_back(std::move(entered));
    }
    // Returns a copy, so a test can walk the entries without the lock while routines go on adding.
    static std::vector<Entered> get() {
        std::lock_guard<std::mutex> lock(mutex());
        return all();
    }
    // Empties the entered states and nothing else. The offered numbers stay for the life of the
    // process, and the dial answer is reset separately.
    static void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        all().clear();
    }
    // DialByCurrentRoutine's answer, and the numbers it was offered.
    static std::atomic<bool>& take_dial() {
        // Starts as false, so a focused routine turns the offered number down and the call has to
        // find its own session. A test sets it to true to let the routine take the number.
        static std::atomic<bool> take{false};
        return take;
    }
    static void offered(const std::string& number) {
        std::lock_guard<std::mutex> lock(mutex());
        dials().push_back(number);
    }
    static std::vector<std::string> offered() {
        std::lock_guard<std::mutex> lock(mutex());
        return dials();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Entered>& all() {
        static std::vector<Entered> kept;
        return kept;
    }
    static std::vector<std::string>& dials() {
        static std::vector<std::string> kept;
        return kept;
    }
};

// Wraps a real routine class and notes in the journal what it was created with. The hooks for
// placing a call get fixed or scripted answers, so the outcome depends on the call logic under
// test and not on the routine.
template <class Base>
class CapturingRoutine : public TestRoutine<Base> {
public:
    void AfterRoutineCreate(void* data) override {
        // The base class runs first, then the values are copied out of data, so the journal holds
        // no pointer into the caller's memory.
        TestRoutine<Base>::AfterRoutineCreate(data);
        Entered entered{this->GetRoutineState(), "", -1, {}};
        const ROUTINE_STATE state = entered.state;
        // data is untyped and the state alone tells what it points to: a C string here, an int for
        // pre-dial, a BLAConnect_Param for the shared-line state. A wrong pairing would read
        // foreign memory, so another state with a payload needs a branch of its own. Null leaves
        // the defaults.
        if ((state == ROUTINE_FINISHED || state == ROUTINE_DIALING) && data != nullptr)
            entered.text = static_cast<const char*>(data);
        if (state == ROUTINE_PREDIAL && data != nullptr) entered.key = *static_cast<int*>(data);
        if (state == ROUTINE_BLA_CONNECTING && data != nullptr) entered.bla = *static_cast<BLAConnect_Param*>(data);
        EnteredJournal::add(entered);
    }
    bool ProcessBeforeCallOut(const std::string&, CAccount*) override { return true; }
    // The number is noted before the answer is given, so an offer that is turned down shows up in
    // the journal too.
    bool DialByCurrentRoutine(const std::string& number, const std::string&, int) override {
        EnteredJournal::offered(number);
        return EnteredJournal::take_dial();
    }
};

// Installed as the driver's routine maker in SetUp. The new routine is returned as a raw pointer
// and not kept here. A state that is not listed yields nullptr, so a test that reaches a further
// state needs a case for it.
CBaseRoutine* MakeCapturingRoutine(ROUTINE_STATE state) {
    switch (state) {
        case ROUTINE_PREDIAL: return new CapturingRoutine<CPredialRoutine>;
        case ROUTINE_DIALING: return new CapturingRoutine<CDialRoutine>;
        case ROUTINE_CONNECTING: return new CapturingRoutine<CConnectingRoutine>;
        case ROUTINE_TALKING: return new CapturingRoutine<CTalkRoutine>;
        case ROUTINE_FINISHED: return new CapturingRoutine<CFinishedRoutine>;
        case ROUTINE_BLA_CONNECTING: return new CapturingRoutine<CBLAConnectingRoutine>;
        case ROUTINE_RETRIEVE_PARK: return new CapturingRoutine<CPreRetrieveParkRoutine>;
        default: return nullptr;
    }
}

// The scripted call-id draws: each value once, the last for ever.
std::mutex g_drawMutex;
std::vector<int> g_draws;
// Stands in for the random generator of call ids. The list must not be empty, because front() is
// read without a check, so SetDraws has to come before the first draw. With {0, 7} the first draw
// gives 0 and drops it; 7 is then the last value and is returned from there on.
int ScriptedDraw() {
    std::lock_guard<std::mutex> lock(g_drawMutex);
    const int value = g_draws.front();
    if (g_draws.size() > 1) g_draws.erase(g_draws.begin());
    return value;
}
void SetDraws(std::vector<int> draws) {
    std::lock_guard<std::mutex> lock(g_drawMutex);
    g_draws = std::move(draws);
}

// Accounts: 0 registered with server 192.0.2.5; 1 the direct-IP account; 2 registered at pbx2; 3
// unregistered at pbx3.
constexpr int kServerAccount = 0;
constexpr int kDirectIP = 1;
constexpr int kPbxAccount = 2;
constexpr int kUnregistered = 3;

// Fixture for placing calls. Its helpers run the call logic on the main thread through
// driver().run, copy the results out, and read the posted INVITE messages back from the account
// queues.
class CallOutTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The driver made by the base class is destroyed before its replacement is built on the
        // same root, so the two never exist side by side.
        driver_.reset();
        support::TalkDriver::Options options;
        // Matches the account ids 0 to 3 that the tests use and whose queues AllInvites reads.
        options.account_workers = 4;
        driver_ = std::make_unique<support::TalkDriver>(root_, options);
        talkx_set_routine_maker(MakeCapturingRoutine);
        // The journal is static and outlives a fixture, so entries of an earlier test would
        // otherwise be taken for this one's.
        EnteredJournal::clear();
        EnteredJournal::take_dial() = false;
    }
    void TearDown() override {
        // The draw hook is not part of the fixture. Left in place, ScriptedDraw would go on
        // feeding its last value to later tests.
        talkx_rand_reset_hooks();
        DriverTest::TearDown();
    }

    void AddAccounts() {
        driver().add_account(kServerAccount, LS_REGISTERED, "AuthName=auth0\n[sipserver1]\nserver=192.0.2.5\n");
        driver().add_account(kDirectIP, LS_REGISTERED, "directip=1\n");
        driver().add_account(kPbxAccount, LS_REGISTERED);
        driver().add_account(kUnregistered, LS_BE_UNREGISTERED);
        // Adding accounts may leave messages behind. They are dropped here so that later counts
        // cover the calls alone.
        driver().clear();
    }
    static CAccount* Account(int id) { return CAccountManager::GetInstance()->GetAccountByAccountId(id); }

    // Picks the INVITE requests out of what was posted to the queue of one account, named
    // app_sipClient plus the id. In such a message wparam is the call id, lparam the call mode
    // plus option bits, and extra starts with the target.
    std::vector<QueueMessage> Invites(int account) {
        std::vector<QueueMessage> found;
        for (const QueueMessage& msg : driver().posted("app_sipClient" + std::to_string(account)))
            if (msg.id == SIP_MSG_CALL_INVITE) found.push_back(msg);
        return found;
    }
    // Grouped by account id, not by the time of sending. It serves for checks that nothing was
    // sent on whichever account, including the direct-IP one that can step in for another.
    std::vector<QueueMessage> AllInvites() {
        std::vector<QueueMessage> found;
        for (int id = 0; id < 4; ++id)
            for (const QueueMessage& msg : Invites(id)) found.push_back(msg);
        return found;
    }
    // Cuts extra at its first NUL. Without a NUL, find gives npos and substr returns the whole
    // string.
    static std::string Target(const QueueMessage& invite) { return invite.extra.substr(0, invite.extra.find('\0')); }

    // CallOut on a fresh record of the account, on the main thread.
    struct Outcome {
        bool ok = false;
        std::string error;
        int account = -1;
        // Stays -1 when the record has no log account. It is set when a call goes out through
        // another account than the one it was placed on.
        int logAccount = -1;
        int callId = 0;
        int callOutType = 0;
        SipUserInfo remote;
        std::string dialled;
    };
    // The record lives on the stack of the lambda, so whatever a test wants to see is copied into
    // Outcome before it ends. prepare runs after the account is set and before the call, which
    // lets a test fill record fields that CallOut reads and that have no place in param.
    Outcome CallOut(const std::string& number, int account, CallOut_Param* param = nullptr,
                    const std::function<void(CCallInfo&)>& prepare = nullptr, const char* name = "") {
        return driver().run([&] {
            CCallInfo record;
            record.m_pAccount = Account(account);
            if (prepare) prepare(record);
            Outcome out;
            out.ok = manager()->CallOut(&record, number.c_str(), name, out.error, param);
            out.account = record.GetAccountID();
            out.logAccount = record.m_pLogAccount != nullptr ? record.m_pLogAccount->GetAccountId() : -1;
            out.callId = record.m_iCallId;
            out.callOutType = record.m_iCallOutType;
            out.remote = record.m_tRemoteInfo;
            out.dialled = record.m_strDialedNumber;
            return out;
        });
    }

    // The focused session's routine state and record (on the main thread).
    ROUTINE_STATE FocusedState() {
        // A missing focused session, one of another type and one without a routine all give
        // ROUTINE_UNKNOWN, since dynamic_cast of a null pointer is null as well.
        return driver().run([] {
            auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
            return single != nullptr && single->GetRoutine() != nullptr ? single->GetRoutine()->GetRoutineState()
                                                                         : ROUTINE_UNKNOWN;
        });
    }
    // fn runs on the main thread and gets null when no single session is focused. Callers that
    // read the record directly must be sure that one is there.
    template <class Fn>
    auto OnFocusedRecord(Fn fn) {
        return driver().run([fn] {
            auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
            return fn(single != nullptr ? single->GetCallInfo() : nullptr);
        });
    }
    // The text of the focused dialling screen's entry.
    std::string FocusedEntry() {
        // "(none)" means that the focused routine is not a dialling one, which keeps that case
        // apart from a dialling screen with an empty entry.
        return driver().run([] {
            auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
            CBaseRoutine* routine = single != nullptr ? single->GetRoutine() : nullptr;
            auto* dial = dynamic_cast<CDialRoutine*>(routine);
            return dial != nullptr ? static_cast<DataDial*>(dial->GetDataToUI())->strNumber : std::string("(none)");
        });
    }
    int SessionCount() {
        return driver().run([] { return sessions()->GetSessionListSize(false); });
    }
    // The newest entry counts: an entry point may pass through several states, and the tests look
    // at the one it ended in. An empty journal gives ROUTINE_UNKNOWN.
    static Entered LastEntered() {
        const std::vector<Entered> all = EnteredJournal::get();
        return all.empty() ? Entered{ROUTINE_UNKNOWN, "", -1, {}} : all.back();
    }
};

// ---- The account ----

TEST_F(CallOutTest, TheAccountIsChosenInItsOrder) {
    // Accounts are added from the least to the most preferred, and after each step the newcomer
    // must win. The order of the steps is therefore the test itself; AddAccounts would spoil it by
    // adding them together.
    auto usable = [&](int id, const std::string& server) {
        return driver().run([&] {
            CAccount* account = manager()->GetUsableAccount(id, server);
            return account != nullptr ? account->GetAccountId() : -1;
        });
    };
    EXPECT_EQ(usable(-1, ""), -1) << "no account at all";
    driver().add_account(kDirectIP, LS_REGISTERED, "directip=1\n");
    EXPECT_EQ(usable(-1, ""), kDirectIP) << "only the direct-IP account";
    set("EnableDirectIPCall", 0);
    EXPECT_EQ(usable(-1, ""), -1) << "direct-IP calls off";
    set("EnableDirectIPCall", 1);
    // An unregistered account with a server already beats the registered direct-IP account, which
    // comes last in the order.
    driver().add_account(kUnregistered, LS_BE_UNREGISTERED);
    EXPECT_EQ(usable(-1, ""), kUnregistered) << "the first with a server";
    driver().add_account(kPbxAccount, LS_REGISTERED);
    EXPECT_EQ(usable(-1, ""), kPbxAccount) << "the first usable";
    driver().add_account(kServerAccount, LS_SYSTEM_DEFAULT_ACCOUNT, "[sipserver1]\nserver=192.0.2.5\n");
    EXPECT_EQ(usable(-1, ""), kServerAccount) << "the default account";
    // A server name outranks the default account: pbx3 picks account 3 although it is
    // unregistered. A server that no account has falls back to the usual order and so to account
    // 0.
    EXPECT_EQ(usable(-1, "pbx3"), kUnregistered) << "the server's account, usable or not";
    EXPECT_EQ(usable(-1, "nowhere"), kServerAccount);
    // A usable id wins over the server. Id 3 is not usable, so it is dropped and the server
    // decides: pbx2 gives account 2. Id 7 does not exist and no server is given, which leaves the
    // default account 0.
    EXPECT_EQ(usable(kPbxAccount, "pbx3"), kPbxAccount) << "the given usable id";
    EXPECT_EQ(usable(kUnregistered, "pbx2"), kPbxAccount) << "an unusable id: as for -1";
    EXPECT_EQ(usable(7, ""), kServerAccount) << "an unknown id";

    // A registered account may call with direct-IP calls off. The unregistered one may do so when
    // they are on, as the direct-IP account then sends for it. Without an account the setting
    // makes no difference.
    const struct {
        int account;
        int directIP;
        bool enabled;
    } cases[] = {{kPbxAccount, 0, true}, {kUnregistered, 1, true}, {kUnregistered, 0, false}, {-1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        set("EnableDirectIPCall", c.directIP);
        EXPECT_EQ(driver().run([&] { return manager()->IsAccountEnableToCallout(Account(c.account)); }), c.enabled);
    }
}

// ---- Targets ----

TEST_F(CallOutTest, TheDialledTextBecomesTheTargetOnTheRightAccount) {
    AddAccounts();
    struct Case {
        const char* dialled;
        int account;
        int directIPCall;
        // Characters to be dropped from the dialled text: with "-" the text 12-34 becomes 1234.
        const char* filter;
        bool ok;
        int via;  // the account that sends it
        const char* target;
        const char* number;
        const char* host;
        int logAccount;
    };
    const Case cases[] = {
        {"192*0*2*10", kPbxAccount, 1, "", true, kDirectIP, "sip:192.0.2.10@192.0.2.10:5060", "192.0.2.10",
         "192.0.2.10:5060", -1},
        {"192*0*2*10:5062", kPbxAccount, 1, "", true, kDirectIP, "sip:192.0.2.10@192.0.2.10:5062", "192.0.2.10",
         "192.0.2.10:5062", -1},
        {"1234", kUnregistered, 1, "", true, kDirectIP, "sip:1234@pbx3", "1234", "pbx3", kUnregistered},
        {"1234", kUnregistered, 0, "", false, -1, "", "", "", -1},
        {"1234@192.0.2.5", kServerAccount, 1, "", true, kServerAccount, "sip:1234@192.0.2.5", "1234", "192.0.2.5",
         -1},
        {"1234@192.0.2.5", kPbxAccount, 1, "", true, kPbxAccount, "sip:1234@192.0.2.5", "1234@192.0.2.5", "pbx2", -1},
        {"sip:12-34@192*0*2*7", kPbxAccount, 1, "-", true, kPbxAccount, "sip:1234@192.0.2.7", "1234@192.0.2.7",
         "pbx2", -1},
        {"192.0.2.10@pbx2", kPbxAccount, 1, "", true, kDirectIP, "sip:192.0.2.10@192.0.2.10:5060", "192.0.2.10",
         "192.0.2.10:5060", -1},
        {"1234@", kPbxAccount, 1, "", true, kPbxAccount, "1234@", "1234@", "pbx2", -1},
        {"12-34", kPbxAccount, 1, "-", true, kPbxAccount, "sip:1234@pbx2", "1234", "pbx2", -1},
        {"1234", kDirectIP, 1, "", true, kDirectIP, "sip:1234@", "1234", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialled);
        set("EnableDirectIPCall", c.directIPCall);
        set("CallNumFilter", c.filter);
        driver().clear();
        const Outcome out = CallOut(c.dialled, c.account);
        EXPECT_EQ(out.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(out.error, "Invalid account");
            EXPECT_TRUE(AllInvites().empty());
            // A refused call has no sending account, so the checks below would look for a queue
            // that does not exist.
            continue;
        }
        EXPECT_EQ(out.account, c.via);
        EXPECT_EQ(out.logAccount, c.logAccount);
        EXPECT_EQ(out.remote.strNumber, c.number);
        EXPECT_EQ(out.remote.strHost, c.host);
        EXPECT_EQ(out.remote.strDisplayName, c.number) << "no name: the number is shown";
        const std::vector<QueueMessage> invites = Invites(c.via);
        // Fatal on purpose, because the lines below index the first element.
        ASSERT_EQ(invites.size(), 1u);
        EXPECT_EQ(Target(invites[0]), c.target);
        EXPECT_EQ(static_cast<int>(invites[0].wparam), out.callId);
        EXPECT_EQ(invites[0].lparam, 1) << "the call mode alone";
    }
}

TEST_F(CallOutTest, BadTargetsAreRefusedBeforeAnythingIsSent) {
    AddAccounts();
    // The limit of the user part: 127 characters pass and 128 are refused, with or without a host
    // behind them.
    const std::string user127(127, '1');
    const std::string user128(128, '1');
    // 124 letters plus the 4 of ".com" make 128 characters, which is too long for a host.
    const std::string host128 = std::string(124, 'h') + ".com";
    struct Case {
        std::string dialled;
        std::string localNumber;
        std::string code;
        bool ok;
    };
    // Besides the lengths, the rows cover characters that would end or split a SIP header: CR, LF,
    // a space, angle brackets and quotes. The local number and the code are held to this too,
    // since they are appended to the target as suffixes. The first and last rows are good ones and
    // show that the checks do not refuse everything.
    const Case cases[] = {
        {user127 + "@pbx2", "", "", true},
        {user128 + "@pbx2", "", "", false},
        {"1234@" + host128, "", "", false},
        {"sip:" + user128 + "@" + host128 + std::string(300, 'x'), "", "", false},
        {user128, "", "", false},
        {"12\r\n34", "", "", false},
        {"1234@pbx2\r\nVia: x", "", "", false},
        {"12 34@pbx2", "", "", false},
        {"1234@pbx2 x", "", "", false},
        {"<1234>@pbx2", "", "", false},
        {"1234@\"pbx2\"", "", "", false},
        {"1234", "10\r\n0", "", false},
        {"1234", "", "7>", false},
        {"1234", "100", "7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialled.substr(0, 40));
        driver().clear();
        CallOut_Param param;
        param.strLocalNumber = c.localNumber.c_str();
        param.strCode = c.code.c_str();
        const Outcome out = CallOut(c.dialled, kPbxAccount, &param);
        EXPECT_EQ(out.ok, c.ok);
        // Counted over the four account queues, so a bad target that slipped out through the
        // direct-IP account would be noticed too.
        EXPECT_EQ(AllInvites().size(), c.ok ? 1u : 0u);
        if (!c.ok) {
            EXPECT_EQ(out.error, "Invalid account");
        }
    }
    // A NUL inside the number would cut it into another target.
    driver().clear();
    // The explicit length 10 counts 4 digits, the NUL and the 5 characters of "@evil"; without it
    // the string would end after 1234. The entry point returns true although the call is refused,
    // because a session was opened to show the error.
    EXPECT_TRUE(driver().run([] { return manager()->EnterCallOut(std::string("1234\0@evil", 10), "", 2, false, nullptr); }));
    EXPECT_EQ(LastEntered().state, ROUTINE_FINISHED);
    EXPECT_EQ(LastEntered().text, "Invalid account");
    EXPECT_TRUE(AllInvites().empty());
}

// ---- Sending ----

TEST_F(CallOutTest, TheCallCarriesItsSuffixesOptionsAndActionUrl) {
    set("CallCompletionSwitch", 1);
    AddAccounts();
    // Added again with ShareLine=1, since the appearance suffix is expected on a shared line. The
    // clear below drops what this leaves behind.
    driver().add_account(kPbxAccount, LS_REGISTERED, "ShareLine=1\n");
    driver().clear();
    struct Case {
        const char* what;
        int blaIndex;
        bool needSeize;
        int blfIndex;
        bool intercom;
        const char* localNumber;
        const char* code;
        const char* suffix;
        // The bits expected in lparam on top of the call mode 1.
        int options;
    };
    // The suffixes come in a fixed order: appearance, BLF, local number, code. The first row gives
    // 16 + 32 + 128 + 4 = 180, so lparam is 181; the second gives 160 and lparam 161. The code
    // adds a suffix but no bit, as the last row shows with lparam 1. The appearance needs both an
    // index above 0 and a line still to be seized; a BLF index of -1 adds nothing.
    const Case cases[] = {
        {"all", 2, true, 3, true, "100", "77", ";appearance-index=2;BLF-Index=3;local_number=100;code=77",
         0x10 + 0x20 + 0x80 + 0x4},
        {"index 0: no appearance", 0, true, 3, false, "100", "", ";BLF-Index=3;local_number=100", 0x20 + 0x80},
        {"seized: no appearance", 2, false, -1, false, "", "77", ";code=77", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver().run([] { CallCompletion_UnsubscribeAll(); });  // one subscription at a time
        driver().clear();
        CallOut_Param param;
        param.iBLFIndex = c.blfIndex;
        param.bIntercom = c.intercom;
        param.strLocalNumber = c.localNumber;
        param.strCode = c.code;
        param.iCallOutType = TALK_CALLOUT_PICKUP;
        // The appearance index and the seize flag are fields of the record, not of CallOut_Param,
        // so they are set through prepare.
        const Outcome out = CallOut("1234", kPbxAccount, &param, [&](CCallInfo& record) {
            record.m_iBLAIndex = c.blaIndex;
            record.m_bNeedToSeize = c.needSeize;
        });
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.callOutType, TALK_CALLOUT_PICKUP);
        const std::vector<QueueMessage> invites = Invites(kPbxAccount);
        ASSERT_EQ(invites.size(), 1u);
        EXPECT_EQ(Target(invites[0]), std::string("sip:1234@pbx2") + c.suffix);
        EXPECT_EQ(invites[0].lparam, 1 + c.options);
        ASSERT_EQ(LogicStubRecorder::sent_action_urls().size(), 1u);
        EXPECT_EQ(LogicStubRecorder::sent_action_urls()[0].event, AUCallOut);
        // Pins the numeric value of the event, so that a renumbering of the enumeration is
        // noticed.
        EXPECT_EQ(AUCallOut, 13);
        EXPECT_EQ(CompletionRequests(kPbxAccount),
                  std::vector<std::string>{"subscribe " + std::to_string(out.callId) + " 1234|1234|pbx2"});
    }
}

TEST_F(CallOutTest, EmergencyNumbersSkipTheDialPlanBlockOutAndCallCompletion) {
    AddAccounts();
    // Both rules match 91x, so 911 and 912 would be rewritten to 0049 or blocked alike. Whatever
    // differs between them comes from the emergency list.
    root_.write("/config/data/DialPlan.xml", R"(<dialrule><Data Prefix="91x" Replace="0049"/></dialrule>)");
    root_.write("/config/data/DialBlock.xml", R"(<dialblock><data rule="91x"/></dialblock>)");
    // The rules are read from the files at this call, so both have to be written first.
    driver().run([] { CDialRuleController::GetControllerInstance()->LoadDialRule(DIAL_RULE_ALL); });
    set("EmergencyNumberList", "911");
    set("CallCompletionSwitch", 1);
    struct Case {
        const char* dialled;
        bool ok;
        const char* target;
        bool offered;
    };
    // 911 matches both rules and still goes out unchanged, with no call completion request. 912 is
    // blocked, which shows that the block wins over the dial plan when both match. 1234 matches
    // neither and is the ordinary case, with its request.
    const Case cases[] = {
        {"911", true, "sip:911@pbx2", false},
        {"912", false, "", false},
        {"1234", true, "sip:1234@pbx2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialled);
        driver().run([] { CallCompletion_UnsubscribeAll(); });
        driver().clear();
        clear_log();
        const Outcome out = CallOut(c.dialled, kPbxAccount);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(CompletionRequests(kPbxAccount).size(), c.offered ? 1u : 0u);
        if (c.ok) {
            ASSERT_EQ(Invites(kPbxAccount).size(), 1u);
            EXPECT_EQ(Target(Invites(kPbxAccount)[0]), c.target);
        } else {
            EXPECT_EQ(out.error, "Forbidden Number");
            EXPECT_TRUE(logged("[TALK]CSessionManager: CallOut Forbidden Number\n"));
            EXPECT_TRUE(AllInvites().empty());
        }
    }
    // Without the block rule the dial plan rewrites the same number.
    root_.write("/config/data/DialBlock.xml", R"(<dialblock/>)");
    // Reloads the block rules alone. The dial plan from the first load still holds, so 912 now
    // becomes 0049.
    driver().run([] { CDialRuleController::GetControllerInstance()->LoadDialRule(DIAL_RULE_BLOCKOUT); });
    driver().clear();
    EXPECT_TRUE(CallOut("912", kPbxAccount).ok);
    EXPECT_EQ(Target(Invites(kPbxAccount).at(0)), "sip:0049@pbx2");
}

TEST_F(CallOutTest, PasswordDialMasksEveryShownAndLoggedNumber) {
    AddAccounts();
    set("EnablePSWDial", 1);
    set("PSWDialPrefix", "12");
    set("PSWDialLength", 3);
    clear_log();
    // With prefix 12 and length 3, the three digits after the prefix are hidden: 12 345 67 is
    // shown as 12***67. The number is passed as the name too, to see that the display name is
    // masked as well. Account 3 is unregistered, hence the request in the queue of the direct-IP
    // account.
    const Outcome out = CallOut("1234567", kUnregistered, nullptr, nullptr, "1234567");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.remote.strNumber, "12***67");
    EXPECT_EQ(out.remote.strDisplayName, "12***67");
    EXPECT_EQ(out.dialled, "1234567");
    EXPECT_EQ(Target(Invites(kDirectIP).at(0)), "sip:1234567@pbx3") << "only the request keeps the digits";
    EXPECT_TRUE(logged("CallOut strHidedSipNum:12***67\n"));
    // Without an account the record is masked too.
    const Outcome none = CallOut("1234567", -1, nullptr, nullptr, "1234567");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.remote.strNumber, "12***67");
    EXPECT_EQ(none.dialled, "1234567");
    // The log has been collected since clear_log above, so this covers both calls. A new log line
    // that prints the raw number fails here.
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find("1234567"), std::string::npos) << line;
}

TEST_F(CallOutTest, TheCallIdIsNeverThatOfAnotherLiveCall) {
    AddAccounts();
    // Two neighbouring live ids, so that stepping on from 4242 also has to pass 4243.
    driver().start_session(ROUTINE_TALKING, 4242, kPbxAccount);
    driver().start_session(ROUTINE_TALKING, 4243, kPbxAccount);
    talkx_rand_hooks()->draw = ScriptedDraw;
    // The first three draws are turned down in turn and 5000 is taken.
    SetDraws({0, 7, 4242, 5000});
    EXPECT_EQ(CallOut("1234", kPbxAccount).callId, 5000) << "0, page ids and live ids are drawn again";
    // The one value is repeated on each draw, so drawing again can never help. The search must
    // give up and count upwards: 4242 and 4243 are live, 4244 is free.
    SetDraws({4242});
    EXPECT_EQ(CallOut("1234", kPbxAccount).callId, 4244) << "a generator stuck on a live id: the next free one";
    // Nothing was cleared between the two calls, so the queue holds both in the order of sending.
    // This checks that the id in the request is the one in the record.
    const std::vector<QueueMessage> invites = Invites(kPbxAccount);
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[0].wparam, 5000u);
    EXPECT_EQ(invites[1].wparam, 4244u);
}

// ---- The first state ----

TEST_F(CallOutTest, ProcessCallOutPutsTheSessionIntoItsNextState) {
    AddAccounts();
    // Account 2 becomes a shared line, which the two rows about seizing need.
    driver().add_account(kPbxAccount, LS_REGISTERED, "ShareLine=1\n");
    struct Case {
        const char* what;
        int account;
        bool network;
        bool seize;
        ROUTINE_STATE state;
        const char* text;
    };
    // A shared line to seize waits in the BLA state and sends nothing yet. With seize false the
    // same account sends at once. Seize set to true on account 0, which is not shared, makes no
    // difference.
    const Case cases[] = {
        {"no network", kServerAccount, false, true, ROUTINE_FINISHED, "Network Unavailable"},
        {"a shared line to seize", kPbxAccount, true, true, ROUTINE_BLA_CONNECTING, ""},
        {"a shared line, not seized first", kPbxAccount, true, false, ROUTINE_CONNECTING, ""},
        {"sent", kServerAccount, true, true, ROUTINE_CONNECTING, ""},
        {"no account", -1, true, true, ROUTINE_FINISHED, "Invalid account"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in each round, so a row does not inherit the link state of the one before. The clear
        // follows it, to keep its effects out of the counts.
        driver().post(c.network ? SYS_MSG_CABLE_CONNECTED : SYS_MSG_CABLE_DISCONNECTED, 0, 0);
        driver().clear();
        EnteredJournal::clear();
        CallOut_Param param;
        param.strDTMF = "55";
        driver().run([&] {
            auto* session = new CSingleSession;
            // An ASSERT returns from the lambda alone. The rest of the round still runs and then
            // fails on the missing state.
            ASSERT_TRUE(sessions()->AddSession(session, nullptr));
            auto* record = new CCallInfo;
            record->m_pAccount = Account(c.account);
            manager()->ProcessCallOut(session, record, "1234", "Bob", &param, c.seize);
        });
        const Entered entered = LastEntered();
        EXPECT_EQ(entered.state, c.state);
        EXPECT_EQ(entered.text, c.text);
        EXPECT_EQ(AllInvites().size(), c.state == ROUTINE_CONNECTING ? 1u : 0u);
        if (c.state == ROUTINE_BLA_CONNECTING) {
            // The INVITE comes later in this state, so the number, the name and the options have
            // to travel with the routine.
            EXPECT_EQ(entered.bla.strNumber, "1234");
            EXPECT_EQ(entered.bla.strName, "Bob");
            EXPECT_STREQ(entered.bla.paramCallOut.strDTMF, "55");
        }
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

// ---- Entry points ----

// A configured provisioning code counts while no account is usable: its first key opens the
// pre-dial screen also without network, where another key gives the finished screen.
TEST_F(CallOutTest, AProvisioningPrefixOpensThePredialScreenWithoutNetwork) {
    driver().add_account(kPbxAccount, LS_REGISTER_FAIL);
    root_.write("/config/system/autop_code.cfg", "[autoprovision1]\ncode=5123\n");
    // The parser reads the code at Init, so the file must be written before.
    driver().run([] { GetParserInstance()->Init(); });
    driver().post(SYS_MSG_CABLE_DISCONNECTED, 0, 0);
    // 5 is the first digit of the code 5123; the 4 tried further down is not.
    EXPECT_TRUE(driver().run([] { return manager()->EnterPredialUI('5', kPbxAccount); }));
    EXPECT_EQ(FocusedState(), ROUTINE_PREDIAL);
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    driver().run([] { manager()->EnterPredialUI('4', kPbxAccount); });
    EXPECT_EQ(FocusedState(), ROUTINE_FINISHED);
    driver().run([] { sessions()->ExitAllSession(nullptr); });
    driver().post(SYS_MSG_CABLE_CONNECTED, 0, 0);
}

TEST_F(CallOutTest, EntryPointsMakeTheirSessionOrRefuse) {
    AddAccounts();
    support::TestKeys keys(root_, {{11, DT_BLF, "300", "", kPbxAccount},
                                   {12, DT_MEET_ME_CONFERENCE, "800", "", -1, "1234#"},
                                   {13, DT_SPEEDDIAL, "", "", kPbxAccount}});
    CDssKeyBindSession& blf = *keys.bound(11);
    auto& meetMe = *keys.as<CDssKeyMeetMeConference>(12);
    CDssKeyBindSession& speedDial = *keys.bound(13);
    // Set on the key itself, so it holds for each later use of this key in the table.
    blf.GetCallOutParam()->iBLFIndex = 3;  // a pickup of the watched call
    // Gives appearance 2 of account 0 a call by Alice, which the shared-line row picks up.
    LogicStubRecorder::set_sca_line_call(kServerAccount, 2, "Alice", "sip:300@192.0.2.5");

    struct Case {
        const char* what;
        // Runs before the messages, the log and the journal are cleared, so its own traces are not
        // counted. Unlike enter, setup and check are not put on the main thread by the loop and
        // must use driver().run themselves.
        std::function<void()> setup;
        std::function<bool()> enter;
        // Not the same as whether a session was opened: pre-dial without network returns false and
        // still leaves the finished screen.
        bool result;
        int sessions;             // listed afterwards
        // ROUTINE_UNKNOWN means that neither the state nor the text is checked. The row for the
        // dial screen while connecting uses it although a session is listed.
        ROUTINE_STATE focused;    // state of the focused session's routine
        const char* text;         // the text its first state got
        const char* line;         // a log line written
        std::function<void()> check;
    };
    // The lambdas hold references to the keys and the fixture, so the table must not outlive this
    // test.
    const std::vector<Case> cases = {
        {"dial screen without account", nullptr, [] { return manager()->EnterDialUI(9); }, false, 0, ROUTINE_UNKNOWN,
         "", "[TALK]::EnterDialUI: Warning! NULL Account !!\n",
         [] { EXPECT_TRUE(logged_at(LOGSINK_WARNING, "[TALK]::EnterDialUI: Warning! NULL Account !!\n")); }},
        {"dial screen on an account", nullptr, [] { return manager()->EnterDialUI(kPbxAccount); }, true, 1,
         ROUTINE_DIALING, "", "CCallManager::EnterDialUI iAccountID = 2\n", nullptr},
        {"dial screen while connecting", [&] { driver().start_session(ROUTINE_CONNECTING, 77, kPbxAccount); },
         [] { return manager()->EnterDialUI("123", -1, 0); }, false, 1, ROUTINE_UNKNOWN, "",
         "[TALK] Not allow to enter DialRoutine when ConnectingRoutine exists.\n", nullptr},
        {"dial screen with a number", nullptr, [] { return manager()->EnterDialUI("123", -1, TALK_CALLOUT_PICKUP); },
         true, 1, ROUTINE_DIALING, "123", nullptr,
         [&] { EXPECT_EQ(OnFocusedRecord([](CCallInfo* r) { return r->m_iCallOutType; }), TALK_CALLOUT_PICKUP); }},
        {"a number into the dialling screen",
         [&] { driver().run([] { manager()->EnterDialUI(kPbxAccount); }); },
         [] { return manager()->EnterDialUI("456", -1, 0); }, false, 1, ROUTINE_DIALING, "", nullptr,
         [&] { EXPECT_EQ(FocusedEntry(), "456"); }},
        {"dial screen on an account that may not call", [&] { set("EnableDirectIPCall", 0); },
         [] { return manager()->EnterDialUI(kUnregistered); }, true, 1, ROUTINE_FINISHED, "Invalid account", nullptr,
         nullptr},
        {"pre-dial on the test-code prefix without network", [&] { driver().post(SYS_MSG_CABLE_DISCONNECTED, 0, 0); },
         [] { return manager()->EnterPredialUI('*', kPbxAccount); }, true, 1, ROUTINE_PREDIAL, "", nullptr,
         [] { EXPECT_EQ(LastEntered().key, '*'); }},
        {"pre-dial without network", [&] { driver().post(SYS_MSG_CABLE_DISCONNECTED, 0, 0); },
         [] { return manager()->EnterPredialUI('4', kPbxAccount); }, false, 1, ROUTINE_FINISHED,
         "Network Unavailable", nullptr, nullptr},
        {"retrieve a park by its code", nullptr,
         [] { return manager()->EnterRetrieveParkUI(ORV_StringHelper::chReferenceStringT<char>("700"), 2); }, true, 0,
         ROUTINE_UNKNOWN, "", nullptr,
         [] {
             // With a code the park is retrieved at once and no session is needed. The row after
             // it passes no code and gets the screen instead.
             EXPECT_EQ(park_requests(), std::vector<std::string>{"retrieve 700@2"});
         }},
        {"the retrieve-park screen", nullptr,
         [] { return manager()->EnterRetrieveParkUI(ORV_StringHelper::chReferenceStringT<char>(), 2); }, true, 1,
         ROUTINE_RETRIEVE_PARK, "", nullptr, nullptr},
        {"an empty call", nullptr, [] { return manager()->EnterCallOut("", "", -1, false, nullptr); }, false, 0,
         ROUTINE_UNKNOWN, "", nullptr, nullptr},
        {"the focused session takes the call",
         [&] {
             // A dialling screen has to be focused and willing to take the number; otherwise the
             // call would go to a session of its own.
             driver().run([] { manager()->EnterDialUI(kPbxAccount); });
             EnteredJournal::take_dial() = true;
         },
         [] { return manager()->EnterCallOut("sip:55@pbx2", "Bo", -1, false, nullptr); }, true, 1, ROUTINE_DIALING,
         "", nullptr,
         [&] {
             // The routine is offered the bare user part of the URI. The list is not emptied
             // between cases, so a case placed before this one that offers a number changes what
             // is expected here.
             EXPECT_EQ(EnteredJournal::offered(), std::vector<std::string>{"55"});
             EXPECT_TRUE(AllInvites().empty());
         }},
        {"a call on the account of the host",
         nullptr,
         [] {
             // The param is gone once the lambda returns, so the check on the record shows that
             // the digits were copied. Account -1 leaves the choice to the host: pbx3 is account
             // 3, which is unregistered, so account 1 sends.
             CallOut_Param param;
             param.strDTMF = "99";
             return manager()->EnterCallOut("sip:55@pbx3", "Bo", -1, true, &param);
         },
         true, 1, ROUTINE_CONNECTING, "", nullptr,
         [&] {
             EXPECT_EQ(Target(Invites(kDirectIP).at(0)), "sip:55@pbx3");
             EXPECT_TRUE(OnFocusedRecord([](CCallInfo* r) { return r->m_bConfOnAnswer && r->m_strPreDialDTMF == "99"; }));
         }},
        {"a pickup key is not bound", nullptr, [&] { return manager()->CallOutByDsskey(&blf, false); }, true, 1,
         ROUTINE_CONNECTING, "", "[TALK] Call Pickup, Not Need Bind DSSKey !!\n",
         [&] {
             EXPECT_EQ(Target(Invites(kPbxAccount).at(0)), "sip:300@pbx2;BLF-Index=3");
             EXPECT_EQ(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(&blf); }),
                       nullptr);
         }},
        {"a meet-me key", nullptr, [&] { return manager()->CallOutByDsskey(&meetMe, false); }, true, 1,
         ROUTINE_CONNECTING, "", nullptr,
         [&] {
             // The last value of the key, 1234#, becomes the digits to send. The key has no
             // account (-1), so the default choice, account 0, places the call. Unlike the pickup
             // key, this one is bound to its session.
             EXPECT_EQ(OnFocusedRecord([](CCallInfo* r) { return r->m_strPreDialDTMF; }), "1234#");
             EXPECT_EQ(Target(Invites(kServerAccount).at(0)), "sip:800@192.0.2.5") << "the usable account";
             EXPECT_NE(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(&meetMe); }),
                       nullptr);
         }},
        {"a key without number dials", nullptr, [&] { return manager()->DialByDsskey(&speedDial, false); }, true, 1,
         ROUTINE_DIALING, "", nullptr,
         [&] {
             EXPECT_NE(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(&speedDial); }),
                       nullptr);
         }},
        {"a shared-line appearance", nullptr, [] { return manager()->CallOutBySCALine(kServerAccount, 2); }, true, 1,
         ROUTINE_CONNECTING, "", "CallOut By SCALine[0] BLAIndex[2]\n",
         [&] {
             EXPECT_EQ(Target(Invites(kServerAccount).at(0)), "sip:auth0@192.0.2.5");
             EXPECT_EQ(OnFocusedRecord([](CCallInfo* r) {
                           return r->m_tRemoteInfo.strDisplayName + "|" + r->m_tRemoteInfo.strNumber + "|" +
                                  std::to_string(r->m_iBLAIndex);
                       }),
                       "Alice|300|2");
         }},
        {"a shared line without account", nullptr, [] { return manager()->CallOutBySCALine(9, 2); }, false, 0,
         ROUTINE_UNKNOWN, "", "Invalid SCA Account! AccountID[9]\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("EnableDirectIPCall", 1);
        // Restores the link that some rows cut. Together with the setting above, this gives each
        // row the same start.
        driver().post(SYS_MSG_CABLE_CONNECTED, 0, 0);
        if (c.setup) c.setup();
        driver().clear();
        clear_log();
        EnteredJournal::clear();
        EXPECT_EQ(driver().run(c.enter), c.result);
        EXPECT_EQ(SessionCount(), c.sessions);
        if (c.focused != ROUTINE_UNKNOWN) {
            EXPECT_EQ(FocusedState(), c.focused);
            EXPECT_EQ(LastEntered().text, c.text);
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(c.line)) << c.line;
        }
        if (c.check) c.check();
        // SetUp resets this once per test, not per row; left on true, a later row would have its
        // number taken by the focused session.
        EnteredJournal::take_dial() = false;
        driver().run([] { sessions()->ExitAllSession(nullptr); });
    }
}

TEST_F(CallOutTest, AFullSessionListRefusesEveryEntryAndLeavesNothingBehind) {
    AddAccounts();
    // Six calls with the ids 100 to 105 fill the list. The assertion below confirms that this is
    // the limit, so a raised limit fails there and not in a puzzling way later.
    for (int call = 0; call < 6; ++call) ASSERT_NE(driver().start_session(ROUTINE_TALKING, 100 + call, 2), nullptr);
    ASSERT_TRUE(driver().run([] { return sessions()->IsMaxSessionNum(); }));
    support::TestKeys keys(root_, {{21, DT_SPEEDDIAL, "300"}});
    CDssKeyBindSession& key = *keys.bound(21);
    // One call for each way in, and two of them use the key. An entry point added to the manager
    // belongs here as well.
    const std::vector<std::function<bool()>> entries = {
        [] { return manager()->EnterCallOut("1234", "", 2, false, nullptr); },
        [] { return manager()->EnterDialUI(2); },
        [] { return manager()->EnterDialUI("1", 2, 0); },
        [&] { return manager()->EnterDialUI(&key, ""); },
        [] { return manager()->EnterPredialUI('1', 2); },
        [] { return manager()->EnterRetrieveParkUI(ORV_StringHelper::chReferenceStringT<char>(), 2); },
        [&] { return manager()->CallOutByDsskey(&key, true); },
        [] { return manager()->CallOutBySCALine(kServerAccount, 1); },
    };
    driver().clear();
    for (std::size_t entry = 0; entry < entries.size(); ++entry) {
        SCOPED_TRACE(entry);
        EXPECT_FALSE(driver().run(entries[entry]));
        // Checked after each entry: a session created and then refused must not stay in the list,
        // and no running call may be dropped to make room.
        EXPECT_EQ(SessionCount(), 6);
    }
    EXPECT_TRUE(AllInvites().empty());
    // A key bound before the refusal would stay tied to a session that does not exist.
    EXPECT_EQ(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(&key); }), nullptr);
}

}  // namespace
}  // namespace talk_test
