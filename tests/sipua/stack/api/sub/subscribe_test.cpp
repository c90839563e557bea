// The first SUBSCRIBE, refreshes inside the subscription dialog, the automatic refresh and
// unsubscribe with the headers they copy, and the refresh moment of the automatic actions.
#include <string>
#include <vector>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_transaction.h"
#include "sub_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_config.h"

namespace subtest {
namespace {

// Exercises SUBSCRIBE requests by sending them through the fixture and reading what the stack kept
// of them. The first request is found on the subscription itself, later ones in the dialog's
// outgoing list with the newest in front, and the owner record ties a transaction back to both. A
// test that needs a dialog must have the first SUBSCRIBE answered before it refreshes. Tables of
// cases run in one fixture, so earlier subscriptions remain while later rows run and send counts
// add up over the rows.
const ecore_tr_owner_t* owner_of(const core_transaction_t* tr) {
    return static_cast<const ecore_tr_owner_t*>(core_transaction_get_owner(tr));
}

std::string tag_of(const core_from_t* record) {
    core_uri_param_t* tag = nullptr;
    if (record == nullptr || core_uri_param_get_by_name(&record->params, "tag", &tag) != 0) return "";
    return tag->value != nullptr ? tag->value : "";
}

// Gives the address alone, without display name or header parameters such as the tag, so that From
// and To can be compared across requests.
std::string uri_of(const core_from_t* record) {
    char* text = nullptr;
    core_uri_to_str(record->url, &text);
    std::string copy = text != nullptr ? text : "";
    core_util_free(text);
    return copy;
}

// Counts instead of stopping at the first hit, so a parameter added twice shows up as 2. The
// request must have a Contact.
int transport_params(const core_message_t* request) {
    const auto* contact = core_list_get_as<core_contact_t>(&request->contact_list, 0);
    int count = 0;
    for (const core_list_node_t* node = contact->url->params.first; node != nullptr; node = node->next)
        if (core_util_strcasecmp(static_cast<const core_uri_param_t*>(node->element)->name, "transport") == 0) ++count;
    return count;
}

using SubscribeTest = SubTest;

// ---- First SUBSCRIBE ------------------------------------------------------------------------

TEST_F(SubscribeTest, FirstSubscribeTakesItsPeriodFromExpires) {
    // A negative Expires stays in the header as it was given, but the period falls back to 3600,
    // just as it does when the header is absent. Zero is a valid value and is kept.
    const struct {
        int expires;
        bool without_header;
        int period;
    } cases[] = {{600, false, 600}, {0, false, 0}, {-5, false, 3600}, {600, true, 3600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires);
        core_message_t* request = build("presence", c.expires);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(values(request, "Expires"), std::vector<std::string>{std::to_string(c.expires)});
        EXPECT_EQ(values(request, "Event"), std::vector<std::string>{"presence"});
        EXPECT_EQ(core_list_size(&request->contact_list), 1);
        if (c.without_header) {
            core_header_t* header = nullptr;
            // Removing the entry only takes it out of the list, so the header itself is freed
            // separately. The index has to be found before the removal.
            const int at = core_message_get_header_by_name(request, "Expires", 0, &header);
            core_list_remove(&request->header_list, at);
            core_header_free(header);
        }
        const int id = driver_.subscribe(request, 11, 77);
        ASSERT_GT(id, 0);
        // New subscriptions go to the head of the list, so the id check below also holds in later
        // rows, when older ones are still there.
        ecore_subscribe_t* subscription = driver_.context()->subscriptions;
        ASSERT_NE(subscription, nullptr);
        EXPECT_EQ(subscription->id, id);
        EXPECT_EQ(subscription->refresh_period, c.period);
        core_transaction_t* tr = subscription->outgoing_subscribe;
        ASSERT_NE(tr, nullptr);
        EXPECT_EQ(owner_of(tr)->subscription, subscription);
        // No answer has arrived yet, so there is no dialog for the transaction to belong to.
        EXPECT_EQ(owner_of(tr)->dialog, nullptr);
        EXPECT_EQ(tr->orig_request->app_type, 11);
        EXPECT_EQ(tr->orig_request->app_value, 77);
    }
    // One request for each of the four rows.
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 4);
}

TEST_F(SubscribeTest, FirstSubscribeRefusesMissingOrBadTexts) {
    // Asks the parser itself for its code on the unclosed address, so the last row can expect that
    // code to come through unchanged without fixing its number here.
    core_to_t* check = nullptr;
    ASSERT_EQ(core_to_init(&check), 0);
    const int parser_code = core_to_parse(check, "<sip:bob@");
    core_to_free(check);
    // Were the code 0, the last row would expect success and no longer test a refusal.
    ASSERT_NE(parser_code, 0);
    const struct {
        const char* to;
        const char* from;
        const char* event;
        int result;
    } cases[] = {{"", kFrom, "dialog", -2},      {kTo, "", "dialog", -2},      {kTo, kFrom, "", -2},
                 {nullptr, kFrom, "dialog", -2}, {kTo, nullptr, "dialog", -2}, {kTo, kFrom, nullptr, -2},
                 {"<sip:bob@", kFrom, "dialog", parser_code}};
    for (const auto& c : cases) {
        // Starts as a non-null marker that is never dereferenced, so finding null afterwards
        // proves that the builder clears the pointer on failure too.
        core_message_t* request = reinterpret_cast<core_message_t*>(1);
        EXPECT_EQ(ecore_subscribe_build_initial_request(&request, c.to, c.from, "", c.event, 60), c.result);
        EXPECT_EQ(request, nullptr);
    }
    EXPECT_EQ(ecore_subscribe_send_initial_request(nullptr), -2);
    // None of the refused calls may leave a subscription behind.
    EXPECT_EQ(driver_.context()->subscriptions, nullptr);
}

// ---- Refresh ----------------------------------------------------------------------------------

TEST_F(SubscribeTest, RefreshOfAnUnknownDialogIsRefusedAndFreed) {
    ecore_subscribe_t* subscription = subscribe();
    // Emptied first so that the message looked for below can only stem from the refused call.
    support::clear_log();
    core_message_t* request = build();
    // The request is handed over even when the call refuses it, so the test does not touch it
    // again.
    EXPECT_EQ(ecore_subscribe_send_refresh_request(subscription->id + 1000, request), -6);
    EXPECT_TRUE(support::log_contains("No subscribe here?"));
    // The subscription's own id names no dialog.
    EXPECT_EQ(ecore_subscribe_send_refresh_request(subscription->id, build()), -6);
    // Ids of zero or below are bad arguments and give -2, while a positive id that matches no
    // dialog gives -6.
    EXPECT_EQ(ecore_subscribe_send_refresh_request(0, build()), -2);
    core_message_t* made = nullptr;
    EXPECT_EQ(ecore_subscribe_build_refresh_request(subscription->id + 1000, &made), -6);
    EXPECT_EQ(ecore_subscribe_build_refresh_request(-1, &made), -2);
    EXPECT_EQ(made, nullptr);
}

TEST_F(SubscribeTest, RefreshGoesOutWhileThePreviousRunsAndSetsThePeriod) {
    ecore_subscribe_t* subscription = subscribe(5, 42);
    ecore_dialog_t* dialog = confirmed(subscription);
    ASSERT_NE(dialog, nullptr);
    // Read before the refreshes as the base for their numbers.
    const std::string first_cseq = cseq(subscription->outgoing_subscribe->orig_request);

    // The casts give both elements the same type, which the braced list needs for its element type
    // to be deduced. The second round sends no Expires and so falls back to 3600, even though the
    // first had set 120.
    for (const char* expires : {static_cast<const char*>("120"), static_cast<const char*>(nullptr)}) {
        core_message_t* request = nullptr;
        ASSERT_EQ(ecore_subscribe_build_refresh_request(dialog->id, &request), 0);
        // The builder copies type and value from the subscription, so the caller need not set them
        // again.
        EXPECT_EQ(request->app_type, 5);
        EXPECT_EQ(request->app_value, 42);
        if (expires != nullptr) core_message_set_header(request, "Expires", expires);
        ASSERT_EQ(ecore_subscribe_send_refresh_request(dialog->id, request), 0);
        driver_.run();
        EXPECT_EQ(subscription->refresh_period, expires != nullptr ? 120 : 3600);
    }
    // The second went out while the first was unanswered.
    ASSERT_EQ(outgoing_count(dialog), 2);
    core_transaction_t* second = newest(dialog);
    // One behind the newest, so the earlier of the two refreshes.
    core_transaction_t* first = core_list_get_as<core_transaction_t>(dialog->outgoing, 1);
    EXPECT_EQ(first->state, NICT_TRYING);
    // Numbers go up by one within the dialog: if the first SUBSCRIBE had 1, the refreshes have 2
    // and 3.
    EXPECT_EQ(std::stoi(cseq(first->orig_request)), std::stoi(first_cseq) + 1);
    EXPECT_EQ(std::stoi(cseq(second->orig_request)), std::stoi(first_cseq) + 2);
    EXPECT_EQ(owner_of(second)->dialog, dialog);
    EXPECT_EQ(owner_of(second)->subscription, subscription);
    // The first SUBSCRIBE and two refreshes.
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 3);
    // The newest request wins although an older refresh is still running, so the next automatic
    // refresh copies from it.
    EXPECT_EQ(ecore_find_last_out_subscribe(subscription, dialog), second);
}

TEST_F(SubscribeTest, AutomaticRefreshAndUnsubscribeCopyTheLastHeaders) {
    // Accept and Supported are given twice so that the copy has to keep both the number of values
    // and their order.
    ecore_subscribe_t* subscription =
        subscribe(1, 0, "message-summary", 900,
                  {{"Accept", "application/simple-message-summary"}, {"Accept", "text/plain"},
                   {"Supported", "eventlist"}, {"Supported", "timer"},
                   {"Call-Info", "<sip:192.0.2.5>;appearance-index=2"}});
    ecore_dialog_t* dialog = confirmed(subscription);
    // A refresh repeats the last Expires; the unsubscribe says 0, which the next refresh repeats.
    const struct {
        int unsubscribe;
        const char* expires;
    } cases[] = {{0, "900"}, {1, "0"}, {0, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unsubscribe);
        // The rows depend on their order, since each request is modelled on the one before it: the
        // first row copies 900 from the initial SUBSCRIBE, the second sets 0 and the third copies
        // that 0. None of these requests is answered in between.
        ASSERT_EQ(refresh(subscription, dialog, c.unsubscribe), 0);
        core_message_t* request = newest(dialog)->orig_request;
        EXPECT_EQ(values(request, "Expires"), std::vector<std::string>{c.expires});
        EXPECT_EQ(values(request, "Event"), std::vector<std::string>{"message-summary"});
        EXPECT_EQ(values(request, "Supported"), (std::vector<std::string>{"eventlist", "timer"}));
        // These two headers are kept in their own lists, where values() does not find them, so
        // their sizes are checked instead.
        EXPECT_EQ(core_list_size(&request->accept_list), 2);
        EXPECT_EQ(core_list_size(&request->call_info_list), 1);
        const std::string wire = text(request);
        const size_t first_accept = wire.find("Accept: application/simple-message-summary");
        const size_t second_accept = wire.find("Accept: text/plain");
        const size_t event = wire.find("Event: message-summary");
        const size_t supported = wire.find("Supported: eventlist");
        EXPECT_NE(first_accept, std::string::npos) << wire;
        // A text that is not found gives npos, the largest size_t, so this comparison alone would
        // also pass without the second Accept; the list size above rules that out.
        EXPECT_LT(first_accept, second_accept) << wire;
        // The order of the headers on the wire is part of what is checked, with Event ahead of
        // Supported.
        EXPECT_LT(event, supported) << wire;
        EXPECT_NE(wire.find("Call-Info: <sip:192.0.2.5>;appearance-index=2"), std::string::npos) << wire;
    }
    // Each pointer argument is left out in turn, and each time the call is refused with -2.
    EXPECT_EQ(ecore_subscribe_automatic_refresh(subscription, dialog, nullptr, 0), -2);
    EXPECT_EQ(ecore_subscribe_automatic_refresh(nullptr, dialog, newest(dialog), 0), -2);
    EXPECT_EQ(ecore_subscribe_automatic_refresh(subscription, nullptr, newest(dialog), 0), -2);
}

TEST_F(SubscribeTest, BlfListRefreshesAskForTcpWhenListeningAdaptively) {
    // Installed before the rows run, because one of them switches the context to TCP and sends its
    // SUBSCRIBE over it.
    driver_.transport().install(&driver_.context()->tcp, support::TransportKind::tcp);
    // The parameter is expected only with listen_adaptive 2 and type 4 together. Changing either
    // one gives 0, and the row that already uses TCP must still end up with exactly one parameter,
    // not two.
    const struct {
        int listen_adaptive;
        int type;
        const char* transport;
        int transport_params;  // in the refresh's Contact
    } cases[] = {{2, 4, "UDP", 1}, {2, 3, "UDP", 0}, {2, 4, "TCP", 1}, {1, 4, "UDP", 0}, {0, 4, "UDP", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.listen_adaptive) + " " + std::to_string(c.type) + " " + c.transport);
        // Both settings are written in each row before subscribing, so a row does not inherit them
        // from the one before.
        sipua_phone_context_get()->listen_adaptive = c.listen_adaptive;
        std::snprintf(driver_.context()->transport_name, sizeof driver_.context()->transport_name, "%s", c.transport);
        ecore_subscribe_t* subscription = subscribe(c.type);
        ecore_dialog_t* dialog = confirmed(subscription);
        ASSERT_EQ(refresh(subscription, dialog), 0);
        const core_message_t* request = newest(dialog)->orig_request;
        EXPECT_EQ(transport_params(request), c.transport_params) << text(newest(dialog)->orig_request);
        const auto* contact = core_list_get_as<core_contact_t>(&request->contact_list, 0);
        core_uri_param_t* param = nullptr;
        if (c.transport_params == 1 && core_uri_param_get_by_name(&contact->url->params, "transport", &param) == 0) {
            EXPECT_EQ(core_util_strcasecmp(param->value, "TCP"), 0);
        }
    }
}

TEST_F(SubscribeTest, PresenceDialogsOfServerType8ExchangeFromAndTo) {
    // The exchange needs all three conditions: server type 8, the presence event and a dialog
    // whose two tags are equal. Each of the other rows breaks exactly one of them and must keep
    // From and To as they were.
    const struct {
        int server_type;
        const char* event;
        bool answer_with_own_tag;  // the 200 gives the dialog the first SUBSCRIBE's From tag
        bool exchanged;
    } cases[] = {{8, "presence", true, true}, {8, "presence", false, false}, {8, "dialog", true, false},
                 {0, "presence", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.server_type) + " " + c.event + (c.answer_with_own_tag ? " own" : " other"));
        driver_.context()->options2.server_type = c.server_type;
        ecore_subscribe_t* subscription = subscribe(3, 0, c.event);
        // The stack generates this tag, so it is read from the sent request and then given back as
        // the To tag of the 200, which makes the dialog's local and remote tags the same.
        const std::string own_tag = tag_of(subscription->outgoing_subscribe->orig_request->from);
        ecore_dialog_t* dialog = confirmed(subscription, c.answer_with_own_tag ? own_tag : "peer7");
        core_message_t* request = nullptr;
        ASSERT_EQ(ecore_subscribe_build_refresh_request(dialog->id, &request), 0);
        EXPECT_EQ(uri_of(request->from), c.exchanged ? "sip:bob@192.0.2.5" : "sip:alice@example.com");
        EXPECT_EQ(uri_of(request->to), c.exchanged ? "sip:alice@example.com" : "sip:bob@192.0.2.5");
        // This request is only built and never sent, so the test still owns it and has to free it.
        core_message_free(request);
    }
}

// ---- The automatic actions ------------------------------------------------------------------------

TEST_F(SubscribeTest, AutomaticActionRefreshesWhenTheLeadHasPassed) {
    // Expires 50: refreshed once more than 45 s have passed since the last SUBSCRIBE.
    ecore_subscribe_t* subscription = subscribe(3, 0, "dialog", 50);
    // The 200 grants the same 50 s that were asked for, so request and answer agree on the period.
    ecore_dialog_t* dialog = confirmed(subscription, "s1", 50);
    // Brings the clock to exactly 45 s, the last moment at which nothing may happen; the single
    // step further down makes it 46 s and the refresh becomes due.
    for (int second = 0; second < 45; ++second) driver_.advance_ms(1000);
    driver_.automatic_action();
    // The first SUBSCRIBE is held by the subscription and not by the dialog, so the list is empty
    // until a refresh goes out.
    EXPECT_EQ(outgoing_count(dialog), 0);
    driver_.advance_ms(1000);
    driver_.automatic_action();
    ASSERT_EQ(outgoing_count(dialog), 1);
    // The refresh asks for the original 50 s again, not for the time that was left.
    EXPECT_EQ(values(newest(dialog)->orig_request, "Expires"), std::vector<std::string>{"50"});
    // The next one is measured from this refresh.
    driver_.automatic_action();
    // No time has passed since the refresh, so a second action right after it must not send
    // another.
    EXPECT_EQ(outgoing_count(dialog), 1);
    // The first SUBSCRIBE and the one refresh.
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 2);
}

}  // namespace
}  // namespace subtest
