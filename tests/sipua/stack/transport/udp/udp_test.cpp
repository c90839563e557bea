/*
 * Drives the UDP transport through its cipher, its receive path, its send path and the learning of
 * the public port from a Via. The cipher tests need no stack and call the function directly. The
 * receive tests send raw datagrams from the peer and look at which messages were parsed, while the
 * send tests parse a request, hand it to the transport and compare what the peer gets. A key in
 * the context's encode_key switches the cipher on for both directions, and the rc4 helper plays
 * the far end.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/records.h"
#include "stack/context/ecore_objects.h"
#include "stack/transport/ecore_udp.h"
#include "stack/ecore_ua_services.h"
#include "support/sipua_fakes.h"
#include "udp_fixture.h"

namespace udptest {
namespace {

// The cipher XORs the text with a keystream, so the same call enciphers and deciphers. The key is
// a C string and ends at its first zero byte.
std::string rc4(const char* key, const std::string& text) {
    std::string out(text.size(), '\0');
    ecore_udp_rc4(key, reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<uint8_t*>(&out[0]),
                  text.size());
    return out;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a signed byte above 0x7f would be negative and index in front of
    // the table. For example, 0xb2 gives digits[11] and digits[2], "b2".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Keystreams of RFC 6229 (40-bit key 0x0102030405, offsets 0 and 16) and the well-known
// "Key"/"Plaintext" pair.
TEST(Rc4Test, KnownVectors) {
    // XOR with zero bytes leaves the keystream itself, which is what the published vectors list;
    // 32 bytes cover both blocks.
    const std::string zeros(32, '\0');
    EXPECT_EQ(hex(rc4("\x01\x02\x03\x04\x05", zeros)),
              "b2396305f03dc027ccc3524a0a1118a8"
              "6982944f18fc82d589c403a47a0d0919");
    EXPECT_EQ(hex(rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
    EXPECT_EQ(rc4("Key", rc4("Key", "INVITE sip:x SIP/2.0")), "INVITE sip:x SIP/2.0");
}

// The cipher runs over the given length: a zero byte inside the text and a text above the
// largest datagram are enciphered whole.
TEST(Rc4Test, WholeLengthWithZeroBytesAndLongTexts) {
    std::string text(45000, 'a');
    text[10] = '\0';
    const std::string encoded = rc4("k", text);
    EXPECT_NE(encoded[40000], 'a');
    // The round trip covers every byte: a pass that stopped early would leave zero bytes from the
    // helper's prefilled output, and these would not turn back into the text.
    EXPECT_EQ(rc4("k", encoded), text);
}

TEST(Rc4Test, EmptyKeyLeavesOutputAlone) {
    // As long as the nine bytes of input, so a write at any of the positions would show.
    std::string out = "unchanged";
    ecore_udp_rc4("", reinterpret_cast<const uint8_t*>("abcdefghi"), reinterpret_cast<uint8_t*>(&out[0]), 9);
    EXPECT_EQ(out, "unchanged");
}

TEST_F(UdpTest, OpenOnPortZeroLogsAndKeepsTheBoundPort) {
    const int port = listen_udp();
    EXPECT_GT(port, 0);
    EXPECT_TRUE(support::log_contains("Binding on port " + std::to_string(port) + "!"));
    EXPECT_EQ(std::string(context_->udp_state.masquerade_port), std::to_string(port));
}

// listen_udp is left out on purpose. The set must stay empty as well as the calls fail, so a
// caller that polls it has no stale entry.
TEST_F(UdpTest, WithoutSocketSetFdsetReadAndSendFail) {
    ecore_fdset_t read_set;
    EXPECT_EQ(ecore_udp_set_fdset(&read_set), -1);
    EXPECT_TRUE(read_set.entries.empty());
    EXPECT_EQ(ecore_udp_read(&read_set), -1);
    EXPECT_EQ(ecore_udp_send(nullptr, nullptr, nullptr, 0, 0), -1);
}

TEST_F(UdpTest, PlainRequestIsParsed) {
    listen_udp();
    const std::string text = request_text("OPTIONS", "sip:bob@127.0.0.1");
    peer_send(text.data(), text.size());
    read_once();
    EXPECT_EQ(parsed_messages(), std::vector<std::string>{"OPTIONS"});
}

// A datagram that ends before its Content-Length, or names a negative or unreadable one, is no
// whole request: it is not handled (the same texts over TCP: tcp_framing_test). Bytes after the
// length are tolerated.
TEST_F(UdpTest, DatagramShorterThanItsContentLengthIsNotHandled) {
    listen_udp();
    const struct {
        const char* length;
        bool handled;
    } cases[] = {{"100", false}, {"-5", false}, {"5x", false}, {"5", true}, {"2", true}};
    for (const auto& c : cases) {
        // The list grows throughout a test, so without this the count would include earlier
        // rounds.
        parsed_messages().clear();
        std::string text = request_text("INFO", "sip:bob@127.0.0.1");
        // 17 is the length of "Content-Length: 0", the header as request_text writes it.
        text.replace(text.find("Content-Length: 0"), 17, std::string("Content-Length: ") + c.length);
        text += "hello";
        peer_send(text.data(), text.size());
        // A refused datagram still counts as a successful read: read_once expects 0 from the
        // transport in each round.
        read_once();
        EXPECT_EQ(parsed_messages().size(), c.handled ? 1u : 0u) << c.length;
    }
}

TEST_F(UdpTest, KeepAliveDatagramIsDummyAndNotDecoded) {
    listen_udp();
    // With a key set, deciphering the four bytes would turn them into something else, so the log
    // line below shows that they were recognised as they arrived.
    snprintf(context_->encode_key, sizeof context_->encode_key, "secret-key");
    peer_send("\r\n\r\n", 4);
    read_once();
    EXPECT_TRUE(support::log_contains("Dummy SIP message received"));
    EXPECT_TRUE(parsed_messages().empty());
}

TEST_F(UdpTest, EncodedDatagramIsDecodedWithTheSameKey) {
    listen_udp();
    snprintf(context_->encode_key, sizeof context_->encode_key, "secret-key");
    const std::string encoded = rc4("secret-key", request_text("MESSAGE", "sip:bob@127.0.0.1"));
    peer_send(encoded.data(), encoded.size());
    read_once();
    EXPECT_EQ(parsed_messages(), std::vector<std::string>{"MESSAGE"});
}

TEST_F(UdpTest, EncodingAtOneEndOnlyDropsEveryDatagram) {
    listen_udp();
    snprintf(context_->encode_key, sizeof context_->encode_key, "secret-key");
    const std::string plain = request_text("OPTIONS", "sip:bob@127.0.0.1");
    const std::string other_key = rc4("other-key", plain);
    // Plain text run through the cipher becomes noise, and so does text enciphered with another
    // key. Each datagram gets its own read_once, as one read is expected to take one datagram.
    peer_send(plain.data(), plain.size());
    read_once();
    peer_send(other_key.data(), other_key.size());
    read_once();
    EXPECT_TRUE(parsed_messages().empty());
}

// Keeps each request it builds in messages_ so that it stays valid for the whole test and is freed
// once, at the end.
class UdpSendTest : public UdpTest {
protected:
    core_message_t* request(const std::string& text) {
        core_message_t* message = nullptr;
        EXPECT_EQ(core_message_init(&message), 0);
        EXPECT_EQ(core_message_parse(message, text.data(), text.size()), 0);
        // Stored even if the parse failed, since the expectations above do not end the function.
        messages_.push_back(message);
        return message;
    }
    void TearDown() override {
        // The messages go before the base class shuts the stack down and frees the context.
        for (core_message_t* message : messages_) core_message_free(message);
        UdpTest::TearDown();
    }
    std::vector<core_message_t*> messages_;
};

// The user part that repeats the host goes; the port stays in the request-URI.
TEST_F(UdpSendTest, UserNamingTheHostIsDroppedAndThePortKept) {
    listen_udp();
    const std::string port = std::to_string(peer_port_);
    // No destination is passed, so the peer can only be reached through the host and port of the
    // request-URI.
    ASSERT_EQ(ecore_udp_send(nullptr, request(request_text("OPTIONS", "sip:127.0.0.1@127.0.0.1:" + port)), nullptr,
                             0, 0),
              0);
    std::string received = peer_receive();
    // rfind with position 0 matches only at the start, so a result of 0 means that the text begins
    // with this request line.
    EXPECT_EQ(received.rfind("OPTIONS sip:127.0.0.1:" + port + " SIP/2.0\r\n", 0), 0u) << received;
    // Another user stays.
    ASSERT_EQ(ecore_udp_send(nullptr, request(request_text("OPTIONS", "sip:bob@127.0.0.1:" + port)), nullptr, 0, 0),
              0);
    received = peer_receive();
    EXPECT_EQ(received.rfind("OPTIONS sip:bob@127.0.0.1:" + port + " SIP/2.0\r\n", 0), 0u) << received;
    EXPECT_TRUE(support::log_contains("Message sent: (to dest=127.0.0.1:" + std::to_string(peer_port_) + ")"));
}

TEST_F(UdpSendTest, EncodedSendsAreEqualForEqualTextsAndTheKeyIsNotLogged) {
    listen_udp();
    snprintf(context_->encode_key, sizeof context_->encode_key, "KeyText-Q7");
    const std::string uri = "sip:bob@127.0.0.1:" + std::to_string(peer_port_);
    const std::string text = request_text("OPTIONS", uri);
    ASSERT_EQ(ecore_udp_send(nullptr, request(text), nullptr, 0, 0), 0);
    ASSERT_EQ(ecore_udp_send(nullptr, request(text), nullptr, 0, 0), 0);
    // Both datagrams wait in the peer's socket buffer. Equal bytes show that the keystream starts
    // afresh for each datagram and does not run on from the last one.
    const std::string first = peer_receive();
    const std::string second = peer_receive();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(rc4("KeyText-Q7", first).rfind("OPTIONS sip:bob@127.0.0.1", 0), 0u);
    EXPECT_TRUE(support::log_contains("Encrypt message sent ."));
    EXPECT_FALSE(support::log_contains("KeyText-Q7"));
}

// A text above the receive size is enciphered whole.
TEST_F(UdpSendTest, LongTextIsEncipheredWhole) {
    listen_udp();
    snprintf(context_->encode_key, sizeof context_->encode_key, "k");
    // Fits into a single datagram and into the buffer of peer_receive, so the whole text can be
    // compared at once.
    const std::string body(45000, 'a');
    std::string text = request_text("MESSAGE", "sip:bob@127.0.0.1:" + std::to_string(peer_port_));
    text.replace(text.find("Content-Length: 0"), 17,
                 "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()));
    text += body;
    core_message_t* message = request(text);
    ASSERT_EQ(ecore_udp_send(nullptr, message, nullptr, 0, 0), 0);
    const std::string decoded = rc4("k", peer_receive());
    // Has to hold before the subtraction below, which would wrap around for a shorter text.
    ASSERT_GT(decoded.size(), body.size());
    EXPECT_EQ(decoded.substr(decoded.size() - body.size()), body);
}

TEST_F(UdpSendTest, RegisterStoresItsDestinationAndKeepAlivesGoThere) {
    listen_udp();
    context_->options.keepalive_interval = 15000;
    const std::string text = request_text("REGISTER", "sip:127.0.0.1:" + std::to_string(peer_port_));
    core_message_t* message = request(text);
    core_transaction_t* transaction = nullptr;
    ASSERT_EQ(ecore_transaction_init(&transaction, 2, context_->engine, message), 0);
    ecore_reg_t* registration = nullptr;
    ASSERT_EQ(ecore_reg_init(&registration, "sip:alice@127.0.0.1", "sip:127.0.0.1", "sip:alice@127.0.0.1"), 0);
    // Ties the registration to the transaction that is passed to the send; the destination is
    // expected to end up in this registration.
    registration->last_transaction = transaction;
    context_->registrations = registration;
    ASSERT_EQ(ecore_udp_send(transaction, message, nullptr, 0, 0), 0);
    // Also takes the REGISTER off the peer's socket, so the next receive sees the keep-alive.
    EXPECT_FALSE(peer_receive().empty());
    EXPECT_GT(registration->destination_length, 0);
    // Set by hand, as no answer to the REGISTER arrives in this test.
    registration->state = 2;
    ecore_udp_keepalive(context_);
    EXPECT_EQ(peer_receive(), "\r\n\r\n");
}

// One Via with the port expected afterwards; account_info tells whether the first account entry
// must be filled too.
struct LearnCase {
    const char* via;
    const char* masquerade_port;
    bool account_info;
};

TEST_F(UdpTest, PortLearningFromTheTopVia) {
    const LearnCase cases[] = {
        {"SIP/2.0/UDP 192.0.2.4:5060;branch=z9hG4bK1;rport=40000;received=203.0.113.7", "40000", true},
        {"SIP/2.0/UDP 192.0.2.4:5060;branch=z9hG4bK1;rport=40000", "40000", false},
        {"SIP/2.0/TCP 192.0.2.4:5060;branch=z9hG4bK1;rport=40000;received=203.0.113.7", "5060", false},
        {"SIP/2.0/UDP 192.0.2.4:5060;branch=z9hG4bK1;rport", "5060", false},
    };
    // Each round starts from 5060, so that value means nothing was learned. A UDP Via with
    // rport=40000 changes the port, and the account entry needs received as well. A TCP Via, or an
    // rport without a value, changes nothing.
    for (const LearnCase& c : cases) {
        SCOPED_TRACE(c.via);
        // Put back each time, because an earlier round may have left its learned port and account
        // entry.
        snprintf(context_->udp_state.masquerade_port, sizeof context_->udp_state.masquerade_port, "5060");
        std::memset(context_->account_info, 0, sizeof context_->account_info);
        context_->options.learn_port = 1;
        const std::string text = std::string("SIP/2.0 200 OK\r\nVia: ") + c.via +
                                 "\r\nFrom: <sip:alice@pbx.example.com>;tag=f1\r\n"
                                 "To: <sip:alice@pbx.example.com>;tag=t1\r\nCall-ID: c1\r\nCSeq: 1 REGISTER\r\n"
                                 "Content-Length: 0\r\n\r\n";
        core_message_t* message = nullptr;
        ASSERT_EQ(core_message_init(&message), 0);
        ASSERT_EQ(core_message_parse(message, text.data(), text.size()), 0);
        ecore_learn_port_from_via(message);
        core_message_free(message);
        EXPECT_STREQ(context_->udp_state.masquerade_port, c.masquerade_port);
        if (c.account_info) {
            // The proxy is the host of the From and To URIs, which are alike here; the NAT address
            // and port come from received and rport.
            EXPECT_STREQ(context_->account_info[0].proxy, "pbx.example.com");
            EXPECT_STREQ(context_->account_info[0].nat_address, "203.0.113.7");
            EXPECT_EQ(context_->account_info[0].nat_port, 40000);
        } else {
            EXPECT_STREQ(context_->account_info[0].proxy, "");
        }
    }
}

}  // namespace
}  // namespace udptest
