/*
 * Tests how the SIP stack's transports pick, resolve and fail over a destination, and how they
 * rewrite contacts on the way. SIP text built here is parsed into messages; a destination is
 * chosen from the message, the options and the outbound proxy, then resolved to a socket address
 * whose candidates stay in the transaction for retransmissions and failover. The tests share the
 * context that the fixture sets up, and steer it by writing its options and state directly. DNS
 * answers, account switches, timer values and the clock come from support objects that live for a
 * scope, so they must exist before the call they influence.
 */
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <string>

#include "context_fixture.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "stack/transport/ecore_tcp.h"
#include "stack/transport/ecore_tls.h"
#include "stack/transport/ecore_transport.h"
#include "support/sip_clock_hook.h"
#include "support/sip_transport_hooks.h"
#include "support/sip_ua_hooks.h"

namespace {

using contexttest::ContextTest;

// Builds a minimal request whose branch ends in the method name, so an INVITE and an OPTIONS carry
// different branches while sharing one Call-ID. The To header has no tag. The via argument is the
// transport token of the Via header, and tests use it to make a transaction TCP or UDP.
std::string request(const std::string& method, const std::string& uri, const std::string& from_host = "example.com",
                    const std::string& to_host = "example.com", const std::string& via = "UDP",
                    const std::string& contact = "<sip:alice@192.0.2.4:5062>") {
    return method + " " + uri +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/" +
           via +
           " 192.0.2.4:5062;branch=z9hG4bK" + method +
           "\r\n"
           "From: <sip:alice@" +
           from_host +
           ">;tag=f1\r\n"
           "To: <sip:bob@" +
           to_host +
           ">\r\n"
           "Call-ID: c1@192.0.2.4\r\n"
           "CSeq: 1 " +
           method +
           "\r\n"
           "Contact: " +
           contact + "\r\nContent-Length: 0\r\n\r\n";
}

// Its exact text matters: later rows replace the first 14 characters, "SIP/2.0 200 OK", and the 8
// characters "1 INVITE" to derive other responses. Changing the status line or the CSeq means
// changing those lengths too.
const std::string kResponse =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 192.0.2.9:5070;branch=z9hG4bK1\r\n"
    "From: <sip:alice@example.com>;tag=f1\r\n"
    "To: <sip:bob@example.com>;tag=t1\r\n"
    "Call-ID: c1@192.0.2.4\r\n"
    "CSeq: 1 INVITE\r\n"
    "Content-Length: 0\r\n\r\n";

// A context with its transports and transport mutex.
class TransportTest : public ContextTest {
protected:
    // The base class goes first because the transports live in the context. A failed ASSERT here
    // makes the test framework skip the test body.
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_EQ(ecore_transports_init(), 0);
    }
    // Reverse order of SetUp: the transports are freed while the context still exists. A test that
    // frees them itself must initialise them again before it ends.
    void TearDown() override {
        ecore_transports_free();
        ContextTest::TearDown();
    }

    // The outcome of one resolution. The address stays empty when no list came back, and the port
    // is the value left after the call, so a port of 0 passed in shows up as the default or the
    // candidate's port.
    struct Resolved {
        int result;
        std::string address;
        int port;
    };
    // Runs one resolution and reduces its list to the first address. The port parameter is a local
    // copy that the resolver may overwrite, so the caller's value is untouched.
    Resolved resolve(core_transaction_t* transaction, core_message_t* message, const char* host, int port,
                     int protocol = ECORE_PROTOCOL_UDP) {
        addrinfo* list = nullptr;
        // Braced initialisers are evaluated left to right, so the call has already updated port
        // when the third member copies it. Reordering the members of Resolved would record the
        // port from before the call.
        Resolved resolved{ecore_resolve_destination(&list, transaction, message, host, &port, protocol), "", port};
        if (list != nullptr) {
            char text[64];
            // NI_NUMERICHOST turns the address into text without a reverse lookup, so the tests
            // depend on no name service.
            getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
            resolved.address = text;
            // The port in the socket address is in network byte order and has to agree with the
            // one reported through the pointer. The cast to sockaddr_in means this helper is for
            // IPv4 results.
            EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_port), port);
            freeaddrinfo(list);
        }
        return resolved;
    }

    // Serialises the message and returns the value of its first Contact header, so a test sees
    // what would be written out and not an internal field. The message must have a Contact header.
    std::string contact_of(core_message_t* message) {
        char* text = nullptr;
        size_t length = 0;
        EXPECT_EQ(core_message_to_str(message, &text, &length), 0);
        std::string all(text != nullptr ? text : "");
        core_util_free(text);
        const size_t at = all.find("Contact: ");
        // Skips the 9 characters of "Contact: " and stops before the line end. For "Contact:
        // <sip:a@b>" it returns "<sip:a@b>".
        return all.substr(at + 9, all.find("\r\n", at) - at - 9);
    }
};

// Pins the initial values of the three records. TLS has protocol 6 like TCP because it runs over
// TCP, and differs by its port, 5061. The secure and reliable fields are 0 in all three, so they
// cannot be used to tell the transports apart.
TEST_F(TransportTest, TemplatesOfTheThreeTransports) {
    const struct {
        // A reference, so the checks read the record inside the context and not a copy of it.
        const ecore_transport_t& record;
        int port;
        const char* name;
        int protocol;
    } cases[] = {
        {context_->udp, 5060, "UDP", 17},
        {context_->tcp, 5060, "TCP", 6},
        {context_->tls, 5061, "TLS", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record.enabled, 1);
        EXPECT_EQ(c.record.port, c.port);
        EXPECT_STREQ(c.record.name, c.name);
        EXPECT_STREQ(c.record.interface, "0.0.0.0");
        EXPECT_EQ(c.record.protocol, c.protocol);
        EXPECT_EQ(c.record.family, 2);
        EXPECT_EQ(c.record.secure, 0);
        EXPECT_EQ(c.record.reliable, 0);
        EXPECT_NE(c.record.masquerade_contact, nullptr);
        EXPECT_NE(c.record.get_masquerade_contact, nullptr);
    }
}

// Compares function pointers one by one, so an operation placed in the wrong slot, or a TLS record
// given a TCP function, fails under the name of its transport.
TEST_F(TransportTest, StreamTemplatesCarryTheirTransportOperations) {
    const struct {
        const ecore_transport_t& record;
        ecore_transport_init_fn init;
        ecore_transport_free_fn free;
        ecore_transport_open_fn open;
        ecore_transport_set_fdset_fn set_fdset;
        ecore_transport_read_fn read;
        ecore_transport_send_fn send;
        ecore_transport_keepalive_fn keepalive;
        ecore_transport_set_socket_fn set_socket;
    } cases[] = {
        {context_->tcp, ecore_tcp_init, ecore_tcp_free, ecore_tcp_open, ecore_tcp_set_fdset, ecore_tcp_read,
         ecore_tcp_send, ecore_tcp_keepalive, ecore_tcp_set_socket},
        {context_->tls, ecore_tls_init, ecore_tls_free, ecore_tls_open, ecore_tls_set_fdset, ecore_tls_read,
         ecore_tls_send, ecore_tls_keepalive, ecore_tls_set_socket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.name);
        EXPECT_EQ(c.record.init, c.init);
        EXPECT_EQ(c.record.free, c.free);
        EXPECT_EQ(c.record.open, c.open);
        EXPECT_EQ(c.record.set_fdset, c.set_fdset);
        EXPECT_EQ(c.record.read, c.read);
        EXPECT_EQ(c.record.send, c.send);
        EXPECT_EQ(c.record.keepalive, c.keepalive);
        EXPECT_EQ(c.record.set_socket, c.set_socket);
    }
    // The init operations ran: the TCP table exists.
    EXPECT_NE(ecore_tcp_state(), nullptr);
}

TEST_F(TransportTest, MasqueradeIsKeptPerTransportAndCutToTheBuffers) {
    // Different values for UDP and TCP show that neither call overwrites the other's state. Port 0
    // is stored as empty text, not as "0".
    context_->udp.masquerade_contact("203.0.113.7", 40000);
    context_->tcp.masquerade_contact("198.51.100.1", 0);
    char address[65];
    char port[10];
    context_->udp.get_masquerade_contact(address, sizeof address, port, sizeof port);
    EXPECT_STREQ(address, "203.0.113.7");
    EXPECT_STREQ(port, "40000");
    context_->tcp.get_masquerade_contact(address, sizeof address, port, sizeof port);
    EXPECT_STREQ(address, "198.51.100.1");
    EXPECT_STREQ(port, "");

    // The getter cuts each text to its buffer and keeps room for the terminator: 5 bytes hold
    // "203." and 3 bytes hold "40".
    char small_address[5];
    char small_port[3];
    context_->udp.get_masquerade_contact(small_address, sizeof small_address, small_port, sizeof small_port);
    EXPECT_STREQ(small_address, "203.");
    EXPECT_STREQ(small_port, "40");

    // An empty address clears the address and keeps the port.
    context_->udp.masquerade_contact("", 5999);
    context_->udp.get_masquerade_contact(address, sizeof address, port, sizeof port);
    EXPECT_STREQ(address, "");
    EXPECT_STREQ(port, "40000");

    // The setter cuts as well: of 100 characters 63 are kept, and the ten-digit port loses its
    // last digit.
    const std::string long_address(100, 'a');
    context_->udp.masquerade_contact(long_address.c_str(), 1234567890);
    EXPECT_EQ(std::strlen(context_->udp_state.masquerade_address), 63u);
    EXPECT_STREQ(context_->udp_state.masquerade_port, "123456789");
}

// Replaces the three records with recording ones to see which operation the free step calls, and
// in which order.
TEST_F(TransportTest, TransportsAreFreedInOrderAndShareOneMutex) {
    support::RecordingTransport recorder;
    recorder.install(&context_->udp, support::TransportKind::udp);
    recorder.install(&context_->tcp, support::TransportKind::tcp);
    recorder.install(&context_->tls, support::TransportKind::tls);
    // The transport lock is taken inside the context lock and released before it. Both calls
    // succeeding shows that the two locks can be nested in this order.
    EXPECT_EQ(ecore_lock(), 0);
    EXPECT_EQ(ecore_transport_lock(), 0);
    EXPECT_EQ(ecore_transport_unlock(), 0);
    EXPECT_EQ(ecore_unlock(), 0);

    ecore_transports_free();
    // Exactly three calls, one per transport, in the order UDP, TCP, TLS, and each through slot 1.
    ASSERT_EQ(recorder.calls().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<int>(recorder.calls()[i].transport), i);
        EXPECT_EQ(recorder.calls()[i].slot, 1);
    }
    // The mutex went away with the transports, so locking now reports -2 instead of succeeding.
    EXPECT_EQ(ecore_transport_lock(), -2);

    // TearDown frees the transports again, and the recorder is destroyed before that. Initialising
    // here puts the templates back and gives TearDown something to free.
    ecore_transports_init();
    EXPECT_EQ(context_->udp.init, nullptr);  // the templates again
}

// Checks the choice of host and port without a transaction or lookup. A given host wins over the
// request-URI, and a URI port is kept, except that 5060 becomes 5061 for TLS. An maddr parameter
// replaces the host for UDP but not for TCP, and the URI's port still applies to it. A response
// without a transaction gets no host.
TEST_F(TransportTest, DestinationChoice) {
    // Both switches are off so that the outbound proxy cannot replace the destinations in the
    // table.
    support::SipAccountSwitches switches(0, 0);
    const struct {
        const char* name;
        std::string message;
        const char* given_host;
        int given_port;
        int protocol;
        const char* host;
        int port;
    } cases[] = {
        {"request-URI host, no port", request("OPTIONS", "sip:bob@example.com"), nullptr, 0, ECORE_PROTOCOL_UDP,
         "example.com", 5060},
        {"request-URI port", request("OPTIONS", "sip:bob@example.com:5080"), nullptr, 0, ECORE_PROTOCOL_TCP,
         "example.com", 5080},
        {"TLS default", request("OPTIONS", "sip:bob@example.com"), nullptr, 0, ECORE_PROTOCOL_TLS, "example.com",
         5061},
        {"TLS 5060", request("OPTIONS", "sip:bob@example.com:5060"), nullptr, 0, ECORE_PROTOCOL_TLS,
         "example.com", 5061},
        {"given host", request("OPTIONS", "sip:bob@example.com"), "proxy.example.net", 5090, ECORE_PROTOCOL_UDP,
         "proxy.example.net", 5090},
        {"maddr any case", request("OPTIONS", "sip:bob@example.com;MAddr=127.0.0.9"), nullptr, 0,
         ECORE_PROTOCOL_UDP, "127.0.0.9", 5060},
        {"maddr with URI port", request("OPTIONS", "sip:bob@example.com:5088;maddrx=127.0.0.8;maddr=127.0.0.7"),
         nullptr, 0, ECORE_PROTOCOL_UDP, "127.0.0.8", 5088},
        {"maddr is UDP only", request("OPTIONS", "sip:bob@example.com;maddr=127.0.0.9"), nullptr, 0,
         ECORE_PROTOCOL_TCP, "example.com", 5060},
        {"response without source", kResponse, nullptr, 0, ECORE_PROTOCOL_UDP, nullptr, 0},
    };
    for (const auto& c : cases) {
        core_message_t* message = parse(c.message);
        // Host and port are both input and output: null and 0 mean that the caller gave no
        // destination.
        const char* host = c.given_host;
        int port = c.given_port;
        // Storage for a host name taken from the message. The returned host may point into it, so
        // it has to outlive the checks below.
        char buffer[ECORE_DESTINATION_HOST_SIZE];
        ecore_choose_destination(nullptr, message, c.protocol, &host, &port, buffer);
        // A null expected host marks the row without a destination, where the port has no meaning
        // and is not compared.
        if (c.host == nullptr) {
            EXPECT_EQ(host, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_STREQ(host, c.host) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
    }
}

// With the option on, the address the request came from overrides even a host and port given by
// the caller.
TEST_F(TransportTest, ResponseGoesToTheRequestSourceWhenAsked) {
    core_transaction_t* tr = transaction(IST, request("INVITE", "sip:bob@example.com"));
    ASSERT_NE(tr, nullptr);
    std::strcpy(tr->stack.source_host, "127.0.0.5");
    tr->stack.source_port = 5999;
    core_message_t* response = parse(kResponse);
    char buffer[ECORE_DESTINATION_HOST_SIZE];

    // Starts from the destination in the response's Via. The first call must leave these values
    // alone, since the second call starts from them.
    const char* host = "192.0.2.9";
    int port = 5070;
    ecore_choose_destination(tr, response, ECORE_PROTOCOL_UDP, &host, &port, buffer);
    EXPECT_STREQ(host, "192.0.2.9");  // option 19 off

    context_->options2.reply_to_source = 1;
    ecore_choose_destination(tr, response, ECORE_PROTOCOL_UDP, &host, &port, buffer);
    EXPECT_STREQ(host, "127.0.0.5");
    EXPECT_EQ(port, 5999);
}

TEST_F(TransportTest, OutboundProxyReplacesTheDestinationWhenTheRuleSaysSo) {
    // The option holds the host and the port in one text, separated by a space.
    std::strcpy(context_->options.outbound_proxy, "outbound.example.net 5070");
    core_message_t* message = parse(request("REGISTER", "sip:example.com"));
    char buffer[ECORE_DESTINATION_HOST_SIZE];
    const char* host = nullptr;
    int port = 0;
    {
        // The inner scope ends this object's life before the next one is created, so the two
        // settings do not overlap.
        support::SipAccountSwitches off(0, 0);
        ecore_choose_destination(nullptr, message, ECORE_PROTOCOL_UDP, &host, &port, buffer);
        EXPECT_STREQ(host, "example.com");
    }
    support::SipAccountSwitches on(1, 0);
    // The first call stored example.com here. Without the reset, the next call would treat that as
    // a host given by the caller.
    host = nullptr;
    ecore_choose_destination(nullptr, message, ECORE_PROTOCOL_UDP, &host, &port, buffer);
    EXPECT_STREQ(host, "outbound.example.net");
    EXPECT_EQ(port, 5070);

    // A request inside a dialog keeps its destination unless the in-dialog switch is on.
    core_message_t* in_dialog = parse(request("INFO", "sip:bob@example.com"));
    // The flag marks the message as part of a dialog; the text itself has no To tag. The second
    // switch is still 0, so the proxy that served the REGISTER is passed over.
    in_dialog->app_flag = 1;
    host = nullptr;
    ecore_choose_destination(nullptr, in_dialog, ECORE_PROTOCOL_UDP, &host, &port, buffer);
    EXPECT_STREQ(host, "example.com");
}

// Fills the option to its limit without a space, so the whole text is the host and the port reads
// as 0. The host must come back uncut.
TEST_F(TransportTest, OverLongOutboundProxyStaysInsideTheBuffers) {
    std::memset(context_->options.outbound_proxy, 'h', ECORE_OPTION_TEXT_MAX);
    context_->options.outbound_proxy[ECORE_OPTION_TEXT_MAX] = '\0';
    const char* host = nullptr;
    int port = 0;
    char buffer[ECORE_DESTINATION_HOST_SIZE];
    ecore_get_outbound_proxy(&host, &port, buffer, sizeof buffer);
    EXPECT_EQ(std::strlen(host), static_cast<size_t>(ECORE_OPTION_TEXT_MAX));
    EXPECT_EQ(port, 0);

    // The return value counts the parts found: 2 for host and port, 1 for a host alone, 0 for
    // blanks. An over-long host is cut to 7 characters plus the terminator, yet the port after it
    // is still read.
    char small[8];
    int read_port = -1;
    EXPECT_EQ(ecore_read_host_port("a-very-long-host-name 5070", small, sizeof small, &read_port), 2);
    EXPECT_STREQ(small, "a-very-");
    EXPECT_EQ(read_port, 5070);
    // Blanks around the host are dropped, and the missing port overwrites the 5070 of the previous
    // call with 0.
    EXPECT_EQ(ecore_read_host_port("  host  ", small, sizeof small, &read_port), 1);
    EXPECT_STREQ(small, "host");
    EXPECT_EQ(read_port, 0);
    EXPECT_EQ(ecore_read_host_port("   ", small, sizeof small, &read_port), 0);
}

// Host and port are replaced independently, and an empty masquerade value leaves that part as it
// was. A contact without a port gains one unless it would be 5060: 40000 is appended, 5060 is not.
TEST_F(TransportTest, ContactRewriting) {
    const struct {
        const char* name;
        const char* contact;
        const char* address;
        const char* port;
        const char* expected;
    } cases[] = {
        {"no port, masquerade 5060", "<sip:alice@192.0.2.4>", "", "5060", "<sip:alice@192.0.2.4>"},
        {"no port, other port", "<sip:alice@192.0.2.4>", "", "40000", "<sip:alice@192.0.2.4:40000>"},
        {"port replaced", "<sip:alice@192.0.2.4:5062>", "", "5060", "<sip:alice@192.0.2.4:5060>"},
        {"host replaced", "<sip:alice@192.0.2.4:5062>", "203.0.113.7", "", "<sip:alice@203.0.113.7:5062>"},
        {"nothing masqueraded", "<sip:alice@192.0.2.4:5062>", "", "", "<sip:alice@192.0.2.4:5062>"},
    };
    for (const auto& c : cases) {
        // Written directly because masquerade_contact() ignores the port when the address is
        // empty, so one call could not set up the rows with a port alone. Both fields are set in
        // each round, which keeps a row from inheriting the previous one's values.
        std::strcpy(context_->udp_state.masquerade_address, c.address);
        std::strcpy(context_->udp_state.masquerade_port, c.port);
        core_message_t* message = parse(request("INVITE", "sip:bob@example.com", "example.com", "example.com",
                                                "UDP", c.contact));
        EXPECT_EQ(ecore_masquerade_contacts(message), 0);
        EXPECT_EQ(contact_of(message), c.expected) << c.name;
    }
}

// Choosing a destination also rewrites the contact as a side effect, depending on transport and
// method. OPTIONS is left alone over UDP but rewritten over TCP, and there too with the UDP
// address, the one set here.
TEST_F(TransportTest, ContactsRewrittenByTransportAndMethod) {
    std::strcpy(context_->udp_state.masquerade_address, "203.0.113.7");
    const struct {
        const char* method;
        int protocol;
        bool rewritten;
    } cases[] = {
        {"INVITE", ECORE_PROTOCOL_UDP, true},   {"REGISTER", ECORE_PROTOCOL_UDP, true},
        {"OPTIONS", ECORE_PROTOCOL_UDP, false}, {"OPTIONS", ECORE_PROTOCOL_TCP, true},
        {"INVITE", ECORE_PROTOCOL_TLS, false},
    };
    for (const auto& c : cases) {
        core_message_t* message = parse(request(c.method, "sip:bob@example.com"));
        const char* host = nullptr;
        int port = 0;
        char buffer[ECORE_DESTINATION_HOST_SIZE];
        ecore_choose_destination(nullptr, message, c.protocol, &host, &port, buffer);
        EXPECT_EQ(contact_of(message).find("203.0.113.7") != std::string::npos, c.rewritten)
            << c.method << " " << c.protocol;
    }
}

TEST_F(TransportTest, RegisteredAddressServesTheOwnDomainWithoutLookup) {
    support::SipDnsAnswers dns;
    dns.addresses("example.com", {"127.0.0.20"});
    dns.addresses("other.example.org", {"127.0.0.21"});
    // Selects entry 0 of the registered addresses, which the next lines fill in.
    support::SipServerIndex server(0);
    std::strcpy(context_->registered[0].address, "127.0.0.10");
    context_->registered[0].port = 5080;

    core_message_t* own = parse(request("INVITE", "sip:bob@example.com"));
    Resolved resolved = resolve(nullptr, own, "example.com", 0);
    EXPECT_EQ(resolved.result, 0);
    EXPECT_EQ(resolved.address, "127.0.0.10");
    EXPECT_EQ(resolved.port, 5080);
    EXPECT_TRUE(dns.server_lookups().empty());

    // The sender stays in example.com while the request-URI and To name another domain, so the
    // registration does not apply. The resolver is asked once and the port falls back to 5060.
    core_message_t* foreign =
        parse(request("INVITE", "sip:carol@other.example.org", "example.com", "other.example.org"));
    resolved = resolve(nullptr, foreign, "other.example.org", 0);
    EXPECT_EQ(resolved.result, 0);
    EXPECT_EQ(resolved.address, "127.0.0.21");
    EXPECT_EQ(resolved.port, 5060);
    EXPECT_EQ(dns.server_lookups().size(), 1u);
}

// The first resolution stores the candidates in the transaction, and later ones reuse them, so the
// lookup count stays at 1 throughout. Moving on takes the failover flag, which is cleared once a
// next candidate has been found.
TEST_F(TransportTest, CandidatesAreKeptAndFailoverMovesToTheNext) {
    support::SipDnsAnswers dns;
    dns.candidates("example.com", {{"a.example.com", 5070}, {"b.example.com", 5071}});
    dns.addresses("a.example.com", {"127.0.0.2"});
    dns.addresses("b.example.com", {"127.0.0.3"});
    core_transaction_t* tr = transaction(ICT, request("INVITE", "sip:bob@example.com"));
    ASSERT_NE(tr, nullptr);
    core_message_t* message = tr->orig_request;

    Resolved first = resolve(tr, message, "example.com", 0);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.address, "127.0.0.2");
    EXPECT_EQ(first.port, 5070);
    EXPECT_EQ(tr->stack.candidate_index, 0);

    Resolved again = resolve(tr, message, "example.com", 0);  // a retransmission
    EXPECT_EQ(again.address, "127.0.0.2");
    EXPECT_EQ(dns.server_lookups().size(), 1u);

    // Set by hand to stand for a failed destination. The next resolution moves from index 0 to 1
    // and takes the port of that candidate, 5071.
    tr->stack.failover = 1;
    Resolved moved = resolve(tr, message, "example.com", 0);
    EXPECT_EQ(moved.result, 0);
    EXPECT_EQ(moved.address, "127.0.0.3");
    EXPECT_EQ(moved.port, 5071);
    EXPECT_EQ(tr->stack.candidate_index, 1);
    EXPECT_EQ(tr->stack.failover, 0);
    EXPECT_EQ(dns.server_lookups().size(), 1u);

    // No further destination: the flag stays and so does the destination.
    tr->stack.failover = 1;
    EXPECT_EQ(resolve(tr, message, "example.com", 0).address, "127.0.0.3");
    EXPECT_EQ(tr->stack.candidate_index, 1);
}

// Here the alternatives are two addresses of one host instead of two candidates. With server type
// 4 the INVITE stays on the first address despite the flag, while the REGISTER moves to the
// second.
TEST_F(TransportTest, FailoverModeFourMovesOnlyRegistrations) {
    support::SipDnsAnswers dns;
    dns.addresses("example.com", {"127.0.0.2", "127.0.0.3"});
    context_->options2.server_type = 4;
    const struct {
        const char* method;
        int kind;
        const char* address;
    } cases[] = {{"INVITE", ICT, "127.0.0.2"}, {"REGISTER", NICT, "127.0.0.3"}};
    for (const auto& c : cases) {
        core_transaction_t* tr = transaction(c.kind, request(c.method, "sip:bob@example.com"));
        ASSERT_NE(tr, nullptr);
        // The result is dropped on purpose: this call fills the transaction with its destinations,
        // so that the flag set next has something to move on from.
        resolve(tr, tr->orig_request, "example.com", 0);
        tr->stack.failover = 1;
        EXPECT_EQ(resolve(tr, tr->orig_request, "example.com", 0).address, c.address) << c.method;
    }
}

// Separates the error codes: -4 when a candidate is found but has no address, -2 for a missing
// host or message, and the resolver's own code when the lookup itself fails.
TEST_F(TransportTest, ResolutionFailures) {
    support::SipDnsAnswers dns;
    dns.candidates("example.com", {{"gone.example.com", 5070}, {"", 0}});
    core_message_t* message = parse(request("OPTIONS", "sip:bob@example.com"));
    EXPECT_EQ(resolve(nullptr, message, "example.com", 0).result, -4);
    EXPECT_EQ(resolve(nullptr, message, nullptr, 0).result, -2);
    EXPECT_EQ(resolve(nullptr, nullptr, "example.com", 0).result, -2);
    EXPECT_EQ(resolve(nullptr, message, "unknown.example.com", 0).result, -1);  // the resolver's code
}

// A port of 0 asks for the default of the protocol. The host is numeric, so no DNS answers need to
// be set up.
TEST_F(TransportTest, DefaultPortByProtocol) {
    core_message_t* message = parse(request("OPTIONS", "sip:bob@127.0.0.1"));
    EXPECT_EQ(resolve(nullptr, message, "127.0.0.1", 0, ECORE_PROTOCOL_TLS).port, 5061);
    EXPECT_EQ(resolve(nullptr, message, "127.0.0.1", 0, ECORE_PROTOCOL_TCP).port, 5060);
    const Resolved udp = resolve(nullptr, message, "127.0.0.1", 0, ECORE_PROTOCOL_UDP);
    EXPECT_EQ(udp.result, 0);
    EXPECT_EQ(udp.address, "127.0.0.1");
    EXPECT_EQ(udp.port, 5060);
}

// A new destination gets the full time again. The timeout is 64 times the base value, 64 * 500 ms
// = 32 s, counted from the move. Counted from the start of the transaction, it would end 22 s
// after the move.
TEST_F(TransportTest, FailoverRestartsTheTimersOfEveryTransport) {
    support::SipClockHook clock(0);
    support::SipTimerValues timers(500);
    support::SipDnsAnswers dns;
    dns.addresses("example.com", {"127.0.0.2", "127.0.0.3"});
    const struct {
        const char* via;
        int kind;
        bool retransmits;
    } cases[] = {{"UDP", ICT, true}, {"TCP", ICT, false}, {"UDP", NICT, true}, {"TCP", NICT, false}};
    for (const auto& c : cases) {
        // The Via token is what separates the UDP and TCP rows, because resolve() passes UDP as
        // the protocol in each of them.
        core_transaction_t* tr = transaction(
            c.kind, request(c.kind == ICT ? "INVITE" : "REGISTER", "sip:bob@example.com", "example.com",
                            "example.com", c.via));
        ASSERT_NE(tr, nullptr);
        resolve(tr, tr->orig_request, "example.com", 0);
        clock.advance(10000);  // 10 s into the transaction
        core_timeval_t now{};
        core_gettimeofday(&now);
        tr->stack.failover = 1;
        resolve(tr, tr->orig_request, "example.com", 0);
        // A client transaction has the context of its own kind, so the kind must pick the pointer
        // before it is followed. The start field holds the moment the timer is due, not the moment
        // it was set.
        const int timeout_seconds = c.kind == ICT ? tr->ict_context->timer_b_start.tv_sec
                                                  : tr->nict_context->timer_f_start.tv_sec;
        EXPECT_EQ(timeout_seconds, now.tv_sec + 32) << c.via << c.kind;
        const int retransmit_length =
            c.kind == ICT ? tr->ict_context->timer_a_length : tr->nict_context->timer_e_length;
        // TCP delivers reliably, so its retransmission timer is off, shown by a length of -1. UDP
        // starts over at the base value of 500 ms.
        EXPECT_EQ(retransmit_length, c.retransmits ? 500 : -1) << c.via << c.kind;
        if (c.retransmits) {
            const core_timeval_t& start =
                c.kind == ICT ? tr->ict_context->timer_a_start : tr->nict_context->timer_e_start;
            // Compared in milliseconds because adding 500 ms can carry from tv_usec into tv_sec.
            EXPECT_EQ(start.tv_sec * 1000 + start.tv_usec / 1000, now.tv_sec * 1000 + now.tv_usec / 1000 + 500);
        }
    }
}

// Covers the helpers around sending. The destination is recorded in client transactions of both
// kinds; a server transaction or a null pointer gives -2.
TEST_F(TransportTest, SendContractHelpers) {
    core_transaction_t* invite = transaction(ICT, request("INVITE", "sip:bob@example.com"));
    core_transaction_t* options = transaction(NICT, request("OPTIONS", "sip:bob@example.com"));
    core_transaction_t* server = transaction(IST, request("INVITE", "sip:bob@example.com"));
    ASSERT_TRUE(invite != nullptr && options != nullptr && server != nullptr);
    EXPECT_EQ(ecore_transport_set_destination(invite, "127.0.0.2", 5070), 0);
    EXPECT_STREQ(invite->ict_context->destination, "127.0.0.2");
    EXPECT_EQ(invite->ict_context->port, 5070);
    EXPECT_EQ(ecore_transport_set_destination(options, "127.0.0.3", 5071), 0);
    EXPECT_STREQ(options->nict_context->destination, "127.0.0.3");
    EXPECT_EQ(ecore_transport_set_destination(server, "127.0.0.4", 5072), -2);
    EXPECT_EQ(ecore_transport_set_destination(nullptr, "127.0.0.4", 5072), -2);

    // The held-back message is released by a 200 to INVITE or UPDATE. A 200 to BYE, a provisional
    // 180 and a request leave it parked.
    const struct {
        std::string text;
        int posts;
    } cases[] = {
        {kResponse, 1},
        {std::string(kResponse).replace(kResponse.find("1 INVITE"), 8, "2 UPDATE"), 1},
        {std::string(kResponse).replace(kResponse.find("1 INVITE"), 8, "3 BYE"), 0},
        {std::string(kResponse).replace(0, 14, "SIP/2.0 180 Ringing"), 0},
        {request("INVITE", "sip:bob@example.com"), 0},
    };
    // A reference into the context, so that the message parked here is the one
    // ecore_transport_sent() finds.
    sipua_pending_msg_t& parked = ecore_context_get()->pending_msg;
    for (const auto& c : cases) {
        parked = {0x7001, 1, 2, 0, 0, nullptr};  // a held-back message is posted and cleared
        ecore_transport_sent(parse(c.text));
        // An id of 0 means that the slot is empty, which counts as one post.
        EXPECT_EQ(parked.id == 0 ? 1 : 0, c.posts) << c.text;
        parked = {};
    }

    char* text = nullptr;
    size_t length = 0;
    ASSERT_EQ(ecore_transport_serialize(parse(kResponse), &text, &length), 0);
    // rfind with position 0 tests whether the text starts with the status line. Building the
    // string from the returned length checks that value along with the text.
    EXPECT_EQ(std::string(text, length).rfind("SIP/2.0 200 OK", 0), 0u);
    core_util_free(text);
    // The pointer still holds the freed text from above, so the null check proves that a failing
    // call resets it.
    EXPECT_EQ(ecore_transport_serialize(nullptr, &text, &length), -1);
    EXPECT_EQ(text, nullptr);
}

// Transport names are compared without regard to case: "TCP" over "tcp" counts as equal and keeps
// the old spelling. TLS has no number here and yields -1, although the TLS record itself uses
// protocol 6.
TEST_F(TransportTest, TopViaTransport) {
    core_message_t* message = parse(request("OPTIONS", "sip:bob@example.com", "example.com", "example.com", "tcp"));
    EXPECT_STREQ(ecore_transport_protocol(message), "tcp");
    EXPECT_EQ(ecore_transport_protocol_number(message), 6);
    EXPECT_EQ(ecore_set_transport_protocol(message, "TCP"), 0);
    EXPECT_STREQ(ecore_transport_protocol(message), "tcp");  // equal: kept
    EXPECT_EQ(ecore_set_transport_protocol(message, "TLS"), 0);
    EXPECT_STREQ(ecore_transport_protocol(message), "TLS");
    EXPECT_EQ(ecore_transport_protocol_number(message), -1);
    EXPECT_EQ(ecore_set_transport_protocol(message, "udp"), 0);
    EXPECT_EQ(ecore_transport_protocol_number(message), 17);

    // A message without a Via: reading gives null or -1, and setting fails with -1 instead of
    // adding the header.
    core_message_t* bare = nullptr;
    core_message_init(&bare);
    EXPECT_EQ(ecore_transport_protocol(bare), nullptr);
    EXPECT_EQ(ecore_transport_protocol_number(bare), -1);
    EXPECT_EQ(ecore_set_transport_protocol(bare, "UDP"), -1);
    core_message_free(bare);
}

}  // namespace
