// The busy-lamp field the phone serves: NOTIFY requests to the watchers of the phone's dialogs on
// every call change, the document's version, state and elements, escaping and limits, and the
// terminated NOTIFY at unregistration.
#include <string>
#include <vector>

#include "insub_fixture.h"
#include "stack/api/ecore_dialog_info.h"
#include "stack/api/ecore_insubscription.h"
#include "stack/context/ecore_context.h"
#include "support/env.h"
#include "support/outside_checks.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/sub/sipua_blf_served.h"

namespace insubtest {
namespace {

// Subscribes watchers to the phone's dialogs, sets up calls in the stack, triggers the served side
// and reads the NOTIFY requests that leave the driver. Each test makes its watchers first and then
// discards their opening NOTIFYs with fresh_notifies(), which moves the shared mark seen_, so that
// later reads hold just what the tested step sent. Some tests enter through a call message, others
// address the served functions directly by subscription dialog id. The documents are checked as
// text, so tabs, line ends and attribute order in the expected strings matter.
size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

class ServedBlfTest : public InsubTest {
protected:
    // A watcher of the phone's dialogs, answered and sent its first NOTIFY; its dialog id.
    int watcher(const std::string& event = "dialog") {
        ecore_event_t* made = subscribe("Event: " + event + "\r\n", ++watchers_);
        EXPECT_NE(made, nullptr);
        // EXPECT does not stop the helper, so -1 is returned here and the callers check for an id
        // above 0.
        if (made == nullptr) return -1;
        EXPECT_EQ(sipua_blf_in_on_new(made), 0);
        driver_.run();
        return made->dialog_id;
    }
    // The NOTIFY requests sent since the last call.
    std::vector<std::string> fresh_notifies() {
        // Queued requests have to leave before the list is read, or they would be counted for the
        // next step.
        driver_.run();
        const std::vector<std::string> all = notifies();
        // notifies() returns the whole list since the start; seen_ is how many of them were handed
        // out before.
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    LineContext& line() { return *ecore_context_get()->line_context; }
    static ecore_notify_t* notification_of(int dialog_id) {
        ecore_notify_t* found = nullptr;
        ecore_dialog_t* dialog = nullptr;
        EXPECT_EQ(ecore_notify_dialog_find(dialog_id, &found, &dialog), 0);
        return found;
    }

    int watchers_ = 0;
    size_t seen_ = 0;
};

TEST_F(ServedBlfTest, CallMessagesNotifyEachWatcherOfTheDialogPackage) {
    const int first = watcher();
    // The different case is deliberate: this watcher must be served like the first, and its
    // NOTIFYs carry the lower-case event name.
    const int second = watcher("Dialog");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const ecore_call_t* ringing = call({"ring@192.0.2.5", "lt", "rt", "sip:bob@192.0.2.5", true, false});
    // Drops the NOTIFYs that answered the two subscriptions, so the first case below starts from
    // zero.
    fresh_notifies();
    struct message_case {
        MSGID id;
        const char* state;  // nullptr: nothing is sent
    };
    // Incoming and ringback both give early, a failed and a finished call both give terminated.
    // The last two messages must leave the watchers alone.
    const message_case cases[] = {
        {PHONE_MSG_CALL_INCOME, "early"},          {PHONE_MSG_CALL_RINGBACK, "early"},
        {PHONE_MSG_CALL_ESTABLISHED, "confirmed"}, {PHONE_MSG_CALL_FAIL, "terminated"},
        {PHONE_MSG_CALL_FINISHED, "terminated"},   {PHONE_MSG_CALL_TRYING, nullptr},
        {PHONE_MSG_CALL_FORWARDED, nullptr},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.id);
        sipua_blf_in_on_call_state(c.id, ringing->id);
        const std::vector<std::string> sent = fresh_notifies();
        if (c.state == nullptr) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // One NOTIFY for each of the two watchers.
        ASSERT_EQ(sent.size(), 2u);
        for (const std::string& text : sent) {
            EXPECT_EQ(header(text, "Subscription-State"), "active");
            EXPECT_EQ(header(text, "Event"), "dialog");
            EXPECT_EQ(header(text, "Content-Type"), "application/dialog-info+xml");
            const std::string document = body(text);
            EXPECT_NE(document.find("<dialog id=\"ring@192.0.2.5\" call-id=\"ring@192.0.2.5\"\t\tlocal-tag=\"lt\" "
                                    "remote-tag=\"rt\" direction=\"recipient\">\n<state>" + std::string(c.state) +
                                    "</state>\n"),
                      std::string::npos)
                << document;
            // The version follows the NOTIFY's CSeq.
            const int cseq = std::stoi(header(text, "CSeq"));
            // A NOTIFY with CSeq 3, for example, must carry version 2. With a single call in the
            // phone the state is full.
            EXPECT_NE(document.find("version=\"" + std::to_string(cseq - 1) + "\" state=\"full\""),
                      std::string::npos)
                << document;
        }
    }
    // The posting helper lets the served dialogs follow every call message.
    sipua_phone_post_msg(PHONE_MSG_CALL_ESTABLISHED, ringing->id, 0);
    // Only the posting helper is called here, so these two NOTIFYs prove that it reaches the
    // served dialogs by itself.
    EXPECT_EQ(fresh_notifies().size(), 2u);
}

TEST_F(ServedBlfTest, OnlyLiveDialogWatchersAreNotified) {
    const int dialog = watcher();
    const int ended = watcher();
    // Marks the subscription as ended by hand while its dialog can still be found, so just the
    // state can keep it out of the broadcast.
    notification_of(ended)->state = 3;
    // A bridged-line watcher (its own package), answered by hand.
    ecore_event_t* other = subscribe("Event: dialog;sla\r\n", ++watchers_);
    ASSERT_NE(other, nullptr);
    core_message_t* ok = nullptr;
    // The 200 is sent without sipua_blf_in_on_new, so this subscription is answered too, and its
    // absence below comes from its package and not from a missing answer.
    ASSERT_EQ(ecore_insubscription_build_answer(other->transaction_id, 200, &ok), 0);
    ASSERT_EQ(ecore_insubscription_send_answer(other->transaction_id, 200, ok), 0);
    fresh_notifies();
    // Dialog id -1 addresses all watchers: of the three subscriptions only the first is live and
    // of the plain dialog package.
    sipua_blf_in_notify(-1, 0, SIPUA_BLF_IN_EARLY, 2, 1);
    const std::vector<std::string> sent = fresh_notifies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(header(sent[0], "Call-ID"), "watch-1@192.0.2.5");
    EXPECT_GT(dialog, 0);
    // One subscription dialog on its own; an id of none is refused.
    sipua_blf_in_notify(ended, 0, SIPUA_BLF_IN_EARLY, 2, 1);
    // Addressed by its own id, even the watcher in state 3 gets its NOTIFY; the state filter
    // belongs to the broadcast.
    EXPECT_EQ(fresh_notifies().size(), 1u);
    // The two errors differ: -2 for an id that can name no dialog, -6 for one that is not found.
    // Neither may send anything.
    EXPECT_EQ(sipua_blf_in_send_notify(0, -1, SIPUA_BLF_IN_EARLY, 2, 1), -2);
    EXPECT_EQ(sipua_blf_in_send_notify(9999, -1, SIPUA_BLF_IN_EARLY, 2, 1), -6);
    EXPECT_TRUE(fresh_notifies().empty());
}

TEST_F(ServedBlfTest, TwoCallsArePartialAndListedByTheMultiDialogSetting) {
    ASSERT_GT(watcher(), 0);
    const ecore_call_t* held = call({"held@192.0.2.5", "h1", "h2", "sip:carol@192.0.2.5", false, true});
    // The held call must still appear as confirmed in the document below.
    sipua_call_set_status(held->id, SIPUA_CALL_HELD);
    const ecore_call_t* ringing = call({"ring@192.0.2.5", "r1", "r2", "sip:bob@192.0.2.5", true, false});
    fresh_notifies();
    // The same two calls are reported with the setting on and then off; only the list of elements
    // may change.
    for (int multi : {1, 0}) {
        SCOPED_TRACE(multi);
        line().multi_dialog_blf = multi;
        sipua_blf_in_on_call_state(PHONE_MSG_CALL_INCOME, ringing->id);
        const std::vector<std::string> sent = fresh_notifies();
        ASSERT_EQ(sent.size(), 1u);
        const std::string document = body(sent[0]);
        // Partial is expected in both rounds, so it follows from the number of calls and not from
        // the number of elements written.
        EXPECT_NE(document.find("state=\"partial\""), std::string::npos) << document;
        EXPECT_NE(document.find("call-id=\"ring@192.0.2.5\"\t\tlocal-tag=\"r1\" remote-tag=\"r2\" "
                                "direction=\"recipient\">\n<state>early</state>"),
                  std::string::npos)
            << document;
        const bool other = document.find("call-id=\"held@192.0.2.5\"\t\tlocal-tag=\"h1\" remote-tag=\"h2\" "
                                         "direction=\"initiator\">\n<state>confirmed</state>") != std::string::npos;
        // With the setting off the document names just the call that the message was about.
        EXPECT_EQ(other, multi == 1) << document;
        EXPECT_EQ(count(document, "<dialog id="), multi == 1 ? 2u : 1u);
    }
}

TEST_F(ServedBlfTest, FarEndTextsAreEscapedWithinTheLimits) {
    SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
    ASSERT_GT(watcher(), 0);
    // Puts XML special characters into each text that the far end can choose: call id, both tags
    // and the address.
    const ecore_call_t* hostile = call({"a<b&c\"d@192.0.2.5", "l<&\"'", "r\"><x", "sip:o'neil&co@192.0.2.5", true,
                                        false});
    // Each & takes five characters once escaped as &amp;, so 60 of them become 300, and the call
    // id is written twice per element. Eight such calls are meant to overrun the document limit.
    for (int n = 0; n < 8; ++n) call({"c" + std::to_string(n) + std::string(60, '&') + "@192.0.2.5", "l", "r", "",
                                      true, false});
    fresh_notifies();
    sipua_blf_in_on_call_state(PHONE_MSG_CALL_ESTABLISHED, hostile->id);
    const std::vector<std::string> sent = fresh_notifies();
    ASSERT_EQ(sent.size(), 1u);
    const std::string document = body(sent[0]);
    EXPECT_LE(document.size(), ECORE_DIALOG_INFO_MAX);
    EXPECT_TRUE(support::well_formed_xml(root_, document)) << document;
    // Equal counts show that an element which does not fit is left out whole and not cut in the
    // middle.
    EXPECT_EQ(count(document, "<dialog id="), count(document, "</dialog>\n"));
    // There are nine calls, so fewer than nine elements proves that the limit was really reached.
    EXPECT_LT(count(document, "<dialog id="), 9u);
    // The closing tag and its newline are 15 characters; room for them must remain even when
    // elements are dropped.
    EXPECT_EQ(document.substr(document.size() - 15), "</dialog-info>\n");
}

TEST_F(ServedBlfTest, UnregistrationEndsEveryAnsweredWatcher) {
    const int first = watcher();
    const int second = watcher();
    // A SUBSCRIBE not answered yet keeps its subscription.
    ecore_event_t* pending = subscribe("Event: dialog\r\n", ++watchers_);
    ASSERT_NE(pending, nullptr);
    fresh_notifies();
    sipua_blf_in_terminate_all();
    const std::vector<std::string> sent = fresh_notifies();
    // Only the two answered watchers are told; the pending one gets no NOTIFY.
    ASSERT_EQ(sent.size(), 2u);
    for (const std::string& text : sent) {
        // A prefix test, so parameters may follow the word terminated.
        EXPECT_EQ(header(text, "Subscription-State").rfind("terminated", 0), 0u) << text;
        // No calls and reason 0: no dialog element at all.
        EXPECT_EQ(body(text).find("<dialog>"), std::string::npos) << text;
        EXPECT_EQ(body(text).find("<dialog id="), std::string::npos) << text;
    }
    ecore_notify_t* found = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // After the final NOTIFY the dialogs of both watchers must no longer be found.
    EXPECT_NE(ecore_notify_dialog_find(first, &found, &dialog), 0);
    EXPECT_NE(ecore_notify_dialog_find(second, &found, &dialog), 0);
    int left = 0;
    for (const ecore_notify_t* n = ecore_context_get()->notifications; n != nullptr; n = n->next) ++left;
    // The one entry left is the pending SUBSCRIBE.
    EXPECT_EQ(left, 1);
}

}  // namespace
}  // namespace insubtest
