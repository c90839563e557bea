// The subscription list: SUBSCRIBE by type, lookups, unsubscribing, re-creation of all, the
// answers and failures of subscriptions, incoming SUBSCRIBE admission and the periodic check.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "sub_ua_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_records.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace subua {
namespace {

using SubListTest = SubUaTest;

// Target for the tests that look at headers rather than at address matching; the matching tests
// spell out their own addresses on hosta.
constexpr const char* kBob = "<sip:bob@192.0.2.5>";

// Runs one subscription per row and compares the text that was really sent, so a header a type
// must not carry is checked as well: header() and joined() return an empty string for an absent
// header. Type 3 appears twice because its Accept list depends on line_->blf.event: with 0 the row
// expects the dialog format, with 1 the three presence formats.
TEST_F(SubListTest, EachTypeAddsItsHeaders) {
    const struct {
        int type;
        int subscribe_event;
        const char* event;
        const char* accept;
        const char* supported;
        const char* allow_events;
    } cases[] = {
        {3, 0, "dialog", "application/dialog-info+xml", "", ""},
        {3, 1, "presence", "application/pidf+xml,application/xpidf+xml,text/xml+msrtc.pidf", "", ""},
        {4, 0, "dialog", "application/dialog-info+xml,application/rlmi+xml,multipart/related", "eventlist", ""},
        {1, 0, "message-summary", "application/simple-message-summary", "", ""},
        {13, 0, "presence", "application/pidf+xml", "", "talk,hold,conference,refer,check-sync"},
        {5, 0, "call-info", "", "", ""},
    };
    for (const auto& c : cases) {
        // Set before the call because the Accept list is chosen while the request is built. The
        // rows after the second put it back to 0.
        line_->blf.event = c.subscribe_event;
        // 600 is the expiry and 7 the application value, which is read back from the kept request
        // after the loop.
        ASSERT_EQ(sipua_sub_subscribe(c.type, kBob, "<sip:alice@192.0.2.5>", c.event, nullptr, 600, 7), 0);
        // last_subscribe() also runs the stack, so the request is out before the list entry is
        // examined.
        const std::string sent = last_subscribe();
        ASSERT_NE(driver_.context()->subscriptions->outgoing_subscribe->orig_request, nullptr);
        EXPECT_EQ(header(sent, "Event"), c.event) << c.type;
        EXPECT_EQ(joined(sent, "Accept"), c.accept) << c.type;
        EXPECT_EQ(header(sent, "Supported"), c.supported) << c.type;
        EXPECT_EQ(header(sent, "Allow-Events"), c.allow_events) << c.type;
        // The newest subscription is expected at the head of the list, so the head belongs to the
        // row just sent. The type is kept on the original request, where later answers and
        // failures can be told apart by it.
        EXPECT_EQ(driver_.context()->subscriptions->outgoing_subscribe->orig_request->app_type, c.type);
    }
    // After six rows the head is type 5, the last row, and the one behind it is type 13. Adding a
    // row after type 13 moves this position.
    EXPECT_EQ(driver_.context()->subscriptions->next->outgoing_subscribe->orig_request->app_value, 7) << "type 13";
    // Index 4 is the fifth SUBSCRIBE sent, again the type 13 row. Only the start of Allow is
    // compared, so methods may be appended to it.
    EXPECT_EQ(header(driver_.sent_texts("SUBSCRIBE")[4], "Allow").find("INVITE, INFO, PRACK"), 0u);
}

// The setting is written to the configuration file before the first subscription. Type 4 must then
// show TCP in its Contact, while type 3 under the same setting must not, which shows that the
// choice depends on the type and not on the setting alone.
TEST_F(SubListTest, BlfListGoesOverTcpWhenListeningAdaptivelyAndCallInfoNamesTheServer) {
    root_.write("/config/system/system.ini", "[sipServerOptions]\nListenAdaptive=2\n");
    ASSERT_EQ(sipua_sub_subscribe(4, kBob, "<sip:alice@192.0.2.5>", "dialog", nullptr, 600, 0), 0);
    EXPECT_NE(header(last_subscribe(), "Contact").find("transport=TCP"), std::string::npos) << last_subscribe();
    ASSERT_EQ(sipua_sub_subscribe(3, kBob, "<sip:alice@192.0.2.5>", "dialog", nullptr, 600, 0), 0);
    EXPECT_EQ(header(last_subscribe(), "Contact").find("transport=TCP"), std::string::npos);
    ASSERT_EQ(sipua_sub_subscribe(6, kBob, "<sip:alice@192.0.2.5>", "line-seize", "appearance-index=2", 15, 0), 0);
    EXPECT_EQ(header(last_subscribe(), "Call-Info"), "<sip:192.0.2.5>;appearance-index=2");
    // An empty target cannot be built into a request: the call returns -1 and logs the event with
    // nothing after "to=".
    EXPECT_EQ(sipua_sub_subscribe(3, "", "<sip:alice@192.0.2.5>", "dialog", nullptr, 600, 0), -1);
    EXPECT_TRUE(support::log_contains("[001] build fail, SUB event=dialog to="));
}

// Users 20 and 201 share a prefix on purpose, so a comparison by substring or by length of the
// shorter text would show up as a wrong hit. The hosts differ only in case, and host case must not
// matter.
TEST_F(SubListTest, FindByUriComparesUserAndHostWhole) {
    subscribe(3, "<sip:20@hosta>", "dialog");
    subscribe(3, "<sip:201@hostA>", "dialog");
    // Passing false leaves the request unanswered, so this entry has no dialog and the lookup of
    // 301 must give 0 even though the user matches.
    subscribe(3, "<sip:301@hosta>", "dialog", false);  // no dialog yet
    const struct {
        const char* uri;
        int found;
    } cases[] = {
        {"20", 1}, {"201", 1}, {"2", 0}, {"201@hosta", 1}, {"201@HOSTA", 1}, {"sip:201@hosta", 1},
        {"201@hostB", 0}, {"20@hostA.example", 0}, {"01@hosta", 0}, {"301", 0}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sipua_sub_find_by_uri(c.uri), c.found) << c.uri;
    EXPECT_EQ(sipua_sub_find_by_uri(nullptr), 0);
}

// Four subscriptions of different types are ended one by one, and after a step the entry that
// should have survived it is checked too. State 3 is what an ended entry shows. The states are
// read through the saved pointers before the stack is run.
TEST_F(SubListTest, UnsubscribeMatchesUsersWholeAddressesAndAcdIds) {
    ecore_subscribe_t* any_host = subscribe(3, "<sip:201@hosta>", "dialog");
    ecore_subscribe_t* with_port = subscribe(3, "<sip:202@hosta:5070>", "dialog");
    ecore_subscribe_t* acd = subscribe(13, "<sip:acd@hosta>", "presence", true, 42);
    ecore_subscribe_t* mwi = subscribe(1, "<sip:alice@hosta>", "message-summary");

    // An id of -1 goes with the calls that select by address. Without its port 202@hosta is a
    // different address from 202@hosta:5070, so this call must end nothing.
    sipua_sub_unsubscribe(3, "202@hosta", -1);
    EXPECT_NE(with_port->state, 3) << "the port belongs to the address";
    sipua_sub_unsubscribe(3, "sip:202@hosta:5070", -1);
    EXPECT_EQ(with_port->state, 3);
    // Type and user must both fit: 201 exists, but as type 3, so asking for type 1 leaves it
    // alone.
    sipua_sub_unsubscribe(1, "201", -1);
    EXPECT_NE(any_host->state, 3) << "another type";
    sipua_sub_unsubscribe(3, "201", -1);
    EXPECT_EQ(any_host->state, 3);
    // With no address, type 1 ends the message-summary entry by type alone. The id 41 differs from
    // the 42 given to the ACD entry, so that one stays.
    sipua_sub_unsubscribe(1, nullptr, 41);
    EXPECT_NE(acd->state, 3);
    EXPECT_EQ(mwi->state, 3);
    // The same type with id 42 now ends the ACD entry, although it was made as type 13: the id
    // selects it, not the type argument.
    sipua_sub_unsubscribe(1, nullptr, 42);
    EXPECT_EQ(acd->state, 3);
    EXPECT_TRUE(support::log_contains("[001] UNSUB [sip:202@hosta:5070] "));
    EXPECT_TRUE(support::log_contains("[001] UNSUB ACD [sip:acd@hosta] 42"));
    EXPECT_TRUE(support::log_contains("[001] UNSUB type=1\n"));
    // Each ended one sent its unsubscribe in the dialog.
    driver_.run();
    const std::vector<std::string> sent = driver_.sent_texts("SUBSCRIBE");
    int removals = 0;
    // A request with Expires 0 is how SIP ends a subscription. The first four requests carried
    // 600, so only the removals are counted: 202, 201, message-summary and ACD make 4.
    for (const std::string& text : sent) removals += header(text, "Expires") == "0" ? 1 : 0;
    EXPECT_EQ(removals, 4);
    EXPECT_EQ(sipua_util_sub_type_exists(1), 0);
}

// Sets up one shared-line key in a non-idle status and checks that ending everything moves it from
// 8 to 13 and tells the phone once, besides ending each subscription.
TEST_F(SubListTest, UnsubscribeAllFirstIdlesTheSharedLineKeys) {
    // The key table hangs off the phone context, so the context is obtained and the table loaded
    // before an entry is edited.
    sipua_phone_context_get();
    sipua_cfg_load_key_table();
    sipua_key_entry_t& shared = sipua_phone_context_get()->key_table->entries[4];
    shared.line = 1;
    shared.type = 21;
    sipua_phone_context_get()->key_table->status.status[4] = 8;
    // Reads what the setup has already posted, then swaps in a new stub, so that the count below
    // covers only messages sent from here on.
    phone_messages();
    fresh_phone();
    subscribe(5, "<sip:alice@192.0.2.5>", "call-info");
    subscribe(3, "<sip:201@hosta>", "dialog");
    sipua_sub_unsubscribe_all();
    EXPECT_EQ(sipua_phone_context_get()->key_table->status.status[4], 13);
    int posts = 0;
    for (const auto& message : phone_messages())
        if (message.id == PHONE_MSG_BLF_STATUS_UPDATE) {
            ++posts;
            EXPECT_EQ(message.extra.size(), 270u);
        }
    EXPECT_EQ(posts, 1);
    // Checked without running the stack first, so the state must change within the call itself and
    // not only once an answer comes back.
    for (ecore_subscribe_t* s = driver_.context()->subscriptions; s != nullptr; s = s->next) EXPECT_EQ(s->state, 3);
}

// Starts from four subscriptions, turns on the features that each bring their own subscription,
// and checks three things: what is sent and in which order, which entries survive, and how the
// timer is handled.
TEST_F(SubListTest, ResubscribeAllKeepsAcdAndBridgedLineAndRecreatesTheRest) {
    ecore_subscribe_t* acd = subscribe(13, "<sip:acd@hosta>", "presence", true, 1);
    subscribe(3, "<sip:201@hosta>", "dialog");
    ecore_subscribe_t* bla = subscribe(7, "<sip:bla@hosta>", "dialog;sla");
    subscribe(1, "<sip:alice@hosta>", "message-summary");
    // Marks where the setup's own requests end; what comes after this index was sent by the call
    // under test.
    const size_t sent_before = driver_.sent_texts("SUBSCRIBE").size();
    line_->server_type = 2;
    line_->hoteling = 1;
    line_->broadworks_callpark = 1;
    line_->subscribe_mwi = 1;
    line_->subscribe_gcs = 1;
    line_->share_line = 1;
    root_.write("/config/user/user.ini", "[Features]\nbBroadsoftFeatureKeySync=1\n");
    ASSERT_EQ(sipua_sub_resubscribe_all(nullptr), 0);
    // Dropped without a request; shared-line call information, message waiting, user profile,
    // feature keys, hoteling and call park made anew, in that order.
    std::vector<std::string> events;
    driver_.run();
    const std::vector<std::string> sent = driver_.sent_texts("SUBSCRIBE");
    // An unsubscribe for a dropped entry would appear here as an additional event, so comparing
    // the whole list also proves that the old type 3 and type 1 entries went without a request.
    for (size_t i = static_cast<size_t>(sent_before); i < sent.size(); ++i) events.push_back(header(sent[i], "Event"));
    EXPECT_EQ(events, (std::vector<std::string>{"call-info", "message-summary", "ua-profile;profile-type=user",
                                                "as-feature-event", "x-broadworks-hoteling", "x-broadworks-callpark"}));
    std::vector<ecore_subscribe_t*> left;
    for (ecore_subscribe_t* s = driver_.context()->subscriptions; s != nullptr; s = s->next) left.push_back(s);
    // Six new entries and the two kept ones make 8. Had the old type 3 and type 1 entries stayed,
    // there would be 10.
    ASSERT_EQ(left.size(), 8u);
    // New entries go in at the head, so the kept ones are pushed to the end, and the later made
    // bridged line comes before the ACD entry. Comparing pointers shows that they are the same
    // objects and not new ones.
    EXPECT_EQ(std::vector<ecore_subscribe_t*>(left.end() - 2, left.end()), (std::vector<ecore_subscribe_t*>{bla, acd}));
    // The running timer is killed before it is set again, and only once, however many
    // subscriptions were made. The second number is milliseconds, so 120000 is two minutes.
    EXPECT_EQ(timers_, (std::vector<std::string>{"kill 6535", "set 6535 120000"}));

    // With no line context the call must stop with -1 and a log line. The pointer is put back
    // afterwards because the fixture's later teardown still works on this context.
    driver_.context()->line_context = nullptr;
    EXPECT_EQ(sipua_sub_resubscribe_all(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] LineContext is NULL!"));
    driver_.context()->line_context = line_;
}

// The expiry asked for is the registration's plus 30 seconds, so 3600 gives 3630. The refusal that
// follows then replaces it with the value the server names.
TEST_F(SubListTest, TheRegEventSubscriptionGoesOut) {
    line_->subscribe_register = 1;
    line_->server_expires = 3600;
    line_->server_index = 0;
    EXPECT_EQ(sipua_reg_sub_after_register(nullptr), 0);
    std::string sent = last_subscribe();
    EXPECT_EQ(header(sent, "Event"), "reg");
    EXPECT_EQ(header(sent, "Expires"), "3630");
    EXPECT_EQ(joined(sent, "Accept"), "application/reginfo+xml");
    EXPECT_EQ(driver_.context()->subscriptions->outgoing_subscribe->orig_request->app_type, 2);
    // The text just sent is reused as the request of the failure event, so the handler sees a real
    // reg subscription. A 423 with Min-Expires 900 must lead to a new SUBSCRIBE that asks for
    // exactly 900.
    handle(sipua_sub_on_failure, event(ECORE_SUBSCRIPTION_REQUESTFAILURE, sent,
                                       "SIP/2.0 423 Interval Too Brief\r\nVia: SIP/2.0/UDP 192.0.2.10\r\n"
                                       "Min-Expires: 900\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(header(last_subscribe(), "Expires"), "900");
}

// Feeds answered events to the handler and tells acceptance from removal by the Expires of the
// request: a value of 0 is a removal, while 600 or no Expires at all counts as accepted. What
// follows depends on the type.
TEST_F(SubListTest, AnswersByType) {
    // Needed for the first step: after the list is removed, this address is what gets subscribed
    // again.
    std::strcpy(line_->blf.list_uri, "sip:list@hosta");
    const auto subscriptions = [&] {
        int n = 0;
        for (ecore_subscribe_t* s = driver_.context()->subscriptions; s != nullptr; s = s->next) ++n;
        return n;
    };
    // Makes a real subscription, then builds an event from its request text with Expires changed.
    // The edit works on the text only, so the entry in the list still has the 600 it was made
    // with.
    const auto answered = [&](int type, const std::string& expires) {
        ecore_subscribe_t* s = subscribe(type, "<sip:list@hosta>", type == 11 ? "as-feature-event" : "dialog");
        std::string request = last_subscribe();
        if (expires.empty()) {
            // "Expires: 600" is 12 characters and the line end 2 more, so 14 removes the whole
            // line; the branch below replaces only the 12 and keeps the line end.
            request.replace(request.find("Expires: 600\r\n"), 14, "");
        } else {
            request.replace(request.find("Expires: 600"), 12, "Expires: " + expires);
        }
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_ANSWERED, request);
        // The type and the subscription id are not part of the SIP text, so the parsed request has
        // neither; they are set by hand to tie the event to the entry made above.
        e->request->app_type = type;
        e->subscription_id = s->id;
        return handle(sipua_sub_on_answered, e);
    };
    answered(4, "0");
    driver_.run();
    // One entry could also mean that nothing happened, so the log line for the removal is checked
    // as well.
    ASSERT_EQ(subscriptions(), 1) << "removed and the list subscribed again";
    EXPECT_EQ(driver_.context()->subscriptions->outgoing_subscribe->orig_request->app_type, 4);
    EXPECT_TRUE(support::log_contains("[001] UNSUB BLF List succ"));
    answered(4, "600");
    answered(4, "");
    // The renewed list from the first step plus one entry for each of the two accepted answers
    // makes 3.
    EXPECT_EQ(subscriptions(), 3) << "nothing subscribed again";
    EXPECT_TRUE(support::log_contains("[001] SUB BLF List succ"));

    answered(11, "600");
    EXPECT_EQ(line_->feature_key_sub_result, 1);
    answered(11, "0");
    EXPECT_EQ(line_->feature_key_sub_result, 0);
    // Call completion: an accepted SUBSCRIBE reports its To party, an ended one nothing.
    answered(9, "600");
    answered(9, "0");
    // Results are collected in arrival order: the feature key ones must be 1 and then 0, as the
    // line field was, while call completion must post only for the accepted request.
    std::vector<LPARAM> results;
    std::vector<support::QueueMessage> completions;
    for (const auto& message : phone_messages()) {
        if (message.id == PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT) {
            EXPECT_EQ(message.wparam, 1);
            results.push_back(message.lparam);
        }
        if (message.id == PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT) completions.push_back(message);
    }
    EXPECT_EQ(results, (std::vector<LPARAM>{1, 0}));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].wparam, 1);
    EXPECT_EQ(completions[0].lparam, 1);
    // The party travels as raw bytes of the structure, so the size is asserted before the copy; a
    // shorter payload would make memcpy read past its end.
    ASSERT_EQ(completions[0].extra.size(), sizeof(sipua_user_info_t));
    sipua_user_info_t party{};
    std::memcpy(&party, completions[0].extra.data(), sizeof party);
    EXPECT_STREQ(party.user, "list");
    EXPECT_STREQ(party.host, "hosta");
    EXPECT_TRUE(support::log_contains("[001] SUB CC succ"));
    EXPECT_TRUE(support::log_contains("[001] SUB feature key sync succ"));
    EXPECT_TRUE(support::log_contains("[001] UNSUB feature key sync succ"));
    EXPECT_EQ(sipua_sub_on_answered(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] sah param err"));
}

// One failure handler serves all packages and picks the owner from the Event header together with
// the application type. The log line of each owner shows where the failure went.
TEST_F(SubListTest, FailuresGoToTheOwnerOfTheirPackage) {
    for (const char* package : {"presence", "Dialog"}) {
        // A NOTIFY text serves as the request here because the handler is given its Event header
        // and type. "Dialog" with a capital shows that the package name is compared without regard
        // to case.
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_REQUESTFAILURE, notify_text(package));
        e->request->app_type = 3;
        // Cleared on each pass, otherwise the line logged for presence would also satisfy the
        // check for Dialog.
        support::clear_log();
        handle(sipua_sub_on_failure, e);
        EXPECT_TRUE(support::log_contains("[001] BLF SUB fail\n")) << package;
    }
    // The bridged line's failure is only logged.
    support::clear_log();
    // dialog;sla begins with dialog, so the absence of the BLF line matters: it shows that the
    // parameter is not cut off before the owner is chosen.
    ecore_event_t* bla = event(ECORE_SUBSCRIPTION_REQUESTFAILURE, notify_text("dialog;sla"));
    bla->request->app_type = 7;
    handle(sipua_sub_on_failure, bla);
    EXPECT_TRUE(support::log_contains("[001] BLA SUB fail\n"));
    EXPECT_FALSE(support::log_contains("[001] BLF SUB fail\n"));
    // A presence failure of type 13 goes to the ACD agent.
    ecore_event_t* acd = event(ECORE_SUBSCRIPTION_REQUESTFAILURE, notify_text("presence"));
    // Same package as in the first loop, but type 13 instead of 3, so here the type alone decides
    // the owner.
    acd->request->app_type = 13;
    handle(sipua_sub_on_failure, acd);
    EXPECT_TRUE(support::log_contains("[001] ACD SUB no response\n"));
    // The packages built here answer with their own lines.
    const struct {
        const char* event;
        const char* line;
    } built[] = {
        {"message-summary", "[001] MWI SUB expires null\n"},
        {"ua-profile;profile-type=user", "[001] Subscribe for Service variables supervision Fail!\n"},
        {"as-feature-event", "[001] Feature Key SUB fail, RESUB 30s later\n"},
    };
    for (const auto& b : built) {
        handle(sipua_sub_on_failure, event(ECORE_SUBSCRIPTION_REQUESTFAILURE, notify_text(b.event),
                                           "SIP/2.0 403 Forbidden\r\nVia: SIP/2.0/UDP 192.0.2.10\r\n\r\n"));
        EXPECT_TRUE(support::log_contains(b.line)) << b.event;
    }
    // An empty name makes notify_text() leave out the Event header entirely, which the handler
    // must survive and log.
    handle(sipua_sub_on_failure, event(ECORE_SUBSCRIPTION_REQUESTFAILURE, notify_text("")));
    EXPECT_TRUE(support::log_contains("[001] srh event null"));
}

// The second argument selects what is checked: 2 looks after the list and 8 after message waiting.
// Each is tried with the subscription absent, where one must be sent, and present, where none may
// be.
TEST_F(SubListTest, PeriodicCheck) {
    ASSERT_NE(sipua_phone_context_get(), nullptr);
    std::strcpy(line_->blf.list_uri, "sip:list@hosta");
    sipua_sub_check_timer(1, 2);
    EXPECT_EQ(header(last_subscribe(), "To"), "<sip:list@hosta>");
    ASSERT_NE(driver_.context()->subscriptions, nullptr);
    EXPECT_EQ(driver_.context()->subscriptions->outgoing_subscribe->orig_request->app_type, 4);
    // The 200 with an expiry confirms the list subscription, so the next check finds it in place.
    ASSERT_EQ(driver_.receive(support::StackDriver::response_text(driver_.context()->subscriptions->outgoing_subscribe,
                                                                  200, "l1", "Expires: 600\r\n")),
              0);
    const int sent = driver_.sent_count("SUBSCRIBE");
    sipua_sub_check_timer(1, 2);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), sent) << "the list is subscribed";

    // Runs the stack before counting, so requests still waiting are included, and counts only
    // message-summary because the list request is in the same record.
    const auto mwi_sent = [&] {
        int n = 0;
        driver_.run();
        for (const std::string& text : driver_.sent_texts("SUBSCRIBE")) n += header(text, "Event") == "message-summary";
        return n;
    };
    line_->server_type = 4;
    line_->subscribe_mwi = 1;
    line_->subscribe_mwi_expire = 900;
    // For server type 4 the check also depends on the agent: state 0 sends nothing and state 2
    // lets the request go out, with the expiry taken from subscribe_mwi_expire.
    driver_.context()->acd.state = 0;
    sipua_sub_check_timer(1, 8);
    EXPECT_EQ(mwi_sent(), 0) << "ACD agent not logged in";
    driver_.context()->acd.state = 2;
    sipua_sub_check_timer(1, 8);
    EXPECT_EQ(mwi_sent(), 1);
    EXPECT_EQ(header(last_subscribe(), "Expires"), "900");
    EXPECT_TRUE(support::log_contains("[001] MWI_SUBSCRIBE_AGAIN,re SUB"));
    subscribe(1, "<sip:alice@hosta>", "message-summary");
    sipua_sub_check_timer(1, 8);
    // The check sent one and the line above sent the second, so 2 means that the last check added
    // none.
    EXPECT_EQ(mwi_sent(), 2);
    EXPECT_TRUE(support::log_contains("[001] MWI_SUBSCRIBE_IS_HERE,do noting\n"));
    line_->server_type = 0;
    line_->mwi_check = 0;
    // The earlier checks have logged too, so the log is emptied before testing that a line does
    // not appear.
    support::clear_log();
    sipua_sub_check_timer(1, 8);
    EXPECT_FALSE(support::log_contains("MWI_SUBSCRIBE_CHECK")) << "neither server type 4 nor MWICheck";
}

// A SUBSCRIBE of the peer to the phone.
std::string incoming_subscribe(const std::string& event, int n) {
    return "SUBSCRIBE sip:alice@192.0.2.10 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKin" + std::to_string(n) + "\r\n"
           "From: <sip:bob@192.0.2.5>;tag=in" + std::to_string(n) + "\r\n"
           "To: <sip:alice@192.0.2.10>\r\n"
           "Call-ID: in-" + std::to_string(n) + "@192.0.2.5\r\n"
           "CSeq: 1 SUBSCRIBE\r\n"
           "Contact: <sip:bob@192.0.2.5>\r\n"
           "Event: " + event + "\r\nExpires: 600\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// Whether a sender counts as a server is switched by changing the first registrar's host, while
// the request itself always comes from the same address. Refusals and NOTIFYs are counted as
// differences because the driver keeps everything sent since the test began.
TEST_F(SubListTest, IncomingSubscribeAdmissionAndTheDialogPackagesOnlyFromServers) {
    const struct {
        const char* event;
        bool from_server;
    } cases[] = {
        {"dialog;sla", true}, {"dialog", true},  {"dialog", false},
        {"dialog;sla", false}, {"Dialog", true}, {"Dialog;SLA", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::strcpy(line_->registrars[0].host, c.from_server ? kServer : "192.0.2.77");
        const int refused_before = static_cast<int>(driver_.sent_texts("", 403).size());
        const int notified_before = driver_.sent_count("NOTIFY");
        ASSERT_EQ(driver_.receive(incoming_subscribe(c.event, ++n)), 0);
        int seen = 0;
        for (ecore_event_t* e : driver_.take_events())
            if (e->type == ECORE_IN_SUBSCRIPTION_NEW) {
                ++seen;
                sipua_sub_on_incoming(e);
            }
        driver_.run();
        ASSERT_EQ(seen, 1) << c.event;
        // Both rows with a foreign registrar use a dialog package in lower case, so both expect a
        // 403; the four rows from the server expect none.
        const bool refused = !c.from_server && std::string(c.event).find("dialog") == 0;
        EXPECT_EQ(static_cast<int>(driver_.sent_texts("", 403).size()) - refused_before, refused ? 1 : 0) << c.event;
        if (strcasecmp(c.event, "dialog") == 0) {  // served here: answered, and notified
            EXPECT_EQ(driver_.sent_count("NOTIFY") - notified_before, c.from_server ? 1 : 0) << c.from_server;
        }
    }
    // The registrar matches again here, so the refusal can come only from the direct-IP setting.
    line_->direct_ip = 1;
    std::strcpy(line_->registrars[0].host, kServer);
    const size_t refused_before = driver_.sent_texts("", 403).size();
    const int notified_before = driver_.sent_count("NOTIFY");
    driver_.receive(incoming_subscribe("dialog", ++n));
    for (ecore_event_t* e : driver_.take_events())
        if (e->type == ECORE_IN_SUBSCRIPTION_NEW) sipua_sub_on_incoming(e);
    driver_.run();
    EXPECT_EQ(driver_.sent_texts("", 403).size(), refused_before + 1) << "a direct-IP account has no servers";
    EXPECT_EQ(driver_.sent_count("NOTIFY"), notified_before);
    EXPECT_EQ(sipua_sub_on_incoming(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] SUBSCRIBE Message is NULL!"));
}

}  // namespace
}  // namespace subua
