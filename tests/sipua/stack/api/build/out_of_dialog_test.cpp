// Requests outside a dialog and REGISTER.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "build_fixture.h"
#include "msg/message.h"
#include "stack/api/ecore_build.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_util.h"

namespace {

using buildtest::BuildTest;
using buildtest::call_id;
using buildtest::contact;
using buildtest::header;
using buildtest::header_names;
using buildtest::req_uri;
using buildtest::routes;
using buildtest::top_via;
using Names = std::vector<std::string>;

// Builds requests with the stack's out-of-dialog, PUBLISH and REGISTER generators and compares the
// resulting headers, routes, Via and Call-ID with expected text. The two build helpers expect a
// zero result and pass the new message to keep(), so tests read it without freeing it. Inputs come
// from the fixture's shared line_ and context_, which a test has to change before it builds.
// store_service_route() likewise has to run before the requests that should pick up its routes.
// Failure cases call the generators directly, because the helpers would report the nonzero result
// as an error.
class OutOfDialogTest : public BuildTest {
protected:
    core_message_t* build(const char* method, const char* to, const char* route = nullptr,
                          const char* from = "<sip:alice@example.com>") {
        core_message_t* request = nullptr;
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // that returns a message cannot do. After a failure the helper therefore still goes on to
        // keep().
        EXPECT_EQ(ecore_generate_request_out_of_dialog(&request, method, to, "UDP", from, route), 0);
        return keep(request);
    }
    // A null contact leaves the Contact to the stack, while a given text is taken as it stands.
    // The register test uses both forms.
    core_message_t* build_register(const char* contact_text = nullptr, int expires = 600) {
        core_message_t* request = nullptr;
        EXPECT_EQ(ecore_generate_register(nullptr, &request, "UDP", "<sip:alice@example.com>", "sip:registrar.example.com",
                                          contact_text, expires),
                  0);
        return keep(request);
    }
    // A registration whose last answer is a 200 with two Service-Routes.
    void store_service_route() {
        ecore_reg_t* registration = nullptr;
        // A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_EQ(ecore_reg_init(&registration, "sip:alice@example.com", "sip:registrar.example.com", nullptr), 0);
        context_->registrations = registration;
        registration->last_transaction = transaction(NICT, contexttest::request_text("REGISTER"));
        // The routes are read from the last transaction's last response, so the helper fills in
        // exactly that chain: registration, transaction, 200 answer.
        registration->last_transaction->last_response = parse(contexttest::response_text(
            200, "REGISTER", "Service-Route: <sip:edge.example.com;lr>, <sip:core.example.com;lr>\r\n"));
        // The entry removed must be the response just parsed, so nothing else may be parsed or
        // kept between these two statements.
        messages_.pop_back();  // the transaction frees it
    }
};

// Subject is passed on, but URI headers that would set fields the stack owns are dropped, in long
// form, in compact form (i, m, v, f, t, l) and in lower case (contact).
TEST_F(OutOfDialogTest, UriHeadersBecomeGenericHeadersAheadOfTheStackOnes) {
    std::snprintf(line_.proxy_require, sizeof line_.proxy_require, "%s", "sec-agree");
    core_message_t* invite =
        build("INVITE", "<sip:bob@example.com?Subject=hi&Call-ID=x&CSeq=9%20INFO&Via=v&contact=c&From=f&To=t"
                        "&i=y&m=c&v=v&f=f&t=t&Content-Length=5&l=5>");
    ASSERT_NE(invite, nullptr);
    // Compares the whole list, so an extra header or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(header_names(invite), (Names{"Subject", "Max-Forwards", "User-Agent", "Proxy-Require"}));
    EXPECT_EQ(header(invite, "Subject"), "hi");
    EXPECT_EQ(header(invite, "Max-Forwards"), "70");
    EXPECT_EQ(header(invite, "User-Agent"), "Desk/1.0");
    EXPECT_EQ(header(invite, "Proxy-Require"), "sec-agree");
    EXPECT_EQ(req_uri(invite), "sip:bob@example.com");
    EXPECT_NE(call_id(invite), "x");
    EXPECT_EQ(call_id(invite).find("@192.0.2.10"), call_id(invite).size() - 11) << call_id(invite);
    EXPECT_EQ(buildtest::cseq(invite), "1 INVITE");
    EXPECT_EQ(buildtest::to_text(invite), "<sip:bob@example.com>");
    EXPECT_FALSE(buildtest::param(invite->from, "tag").empty());
    // The parsed fields could look right while a second copy of a header is still written out, so
    // the serialized text is searched too.
    const std::string text = buildtest::wire(invite);
    EXPECT_EQ(text.find("Call-ID: x"), std::string::npos) << text;
    EXPECT_EQ(text.find("Via: v"), std::string::npos) << text;
    EXPECT_EQ(text.find("Content-Length: 5"), std::string::npos) << text;
}

TEST_F(OutOfDialogTest, LooseRouteKeepsTheTargetStrictRouteBecomesTheRequestUri) {
    // With lr the target stays in the request line and the proxy becomes the Route. Without lr the
    // proxy's URI takes the request line and bob moves into the Route, so the target is not lost.
    // An empty route text gives no Route at all.
    struct Case {
        const char* route;
        const char* request_uri;
        Names routes;
    } cases[] = {
        {"<sip:proxy.example.com;lr>", "sip:bob@example.com", {"<sip:proxy.example.com;lr>"}},
        {"<sip:proxy.example.com>", "sip:proxy.example.com", {"<sip:bob@example.com>"}},
        {"", "sip:bob@example.com", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        core_message_t* message = build("MESSAGE", "<sip:bob@example.com>", c.route);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(req_uri(message), c.request_uri);
        EXPECT_EQ(routes(message), c.routes);
    }
}

TEST_F(OutOfDialogTest, ServiceRouteOnlyWithoutARouteAndNeverOnRegister) {
    store_service_route();
    const Names stored{"<sip:edge.example.com;lr>", "<sip:core.example.com;lr>"};
    EXPECT_EQ(routes(build("INVITE", "<sip:bob@example.com>")), stored);
    // A route given by the caller replaces the stored set; the two are not joined.
    EXPECT_EQ(routes(build("INVITE", "<sip:bob@example.com>", "<sip:proxy.example.com;lr>")),
              (Names{"<sip:proxy.example.com;lr>"}));
    core_message_t* publish = nullptr;
    ASSERT_EQ(ecore_generate_publish(&publish, "<sip:alice@example.com>", "<sip:alice@example.com>", ""), 0);
    EXPECT_EQ(routes(keep(publish)), stored);
    EXPECT_TRUE(routes(build_register()).empty());
    // Changes the stored answer in place, so it has to follow the checks that need the 200. A 202
    // is a success code too, yet its Service-Routes are not used.
    context_->registrations->last_transaction->last_response->status_code = 202;
    EXPECT_TRUE(routes(build("INVITE", "<sip:bob@example.com>")).empty());
}

TEST_F(OutOfDialogTest, CallIdFollowsTypeAndHostSettings) {
    struct Case {
        int type;
        int no_ip;
    } cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " no_ip " << c.no_ip);
        line_.call_id_type = c.type;
        line_.call_id_no_ip = c.no_ip;
        // The identifier is drawn anew for each request, so one draw could meet the rules by luck;
        // twenty per setting make that unlikely.
        for (int round = 0; round < 20; ++round) {
            const std::string id = call_id(build("OPTIONS", "<sip:bob@example.com>"));
            // Without an '@' find() gives npos, and substr() then returns the whole identifier, so
            // this works for both host settings.
            const std::string number = id.substr(0, id.find('@'));
            EXPECT_EQ(id.find('@') == std::string::npos, c.no_ip == 1) << id;
            if (c.no_ip == 0) {
                EXPECT_EQ(id.substr(id.find('@')), "@192.0.2.10");
            }
            if (c.type == 1) {
                // Fatal, because back() below must not be called on an empty string.
                ASSERT_EQ(number.size(), 10u) << id;
                for (char ch : number) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << id;
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(number.back()))) << id;
                // Together with the check above this rules out text such as "abcdefghi0", which
                // ends in a digit but holds no nonzero one.
                EXPECT_NE(number.find_first_of("123456789"), std::string::npos) << id;
            } else {
                EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << id;
            }
        }
    }
}

TEST_F(OutOfDialogTest, OptionsAloneAcceptsSdp) {
    const std::string options = buildtest::wire(build("OPTIONS", "<sip:bob@example.com>"));
    // The line end directly after the type proves that nothing else is listed in that header.
    EXPECT_NE(options.find("Accept: application/sdp\r\n"), std::string::npos) << options;
    EXPECT_EQ(build("INVITE", "<sip:bob@example.com>")->accept_list.count, 0);
}

TEST_F(OutOfDialogTest, ViaByFamilyPortAndRportOption) {
    context_->options.rport = 1;
    // The rport option is on for all three cases, yet the IPv6 Via must not carry it. An empty
    // port falls back to 5060.
    struct Case {
        bool ipv6;
        const char* port;
        const char* via;
    } cases[] = {
        {false, "", "SIP/2.0/UDP 192.0.2.10:5060;rport;branch=z9hG4bK"},
        {false, "5070", "SIP/2.0/UDP 192.0.2.10:5070;rport;branch=z9hG4bK"},
        {true, "5060", "SIP/2.0/UDP [2001:db8::10]:5060;branch=z9hG4bK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.via);
        // The loop does not switch back to IPv4, so the IPv6 case has to stay last.
        if (c.ipv6) use_ipv6();
        set_masquerade("", c.port);
        const std::string via = top_via(build("OPTIONS", "<sip:bob@example.com>"));
        // rfind() from position 0 is a starts-with test; the branch varies, so just its fixed
        // beginning is compared.
        EXPECT_EQ(via.rfind(c.via, 0), 0u) << via;
        // Something must follow the fixed start of the branch, or it would not be unique.
        EXPECT_GT(via.size(), std::string(c.via).size()) << via;
    }
}

TEST_F(OutOfDialogTest, RegisterCarriesItsContactExpiresAndNoBody) {
    // Address and port both differ from the defaults, which shows that the Contact below takes the
    // port, 5070, but not the address.
    set_masquerade("203.0.113.7", "5070");
    core_message_t* request = build_register();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(req_uri(request), "sip:registrar.example.com");
    EXPECT_EQ(buildtest::to_text(request), "<sip:alice@example.com>");
    EXPECT_EQ(buildtest::param(request->to, "tag"), "");
    EXPECT_FALSE(buildtest::param(request->from, "tag").empty());
    // The REGISTER's own Contact uses the local address, never the masquerade one.
    EXPECT_EQ(contact(request), "<sip:alice@192.0.2.10:5070>");
    EXPECT_EQ(header(request, "Expires"), "600");
    EXPECT_EQ(buildtest::cseq(request), "1 REGISTER");
    ASSERT_NE(request->content_length, nullptr);
    EXPECT_STREQ(request->content_length->value, "0");
    EXPECT_EQ(header_names(request), (Names{"Max-Forwards", "User-Agent", "Expires"}));
    EXPECT_EQ(contact(build_register("<sip:alice@198.51.100.1;line=abc>", 0)), "<sip:alice@198.51.100.1;line=abc>");
    // The message checked is the one build_register() kept last. An expiry of 0 must be written
    // out, since it asks the registrar to remove the binding.
    EXPECT_EQ(header(messages_.back(), "Expires"), "0");
}

TEST_F(OutOfDialogTest, NoNetworkOrBadTargetFreesTheRequest) {
    // A non-null start value proves that the generator itself sets the pointer to null on failure.
    // It is a mere marker and must not be dereferenced.
    core_message_t* request = reinterpret_cast<core_message_t*>(&line_);
    sipua_util_set_local_ip(2, nullptr);
    EXPECT_EQ(ecore_generate_request_out_of_dialog(&request, "INVITE", "<sip:bob@example.com>", "UDP",
                                                   "<sip:alice@example.com>", nullptr),
              -10);
    EXPECT_EQ(request, nullptr);
    EXPECT_TRUE(support::log_contains("generate dialog: no default interface defined"));
    request = reinterpret_cast<core_message_t*>(&line_);
    EXPECT_EQ(ecore_generate_register(nullptr, &request, "UDP", "<sip:alice@example.com>", "sip:registrar.example.com",
                                      nullptr, 3600),
              -10);
    EXPECT_EQ(request, nullptr);
    // Restores the address so that the failures below come from their own causes.
    sipua_util_set_local_ip(2, "192.0.2.10");

    request = reinterpret_cast<core_message_t*>(&line_);
    EXPECT_NE(ecore_generate_request_out_of_dialog(&request, "INVITE", "<bob", "UDP", "<sip:alice@example.com>", nullptr),
              0);
    EXPECT_EQ(request, nullptr);
    EXPECT_TRUE(support::log_contains("ERROR: callee address does not seems to be a sipurl: <bob"));

    core_message_t* publish = reinterpret_cast<core_message_t*>(&line_);
    EXPECT_EQ(ecore_generate_publish(&publish, "", "<sip:alice@example.com>", nullptr), -2);
    EXPECT_EQ(publish, nullptr);

    // A missing transport gives the same -10 as a missing local address, even though the address
    // is set again here.
    context_->current_transport = nullptr;
    request = reinterpret_cast<core_message_t*>(&line_);
    EXPECT_EQ(ecore_generate_request_out_of_dialog(&request, "INVITE", "<sip:bob@example.com>", "UDP",
                                                   "<sip:alice@example.com>", nullptr),
              -10);
    EXPECT_EQ(request, nullptr);
}

}  // namespace
