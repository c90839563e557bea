// Requests within a dialog, CANCEL and the Contact of dialog-forming requests.
#include <cstdio>
#include <string>
#include <vector>

#include "build_fixture.h"
#include "msg/from.h"
#include "msg/message.h"
#include "stack/api/ecore_build.h"
#include "stack/engine/core_dialog.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_util.h"

namespace {

using buildtest::BuildTest;
using buildtest::contact;
using buildtest::cseq;
using buildtest::header_names;
using buildtest::req_uri;
using buildtest::routes;
using Names = std::vector<std::string>;

// An empty argument leaves the header out altogether, which gives a dialog without a route set.
std::string answer_with(const std::string& record_routes) {
    return contexttest::response_text(200, "INVITE", record_routes.empty() ? "" : "Record-Route: " + record_routes + "\r\n");
}

class InDialogTest : public BuildTest {
protected:
    // Reports a failed build but still returns, so the result may be null; tests that read several
    // parts of it check this first.
    core_message_t* build(const char* method, core_dialog_t* dialog) {
        core_message_t* request = nullptr;
        EXPECT_EQ(ecore_generate_request_within_dialog(&request, method, dialog, "UDP"), 0);
        return keep(request);
    }
    // Changes the name the Contact is built from. The "UDP" that build passes is a separate
    // argument and stays the same.
    void use_transport(const char* name) {
        std::snprintf(context_->transport_name, sizeof context_->transport_name, "%s", name);
    }
};

TEST_F(InDialogTest, RouteSetGivesTheRequestUriAndRoutes) {
    struct Case {
        const char* record_routes;  // as the answer carries them: the far proxy first
        const char* request_uri;
        Names routes;
    } cases[] = {
        {"", "sip:bob@192.0.2.5", {}},
        {"<sip:p2.example.com;lr>, <sip:p1.example.com;lr>",
         "sip:bob@192.0.2.5",
         {"<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"}},
        {"<sip:p2.example.com>, <sip:p1.example.com>",
         "sip:p1.example.com",
         {"<sip:p2.example.com>", "<sip:bob@192.0.2.5>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record_routes);
        core_message_t* info = build("INFO", dialog_from(answer_with(c.record_routes)));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(req_uri(info), c.request_uri);
        EXPECT_EQ(routes(info), c.routes);
    }
}

// An ACK belongs to the INVITE it confirms and must carry the same number, so 20 stays 20 and the
// dialog is unchanged. BYE is a new request: it takes 21, and the dialog stores that number for
// the next one.
TEST_F(InDialogTest, AckRepeatsTheLocalCseqAndByeRaisesIt) {
    core_dialog_t* dialog = dialog_from(answer_with(""));
    dialog->local_cseq = 20;
    EXPECT_EQ(cseq(build("ACK", dialog)), "20 ACK");
    EXPECT_EQ(dialog->local_cseq, 20);
    core_message_t* bye = nullptr;
    ASSERT_EQ(ecore_generate_bye(&bye, dialog, "UDP"), 0);
    EXPECT_EQ(cseq(keep(bye)), "21 BYE");
    EXPECT_EQ(dialog->local_cseq, 21);
}

TEST_F(InDialogTest, PartiesHeadersAndContactOfTheDialog) {
    // Set in the account before the build; it shows up as the Proxy-Require header in the list
    // below.
    std::snprintf(line_.proxy_require, sizeof line_.proxy_require, "%s", "sec-agree");
    core_dialog_t* dialog = dialog_from(answer_with(""));
    core_message_t* options = build("OPTIONS", dialog);
    ASSERT_NE(options, nullptr);
    // On the calling side the remote party with tag t1 goes into To and the local party with tag
    // f1 into From.
    EXPECT_EQ(buildtest::to_text(options), "<sip:bob@example.com>;tag=t1");
    EXPECT_EQ(buildtest::from_text(options), "<sip:alice@example.com>;tag=f1");
    EXPECT_EQ(buildtest::call_id(options), "c1@pc33.example.com");
    EXPECT_EQ(options->app_flag, 1);
    EXPECT_EQ(header_names(options), (Names{"Max-Forwards", "Proxy-Require", "User-Agent"}));
    EXPECT_EQ(options->accept_list.count, 1);
    // The port is 5060, the SIP default, so the Contact leaves it out. There is no masquerade
    // address either, so the account's local address is used.
    EXPECT_EQ(contact(options), "<sip:alice@192.0.2.10>");
    // The Accept header belongs to OPTIONS; an INFO in the same dialog gets none.
    EXPECT_EQ(build("INFO", dialog)->accept_list.count, 0);

    // With TCP and no masquerade address, the local address is kept, port 5070 is written out and
    // a transport parameter is added. In the second case the masquerade address replaces the local
    // one, the empty port is left out, and "udp" in lower case still counts as the default that
    // needs no parameter.
    struct Case {
        const char* transport;
        const char* address;
        const char* port;
        const char* contact;
    } cases[] = {
        {"TCP", "", "5070", "<sip:alice@192.0.2.10:5070;transport=TCP>"},
        {"udp", "203.0.113.7", "", "<sip:alice@203.0.113.7>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contact);
        use_transport(c.transport);
        set_masquerade(c.address, c.port);
        EXPECT_EQ(contact(build("NOTIFY", dialog)), c.contact);
    }
}

TEST_F(InDialogTest, FailuresLeaveNoRequest) {
    core_dialog_t* dialog = dialog_from(answer_with(""));
    // A non-null pointer that is never followed. It shows that the builder itself sets the result
    // to null on failure, instead of leaving the caller's old value to be freed.
    core_message_t* request = reinterpret_cast<core_message_t*>(&line_);
    EXPECT_EQ(ecore_generate_request_within_dialog(&request, "BYE", nullptr, "UDP"), -2);
    EXPECT_EQ(request, nullptr);

    sipua_util_set_local_ip(2, nullptr);
    request = reinterpret_cast<core_message_t*>(&line_);
    EXPECT_EQ(ecore_generate_request_within_dialog(&request, "BYE", dialog, "UDP"), -10);
    EXPECT_EQ(request, nullptr);
    EXPECT_TRUE(support::log_contains("build dialog: no default interface defined"));
    // Puts the IPv4 address back so that the next call gets past this check and fails for its own
    // reason.
    sipua_util_set_local_ip(2, "192.0.2.10");

    core_contact_free(dialog->remote_contact_uri);
    // Cleared after the free, because the dialog is freed again in TearDown and must not release
    // the contact twice.
    dialog->remote_contact_uri = nullptr;
    request = reinterpret_cast<core_message_t*>(&line_);
    EXPECT_EQ(ecore_generate_request_within_dialog(&request, "BYE", dialog, "UDP"), -5);
    EXPECT_EQ(request, nullptr);

    // The remote contact is still missing here, yet the result is -10 and not -5, so the transport
    // is checked before the contact.
    context_->current_transport = nullptr;
    EXPECT_EQ(ecore_generate_request_within_dialog(&request, "BYE", dialog, "UDP"), -10);
    EXPECT_EQ(request, nullptr);
}

// A proxy or server finds the INVITE to cancel by the branch of the top Via, so that Via must be
// copied unchanged, and the lower one must not come along. The CSeq keeps the number 7 and changes
// only the method. Routes are copied so that the CANCEL takes the same path, while headers such as
// Subject stay behind.
TEST_F(InDialogTest, CancelCopiesTheTopViaRoutesAndCseqNumber) {
    const std::string text =
        "INVITE sip:bob@example.com;user=phone SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKtop\r\n"
        "Via: SIP/2.0/UDP 192.0.2.99:5060;branch=z9hG4bKlower\r\n"
        "Route: <sip:p1.example.com;lr>\r\n"
        "Route: <sip:p2.example.com;lr>\r\n"
        "From: <sip:alice@example.com>;tag=f1\r\n"
        "To: <sip:bob@example.com>\r\n"
        "Call-ID: c9@192.0.2.10\r\n"
        "CSeq: 7 INVITE\r\n"
        "Subject: not copied\r\n"
        "Content-Length: 0\r\n\r\n";
    core_message_t* cancel = nullptr;
    ASSERT_EQ(ecore_generate_cancel(&cancel, parse(text)), 0);
    // Handed over before the variable is reused below, so the built message is still freed with
    // the fixture.
    keep(cancel);
    EXPECT_STREQ(cancel->method, "CANCEL");
    EXPECT_EQ(req_uri(cancel), "sip:bob@example.com;user=phone");
    EXPECT_EQ(cseq(cancel), "7 CANCEL");
    ASSERT_EQ(cancel->via_list.count, 1);
    EXPECT_EQ(buildtest::top_via(cancel), "SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKtop");
    EXPECT_EQ(routes(cancel), (Names{"<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"}));
    // The To has no tag because the INVITE had none; a CANCEL repeats it as it was sent.
    EXPECT_EQ(buildtest::to_text(cancel), "<sip:bob@example.com>");
    EXPECT_EQ(buildtest::from_text(cancel), "<sip:alice@example.com>;tag=f1");
    EXPECT_EQ(buildtest::call_id(cancel), "c9@192.0.2.10");
    EXPECT_EQ(header_names(cancel), (Names{"Max-Forwards", "User-Agent"}));
    cancel = reinterpret_cast<core_message_t*>(&line_);
    EXPECT_EQ(ecore_generate_cancel(&cancel, nullptr), -2);
    EXPECT_EQ(cancel, nullptr);
}

// Without an answer the Contact names the From party, alice; with one the phone is the called side
// and the To party, bob, is used. Port 5060 and an empty port are both left out, 5070 is written.
// An IPv6 address needs brackets so that its colons are not read as the start of a port.
TEST_F(InDialogTest, DialogContactByFamilyPortAndParty) {
    struct Case {
        bool ipv6;
        const char* transport;
        const char* port;
        bool with_answer;
        const char* contact;
    } cases[] = {
        {false, "UDP", "", false, "<sip:alice@192.0.2.10>"},
        {false, "UDP", "5060", false, "<sip:alice@192.0.2.10>"},
        {false, "UDP", "5070", true, "<sip:bob@192.0.2.10:5070>"},
        {true, "TCP", "5060", false, "<sip:alice@[2001:db8::10];transport=TCP>"},
    };
    const core_message_t* answer = parse(contexttest::response_text(180, "INVITE"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contact);
        if (c.ipv6) use_ipv6();
        use_transport(c.transport);
        set_masquerade("", c.port);
        core_message_t* invite = parse(contexttest::request_text("INVITE"));
        // The parsed INVITE already has a Contact, which contact() would read instead of the new
        // one. The element is fetched and freed while the list still refers to it, then its entry
        // is removed.
        core_contact_free(static_cast<core_contact_t*>(core_list_get(&invite->contact_list, 0)));
        core_list_remove(&invite->contact_list, 0);
        ASSERT_EQ(ecore_dialog_add_contact(invite, c.with_answer ? answer : nullptr), 0);
        EXPECT_EQ(contact(invite), c.contact);
    }
}

TEST_F(InDialogTest, DialogContactFailures) {
    core_message_t* invite = parse(contexttest::request_text("INVITE"));
    EXPECT_EQ(ecore_dialog_add_contact(nullptr, nullptr), -2);
    sipua_util_set_local_ip(2, nullptr);
    EXPECT_EQ(ecore_dialog_add_contact(invite, nullptr), -10);
    EXPECT_TRUE(support::log_contains("dialog build contact: no default interface defined"));
    // Complete apart from the Via, so that the missing Via is what the call stops at.
    core_message_t* bare = parse(
        "INVITE sip:bob@example.com SIP/2.0\r\nFrom: <sip:alice@example.com>;tag=1\r\nTo: <sip:bob@example.com>\r\n"
        "Call-ID: c2\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
    // The local address is still unset from above, but the result is -5: the Via is looked at
    // before the address.
    EXPECT_EQ(ecore_dialog_add_contact(bare, nullptr), -5);
    EXPECT_TRUE(support::log_contains("missing via header"));
    context_->current_transport = nullptr;
    EXPECT_EQ(ecore_dialog_add_contact(invite, nullptr), -10);
}

}  // namespace
