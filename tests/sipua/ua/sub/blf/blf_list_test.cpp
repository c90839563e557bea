// BLF lists: list NOTIFY bodies to the phone application in the message or by file, the stored
// copy, its re-send and the unbinding of every list; the body file never follows a planted link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "blf_fixture.h"
#include "stack/context/ecore_context.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_blf_api.h"

namespace blf_test {
namespace {

// Follows a list NOTIFY from the handler to the phone, and list requests from the phone to the
// server. A body is sent in the message (lparam 0) or as the path of a file under /tmp (lparam 1),
// and a copy stays in the context for a later re-send. lparam 2 tells the phone to unbind the
// lists. Tests deliver bodies with list_notify(), read the messages with posted(), and call
// fresh_phone() before the next step so that old messages don't count again. The last two tests
// look at the SUBSCRIBE requests instead.
constexpr const char* kType = "multipart/related;type=\"application/rlmi+xml\";boundary=50UBfW7LSCVLtggUPe5z";

// A list body after RFC 4662 section 5, its second part padded to `size` bytes in all: framed as
// the server writes it (no line end before the first delimiter, each part's Content-Type last),
// which is not how the phone would write the parts again.
std::string list_body(size_t size) {
    const std::string head =
        "--50UBfW7LSCVLtggUPe5z\r\nContent-Transfer-Encoding: binary\r\n"
        "Content-ID: <nXYxAE@pres.vancouver.example.com>\r\ncontent-type: application/rlmi+xml; charset=\"UTF-8\"\r\n\r\n"
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" "
        "uri=\"sip:adam-friends@pres.vancouver.example.com\" version=\"1\" fullState=\"true\">\r\n"
        "<resource uri=\"sip:bob@vancouver.example.com\"><instance id=\"JMhr86\" state=\"active\" "
        "cid=\"bUZBsM@pres.vancouver.example.com\"/></resource>\r\n</list>\r\n"
        "--50UBfW7LSCVLtggUPe5z\r\nContent-Transfer-Encoding: binary\r\n"
        "Content-ID: <bUZBsM@pres.vancouver.example.com>\r\nContent-Type: application/dialog-info+xml;charset=\"UTF-8\"\r\n\r\n"
        "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"0\" "
        "state=\"full\" entity=\"sip:bob@vancouver.example.com\"><dialog id=\"a\"><state>early</state></dialog>"
        "</dialog-info>";
    const std::string tail = "\r\n--50UBfW7LSCVLtggUPe5z--\r\n";
    // The padding sits between the end of the second document and the closing delimiter, so the
    // parts stay intact. size must be at least head plus tail: the subtraction is unsigned and
    // would wrap to a huge count. The smallest size used here is 3071.
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

class BlfListTest : public BlfTest {
protected:
    // The hooks are shared by the whole process, so a number source set in one test must not reach
    // the next.
    ~BlfListTest() override { sipua_blf_reset_hooks(); }

    void list_notify(const std::string& body) { deliver(notify(kType, body, "<sip:list@192.0.2.5>")); }

    // The text of a body file, which is then removed as the phone application does.
    std::string take_file(const std::string& extra) {
        // The message text ends with a NUL that std::string counts as a character. Going through
        // c_str() drops it, or the path would not match the file.
        const std::string logical(extra.c_str());
        std::ifstream in(root_.path(logical));
        std::stringstream text;
        text << in.rdbuf();
        unlink(root_.path(logical).c_str());
        return text.str();
    }

    std::string stored() const {
        // The copy is read by its stored length, so bytes beyond it would not go unnoticed as they
        // might with a C string.
        const ecore_context_t* context = driver_.context();
        return context->blf_list.body != nullptr ? std::string(context->blf_list.body, context->blf_list.length) : "";
    }
};

TEST_F(BlfListTest, BodiesGoInTheMessageOrByFile) {
    PhoneContext* phone = sipua_phone_context_get();
    // The limit lies between the first and last sizes: 3071 bytes still fit in the message, 3072
    // go by file. With files switched off, 5000 bytes go in the message as well.
    const struct {
        size_t size;
        int use_file;
        LPARAM lparam;
    } cases[] = {{3071, 1, 0}, {5000, 1, 1}, {5000, 0, 0}, {3072, 1, 1}};
    for (const auto& c : cases) {
        phone->blf_list_use_file = c.use_file;
        const std::string body = list_body(c.size);
        list_notify(body);
        const auto updates = posted(PHONE_MSG_BLF_LIST_UPDATE);
        // The messages are copied into updates first, then the phone is replaced, so each pass can
        // expect exactly one.
        fresh_phone();
        ASSERT_EQ(updates.size(), 1u) << c.size;
        EXPECT_EQ(updates[0].wparam, 1);
        EXPECT_EQ(updates[0].lparam, c.lparam) << c.size;
        if (c.lparam == 0) {
            EXPECT_EQ(updates[0].extra, body) << "exactly the body, no NUL";
        } else {
            ASSERT_EQ(updates[0].extra.back(), '\0');
            // The path given to the phone is the logical one, without the test root. take_file()
            // adds the root when it opens the file.
            EXPECT_EQ(updates[0].extra.find("/tmp/BlfListBody1-"), 0u) << updates[0].extra;
            EXPECT_EQ(take_file(updates[0].extra), body);
        }
        EXPECT_EQ(stored(), body);
    }
    EXPECT_TRUE(support::log_contains("[001] blf_list xml len:5000\n"));
    // Not registered: dropped.
    line_->line_state = 1;
    list_notify(list_body(4000));
    EXPECT_TRUE(posted(PHONE_MSG_BLF_LIST_UPDATE).empty());
    // The 3072 bytes are from the last case of the loop, so the dropped body of 4000 did not
    // replace the stored copy.
    EXPECT_EQ(stored().size(), 3072u);
}

TEST_F(BlfListTest, RefusedFilePostLeavesNoFileAndFallsBackToTheMessage) {
    sipua_phone_context_get()->blf_list_use_file = 1;
    phone_.reset();  // nobody receives: the post is refused
    // 0 reports that no file was handed over, which tells the caller to use the message instead.
    // By then the file must be gone, since no receiver exists to delete it.
    EXPECT_EQ(sipua_blf_list_write_file(5000, list_body(5000).c_str()), 0);
    // A length of 0 is refused even though the text is not empty.
    EXPECT_EQ(sipua_blf_list_write_file(0, "x"), 0);
    // The iterator throws if the directory is missing; the file written by the fixture's
    // constructor keeps /tmp present.
    for (const auto& entry : std::filesystem::directory_iterator(root_.path("/tmp")))
        EXPECT_EQ(entry.path().filename().string().find("BlfListBody"), std::string::npos) << entry.path();
}

TEST_F(BlfListTest, APlantedLinkIsNeverFollowed) {
    sipua_phone_context_get()->blf_list_use_file = 1;
    // A lambda without captures can still use a static variable. It is set to 0 again because a
    // static keeps its value when the test is repeated in one process.
    static int draws = 0;
    draws = 0;
    sipua_blf_hooks()->file_number = [] { return ++draws; };
    const std::string victim = root_.path("/victim.txt");
    root_.write("/victim.txt", "keep");
    // The link takes the name that the first draw, 1, will produce, so creating the file must fail
    // there and go on to draw 2.
    ASSERT_EQ(symlink(victim.c_str(), root_.path("/tmp/BlfListBody1-1.txt").c_str()), 0);
    const std::string body = list_body(5000);
    list_notify(body);
    const auto updates = posted(PHONE_MSG_BLF_LIST_UPDATE);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].lparam, 1);
    EXPECT_STREQ(updates[0].extra.c_str(), "/tmp/BlfListBody1-2.txt") << "a new number after EEXIST";
    EXPECT_EQ(take_file(updates[0].extra), body);
    std::ifstream in(victim);
    std::string kept;
    in >> kept;
    // Had the link been followed, the list body would have replaced this word.
    EXPECT_EQ(kept, "keep");
}

TEST_F(BlfListTest, ResendAndUnbind) {
    ORV_MsgQueueHelper::msgObject resend(SIP_MSG_BLF_LIST_STATUS_UPDATE, 0, 0, nullptr, 0, nullptr);
    // With nothing stored the request still succeeds; it just posts no message.
    EXPECT_EQ(sipua_blf_list_on_resend_msg(resend), 0);
    EXPECT_TRUE(posted(PHONE_MSG_BLF_LIST_UPDATE).empty()) << "nothing stored";
    const std::string body = list_body(3500);
    list_notify(body);
    fresh_phone();
    sipua_blf_list_on_resend_msg(resend);
    auto updates = posted(PHONE_MSG_BLF_LIST_UPDATE);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].extra, body);
    EXPECT_TRUE(support::log_contains("[001] resend BLF List notify body\n"));
    fresh_phone();
    // The stored copy is still there, so the silence that follows is due to the direct IP setting
    // alone.
    line_->direct_ip = 1;
    sipua_blf_list_on_resend_msg(resend);
    EXPECT_TRUE(posted(PHONE_MSG_BLF_LIST_UPDATE).empty()) << "direct IP";
    line_->direct_ip = 0;

    // Terminated without body, Require: eventlist: every list unbound, the copy forgotten.
    deliver(notify("", "", "<sip:list@192.0.2.5>", 3, "Require: eventlist\r\n"));
    updates = posted(PHONE_MSG_BLF_LIST_UPDATE);
    ASSERT_EQ(updates.size(), 1u);
    // The value 2 stands apart from the two ways of delivering a body, and no text comes with it.
    EXPECT_EQ(updates[0].lparam, 2);
    EXPECT_TRUE(updates[0].extra.empty());
    EXPECT_TRUE(stored().empty());
    fresh_phone();
    // A re-send after the unbinding must not bring the old list back to the phone.
    sipua_blf_list_on_resend_msg(resend);
    EXPECT_TRUE(posted(PHONE_MSG_BLF_LIST_UPDATE).empty());
}

TEST_F(BlfListTest, ResubscribeRequest) {
    std::strcpy(line_->blf.list_uri, "sip:list@192.0.2.5");
    ORV_MsgQueueHelper::msgObject msg(SIP_MSG_BLF_LIST_RE_SUBSCRIBE, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(sipua_blf_list_on_resubscribe_msg(msg), 0);
    std::string sent = last_subscribe();
    EXPECT_EQ(header(sent, "To"), "<sip:list@192.0.2.5>");
    EXPECT_EQ(header(sent, "Supported"), "eventlist");
    // The 200 answer confirms the first subscription, so the second request finds one to end
    // before it can subscribe afresh.
    ASSERT_EQ(driver_.receive(support::StackDriver::response_text(driver_.context()->subscriptions->outgoing_subscribe,
                                                                  200, "l1", "Expires: 600\r\n")),
              0);
    EXPECT_EQ(sipua_blf_list_on_resubscribe_msg(msg), 0);
    EXPECT_EQ(header(last_subscribe(), "Expires"), "0") << "unsubscribed first";
}

// The list SUBSCRIBE names the list in its Request-URI and reaches it through the account's
// server, as the per-key ones do; a stored Service-Route leads instead.
TEST_F(BlfListTest, ListSubscriptionGoesThroughTheServer) {
    std::strcpy(line_->blf.list_uri, "sip:desk-keys@lists.example.com");
    ASSERT_EQ(sipua_blf_list_subscribe(), 0);
    const std::string sent = last_subscribe();
    // The list's own host differs from the account's server, so the Request-URI and the next hop
    // can be told apart.
    EXPECT_EQ(sent.find("SUBSCRIBE sip:desk-keys@lists.example.com SIP/2.0\r\n"), 0u) << sent;
    // The Route names the server without a port here, whereas 5070 below is written out.
    EXPECT_EQ(header(sent, "Route"), "<sip:192.0.2.5;lr>") << sent;
    const support::TransportCall* send = nullptr;
    // The loop runs to the end, so send is left at the newest SUBSCRIBE. Its host shows where the
    // request really went: to the server, not to lists.example.com.
    for (const support::TransportCall& call : driver_.transport().calls())
        if (call.method == "SUBSCRIBE") send = &call;
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->host, "192.0.2.5");
    EXPECT_EQ(send->port, 5060);

    line_->server_port = 5070;
    ASSERT_EQ(sipua_blf_list_subscribe(), 0);
    EXPECT_EQ(header(last_subscribe(), "Route"), "<sip:192.0.2.5:5070;lr>");
}

}  // namespace
}  // namespace blf_test
