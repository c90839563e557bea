// The call centre over real accounts: model choice, the CSTA agent-state documents, reason codes,
// the request and hoteling timers, the feature synchronisation's agent states, the queue status
// with its lamps, the Cosmocom requests and reports, hoteling log-in and log-out, the controller's
// line-state handling, the service requests, the account file's lists and the flat functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "ACDModel.h"
#include "CallCenterController.h"
#include "CallCenterInterface.h"
#include "CallCenterLog.h"
#include "account_units_fixture.h"
#include "callcenter_talk_table.h"
#include "glowctl.h"
#include "knobstore.h"
#include "logsink.h"
#include "stubjournal.h"
#include "support/queue_stub.h"
#include "support/wait.h"

namespace {

using support::QueueMessage;

constexpr MSGID kAcdSyncStatus = 0x9E8;
// sent() and the last test post this id as a fence behind earlier messages. It must stay an id
// that the code under test does not send, or a wait for it could end too early.
constexpr MSGID kMarker = 0x7777;
// Upper limit for things that must happen. A wait ends as soon as its condition holds, so the 3000
// ms above the timers' 5000 ms cost time only when a test fails.
constexpr auto kTimerWait = std::chrono::milliseconds(8000);  // beyond the 5000 ms timers
// For things that must not happen. Such a check passes by waiting the whole 5600 ms, and a value
// below 5000 ms would let it pass before the timer could have fired.
constexpr auto kQuiet = std::chrono::milliseconds(5600);      // a 5000 ms timer would have expired

// Guards g_log, because capture runs on whichever thread logs while the test body reads and clears
// the lines from its own thread.
std::mutex g_log_mutex;
std::vector<std::string> g_log;

// Keeps the lines of the call centre's module and drops the others. The text is stored as it
// comes, with its final newline, which is why the texts given to logged() end in \n.
void capture(int module, int, const char* text) {
    if (module != CALLCENTER_LOG_MODULE) return;
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.push_back(text);
}

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// The 200-byte block of two texts.
std::string Block(const std::string& user, const std::string& password) {
    // Both replacements overwrite as many bytes as they insert, so the block stays 200 bytes long
    // while each text fits its 100-byte half. "guest" and "pw" fill bytes 0 to 4 and 100 to 101,
    // the rest staying NUL. The longest texts used here have 99 characters, which leaves a NUL at
    // the end of each half.
    std::string block = Zeros(200);
    block.replace(0, user.size(), user);
    block.replace(100, password.size(), password);
    return block;
}

// Builds the expected text for whole-string comparison, so tabs, line ends and the order of the
// elements all count. The extension goes between the requested state and the agent id and must
// bring its own line ends; an empty one leaves no gap.
std::string Document(const std::string& state, const std::string& extension = "") {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
           "<SetAgentState xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\">\r\n"
           "\t<device></device>\r\n"
           "\t<requestedAgentState>" + state + "</requestedAgentState>\r\n" + extension +
           "\t<agentID></agentID>\r\n"
           "\t<password></password>\r\n"
           "</SetAgentState>\r\n";
}

// Meant as the second argument of Document(). The value is put in as text, so a case can state
// precisely which digits the code under test has to write.
std::string ReasonExtension(const std::string& value) {
    return "\t<extensions>\r\n"
           "\t\t<privateData>\r\n"
           "\t\t\t<private xmlns:pri=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3/privateData\">\r\n"
           "\t\t\t\t<pri:AgentNotReadyReasonValue>" + value + "</pri:AgentNotReadyReasonValue>\r\n"
           "\t\t\t</private>\r\n"
           "\t\t</privateData>\r\n"
           "\t</extensions>\r\n";
}

class CallCenterTest : public units_test::AccountUnitsTest {
protected:
    // The base fixture comes first because the accounts, queues and main thread used below belong
    // to it. The lamp, log and call-out records are emptied here, so a test starts with its own
    // counts.
    void SetUp() override {
        AccountUnitsTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_log_mutex);
            g_log.clear();
        }
        // The block above gives the mutex back before this call. capture locks the same mutex,
        // which is not recursive, so a line logged while it is being installed would otherwise
        // block.
        logsinkx_set_capture(capture);
        notices_ = std::make_unique<units_test::Notifications>(0x9E7, 0x9F3);
        configParser_SetConfigInt("BSFTActive", 1);
        callcenter_test::clear_call_outs();
        ledlampx_reset();
    }
    // Undoes SetUp in reverse. The controller is restarted and the notification collector released
    // while the base fixture still has its main thread and queues, which both steps may need.
    void TearDown() override {
        configParser_SetConfigInt("BSFTActive", 0);
        restart();  // no model on this test's accounts stays for the next test
        notices_.reset();
        AccountUnitsTest::TearDown();
    }

    // Account `id`'s [account] lines (its server kept), then the controller chooses its models
    // again.
    void account(int id, const std::string& lines, const std::string& sections = "") {
        // The extra sections are put after [sipserver1], so they have to open with their own
        // section header or their keys would land in the server's section. The server name
        // sip<id>.example.com is the host that the service request test expects in its URIs.
        write_account(id, lines, "[sipserver1]\nserver=sip" + std::to_string(id) + ".example.com\n" + sections);
        restart();
    }
    // Runs on the main thread, like the other calls into the controller. The models start over,
    // with the agent logged off, but what the workers have already received stays counted. A test
    // that restarts midway must therefore skip the earlier messages.
    void restart() {
        on_main([] {
            CallCenterController* controller = CallCenterController::GetInstance();
            controller->MyFinal();
            controller->MyInit();
        });
    }
    // An agent of the CSTA call centre on account 0.
    void agent(const std::string& lines = "", const std::string& sections = "") {
        // The lines given by the caller follow the two that select this model. The assertion below
        // leaves just this helper when it fails; the failure is recorded, but the calling test
        // goes on.
        account(0, "SIPServerType=2\nEnableACD=1\n" + lines, sections);
        ASSERT_EQ(on_main([] { return Get_ACDType(); }), ACD_TYPE_BROADSOFT);
    }
    ACDModel* model() { return static_cast<ACDModel*>(CallCenterController::GetInstance()->GetAcdModel()); }

    // The messages of the id that account `id`'s worker received, everything the main thread posted to
    // it so far included: a marker posted from the main thread comes after them.
    std::vector<QueueMessage> sent(int id, MSGID message) {
        const std::string queue = "app_sipClient" + std::to_string(id);
        // The count is taken before the marker is posted, since markers of earlier calls stay in
        // the worker's record. With 2 already there the wait ends at the third, not at once.
        const int markers = workers_.at(id)->count(kMarker);
        on_main([&] { msgBroadpostThreadMsg(kMarker, 0, 0); });
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one. After a timeout the messages received so far are still
        // returned. The result covers the whole test, as clear_all() does not empty the workers'
        // records.
        EXPECT_TRUE(support::wait_until([&] { return workers_.at(id)->count(kMarker) > markers; }, kTimerWait));
        return posted(id, message);
    }
    // Flushes first so that notifications still on their way are counted, then picks those of one
    // id in the order received. Unlike the result of sent(), these start again from nothing after
    // clear_all().
    std::vector<QueueMessage> notices(MSGID id) {
        flush();
        std::vector<QueueMessage> found;
        for (const QueueMessage& n : notices_->received())
            if (n.id == id) found.push_back(n);
        return found;
    }
    // The flush has to come first, or a notification or lamp event of the previous step could
    // arrive after the clearing and be taken for one of the next step. The workers' messages and
    // the recorded call-outs are left alone.
    void clear_all() {
        flush();
        notices_->clear();
        stubjournal::clear();
        // Locked after the flush, because code that runs during the flush may log and would then
        // wait for this mutex in capture().
        std::lock_guard<std::mutex> lock(g_log_mutex);
        g_log.clear();
    }
    // Returns a copy made under the lock, so callers can walk through the lines while other
    // threads go on logging.
    std::vector<std::string> log() const {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        return g_log;
    }
    bool logged(const std::string& text) const {
        for (const std::string& line : log())
            if (line == text) return true;
        return false;
    }
    // The lamp events posted so far, as "<event>:<on>".
    std::vector<std::string> lamps() const {
        // Reads the journal without flushing. The tests call notices() or sent() first, which wait
        // for the main thread's work, and then look at the lamps.
        std::vector<std::string> found;
        for (const stubjournal::Entry& e : stubjournal::entries("glowctl"))
            if (e.call == "ledlamp_PostEvent") found.push_back(e.field("event") + ":" + e.field("on"));
        return found;
    }
    // The documents account 0's worker received after the first `skip`.
    std::vector<std::string> documents(size_t skip = 0) {
        // The worker's record grows through the whole test, restarts included, so callers pass the
        // number of documents they have already checked. A skip equal to the total gives an empty
        // list. On the way each document is checked for wparam 0 and for an lparam equal to its
        // size in bytes, with no closing NUL counted.
        flush();
        std::vector<std::string> found;
        const auto docs = sent(0, SIP_MSG_FEATURE_KEY_SYNC);
        for (size_t i = skip; i < docs.size(); ++i) {
            EXPECT_EQ(docs[i].wparam, 0u);
            EXPECT_EQ(docs[i].lparam, static_cast<LPARAM>(docs[i].extra.size()));
            found.push_back(docs[i].extra);
        }
        return found;
    }
    void sync_status(int account, int state, const std::string& reason = "") {
        // The reason goes out with a closing NUL, built by count because appending the literal
        // "\0" would add nothing. An empty reason is therefore a body of one NUL byte, not an
        // empty body.
        deliver(kAcdSyncStatus, account, state, reason + std::string(1, '\0'));
    }

    std::unique_ptr<units_test::Notifications> notices_;
};

// ---- Model choice ----

TEST_F(CallCenterTest, TheModelFollowsTheAccountsServerType) {
    struct Case {
        const char* lines;
        int bsft;
        int account;
        ACD_TYPE type;
    };
    // A known account gets the Broadsoft model when its server type is 2 and the switch is 1; if
    // either differs it gets Cosmocom. Ids 9 and -1 belong to no account and give no model. The
    // lines lack EnableACD on purpose: choosing by account id does not ask for it, while the
    // choice at start, checked after the loop, does.
    const Case cases[] = {
        {"SIPServerType=2\n", 1, 0, ACD_TYPE_BROADSOFT}, {"SIPServerType=2\n", 0, 0, ACD_TYPE_COSMOCOM},
        {"SIPServerType=0\n", 1, 0, ACD_TYPE_COSMOCOM},  {"SIPServerType=2\n", 1, 9, ACD_TYPE_NONE},
        {"SIPServerType=2\n", 1, -1, ACD_TYPE_NONE},
    };
    for (const Case& c : cases) {
        configParser_SetConfigInt("BSFTActive", c.bsft);
        account(0, c.lines);
        const int account = c.account;
        EXPECT_EQ(on_main([account] {
                      CallCenterController::GetInstance()->SetACDModelByAccID(account);
                      return Get_ACDType();
                  }),
                  c.type)
            << c.lines << c.bsft << c.account;
        // The id asked for is kept even when no model comes of it: asking for account 9 gives type
        // none, and the account id still reads 9.
        EXPECT_EQ(on_main([] { return ACD_GetAccountId(); }), c.type == ACD_TYPE_NONE ? c.account : 0);
        EXPECT_EQ(on_main([] { return ACD_GetAcdStatus(); }), AS_LOGOFF);
    }
    // Without an ACD account at start the model is the plain one.
    account(0, "SIPServerType=2\n");
    EXPECT_EQ(on_main([] { return Get_ACDType(); }), ACD_TYPE_NONE);
    EXPECT_FALSE(on_main([] { return CallCenter_IsACDOn(); }));
}

// ---- CSTA agent-state requests ----

TEST_F(CallCenterTest, StateRequestsAreSetAgentStateDocumentsByteForByte) {
    agent();
    // Indexed by the action number. Action 5 lies past the named states and is still sent and
    // answered with 1, its requested state being empty.
    const char* const texts[] = {"loggedOn", "ready", "notReady", "loggedOff", "workingAfterCall", ""};
    for (int action = 0; action <= 5; ++action)
        EXPECT_EQ(on_main([action] { return ACD_ReqChangeACDStatus(action); }), 1);
    const std::vector<std::string> got = documents();
    ASSERT_EQ(got.size(), 6u);
    for (int action = 0; action <= 5; ++action) EXPECT_EQ(got[action], Document(texts[action])) << action;
    // A log-in without arguments sends the same document as action 0. The six documents before it
    // are skipped.
    EXPECT_EQ(on_main([] { return ACD_ReqLogin(); }), 1);
    EXPECT_EQ(documents(6), std::vector<std::string>{Document("loggedOn")});

    // Element by element: names, namespace and order of ECMA-323 ed. 3.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(ACDModel::BuildAgentStateDocument(AA_UNAVAIL, "12").c_str()));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "SetAgentState");
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.ecma-international.org/standards/ecma-323/csta/ed3");
    std::vector<std::string> children;
    for (const pugi::xml_node& child : root.children()) children.push_back(child.name());
    EXPECT_EQ(children,
              (std::vector<std::string>{"device", "requestedAgentState", "extensions", "agentID", "password"}));
    // pugixml answers a missing element with an empty node, so this check would also pass without
    // a device element. The list of child names above is what proves that the element is there.
    EXPECT_TRUE(root.child("device").first_child().empty());
    // pugixml does not resolve namespaces, so the prefix is part of the name to look for. A
    // missing step on the way gives an empty node, and the text comparison then fails instead of
    // crashing.
    const pugi::xml_node reason =
        root.child("extensions").child("privateData").child("private").child("pri:AgentNotReadyReasonValue");
    EXPECT_STREQ(reason.text().get(), "12");
    EXPECT_TRUE(root.child("agentID").first_child().empty());
    EXPECT_TRUE(root.child("password").first_child().empty());
}

TEST_F(CallCenterTest, UnavailableCarriesTheReasonValueOnlyWithTheSwitchAndACode) {
    struct Case {
        const char* switch_line;
        const char* code;
        ACD_ACTION action;
        std::string expected;
    };
    // The code is read as a leading number: "12x" gives 12, "abc" gives 0, leading blanks and a
    // sign are accepted, and 99999999999 is held at the largest 32-bit int, 2147483647. An empty
    // code is different from a zero one, as it leaves the extension out altogether. So do the
    // switch at 0 and any action here other than unavailable.
    const Case cases[] = {
        {"ACDUnavailReasonSwitch=1\n", "12x", AA_UNAVAIL, Document("notReady", ReasonExtension("12"))},
        {"ACDUnavailReasonSwitch=1\n", "abc", AA_UNAVAIL, Document("notReady", ReasonExtension("0"))},
        {"ACDUnavailReasonSwitch=1\n", "  -7", AA_UNAVAIL, Document("notReady", ReasonExtension("-7"))},
        {"ACDUnavailReasonSwitch=1\n", "99999999999", AA_UNAVAIL, Document("notReady", ReasonExtension("2147483647"))},
        {"ACDUnavailReasonSwitch=1\n", "", AA_UNAVAIL, Document("notReady")},
        {"ACDUnavailReasonSwitch=0\n", "12", AA_UNAVAIL, Document("notReady")},
        {"ACDUnavailReasonSwitch=1\n", "12", AA_AVAIL, Document("ready")},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        agent(c.switch_line);
        const std::string code = c.code;
        const ACD_ACTION action = c.action;
        // The reason has to be set before the request, which takes the current one when it builds
        // the document. Both run in one step on the main thread, so nothing else gets between
        // them.
        on_main([&] {
            ACD_SetCurReason(code);
            ACD_ReqChangeACDStatus(action);
        });
        const std::vector<std::string> got = documents(seen);
        ASSERT_EQ(got.size(), 1u) << c.code;
        EXPECT_EQ(got[0], c.expected) << c.switch_line << c.code;
        ++seen;
    }
}

TEST_F(CallCenterTest, AnUnansweredRequestTimesOutAndAStateReportStopsTheTimer) {
    agent();
    EXPECT_EQ(on_main([] { return ACD_ReqChangeACDStatus(AA_AVAIL); }), 1);
    ASSERT_TRUE(support::wait_until([&] { return !notices(ACD_TIMEOUT).empty(); }, kTimerWait));
    EXPECT_TRUE(logged("ACD Login TimeOut!\n"));
    EXPECT_EQ(notices(ACD_TIMEOUT)[0].wparam, 0u);
    EXPECT_EQ(notices(ACD_TIMEOUT)[0].lparam, 0);

    // Removes the first timeout's notification. Without this the quiet check below would find the
    // old one at once and fail.
    clear_all();
    on_main([] { ACD_ReqChangeACDStatus(AA_AVAIL); });
    sync_status(1, 1);  // another account's report does not stop it: checked below by the stop
    sync_status(0, 1);
    EXPECT_FALSE(support::wait_until([&] { return !notices(ACD_TIMEOUT).empty(); }, kQuiet));

    // An account the account manager no longer knows: nothing is sent.
    const size_t before = documents().size();
    on_main([] { account_test::manager()->EraseAccountById(0); });
    EXPECT_EQ(on_main([] { return ACD_ReqChangeACDStatus(AA_AVAIL); }), 0);
    EXPECT_EQ(documents().size(), before);
}

TEST_F(CallCenterTest, TheLogOnRequestsTheConfiguredInitialStateAndArmsTheQueueSubscription) {
    struct Case {
        const char* initial;
        const char* state;
        ACD_STATUS init_status;
    };
    // Values 2 and 3 are taken as they are. The values outside 1 to 3, here 0 and 7, fall back to
    // 1, so the agent becomes ready.
    const Case cases[] = {{"0", "ready", 1}, {"7", "ready", 1}, {"1", "ready", 1}, {"2", "notReady", 2},
                          {"3", "workingAfterCall", 3}};
    size_t seen = 0;
    for (const Case& c : cases) {
        agent(std::string("ACDInitialState=") + c.initial + "\n");
        EXPECT_EQ(on_main([] { return ACD_GetInitStatus(); }), c.init_status);
        EXPECT_EQ(on_main([] { return ACD_ProcessAfterLogin(); }), 1);
        EXPECT_EQ(documents(seen), std::vector<std::string>{Document(c.state)}) << c.initial;
        ++seen;
    }
    EXPECT_TRUE(sent(0, SIP_MSG_CALL_CENTER_STATUS_ACTION).empty());  // queue status off

    agent("EnableQueueStatus=1\n");
    on_main([] { ACD_ProcessAfterLogin(); });
    EXPECT_TRUE(sent(0, SIP_MSG_CALL_CENTER_STATUS_ACTION).empty());  // on the next state report
    // ACD_ProcessAfterLogin alone leaves the subscription pending; this report sets it off. The
    // subscription carries wparam 0, while the message sent when the agent logs off carries 1.
    sync_status(0, 1);
    const auto subscriptions = sent(0, SIP_MSG_CALL_CENTER_STATUS_ACTION);
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0].wparam, 0u);
    EXPECT_EQ(subscriptions[0].lparam, 0);
    // Setting the initial state also writes it to the account's configuration, where it is read
    // back as 3, the number that the cases above map to workingAfterCall.
    on_main([] { return ACD_SetInitStatus(AS_WRAPUP); });
    EXPECT_EQ(configParser_GetConfigInt(configParser_GetAccountConfigName("AccountACDInitialState", 0)), 3);
}

// ---- Agent state reports ----

TEST_F(CallCenterTest, AgentStateReportsNotifyTheReasonNameAndLogOffEndsTheQueueStatus) {
    agent("EnableQueueStatus=1\nEnableQueueStatusLight=1\n",
          "[ReasonCode]\nCode.1=3\nCodeName.1=Lunch\nCode.2=4\nCodeName.2=Meeting\n");
    sync_status(1, 2, "3");  // not the model's account
    EXPECT_TRUE(notices(ACD_STATE_CHANGED).empty());
    EXPECT_EQ(on_main([] { return ACD_GetAcdStatus(); }), AS_LOGOFF);

    // The report carries the code, and the account's [ReasonCode] list turns it into a name: 3
    // stands under Code.1, so CodeName.1 gives Lunch. The notification and ACD_GetUnavailCode both
    // hand out that name, not the code.
    sync_status(0, 2, "3");
    auto changed = notices(ACD_STATE_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].wparam, 0u);
    EXPECT_EQ(changed[0].lparam, 2);
    EXPECT_EQ(changed[0].extra, "Lunch");  // no NUL
    EXPECT_EQ(on_main([] { return ACD_GetAcdStatus(); }), AS_UNAVAILABLE);
    std::string name;
    on_main([&] { ACD_GetUnavailCode(name); });
    EXPECT_EQ(name, "Lunch");
    // The queue state was unknown with an agent not logged off: subscribed.
    ASSERT_EQ(sent(0, SIP_MSG_CALL_CENTER_STATUS_ACTION).size(), 1u);

    clear_all();
    sync_status(0, 2, "77");
    changed = notices(ACD_STATE_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].extra, "");  // unknown code: no name

    clear_all();
    // Logging off sends the closing queue status message and sets three lamps. The count below is
    // 3 because the two earlier subscriptions stay in the worker's record across clear_all().
    sync_status(0, 0);
    const auto actions = sent(0, SIP_MSG_CALL_CENTER_STATUS_ACTION);
    ASSERT_EQ(actions.size(), 3u);  // the one above, again on "77" (state still unknown), then this
    EXPECT_EQ(actions.back().wparam, 1u);
    EXPECT_EQ(lamps(), (std::vector<std::string>{"34:0", "35:0", "30:1"}));
}

// ---- Queue status ----

TEST_F(CallCenterTest, QueueStatusBodiesGiveTheQueueNameUserIdAndState) {
    agent("EnableQueueStatus=1\nEnableQueueStatusLight=1\n");
    // Queue status bodies are ignored while the agent is logged off, and a restarted model begins
    // in that state, so the agent has to be reported available first.
    sync_status(0, 1);
    const std::string list =
        "<list xmlns=\"urn:ietf:params:xml:ns:rlmi\"><resource><name>Sales</name></resource></list>";
    auto status = [](const std::string& state) {
        return "<CallCenterStatus><ccUserId>cc1@pbx</ccUserId><status>" + state + "</status></CallCenterStatus>";
    };
    struct Case {
        std::string body;
        bool accepted;
        const char* queue;
        const char* user;
        int state;
        std::vector<std::string> lamps;
    };
    // The list and the status part are read independently, so a broken list costs the queue name
    // but not the state. Empty, Normal and Threshold Exceeded give 0, 1 and 2, and anything else,
    // or no readable status part, gives -1. Values of the previous body do not linger: after Sales
    // the third case expects an empty name. State 2 switches lamp event 34 off and 35 on; the
    // other states post 34 on.
    const Case cases[] = {
        {"--b\r\n" + list + "\r\n--b\r\n" + status("Threshold Exceeded") + "\r\n--b--", true, "Sales", "cc1@pbx", 2,
         {"34:0", "35:1"}},
        {list + status("Empty"), true, "Sales", "cc1@pbx", 0, {"34:1"}},
        {status("Normal"), true, "", "cc1@pbx", 1, {"34:1"}},
        {status("Busy"), true, "", "cc1@pbx", -1, {"34:1"}},
        {"<list><resource><name>Sales</resource></list>" + status("Normal"), true, "", "cc1@pbx", 1, {"34:1"}},
        {list, true, "Sales", "", -1, {"34:1"}},
        {"</CallCenterStatus><CallCenterStatus>", true, "", "", -1, {"34:1"}},
        {"<CallCenterStatus><status>Normal</CallCenterStatus>", true, "", "", -1, {"34:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        clear_all();
        deliver(PHONE_MSG_CALL_CENTER_STATUS, 0, 0, c.body);  // without a final NUL
        EXPECT_TRUE(logged("the xml info: " + c.body + "\n"));  // read within its size
        const auto changed = notices(ACD_QUEUE_STATUS_CHANGED);
        ASSERT_EQ(changed.size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(changed[0].lparam, c.state);
        EXPECT_EQ(changed[0].extra, "");
        // The structure is copied on the main thread, so the comparisons below do not read the
        // model's own data while that thread may change it.
        const CallCenterQueueStatus got = on_main([] { return *ACD_GetQueueStatus(); });
        EXPECT_EQ(got.m_strQueueName, c.queue);
        EXPECT_EQ(got.m_strUserId, c.user);
        EXPECT_EQ(got.m_eStatus, c.state);
        EXPECT_EQ(lamps(), c.lamps);
        EXPECT_EQ(logged("QUEUE_THRESHOLD_EXCEEDED\n"), c.state == 2);
    }

    // Ignored while the agent is logged off, and with another model.
    sync_status(0, 0);
    clear_all();
    deliver(PHONE_MSG_CALL_CENTER_STATUS, 0, 0, status("Normal"));
    EXPECT_TRUE(notices(ACD_QUEUE_STATUS_CHANGED).empty());
    configParser_SetConfigInt("BSFTActive", 0);
    account(0, "SIPServerType=2\nEnableACD=1\nEnableQueueStatusLight=1\n");
    // Makes the agent available, so that the model is what causes the body to be ignored here and
    // not the logged-off state tested just before.
    on_main([] { CallCenterController::GetInstance()->GetAcdModel()->SetStatus(AS_AVAILABLE); });
    deliver(PHONE_MSG_CALL_CENTER_STATUS, 0, 0, status("Normal"));
    EXPECT_TRUE(notices(ACD_QUEUE_STATUS_CHANGED).empty());
    EXPECT_TRUE(lamps().empty());
}

// ---- Cosmocom ----

TEST_F(CallCenterTest, CosmocomRequestsAndReportsGoThroughTheSIPProgramsACDAction) {
    configParser_SetConfigInt("BSFTActive", 0);
    account(0, "SIPServerType=2\nEnableACD=1\n");
    ASSERT_EQ(on_main([] { return Get_ACDType(); }), ACD_TYPE_COSMOCOM);
    // Longer than its half of the block. The user is cut to 99 characters, and the password must
    // still begin at byte 100, untouched by the overflow.
    const std::string user(150, 'u');
    ACDLogin login{user, "secret", false, true};
    EXPECT_TRUE(on_main([&] { return CallCenter_Login(login); }));
    for (ACD_ACTION action : {AA_AVAIL, AA_UNAVAIL, AA_LOGOUT})
        EXPECT_EQ(on_main([action] { return ACD_ReqChangeACDStatus(action); }), 1);
    const auto got = sent(0, SIP_MSG_ACD_ACTION);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].wparam, 0u);
    EXPECT_EQ(got[0].lparam, 0);
    EXPECT_EQ(got[0].extra, Block(std::string(99, 'u'), "secret"));
    // The loop above asks for available, unavailable and log-out in this order, which are actions
    // 1, 2 and 3. The action travels in lparam, and the log-in, action 0, is the one that brings a
    // credentials block.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(got[i].wparam, 0u);
        EXPECT_EQ(got[i].lparam, i);
        EXPECT_EQ(got[i].extra, "");
    }
    // Without credentials nothing is sent.
    EXPECT_EQ(on_main([] { return ACD_ReqLogin(); }), 0);
    EXPECT_EQ(sent(0, SIP_MSG_ACD_ACTION).size(), 4u);

    // The two reports are passed on under separate ids. The status update also becomes the agent
    // state, 2 being unavailable, while the action result 7 goes to the notification and leaves
    // that state alone.
    deliver(PHONE_MSG_ACD_STATUS_UPDATE, 0, 2);
    deliver(PHONE_MSG_ACD_ACTION_RESULT, 0, 7);
    ASSERT_EQ(notices(ACD_STATUS_UPDATE_TO_UI).size(), 1u);
    EXPECT_EQ(notices(ACD_STATUS_UPDATE_TO_UI)[0].lparam, 2);
    ASSERT_EQ(notices(ACD_ACTION_RESULT).size(), 1u);
    EXPECT_EQ(notices(ACD_ACTION_RESULT)[0].lparam, 7);
    EXPECT_EQ(on_main([] { return ACD_GetAcdStatus(); }), AS_UNAVAILABLE);

    // The other models only log them.
    configParser_SetConfigInt("BSFTActive", 1);
    agent();
    clear_all();
    deliver(PHONE_MSG_ACD_STATUS_UPDATE, 0, 2);
    deliver(PHONE_MSG_ACD_ACTION_RESULT, 0, 7);
    EXPECT_TRUE(notices(ACD_STATUS_UPDATE_TO_UI).empty());
    EXPECT_TRUE(notices(ACD_ACTION_RESULT).empty());
    EXPECT_TRUE(logged("PHONE_MSG_ACD_STATUS_UPDATE Status(2)\n"));
    EXPECT_TRUE(logged("PHONE_MSG_ACD_ACTION_RESULT Result(7)\n"));
    EXPECT_EQ(on_main([] { return ACD_GetAcdStatus(); }), AS_LOGOFF);
}

// ---- Hoteling ----

TEST_F(CallCenterTest, HotelingLogInsSendTheCredentialsAndStoreOnlyWhatTheyMay) {
    account(0, "EnableHoteling=1\nHotelingPassword=stored\n");
    ASSERT_EQ(on_main([] { return Hoteling_GetAccountId(); }), 0);
    auto key = [](const char* name) { return configParser_GetAccountConfigName(name, 0); };
    // The third member asks for the credentials to be remembered. The fourth is false for a
    // hoteling log-in, where the Cosmocom log-in passes true.
    auto login = [&](const std::string& user, const std::string& password, bool remember) {
        ACDLogin request{user, password, remember, false};
        return on_main([&] { return CallCenter_Login(request); });
    };
    EXPECT_TRUE(login("guest", "pw", false));  // sent, not stored
    EXPECT_TRUE(login("guest", "", false));    // the stored one
    const std::string longText(120, 'x');
    EXPECT_TRUE(login(longText, longText, true));  // stored, sent cut
    const auto got = sent(0, SIP_MSG_HOTELING_ACTION);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].extra, Block("guest", "pw"));
    EXPECT_EQ(got[1].extra, Block("guest", "stored"));
    EXPECT_EQ(got[2].extra, Block(std::string(99, 'x'), std::string(99, 'x')));
    for (const QueueMessage& m : got) {
        EXPECT_EQ(m.wparam, 1u);
        EXPECT_EQ(m.lparam, 0);
    }
    // The limit of 99 characters applies to the message alone; the configuration gets all 120.
    // Remembering the credentials also switches the automatic log-in on.
    EXPECT_EQ(configParser_GetConfigString(key("AccountHotelingUserID")), longText);
    EXPECT_EQ(configParser_GetConfigString(key("AccountHotelingPassword")), longText);
    EXPECT_EQ(configParser_GetConfigInt(key("AccountHotelingAutoLoginSwitch")), 1);
    EXPECT_TRUE(on_main([] { return Hoteling_IsAutoLogin(); }));
    std::string user;
    on_main([&] { Hoteling_GetUserId(user); });
    EXPECT_EQ(user, longText);
    EXPECT_TRUE(logged("Hoteling UserID(guest)\n"));
    // The user id may appear in the log, the password may not. "pw" is the one typed and "stored"
    // the one taken from the configuration, so both sources are covered.
    for (const std::string& line : log()) {
        EXPECT_EQ(line.find("pw"), std::string::npos) << line;
        EXPECT_EQ(line.find("stored"), std::string::npos) << line;
    }
    // A log-in that is not to be remembered switches the automatic log-in off but leaves the
    // stored password as it was.
    EXPECT_TRUE(login("guest", "pw2", false));
    EXPECT_EQ(configParser_GetConfigInt(key("AccountHotelingAutoLoginSwitch")), 0);
    EXPECT_EQ(configParser_GetConfigString(key("AccountHotelingPassword")), longText);

    // After a restart a log-out carries no credentials.
    restart();
    EXPECT_TRUE(on_main([] { return CallCenter_Logout(); }));
    const auto out = sent(0, SIP_MSG_HOTELING_ACTION);
    // Three log-ins, the one with pw2 and this log-out. Wparam is 0 for a log-out and 1 for a
    // log-in, and the block keeps its 200 bytes even with nothing in it.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out.back().wparam, 0u);
    EXPECT_EQ(out.back().extra, Zeros(200));
    // No hoteling account: nothing sent, no timer.
    account(0, "");
    EXPECT_FALSE(login("guest", "pw", false));
    EXPECT_EQ(sent(0, SIP_MSG_HOTELING_ACTION).size(), 5u);
}

TEST_F(CallCenterTest, HotelingReportsSetTheStateAndGuestAddress) {
    account(0, "EnableHoteling=1\n");
    EXPECT_EQ(on_main([] { return CallCenter_GetHotelingStatus(); }), -1);
    // This report has the state first and the account second, the reverse of the agent state
    // reports. The notification built from it has the usual order again, with the account in
    // wparam and the state in lparam.
    deliver(PHONE_MSG_HOTELING_STATUS_UPDATE, 1, 0, "guest@pbx");  // no NUL
    EXPECT_EQ(on_main([] { return CallCenter_GetHotelingStatus(); }), 1);
    std::string name;
    on_main([&] { Hoteling_GetDisplayName(name); });
    EXPECT_EQ(name, "guest@pbx");
    const auto changed = notices(HOTELING_STATUS_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].wparam, 0u);
    EXPECT_EQ(changed[0].lparam, 1);
    EXPECT_EQ(changed[0].extra, "guest@pbx");
    EXPECT_TRUE(on_main([] { return CallCenter_IsHotelingOn(); }));
    // No restart follows, so the switch is read when the question is asked and not just when the
    // model is chosen.
    configParser_SetConfigInt("BSFTActive", 0);
    EXPECT_FALSE(on_main([] { return CallCenter_IsHotelingOn(); }));
}

// ---- Controller ----

TEST_F(CallCenterTest, AHotelingLogInOnAnACDAccountLogsTheAgentOnAfterTheReport) {
    agent("EnableHoteling=1\n");
    ACDLogin request{"guest", "pw", false, false};
    // The hoteling log-in goes out first and the agent's log-on is held back until the hoteling
    // report arrives. That is why no document is expected yet.
    EXPECT_TRUE(on_main([&] { return CallCenter_Login(request); }));
    EXPECT_TRUE(logged("later login ACD!\n"));
    EXPECT_TRUE(documents().empty());
    deliver(PHONE_MSG_HOTELING_STATUS_UPDATE, 0, 0);  // even a report of state 0
    EXPECT_EQ(documents(), std::vector<std::string>{Document("loggedOn")});
    EXPECT_FALSE(support::wait_until([&] { return !notices(HOTELING_TIMEOUT).empty(); }, kQuiet));

    // The timer first: no log-on.
    EXPECT_TRUE(on_main([&] { return CallCenter_Login(request); }));
    ASSERT_TRUE(support::wait_until([&] { return !notices(HOTELING_TIMEOUT).empty(); }, kTimerWait));
    EXPECT_TRUE(logged("CallCenterController::OnTimeoutMessage:Hoteling Login!\n"));
    deliver(PHONE_MSG_HOTELING_STATUS_UPDATE, 1, 0, "guest@pbx");
    EXPECT_EQ(documents().size(), 1u);
}

TEST_F(CallCenterTest, LogOutWaitsForTheAgentsLogOffBeforeTheHotelingLogOut) {
    agent("EnableHoteling=1\n");
    EXPECT_TRUE(on_main([] { return CallCenter_Logout(); }));  // agent state 0: at once
    EXPECT_EQ(documents(), std::vector<std::string>{Document("loggedOff")});
    ASSERT_EQ(sent(0, SIP_MSG_HOTELING_ACTION).size(), 1u);
    EXPECT_EQ(sent(0, SIP_MSG_HOTELING_ACTION)[0].wparam, 0u);

    // With the agent available the two log-outs are no longer sent together. The agent's goes
    // first, and the report of state 0 below releases the hoteling one, which raises its count
    // from 1 to 2.
    sync_status(0, 1);
    EXPECT_TRUE(on_main([] { return CallCenter_Logout(); }));
    EXPECT_EQ(documents(1), std::vector<std::string>{Document("loggedOff")});
    EXPECT_EQ(sent(0, SIP_MSG_HOTELING_ACTION).size(), 1u);  // waits
    sync_status(0, 0);
    ASSERT_EQ(sent(0, SIP_MSG_HOTELING_ACTION).size(), 2u);
    EXPECT_EQ(sent(0, SIP_MSG_HOTELING_ACTION)[1].wparam, 0u);
}

TEST_F(CallCenterTest, LineStatesMoveTheACDAndHotelingAccounts) {
    account(1, "");  // no ACD account: the plain model
    account(0, "");
    ASSERT_EQ(on_main([] { return ACD_GetAccountId(); }), -1);
    clear_all();
    report(1, LS_REGISTERED);  // usable, but without the ACD switch
    EXPECT_EQ(on_main([] { return ACD_GetAccountId(); }), -1);
    auto changed = notices(ACD_STATE_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    // WPARAM is unsigned, so the id -1 for no account has to be cast before it can be compared.
    EXPECT_EQ(changed[0].wparam, static_cast<WPARAM>(-1));
    EXPECT_TRUE(logged("acd:0,accountusable : 1\n"));
    EXPECT_EQ(notices(HOTELING_STATUS_CHANGED).size(), 1u);

    // Writes the file without restarting the controller, unlike account(). The models are still
    // the plain ones, so the line state report below has to be what moves both to account 1.
    write_account(1, "SIPServerType=2\nEnableACD=1\nEnableHoteling=1\n", "[sipserver1]\nserver=sip1.example.com\n");
    clear_all();
    report(1, LS_REGISTERED);
    EXPECT_EQ(on_main([] { return ACD_GetAccountId(); }), 1);
    EXPECT_EQ(on_main([] { return Get_ACDType(); }), ACD_TYPE_BROADSOFT);
    EXPECT_EQ(on_main([] { return Hoteling_GetAccountId(); }), 1);
    changed = notices(ACD_STATE_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].wparam, 1u);
    ASSERT_EQ(notices(HOTELING_STATUS_CHANGED).size(), 1u);
    EXPECT_EQ(notices(HOTELING_STATUS_CHANGED)[0].wparam, 1u);

    // The account becomes unusable: log-off, notification, the plain model; hoteling log-out.
    clear_all();
    report(1, LS_REGISTER_FAIL);
    // Asked for directly, because documents() looks at account 0's worker and this log-off goes to
    // account 1's. It has to be sent before the model gives up the account.
    const auto logoff = sent(1, SIP_MSG_FEATURE_KEY_SYNC);
    ASSERT_EQ(logoff.size(), 1u);
    EXPECT_EQ(logoff[0].extra, Document("loggedOff"));
    changed = notices(ACD_STATE_CHANGED);
    ASSERT_GE(changed.size(), 1u);
    EXPECT_EQ(changed[0].wparam, 1u);
    EXPECT_EQ(changed[0].lparam, 0);
    EXPECT_EQ(on_main([] { return Get_ACDType(); }), ACD_TYPE_NONE);
    EXPECT_EQ(on_main([] { return ACD_GetAccountId(); }), -1);
    ASSERT_EQ(sent(1, SIP_MSG_HOTELING_ACTION).size(), 1u);
    EXPECT_EQ(sent(1, SIP_MSG_HOTELING_ACTION)[0].wparam, 0u);
    EXPECT_EQ(on_main([] { return Hoteling_GetAccountId(); }), -1);

    // Accounts the account manager does not know change nothing.
    clear_all();
    report(9, LS_REGISTERED);
    EXPECT_TRUE(notices(ACD_STATE_CHANGED).empty());
}

// ---- Service requests ----

TEST_F(CallCenterTest, ServiceRequestsBuildTheirURIsOrCallOut) {
    agent();
    struct Case {
        std::function<int()> request;
        int result;
        int call;
        std::string uri;  // empty: no INFO
    };
    // An empty supervisor or code leaves the parameter out of the URI. Texts holding CR, LF or NUL
    // are refused with 0 before anything is sent, since a line break could start a new header line
    // in the SIP message. The last case gives its length explicitly, as the literal alone would
    // end at the NUL and be the valid code "7".
    const Case cases[] = {
        {[] { return CallCenter_EmergencyEscalation("2001", 5); }, 1, 5,
         "sip:emergency-escalation@sip0.example.com;supervisor=2001"},
        {[] { return CallCenter_EmergencyEscalation("", -1); }, 1, -1,
         "sip:emergency-escalation@sip0.example.com"},
        {[] { return CallCenter_OriginatedTrace(5); }, 1, 5, "sip:customer-originated-trace@sip0.example.com"},
        {[] { return CallCenter_SendDispCode("7", 5); }, 1, 5, "sip:cc-disposition-code@sip0.example.com;code=7"},
        {[] { return CallCenter_SendDispCode("", 5); }, 1, 5, "sip:cc-disposition-code@sip0.example.com"},
        {[] { return CallCenter_EmergencyEscalation("2001\r\nX-Evil: 1", 5); }, 0, 0, ""},
        {[] { return CallCenter_SendDispCode("7\n", 5); }, 0, 0, ""},
        {[] { return CallCenter_SendDispCode(std::string("7\0", 2), -1); }, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // The expected number is taken relative to this, because the worker's record adds up over
        // the cases. A refused request must leave it unchanged.
        const size_t before = sent(0, SIP_MSG_SEND_INFO_REQUEST).size();
        EXPECT_EQ(on_main(c.request), c.result);
        flush();
        const auto got = sent(0, SIP_MSG_SEND_INFO_REQUEST);
        ASSERT_EQ(got.size(), before + (c.uri.empty() ? 0 : 1));
        if (c.uri.empty()) continue;
        EXPECT_EQ(static_cast<int>(got.back().wparam), c.call);  // the call id as the SIP program reads it
        EXPECT_EQ(got.back().lparam, 6);
        EXPECT_EQ(got.back().extra, c.uri + std::string(1, '\0'));
    }
    const std::vector<std::string> lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SendDispCode: code refused (control character)\n"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EmergencyEscalation: supervisor refused (control character)\n"),
              1);
    // An escalation with call -1 went out as an INFO like the others. The trace and the
    // disposition code, called with -1 below, place a call instead.
    EXPECT_TRUE(callcenter_test::call_outs().empty());

    EXPECT_EQ(on_main([] { return CallCenter_OriginatedTrace(-1); }), 1);
    EXPECT_EQ(on_main([] { return CallCenter_SendDispCode("7", -1); }), 1);
    EXPECT_EQ(on_main([] { return CallCenter_SendDispCode("", -1); }), 1);
    const auto calls = callcenter_test::call_outs();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].number, "customer-originated-trace");
    EXPECT_EQ(calls[0].name, "");
    EXPECT_EQ(calls[0].account, 0);
    // The trace hands over no options at all. The disposition code hands them over even when its
    // code is empty, so there the code text tells the two calls apart.
    EXPECT_FALSE(calls[0].with_options);
    EXPECT_EQ(calls[1].number, "cc-disposition-code");
    EXPECT_TRUE(calls[1].with_options);
    EXPECT_EQ(calls[1].code, "7");
    EXPECT_EQ(calls[2].code, "");

    // Other models answer 0.
    configParser_SetConfigInt("BSFTActive", 0);
    account(0, "SIPServerType=2\nEnableACD=1\n");
    EXPECT_EQ(on_main([] { return CallCenter_EmergencyEscalation("2001", 5); }), 0);
    EXPECT_EQ(on_main([] { return CallCenter_OriginatedTrace(-1); }), 0);
    EXPECT_EQ(callcenter_test::call_outs().size(), 3u);
}

// ---- Lists and switches ----

TEST_F(CallCenterTest, ListsComeFromTheAccountFileUpToTheFirstIncompletePair) {
    // A list ends at the first number that lacks one of its two keys: Code.2 has no CodeName.2, so
    // the supervisor under 3 is not read. A key that is present with an empty value does count,
    // which keeps code 11. In the reason map a repeated code takes the later name, so 5 gives
    // Meeting.
    agent("", "[SupervisorInfo]\nCode.1=2001\nCodeName.1=Boss\nCode.2=2002\nCode.3=2003\nCodeName.3=Late\n"
              "[BWDispCode]\nCode.1=10\nCodeName.1=Sale\nCode.2=11\nCodeName.2=\n"
              "[ReasonCode]\nCode.1=5\nCodeName.1=Lunch\nCode.2=5\nCodeName.2=Meeting\nCode.3=6\nCodeName.3=Away\n");
    std::list<Supervisor> supervisors{{"kept", "1"}};
    std::list<DispCode> codes;
    std::map<std::string, std::string> reasons;
    // The supervisor and disposition lists are filled in place, with new entries behind those
    // already there. The reason map comes as a pointer and is copied while still on the main
    // thread.
    on_main([&] {
        ACD_GetSupervisorList(supervisors);
        ACD_GetDispCodeList(codes);
        reasons = *ACD_GetReasonMap();
    });
    ASSERT_EQ(supervisors.size(), 2u);  // appended
    EXPECT_EQ(supervisors.back().m_strName, "Boss");
    EXPECT_EQ(supervisors.back().m_strNumber, "2001");
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes.back().m_strCode, "11");
    EXPECT_EQ(codes.back().m_strName, "");
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{{"5", "Meeting"}, {"6", "Away"}}));
}

TEST_F(CallCenterTest, FeatureSwitchesReadTheACDAccountsKeys) {
    struct Case {
        const char* line;
        std::function<int()> read;
        int expected;
    };
    // A switch counts as on with the value 1 alone, as the last case shows: 2 reads as off. The
    // show time is a plain number and comes back unchanged.
    const Case cases[] = {
        {"EnableQueueStatus=1\n", [] { return int(CallCenter_IsEnableQueueStatus()); }, 1},
        {"EnableQueueStatusLight=1\n", [] { return int(CallCenter_IsEnableQueueStatusLightOn()); }, 1},
        {"EnableCallInfo=1\n", [] { return int(CallCenter_IsCallInfoOn()); }, 1},
        {"ShowCallInfoTime=12\n", [] { return CallCenter_GetCallInfoShowTime(); }, 12},
        {"EnableEmergencyEscalation=1\n", [] { return int(CallCenter_IsEmergencyEscalationOn()); }, 1},
        {"EnableDiapositionCode=1\n", [] { return int(CallCenter_IsDispCodeOn()); }, 1},
        {"EnableOriginatedTrace=1\n", [] { return int(CallCenter_IsTraceOn()); }, 1},
        {"ACDUnavailReasonSwitch=1\n", [] { return int(CallCenter_IsUnavailReasonCodeOn()); }, 1},
        {"EnableCallInfo=2\n", [] { return int(CallCenter_IsCallInfoOn()); }, 0},
    };
    for (const Case& c : cases) {
        agent(c.line);
        EXPECT_EQ(on_main(c.read), c.expected) << c.line;
        // The same key again, without EnableACD. No account is then the agent's, and the functions
        // answer 0 although the value is still in the file.
        account(0, std::string("SIPServerType=2\n") + c.line);  // no ACD account
        EXPECT_EQ(on_main(c.read), 0) << c.line;
    }
    EXPECT_EQ(on_main([] { return ACD_GetCallInfoCallId(); }), -1);
}

TEST_F(CallCenterTest, TheFlatFunctionsAnswerForTheOtherModels) {
    configParser_SetConfigInt("BSFTActive", 0);
    account(0, "SIPServerType=2\nEnableACD=1\n", "[ReasonCode]\nCode.1=5\nCodeName.1=Lunch\n");
    // The checks run on the main thread too, so the returned pointers are used where the model
    // lives. The queue status and the reason map are not null with this model, just empty, so
    // callers can read them without asking for the model's type.
    on_main([] {
        const CallCenterQueueStatus* status = ACD_GetQueueStatus();
        EXPECT_EQ(status->m_eStatus, -1);
        EXPECT_TRUE(status->m_strQueueName.empty());
        EXPECT_TRUE(status->m_strUserId.empty());
        EXPECT_TRUE(ACD_GetReasonMap()->empty());
        EXPECT_EQ(ACD_ReqLogin(), 0);
        EXPECT_EQ(ACD_ProcessAfterLogin(), 0);
        EXPECT_EQ(ACD_GetInitStatus(), 0);
        EXPECT_EQ(ACD_GetCallInfoCallId(), -1);
    });
    EXPECT_TRUE(sent(0, SIP_MSG_ACD_ACTION).empty());
}

TEST_F(CallCenterTest, SyncOnBroadcastsOnlyWhenTheSynchronisationWasOff) {
    // A queue of its own beside the accounts' workers, to receive what is broadcast to the whole
    // program.
    support::QueueStub observer(root_, "app_observer");
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 0);
    EXPECT_NE(on_main([] { return ACD_Sync_On(); }), 0);
    EXPECT_EQ(configParser_GetConfigInt("BroadsoftFeatureKeySync"), 1);
    EXPECT_TRUE(observer.wait_for(BROAD_MSG_CONFIG_CHANGE, support::with_params(37, 0), kTimerWait));
    EXPECT_EQ(on_main([] { return ACD_Sync_On(); }), 1);
    // Broadcast after the second call, so a change message from that call would reach the observer
    // before the marker. Once the marker is there, a count of 1 proves that the second call
    // broadcast nothing, with no need for a quiet wait.
    on_main([] { msgBroadpostThreadMsg(0x7777, 0, 0); });
    ASSERT_TRUE(observer.wait_for(0x7777, kTimerWait));
    EXPECT_EQ(observer.count(BROAD_MSG_CONFIG_CHANGE), 1);
}

}  // namespace
