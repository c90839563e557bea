// Server feature synchronisation: the change requests an account's worker receives and when none
// goes out, the subscription answers, the server's events as the SIP program posts them (the
// document without a final NUL) applied to do-not-disturb, forwarding and the agent state, and the
// switch turned off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallCenterController.h"
#include "CommonUnitsInterface.h"
#include "FeatureSync.h"
#include "FeatureSyncProcess.h"
#include "account_units_fixture.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"

namespace {

using support::LogicStubRecorder;
using units_test::AccountUnitsTest;

// Every expected request begins with this declaration, and the root element follows on the same
// line with no newline between. An ACD process that was given no state returns exactly this text
// and nothing more, as the last test shows.
constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
constexpr char kNs[] = "xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\"";

// Each test starts with the switch on and a live manager, but with no account subscribed. A test
// that expects requests therefore has to call subscribe() first, and for a registered account,
// because the answer is ignored for one that is not ready.
class FeatureSyncTest : public AccountUnitsTest {
protected:
    void SetUp() override {
        AccountUnitsTest::SetUp();
        // The switch is set and the notice recorder stands before the manager is first obtained,
        // so the manager starts with the feature on and its notices are recorded from the
        // beginning.
        configParser_SetConfigInt("BroadsoftFeatureKeySync", 1);
        notices_ = std::make_unique<units_test::Notifications>(ACD_SYNC_STATUS, ACD_SYNC_STATUS);
        on_main([] { NS_CU::CFeatureSyncManager::GetInstance(); });
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the manager goes first, while the recorder and the
        // accounts of the base fixture still exist.
        on_main([] { NS_CU::CFeatureSyncManager::ReleaseInstance(); });
        notices_.reset();
        AccountUnitsTest::TearDown();
    }

    // The account is used without a null check, so id has to name an existing account. The tests
    // ask for 0, 1 and 2; the unknown id 9 is passed to sync() and event() but not here.
    bool subscribed(int id) {
        return on_main([id] { return account_test::manager()->GetAccountByAccountId(id)->GetSyncSubscribeResult(); });
    }
    // Delivers the answer 1, the one value that marks an account as subscribed. It does not check
    // the outcome, so a test that depends on it asserts subscribed().
    void subscribe(int id) { deliver(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, id, 1); }
    // The pointer is copied into the lambda but still refers to the caller's variable, which has
    // to live until the call returns. Leaving it null makes a forward request use the always type.
    bool sync(int kind, int account, unsigned* type = nullptr) {
        return on_main([=] { return CommonUnits_SyncToServer(kind, account, type); });
    }
    // The request documents account `id`'s worker received, waiting for `count` of them.
    std::vector<std::string> requests(int id, size_t count) {
        // The count is the total since the test began, not the number of new requests, because
        // posted() returns the earlier ones too. After requests(0, 6), one more request is awaited
        // with requests(0, 7) and read from the back.
        wait_posted(id, SIP_MSG_FEATURE_KEY_SYNC, count);
        std::vector<std::string> found;
        for (const auto& request : posted(id, SIP_MSG_FEATURE_KEY_SYNC)) {
            EXPECT_EQ(request.wparam, id);
            // The lParam is the length of the document in bytes with no final NUL counted, so an
            // empty request carries 0.
            EXPECT_EQ(request.lparam, static_cast<LPARAM>(request.extra.size()));
            found.push_back(request.extra);
        }
        return found;
    }
    // An event document as the SIP program posts it: the body's bytes, no NUL.
    void event(int account, const std::string& body) { deliver(PHONE_MSG_FEATURE_KEY_STATUS_UPDATE, account, 0, body); }

    // Records ACD_SYNC_STATUS alone, since the range given in SetUp begins and ends with it.
    std::unique_ptr<units_test::Notifications> notices_;
};

TEST_F(FeatureSyncTest, ARequestGoesOutOnlyWhenAllowedAndSubscribed) {
    // Not subscribed yet.
    EXPECT_FALSE(sync(NS_CU::SYNC_TYPE_DND, 0));
    // Log counts add up within a test: the missing subscription gives the first line, and the
    // unknown account 9 below gives the same line again, making 2.
    EXPECT_EQ(log_->count("Account not exist or not receive subscribe result."), 1);
    subscribe(0);
    ASSERT_TRUE(subscribed(0));
    EXPECT_FALSE(sync(NS_CU::SYNC_TYPE_DND, 9));
    EXPECT_EQ(log_->count("Account not exist or not receive subscribe result."), 2);
    // Account 0 is subscribed by now, so this refusal comes from the unknown kind 7, for which no
    // process object can be built.
    EXPECT_FALSE(sync(7, 0));
    EXPECT_EQ(log_->count("Construct process object failed."), 1);
    // The account is still subscribed and the kind is valid, so the switch alone explains this
    // refusal and its different log line.
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 0);
    EXPECT_FALSE(sync(NS_CU::SYNC_TYPE_DND, 0));
    EXPECT_EQ(log_->count("Not allow to feature sync."), 1);
    EXPECT_TRUE(posted(0, SIP_MSG_FEATURE_KEY_SYNC).empty());
    // Neither does the subscription answer change an account.
    deliver(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, 0, 0);
    // With the switch on, the answer 0 would clear the mark, as the steps of the subscription test
    // show. With it off the answer is ignored and the account stays subscribed.
    EXPECT_TRUE(subscribed(0));
}

TEST_F(FeatureSyncTest, TheRequestsAreOneLineDocumentsOfTheirFeature) {
    subscribe(0);
    subscribe(1);
    // Each rule gets its own target, so a document shows which rule it was filled from: 1299 for
    // always, 1300 for busy, 1234 for no answer. The busy rule's on flag is not set here, and its
    // document says false.
    LogicStubRecorder::ForwardState forward;
    forward.always_busy_data = true;
    forward.always_on = true;
    forward.always_target = "1299";
    forward.busy_target = "1300";
    forward.no_answer_on = true;
    forward.no_answer_delay = 3;
    forward.no_answer_target = "1234";
    LogicStubRecorder::set_forward(forward);
    LogicStubRecorder::set_dnd({true, true, false, false});

    // The type values are 1 for always, 2 for busy and 4 for no answer; 7 matches none of them.
    // They are variables because the call takes a pointer.
    unsigned always = 1, busy = 2, noAnswer = 4, other = 7;
    ASSERT_TRUE(sync(NS_CU::SYNC_TYPE_DND, 0));
    ASSERT_TRUE(sync(NS_CU::SYNC_TYPE_FORWARD, 0, &noAnswer));
    ASSERT_TRUE(sync(NS_CU::SYNC_TYPE_FORWARD, 0, &always));
    ASSERT_TRUE(sync(NS_CU::SYNC_TYPE_FORWARD, 0, &busy));
    ASSERT_TRUE(sync(NS_CU::SYNC_TYPE_FORWARD, 0, &other));  // handled as always, without a type name
    ASSERT_TRUE(sync(NS_CU::SYNC_TYPE_FORWARD, 0));          // no type: always
    const std::string head = kHead;
    const std::string ns = kNs;
    // The documents are compared whole and in the order of the six calls. The ringCount element
    // appears for no answer alone. Type 7 takes the target 1299 of the always rule but leaves
    // forwardingType empty, while a null type writes forwardImmediate with the same data.
    EXPECT_EQ(requests(0, 6),
              (std::vector<std::string>{
                  head + "<SetDoNotDisturb " + ns + "><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>",
                  head + "<SetForwarding " + ns +
                      "><forwardingType>forwardNoAns</forwardingType><activateForward>true</activateForward>"
                      "<forwardDN>1234</forwardDN><ringCount>3</ringCount></SetForwarding>",
                  head + "<SetForwarding " + ns +
                      "><forwardingType>forwardImmediate</forwardingType><activateForward>true</activateForward>"
                      "<forwardDN>1299</forwardDN></SetForwarding>",
                  head + "<SetForwarding " + ns +
                      "><forwardingType>forwardBusy</forwardingType><activateForward>false</activateForward>"
                      "<forwardDN>1300</forwardDN></SetForwarding>",
                  head + "<SetForwarding " + ns +
                      "><forwardingType /><activateForward>true</activateForward><forwardDN>1299</forwardDN>"
                      "</SetForwarding>",
                  head + "<SetForwarding " + ns +
                      "><forwardingType>forwardImmediate</forwardingType><activateForward>true</activateForward>"
                      "<forwardDN>1299</forwardDN></SetForwarding>",
              }));

    // -1 is the default account.
    ASSERT_TRUE(on_main([] { return CommonUnits_SyncToServer(NS_CU::SYNC_TYPE_DND); }));
    // Account 1 is the default one here, so its worker gets the request. That is why it was
    // subscribed at the start; without that the call would be refused.
    EXPECT_EQ(requests(1, 1).size(), 1u);

    // A rule that cannot be read: an empty request, posted all the same.
    forward.always_busy_data = false;
    // Clearing always_busy_data makes the busy rule unreadable. The call still returns true and
    // the worker still gets its message, now with no text and the length 0.
    LogicStubRecorder::set_forward(forward);
    ASSERT_TRUE(sync(NS_CU::SYNC_TYPE_FORWARD, 0, &busy));
    EXPECT_EQ(requests(0, 7).back(), "");
    EXPECT_EQ(log_->count("FeatureSync: Error! Can't get FWD Data !"), 1);
}

TEST_F(FeatureSyncTest, TheSubscriptionAnswerMarksOnlyAReadyAccount) {
    // The steps build on each other. Account 0 is set back to subscribed before the answer 2, so
    // that the false after it shows that 2 clears the mark just as 0 does.
    const struct {
        int account;
        LPARAM result;
        bool subscribed;
    } steps[] = {{0, 1, true}, {0, 0, false}, {0, 1, true}, {0, 2, false}, {1, 1, true}};
    for (const auto& step : steps) {
        deliver(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, step.account, step.result);
        EXPECT_EQ(subscribed(step.account), step.subscribed);
    }
    // Account 2 is not registered.
    deliver(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, 2, 1);
    EXPECT_FALSE(subscribed(2));
    // The line holds the account and the answer, so the count of 2 stands for the first and third
    // steps, both account 0 with answer 1. The other deliveries differ in one of the two numbers.
    EXPECT_EQ(log_->count("[CFeatureSyncManager] On SIP Message [xa0022] wParam[0] lParam[1]"), 2);
}

TEST_F(FeatureSyncTest, TheServersEventsReachTheirFeatures) {
    // Both features have to be in a state that accepts server events. Otherwise the events are
    // dropped as forbidden, as the test of the conditions shows, and the table's expected calls
    // would not appear.
    LogicStubRecorder::set_dnd({true, false, false, false});
    LogicStubRecorder::ForwardState forward;
    forward.active = true;
    LogicStubRecorder::set_forward(forward);
    // The reason sits several elements deep, under extensions, privateData and private, and its
    // text is expected to arrive as the notice's extra data.
    const std::string notReady = "<AgentNotReadyEvent><extensions><privateData><private>"
                                 "<pri:AgentNotReadyReasonValue>Lunch</pri:AgentNotReadyReasonValue>"
                                 "</private></privateData></extensions></AgentNotReadyEvent>";
    // An event ends in a call, a notice, a log line or nothing. The on and off words of
    // do-not-disturb match in any case (TRUE, False), but a forwarding type must match exactly, so
    // ForwardBusy fails. A missing ringCount is passed as 0 for no answer and as 5 for busy and
    // always. The notice's lParam is the agent state: 0 logged off, 1 ready, 2 not ready, 3 wrap
    // up.
    const struct {
        std::string body;
        std::vector<std::string> calls;  // "<name> <first> <second> <text>"
        std::vector<std::string> notices;  // "<wParam> <lParam> <extra>"
        // A null pointer means that the log is not checked for this case, not that nothing was
        // logged.
        const char* logged;
    } cases[] = {
        {"<DoNotDisturbEvent><doNotDisturbOn>TRUE</doNotDisturbOn></DoNotDisturbEvent>", {"dnd_SyncDNDData 0 1 "}, {}, nullptr},
        {"<DoNotDisturbEvent><doNotDisturbOn>False</doNotDisturbOn></DoNotDisturbEvent>", {"dnd_SyncDNDData 0 0 "}, {}, nullptr},
        {"<DoNotDisturbEvent><doNotDisturbOn>yes</doNotDisturbOn></DoNotDisturbEvent>", {}, {}, nullptr},
        {"<ForwardingEvent><forwardingType>forwardNoAns</forwardingType><forwardStatus>true</forwardStatus>"
         "<forwardTo>1234</forwardTo></ForwardingEvent>",
         {"fwd_SyncForwardData 0 4 on|1234|0"}, {}, nullptr},
        {"<ForwardingEvent><forwardingType>forwardNoAns</forwardingType><forwardStatus>true</forwardStatus>"
         "<forwardTo>1234</forwardTo><ringCount>4</ringCount></ForwardingEvent>",
         {"fwd_SyncForwardData 0 4 on|1234|4"}, {}, nullptr},
        {"<ForwardingEvent><forwardingType>forwardBusy</forwardingType><forwardStatus>true</forwardStatus>"
         "<forwardTo>1234</forwardTo></ForwardingEvent>",
         {"fwd_SyncForwardData 0 2 on|1234|5"}, {}, nullptr},
        {"<ForwardingEvent><forwardingType>forwardImmediate</forwardingType><forwardStatus>false</forwardStatus>"
         "</ForwardingEvent>",
         {"fwd_SyncForwardData 0 1 off||5"}, {}, nullptr},
        {"<ForwardingEvent><forwardingType>forwardImmediate</forwardingType><forwardStatus>true</forwardStatus>"
         "</ForwardingEvent>",
         {}, {}, "[ForwardSync] Unexpected empty number."},
        {"<ForwardingEvent><forwardingType>ForwardBusy</forwardingType><forwardStatus>true</forwardStatus>"
         "<forwardTo>1</forwardTo></ForwardingEvent>",
         {}, {}, "[ForwardSync] Failed to get forward type."},
        {"<ForwardingEvent><forwardingType>forwardBusy</forwardingType></ForwardingEvent>", {}, {},
         "[ForwardSync] Failed to get forward status."},
        {"<AgentNotReadyEvent/>", {}, {"0 2 "}, nullptr},
        {notReady, {}, {"0 2 Lunch"}, nullptr},
        {"<AgentWorkingAfterCallEvent/>", {}, {"0 3 Wrap Up"}, nullptr},
        {"<AgentReadyEvent/>", {}, {"0 1 "}, nullptr},
        {"<AgentLoggedOffEvent/>", {}, {"0 0 "}, nullptr},
        {"<AgentLoggedOnEvent/>", {}, {}, nullptr},  // the call centre's log-on (its own test below)
        {"<SomethingElse/><DoNotDisturbEvent><doNotDisturbOn>true</doNotDisturbOn></DoNotDisturbEvent>",
         {"dnd_SyncDNDData 0 1 "}, {}, nullptr},
        // Only the bytes of the extra data up to a NUL are read.
        {std::string("<AgentReadyEvent/>") + '\0' + "<AgentLoggedOffEvent/>", {}, {"0 1 "}, nullptr},
        {"", {}, {}, "[ForwardSync] Ignore empty sync data."},
        {"<DoNotDisturbEvent", {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The recorders are emptied so that each case sees its own results. The do-not-disturb and
        // forwarding states set before the loop have to survive this, or the later events would be
        // refused.
        LogicStubRecorder::clear();
        notices_->clear();
        log_->clear();
        event(0, c.body);
        // Lets what the event queued be handled before the calls and notices are read; an earlier
        // look could miss a notice.
        flush();
        std::vector<std::string> calls;
        // Other stubbed functions may be called while an event is applied, so the two sync calls
        // are picked out by name.
        for (const support::StubCall& call : LogicStubRecorder::calls())
            if (call.name == "dnd_SyncDNDData" || call.name == "fwd_SyncForwardData")
                calls.push_back(call.name + " " + std::to_string(call.first) + " " + std::to_string(call.second) + " " +
                                call.text);
        EXPECT_EQ(calls, c.calls);
        std::vector<std::string> notices;
        for (const support::QueueMessage& notice : notices_->received()) {
            // Reading the last character of an empty string is undefined, so the test stops here
            // first. Unlike the server's events, a notice counts its final NUL: "Lunch" arrives as
            // 6 bytes and is compared as 5.
            ASSERT_FALSE(notice.extra.empty());
            EXPECT_EQ(notice.extra.back(), '\0');
            notices.push_back(std::to_string(notice.wparam) + " " + std::to_string(notice.lparam) + " " +
                              notice.extra.substr(0, notice.extra.size() - 1));
        }
        EXPECT_EQ(notices, c.notices);
        if (c.logged) {
            EXPECT_EQ(log_->count(c.logged), 1);
        }
    }
}

// Follows the log-on event through the call centre: the event makes the controller ask for the
// state in ACDInitialState, and the request reaches account 0's worker without any call of sync().
TEST_F(FeatureSyncTest, TheAgentsLogOnRequestsTheInitialStateFromTheCallCentre) {
    configParser_SetConfigInt("BSFTActive", 1);
    // The value 2 of ACDInitialState is what the request later spells as notReady.
    write_account(0, "SIPServerType=2\nEnableACD=1\nACDInitialState=2\n", "[sipserver1]\nserver=sip0.example.com\n");
    on_main([] {
        account_test::manager()->LoadLineAccountById(0);
        CallCenterController* controller = CallCenterController::GetInstance();
        // The controller may already have been initialised with the old settings, so it is shut
        // down and started again, after the account has been reloaded, to take up the new ones.
        controller->MyFinal();
        controller->MyInit();
    });
    // The account was just loaded again, so it is reported as registered before the subscription
    // answer arrives; an answer for an account that is not ready would be ignored.
    report(0, LS_REGISTERED);
    subscribe(0);
    event(0, "<AgentLoggedOnEvent/>");
    const std::vector<std::string> sent = requests(0, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<requestedAgentState>notReady</requestedAgentState>"), std::string::npos) << sent[0];
    // The other agent events of the table send a notice at once; the log-on sends a request and no
    // ACD_SYNC_STATUS.
    EXPECT_TRUE(notices_->received().empty());
    // The controller is a shared instance, so it is started again with the setting off and does
    // not stay active for the tests that follow.
    configParser_SetConfigInt("BSFTActive", 0);
    on_main([] {
        CallCenterController* controller = CallCenterController::GetInstance();
        controller->MyFinal();
        controller->MyInit();
    });
}

TEST_F(FeatureSyncTest, EventsNeedTheSwitchAReadyAccountAndTheFeatureAllowed) {
    const std::string dnd = "<DoNotDisturbEvent><doNotDisturbOn>true</doNotDisturbOn></DoNotDisturbEvent>";
    const std::string forward = "<ForwardingEvent><forwardingType>forwardBusy</forwardingType>"
                                "<forwardStatus>true</forwardStatus><forwardTo>1</forwardTo></ForwardingEvent>";
    // Neither feature has been allowed yet, so both events are parsed and then refused, each by
    // its own feature with its own log line.
    event(0, dnd);
    event(0, forward);
    EXPECT_EQ(log_->count("[DNDSync] Ignore dnd sync when forbidden!"), 1);
    EXPECT_EQ(log_->count("[ForwardSync] Ignore forward sync when forbidden!"), 1);
    // From here do-not-disturb is allowed, so the three events that follow can fail for their
    // account or for the switch alone.
    LogicStubRecorder::set_dnd({true, false, false, false});
    event(2, dnd);  // not registered
    event(9, dnd);  // no such account
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 0);
    event(0, dnd);
    flush();
    EXPECT_EQ(LogicStubRecorder::count("dnd_SyncDNDData"), 0);
    // Five events were sent, but only the first two were parsed, the ones their features then
    // refused. The events for accounts 2 and 9 and the one sent with the switch off were dropped
    // before parsing.
    EXPECT_EQ(log_->count("[ForwardSync] Parse Sync XML Data"), 2);
}

TEST_F(FeatureSyncTest, SwitchingTheFeatureOffForgetsEveryAccountsSubscriptionAndSyncStates) {
    subscribe(0);
    subscribe(1);
    ASSERT_TRUE(subscribed(1));
    on_main([] {
        // The message is handed straight to the handler. The switch is still on, so the change of
        // this area alone must leave the subscriptions and the sync states as they are.
        ORV_MsgQueueHelper::msgObject msg(BROAD_MSG_CONFIG_CHANGE, ST_FEATURE_SYNC, 0, nullptr, 0, nullptr);
        return NS_CU::CFeatureSyncManager::GetInstance()->OnConfigChange(msg);
    });
    EXPECT_TRUE(subscribed(0));
    EXPECT_EQ(LogicStubRecorder::count("dnd_ResetSyncStatus"), 0);

    configParser_SetConfigInt("BroadsoftFeatureKeySync", 0);
    EXPECT_EQ(on_main([] {
                  ORV_MsgQueueHelper::msgObject msg(BROAD_MSG_CONFIG_CHANGE, ST_FEATURE_SYNC, 0, nullptr, 0, nullptr);
                  return NS_CU::CFeatureSyncManager::GetInstance()->OnConfigChange(msg);
              }),
              0);
    EXPECT_FALSE(subscribed(0));
    EXPECT_FALSE(subscribed(1));
    // The recorded calls are taken unfiltered and compared in order, so any further stub call
    // would fail the test. Account 2 is reset as well, although it is not registered and was not
    // subscribed.
    std::vector<std::pair<std::string, intptr_t>> resets;
    for (const support::StubCall& call : LogicStubRecorder::calls()) resets.emplace_back(call.name, call.first);
    EXPECT_EQ(resets, (std::vector<std::pair<std::string, intptr_t>>{{"dnd_ResetSyncStatus", 0},
                                                                     {"fwd_ResetSyncStatus", 0},
                                                                     {"dnd_ResetSyncStatus", 1},
                                                                     {"fwd_ResetSyncStatus", 1},
                                                                     {"dnd_ResetSyncStatus", 2},
                                                                     {"fwd_ResetSyncStatus", 2}}));
}

TEST_F(FeatureSyncTest, TheFactoryAndTheFixedForwardProcessors) {
    using namespace NS_CU;
    // Event names match exactly: a small first letter in doNotDisturbEvent finds no process, nor
    // does an empty name.
    const struct {
        const char* name;
        int kind;  // -1: none
    } names[] = {{"DoNotDisturbEvent", SYNC_TYPE_DND}, {"ForwardingEvent", SYNC_TYPE_FORWARD},
                 {"AgentReadyEvent", 0},           {"doNotDisturbEvent", -1},
                 {"", -1}};
    for (const auto& n : names) {
        CSyncProcessBase* process = CSyncProcessFactory::ConstructByString(n.name);
        // An unknown name yields a null pointer, written here as -1 because 0 is the real kind of
        // the agent events. Destruct then gets that null pointer too.
        EXPECT_EQ(process ? process->GetSyncType() : -1, n.kind) << n.name;
        CSyncProcessFactory::Destruct(process);
    }
    CSyncForwardBusyProcess busy;
    CSyncForwardNoAnswerProcess noAnswer;
    CSyncForwardAlwaysProcess always;
    EXPECT_EQ(busy.GetForwardType(), 2u);
    EXPECT_EQ(noAnswer.GetSyncType(), 4);
    EXPECT_EQ(always.GetForwardType(), 1u);
    // A value that is no single type falls back to always. This is why the request made with type
    // 7 above carries the always rule's target.
    EXPECT_EQ(TransForwardType(7), FWD_TYPE_ALWAYS);
    EXPECT_EQ(TransForwardType(4), FWD_TYPE_NO_ANSWER);
    CSyncAcdProcess acd;
    // No agent state was set, so the declaration stands alone. The account passed in is
    // remembered, and GetAccountId returns 3 afterwards.
    EXPECT_EQ(acd.GetXmlSyncData(3), kHead);
    EXPECT_EQ(acd.GetAccountId(), 3);
    pugi::xml_document doc;
    doc.load_string("<a><b>one</b><b>two</b><c/></a>");
    std::string out = "x";
    // Of two children with the same name the first one counts. The output string starts as "x" to
    // show that it is overwritten, not appended to.
    EXPECT_EQ(CSyncProcessBase::GetChildElementContent(doc.child("a"), "b", &out), "one");
    EXPECT_EQ(out, "one");
    EXPECT_EQ(CSyncProcessBase::GetChildElementContent(doc.child("a"), "c"), "");
    // A missing element gives a null pugixml node, on which further look-ups are allowed and find
    // nothing, so the result is empty just as for the childless element c.
    EXPECT_EQ(CSyncProcessBase::GetChildElementContent(doc.child("none"), "b"), "");
}

}  // namespace
