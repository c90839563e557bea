// The user-agent services that the transports call: numeric hosts, the resolver seam, the
// outbound-proxy rule.
#include <gtest/gtest.h>

#include <string>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "support/sip_transport_hooks.h"
#include "ua/core/sipua_util.h"
#include "ua/dns/sipua_dns.h"
#include "ua/services/sipua_misc.h"

namespace {

// Only complete, plain addresses count. A three-part IPv4 text, a bracketed IPv6 host as written
// in a URI, an empty text and a null pointer all give 0.
TEST(UaStandIns, NumericAddressesOfBothFamilies) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"127.0.0.1", 1}, {"::1", 1},        {"2001:db8::7", 1}, {"example.com", 0},
                 {"127.0.0", 0},   {"[::1]", 0},      {"", 0},            {nullptr, 0}};
    // Streaming a null char pointer is undefined, so the null row prints a substitute word.
    for (const auto& c : cases) EXPECT_EQ(sipua_util_is_ip_address(c.text), c.expected) << (c.text ? c.text : "NULL");
}

// A numeric host is answered directly with one address and no service target. Type 1 is the DNS
// record type for IPv4 (A) and 28 the one for IPv6 (AAAA).
TEST(UaStandIns, NumericHostsPassThroughTheResolver) {
    support::SipDnsAnswers dns;  // names would fail: none are given
    sipua_dns_result_t result;
    EXPECT_EQ(sipua_dns_resolve_server("127.0.0.7", 0, 0, 2, &result), 1);
    EXPECT_STREQ(result.host.addresses[0].address, "127.0.0.7");
    EXPECT_EQ(result.host.addresses[0].type, 1);
    EXPECT_EQ(result.service.targets[0].name[0], '\0');
    sipua_dns_entry_a_t entry;
    EXPECT_EQ(sipua_dns_query_a("::1", &entry, 10), 1);
    EXPECT_EQ(entry.addresses[0].type, 28);
    EXPECT_LT(sipua_dns_resolve_server("missing.example.com", 0, 0, 2, &result), 0);
    EXPECT_TRUE(dns.address_lookups().empty());
    // The single lookup is the missing name, which shows that the numeric hosts did not reach the
    // resolver seam.
    EXPECT_EQ(dns.server_lookups().size(), 1u);
    EXPECT_EQ(sipua_dns_resolve_server(nullptr, 0, 0, 2, &result), -2);
}

// A response and application type 16 refuse the proxy even with both switches on. A request-URI
// without a host takes it even with both off, and a REGISTER takes it despite the dialog flag.
TEST(UaStandIns, OutboundProxyRule) {
    // Headers common to the rows. The start line goes before them and the CSeq after, since both
    // depend on the method.
    const std::string via_from_to =
        "Via: SIP/2.0/UDP 192.0.2.4;branch=z9hG4bK1\r\nFrom: <sip:a@example.com>;tag=1\r\n"
        "To: <sip:b@example.com>\r\nCall-ID: 1@x\r\n";
    const struct {
        const char* name;
        std::string text;
        int app_type;
        int app_flag;
        int use_proxy;
        int in_dialog;
        int expected;
    } cases[] = {
        {"response", "SIP/2.0 200 OK\r\n" + via_from_to + "CSeq: 1 INVITE\r\n\r\n", 0, 0, 1, 1, 0},
        {"application type 16", "INVITE sip:b@example.com SIP/2.0\r\n" + via_from_to + "CSeq: 1 INVITE\r\n\r\n", 16,
         0, 1, 1, 0},
        {"switch off", "INVITE sip:b@example.com SIP/2.0\r\n" + via_from_to + "CSeq: 1 INVITE\r\n\r\n", 0, 0, 0, 0,
         0},
        {"outside a dialog", "INVITE sip:b@example.com SIP/2.0\r\n" + via_from_to + "CSeq: 1 INVITE\r\n\r\n", 0, 0,
         1, 0, 1},
        {"inside a dialog", "BYE sip:b@example.com SIP/2.0\r\n" + via_from_to + "CSeq: 2 BYE\r\n\r\n", 0, 1, 1, 0, 0},
        {"inside, switch on", "BYE sip:b@example.com SIP/2.0\r\n" + via_from_to + "CSeq: 2 BYE\r\n\r\n", 0, 1, 1, 1,
         1},
        {"REGISTER", "REGISTER sip:example.com SIP/2.0\r\n" + via_from_to + "CSeq: 1 REGISTER\r\n\r\n", 0, 1, 1, 0,
         1},
        {"no request-URI host", "MESSAGE tel:+123 SIP/2.0\r\n" + via_from_to + "CSeq: 1 MESSAGE\r\n\r\n", 0, 1, 0, 0,
         1},
    };
    for (const auto& c : cases) {
        // Created anew for each row, before the rule is asked, because the rule reads the switches
        // at the time of the call.
        support::SipAccountSwitches switches(c.use_proxy, c.in_dialog);
        core_message_t* message = nullptr;
        core_message_init(&message);
        ASSERT_EQ(core_message_parse(message, c.text.c_str(), c.text.size()), 0) << c.name;
        // These two fields are not part of the SIP text, so they are set after parsing.
        message->app_type = c.app_type;
        message->app_flag = c.app_flag;
        EXPECT_EQ(sipua_misc_use_outbound_proxy(message), c.expected) << c.name;
        core_message_free(message);
    }
}

}  // namespace
