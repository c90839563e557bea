// The dialog-info document of the served dialog package: the lone terminated dialog, the
// elements of this side's calls, escaping of the far end's texts and the size limits.
#include <string>
#include <vector>

#include "insub_fixture.h"
#include "stack/api/ecore_dialog_info.h"
#include "stack/api/ecore_insubscription.h"
#include "support/env.h"
#include "support/outside_checks.h"

namespace insubtest {
namespace {

// Opening lines that the exact-match tests expect. The entity is the To address that subscribe()
// writes into its SUBSCRIBE, not a fixed property of the account.
constexpr const char* kOpening =
    "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"2\" "
    "state=\"full\" entity=\"sip:alice@192.0.2.10\">\n";

// Each test sets up calls through the fixture, then reads the NOTIFY body that a fresh watcher
// gets. The expectations therefore cover the document as it leaves the stack, not a return value
// of the writer.
class DialogInfoTest : public InsubTest {
protected:
    // The body of a dialog-info NOTIFY sent now to a new watcher.
    std::string document() {
        // The rising number gives each watcher its own Call-ID and From tag (watch-1 with w1, then
        // watch-2 with w2), so a second document() in one test opens a new subscription.
        ecore_event_t* event = subscribe("Event: dialog\r\n", ++watchers_);
        // Fatal assertions need a void function, so the check only records the failure and the
        // explicit return keeps the null event from being dereferenced.
        EXPECT_NE(event, nullptr);
        if (event == nullptr) return "";
        EXPECT_EQ(ecore_insubscription_send_dialog_info(event->dialog_id, 2, 0), 0);
        driver_.run();
        // The last NOTIFY is the one for this watcher, even if those to earlier watchers are still
        // listed.
        return notifies().empty() ? "" : body(notifies().back());
    }

    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    static size_t count(const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    }

    int watchers_ = 0;
};

TEST_F(DialogInfoTest, NoCallsGiveTheLoneTerminatedDialog) {
    EXPECT_EQ(document(), std::string(kOpening) + "<dialog>\n<state>terminated</state>\n</dialog>\n</dialog-info>\n");
}

TEST_F(DialogInfoTest, EachCallDialogByDirectionAndState) {
    call({"ring@192.0.2.5", "lt", "rt", "sip:bob@192.0.2.5", true, false});
    // The remote identity comes from the INVITE's From, but the remote target comes from its
    // Contact. That is why port 5070 shows up only in the target, and without the transport
    // parameter.
    EXPECT_EQ(document(), std::string(kOpening) +
                              "<dialog id=\"ring@192.0.2.5\" call-id=\"ring@192.0.2.5\"\t\tlocal-tag=\"lt\" "
                              "remote-tag=\"rt\" direction=\"recipient\">\n<state>early</state>\n<local>\n"
                              "<identity>sip:alice@192.0.2.10</identity>\n<target uri=\"sip:alice@192.0.2.10\">\n"
                              "</target>\n</local>\n<remote>\n<identity>sip:bob@192.0.2.5</identity>\n"
                              "<target uri=\"sip:bob@192.0.2.5:5070\">\n</target>\n</remote>\n</dialog>\n"
                              "</dialog-info>\n");
    // The ringing call stays in place, so the next document has to list both dialogs, and the
    // placeholder terminated one must be gone.
    call({"out@192.0.2.10", "a", "b", "sip:carol@192.0.2.5", false, true});
    const std::string both = document();
    EXPECT_NE(both.find("direction=\"initiator\">\n<state>confirmed</state>"), std::string::npos) << both;
    // The trailing " id=" keeps the root element and the placeholder dialog, which has no id, out
    // of the count.
    EXPECT_EQ(count(both, "<dialog id="), 2u);
    EXPECT_EQ(count(both, "<state>terminated</state>"), 0u);
}

TEST_F(DialogInfoTest, TheFarEndsTextsAreEscaped) {
    SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
    // The Call-ID holds all five characters that XML reserves. The remote tag would close its
    // attribute and open an element x if it were copied unescaped.
    call({"a<b&c\"d'e>@192.0.2.5", "l<&\"'", "r\"><x y='", "sip:o'neil&co@192.0.2.5", true, false});
    const std::string text = document();
    // The parser proves that the document as a whole holds together; the searches below prove that
    // the texts survived as entities and were not dropped.
    EXPECT_TRUE(support::well_formed_xml(root_, text)) << text;
    EXPECT_NE(text.find("call-id=\"a&lt;b&amp;c&quot;d&apos;e&gt;@192.0.2.5\""), std::string::npos) << text;
    EXPECT_NE(text.find("remote-tag=\"r&quot;&gt;&lt;x y=&apos;\""), std::string::npos) << text;
    EXPECT_NE(text.find("<identity>sip:o&apos;neil&amp;co@192.0.2.5</identity>"), std::string::npos) << text;
}

TEST_F(DialogInfoTest, OnlyWholeElementsWithinTheLimits) {
    SUPPORT_REQUIRE(support::have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
    // Elements of about 900 characters once escaped: four fit within 4095, the rest are left out.
    const std::string hostile(60, '&');
    // Each & grows to the five characters of &amp;, so 60 of them take 300, and the Call-ID is
    // written twice, as id and as call-id. That makes 600 characters before the remaining markup.
    for (int n = 0; n < 8; ++n) call({"c" + std::to_string(n) + hostile + "@192.0.2.5", "l", "r", "", true, false});
    // One element beyond 2047 characters on its own is never written.
    call({std::string(1200, '<') + "@192.0.2.5", "l", "r", "", true, false});
    const std::string text = document();
    EXPECT_LE(text.size(), ECORE_DIALOG_INFO_MAX);
    // An element cut off at the limit would fail here, as would a missing end of the root element.
    EXPECT_TRUE(support::well_formed_xml(root_, text)) << text;
    EXPECT_EQ(count(text, "<dialog id="), count(text, "</dialog>\n"));
    // A range instead of an exact four leaves room for small changes in the markup, while still
    // proving that some calls were written and some left out.
    EXPECT_GE(count(text, "<dialog id="), 3u);
    EXPECT_LT(count(text, "<dialog id="), 8u);
    // Only the oversized call has a run of < characters, so not even the beginning of its element
    // may appear.
    EXPECT_EQ(text.find("&lt;&lt;&lt;"), std::string::npos);
    // The closing tag is 14 characters plus the newline. It has to fit even when dialogs were left
    // out for lack of room.
    EXPECT_EQ(text.substr(text.size() - 15), "</dialog-info>\n");
}

// The entity alone, with its 4100-character user, is longer than the 4095 characters a document
// may have, so not even the opening lines fit.
TEST_F(DialogInfoTest, AnEntityThatLeavesNoRoomSendsNothing) {
    // The watcher names the entity (the NOTIFY's From is its To).
    const std::string user(4100, 'u');
    last_subscribe_.clear();
    // Written out by hand because subscribe() always addresses alice in its To header.
    ASSERT_EQ(driver_.receive("SUBSCRIBE sip:alice@192.0.2.10 SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKlong\r\n"
                              "From: <sip:watcher@192.0.2.5>;tag=w\r\nTo: <sip:" + user + "@192.0.2.10>\r\n"
                              "Call-ID: long@192.0.2.5\r\nCSeq: 1 SUBSCRIBE\r\nContact: <sip:watcher@192.0.2.5>\r\n"
                              "Event: dialog\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"),
              0);
    ecore_event_t* event = nullptr;
    for (ecore_event_t* e : driver_.take_events())
        if (e->type == ECORE_IN_SUBSCRIPTION_NEW) event = e;
    ASSERT_NE(event, nullptr);
    // The refusal has to come before anything is queued; running the driver afterwards shows that
    // no NOTIFY follows.
    EXPECT_EQ(ecore_insubscription_send_dialog_info(event->dialog_id, 2, 0), -5);
    driver_.run();
    EXPECT_TRUE(notifies().empty());
}

}  // namespace
}  // namespace insubtest
