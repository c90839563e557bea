// TLS transport against OpenSSL peers on loopback (openssl s_server and s_client, and one
// server of the test's own): certificate and name checks, the phone's listener, framing of the
// decrypted stream, sends with reuse, held texts and keep-alive.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "stack/transport/ecore_tls.h"
#include "support/files.h"
#include "support/ports.h"
#include "support/sipua_fakes.h"
#include "tls_fixture.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"

namespace tls_test {
namespace {

// ---- Client connections and certificate checks ------------------------------------------------

struct client_case {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> server;  // s_server arguments, file names resolved below
    int trust;  // -1 for both: from the phone's settings
    // Takes -1 in the same way as trust.
    int cn_validation;
    bool accepted;
    // Each of these texts must be found in the log; an empty list checks nothing there.
    std::vector<std::string> logged;
    // Null leaves the two values above in force. An empty text is different: it writes an empty
    // system.ini, so the phone decides without any stored setting.
    const char* stored = nullptr;  // system.ini of the phone when the settings decide
};

class TlsClientTest : public TlsTest, public ::testing::WithParamInterface<client_case> {};

// Certificate and key names become their host paths.
std::vector<std::string> resolved(const std::vector<std::string>& arguments) {
    // A dot marks a file name unless the argument contains ".example": "self.pem" becomes a host
    // path, while "-tls1_2" and the server name "sip.test.example" stay as they are. This is done
    // in the test body because the rows are built before the suite has a root to resolve against.
    std::vector<std::string> out;
    for (const std::string& argument : arguments)
        out.push_back(argument.find('.') != std::string::npos && argument.find(".example") == std::string::npos
                          ? TlsTest::file(argument)
                          : argument);
    return out;
}

TEST_P(TlsClientTest, ChecksTheServerCertificate) {
    const client_case& c = GetParam();
    sipua_cfg_set_trust_certificates(c.trust);
    sipua_cfg_set_cn_validation(c.cn_validation);
    if (c.stored != nullptr) {  // the phone's own settings decide
        support::write_file(root().path("/config/system/system.ini"), c.stored);
        // The context is dropped before it is loaded again, so that the values come from the file
        // just written and not from the earlier state.
        sipua_phone_context_discard();
        sipua_phone_context_load();
    }
    ecore_tls_ctx_t settings{};
    fill(settings.ca_location, logical("ca.pem"));
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    int port = start_server(resolved(c.server));
    // Connects to the numeric address but hands over the domain, which is the name the certificate
    // has to match.
    int index = tls_socket_connect("127.0.0.1", port, kDomain);
    // The connect may already have refused the server and returned a negative index. Otherwise the
    // wait ends on either outcome, closed or established, so a refused row does not use up the
    // whole time-out.
    if (index >= 0)
        pump_until([&] { return tls()->table[index].socket <= 0 || tls()->table[index].state == TLS_STATE_ESTABLISHED; });
    // The index is tested first, as a negative one must not reach the table. The socket is tested
    // along with the state, so an entry that was given up does not count as established.
    bool established = index >= 0 && tls()->table[index].socket > 0 && tls()->table[index].state == TLS_STATE_ESTABLISHED;
    EXPECT_EQ(established, c.accepted);
    if (!c.accepted) {
        // A refusal has to free its entry as well, not just report the failure.
        EXPECT_EQ(entries_in_use(), 0);
    }
    for (const std::string& text : c.logged) EXPECT_TRUE(support::log_contains(text)) << text;
}

// The rows separate the two checks: the self-signed certificate carries the right name, so it can
// fail on its chain alone, and the "other" one is signed by the CA, so it can fail on its name
// alone. With trust off the chain failure is still logged, but the connection stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsClientTest,
    ::testing::Values(
        client_case{"self_signed_trust_off", {"-cert", "self.pem", "-key", "self.key"}, 0, 1, true,
                    {"[007] Failed to verify remote certificate\n", "[007] verification failure: self signed certificate\n"}},
        client_case{"self_signed_trust_on", {"-cert", "self.pem", "-key", "self.key"}, 1, 1, false,
                    {"[007] Failed to verify remote certificate\n"}},
        client_case{"other_name_cn_on", {"-cert", "other.pem", "-key", "other.key"}, 1, 1, false,
                    {"[007] Common name and subject alt name doesn't match host name\n",
                     "[007] common_name:other.test.example  subject_alt_name:other.test.example\n"}},
        client_case{"other_name_cn_off", {"-cert", "other.pem", "-key", "other.key"}, 1, 0, true, {}},
        // The server offers the right certificate only for the SNI name: the phone sends the
        // domain it was asked to reach although it connects to the numeric address.
        client_case{"domain_by_sni",
                    {"-cert", "other.pem", "-key", "other.key", "-servername", "sip.test.example", "-cert2",
                     "good.pem", "-key2", "good.key"},
                    1, 1, true, {}},
        client_case{"ec_certificate", {"-cert", "ec.pem", "-key", "ec.key"}, 1, 1, true, {}},
        client_case{"tls_1_2", {"-cert", "good.pem", "-key", "good.key", "-tls1_2"}, 1, 1, true, {}},
        client_case{"tls_1_3", {"-cert", "good.pem", "-key", "good.key", "-tls1_3"}, 1, 1, true, {}},
        // A phone without TLS settings checks both the certificate and the name.
        client_case{"unset_self_signed", {"-cert", "self.pem", "-key", "self.key"}, -1, -1, false,
                    {"[007] Failed to verify remote certificate\n"}, ""},
        client_case{"unset_other_name", {"-cert", "other.pem", "-key", "other.key"}, -1, -1, false,
                    {"[007] Common name and subject alt name doesn't match host name\n"}, ""},
        client_case{"unset_signed_by_the_folder_ca", {"-cert", "good.pem", "-key", "good.key"}, -1, -1, true, {}, ""},
        client_case{"stored_trust_off_self_signed", {"-cert", "self.pem", "-key", "self.key"}, -1, -1, true,
                    {"[007] verification failure: self signed certificate\n"}, "[https]\nTrustCertificates=0\n"},
        client_case{"stored_name_check_off", {"-cert", "other.pem", "-key", "other.key"}, -1, -1, true, {},
                    "[https]\nCNValidation=0\n"}),
    [](const ::testing::TestParamInfo<client_case>& row) { return std::string(row.param.name); });

// The client presents an EC certificate and key to a server that asks for one.
TEST_F(TlsTest, ClientCertificateWithAnEcKeyLoads) {
    ecore_tls_ctx_t settings{};
    fill(settings.ca_location, logical("ca.pem"));
    fill(settings.client_cert, logical("ec.pem"));
    fill(settings.client_key, logical("ec.key"));
    // The key is not encrypted, so a password that is set must not keep it from loading.
    fill(settings.client_password, "not-needed-for-a-plain-key");
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    // -Verify makes the server demand a client certificate, and -verify_return_error ends the
    // handshake when that does not verify. A request that arrives therefore shows that the EC
    // certificate was presented and accepted.
    int port = start_server({"-cert", file("good.pem"), "-key", file("good.key"), "-Verify", "1", "-CAfile",
                             file("ca.pem"), "-verify_return_error"});
    int index = tls_socket_connect("127.0.0.1", port, kDomain);
    ASSERT_GE(index, 0);
    EXPECT_FALSE(support::log_contains("Couldn't read client"));
    EXPECT_FALSE(support::log_contains("does not match"));
    std::string text = sip_request("OPTIONS", 0, 4);
    // Names the server's port in the request URI, since the send is given no address of its own.
    text.replace(text.find(kDomain), strlen(kDomain), std::string(kDomain) + ":" + std::to_string(port));
    core_message_t* message = parsed(text);
    EXPECT_EQ(ecore_tls_send(nullptr, message, nullptr, 0, 0), 0);
    core_message_free(message);
    EXPECT_TRUE(pump_until([&] { return server_output().find("OPTIONS sip:") != std::string::npos; }))
        << server_output();
}

TEST_F(TlsTest, NameCheckAlsoRunsWhenTheHandshakeEndsOnTheReadPath) {
    ecore_tls_ctx_t settings{};
    fill(settings.ca_location, logical("ca.pem"));
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    // Signed by the test CA but made for another host, so the name is the one thing wrong with it.
    int port = start_server({"-cert", file("other.pem"), "-key", file("other.key")});
    // An entry whose TCP connect finished but whose handshake has not started, as left by a
    // connect that was still under way.
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = support::ipv4_socket_address("127.0.0.1", port);
    ASSERT_EQ(connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ecore_tls_socket_t* entry = &tls()->table[3];
    // The table takes the socket over: the test does not close it, and expects the transport to
    // reset the field to 0.
    entry->socket = socket;
    snprintf(entry->remote_ip, sizeof entry->remote_ip, "127.0.0.1");
    entry->remote_port = port;
    // With this state the handshake is left to the rounds of pump, so the name check has to happen
    // on that path and not inside tls_socket_connect.
    entry->state = TLS_STATE_CONNECTED;
    snprintf(entry->server_name, sizeof entry->server_name, "%s", kDomain);
    // A deadline far in the future, so the handshake time-out cannot be what closes the entry.
    entry->handshake_deadline = 1LL << 60;
    EXPECT_TRUE(pump_until([&] { return entry->socket == 0; }));
    EXPECT_TRUE(support::log_contains("Common name and subject alt name doesn't match host name"));
}

// ---- Sends ------------------------------------------------------------------------------------


TEST_F(TlsTest, SendsOverOneConnectionAndKeepsItAlive) {
    ecore_tls_ctx_t settings{};
    fill(settings.ca_location, logical("ca.pem"));
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    int port = start_server({"-cert", file("good.pem"), "-key", file("good.key")});
    std::string uri_port = ":" + std::to_string(port);
    std::string text = sip_request("REGISTER", 0, 1);
    text.replace(text.find(kDomain), strlen(kDomain), std::string(kDomain) + uri_port);
    core_message_t* message = parsed(text);
    EXPECT_EQ(ecore_tls_send(nullptr, message, nullptr, 0, 0), 0);
    // The same message again, to the same address: it must find the first connection and not open
    // a second one.
    EXPECT_EQ(ecore_tls_send(nullptr, message, nullptr, 0, 0), 0);
    EXPECT_EQ(entries_in_use(), 1) << "the second send reuses the connection";
    EXPECT_EQ(tls_send_keepalive("127.0.0.1", port), 0);
    int socket = tls()->table[tls_socket_find("127.0.0.1", port)].socket;
    // This time the socket is named outright, which is the third REGISTER the server has to show.
    EXPECT_EQ(ecore_tls_send(nullptr, message, nullptr, 0, socket), 0);
    EXPECT_TRUE(support::log_contains("Message sent: (reusing REQUEST connection)"));
    core_message_free(message);
    EXPECT_TRUE(pump_until([&] {
        std::string out = server_output();
        size_t first = out.find("REGISTER sip:");
        // The guard matters: npos + 1 wraps to 0, and the search would start again from the
        // beginning.
        size_t second = first == std::string::npos ? first : out.find("REGISTER sip:", first + 1);
        // Asks for a third REGISTER and for four line ends in a row. A request without a body ends
        // in two, and the keep-alive adds the other two, so the run shows that it arrived.
        return second != std::string::npos && out.find("REGISTER sip:", second + 1) != std::string::npos &&
               out.find("\r\n\r\n\r\n\r\n") != std::string::npos;
    })) << server_output();
}

TEST_F(TlsTest, OnlyTheRegistrarConnectionClosingAsksForANewRegistration) {
    ecore_tls_ctx_t settings{};
    fill(settings.ca_location, logical("ca.pem"));
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    // The registrar round comes second, so the check after the loop reads the log of that round.
    for (bool registrar : {false, true}) {
        int port = start_server({"-cert", file("good.pem"), "-key", file("good.key")});
        int index = tls_socket_connect("127.0.0.1", port, kDomain);
        ASSERT_GE(index, 0);
        // Cleared in both rounds, so that the first one runs without any registrar address on
        // record.
        context_->registered[0] = {};
        if (registrar) {
            snprintf(context_->registered[0].address, sizeof context_->registered[0].address, "127.0.0.1");
            context_->registered[0].port = port;
        }
        // Emptied just before the server ends, so the texts checked below can come from the
        // closing alone.
        support::clear_log();
        stop_peers();
        // Waits for the entry to be freed, since the stack notices the closed connection during a
        // pump.
        EXPECT_TRUE(pump_until([&] { return tls()->table[index].socket == 0; })) << registrar;
        EXPECT_EQ(support::log_contains("reg fail,need re-register"), registrar) << registrar;
    }
    EXPECT_TRUE(support::log_contains("[007] TLS closed\n"));
}

TEST_F(TlsTest, SendToAnUntrustedServerIsRefused) {
    ecore_tls_ctx_t settings{};
    fill(settings.ca_location, logical("ca.pem"));
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    int port = start_server({"-cert", file("self.pem"), "-key", file("self.key")});
    std::string text = sip_request("REGISTER", 0, 2);
    text.replace(text.find(kDomain), strlen(kDomain), std::string(kDomain) + ":" + std::to_string(port));
    core_message_t* message = parsed(text);
    int result = ecore_tls_send(nullptr, message, nullptr, 0, 0);
    // Either value counts as a refusal here; what matters is that it is neither 0, the result for
    // a sent text, nor 1, the one for a held text.
    EXPECT_TRUE(result == 2 || result == -1) << result;
    EXPECT_EQ(entries_in_use(), 0);
    core_message_free(message);
    // The server prints what it decrypts, so this shows that the request was not handed to a
    // server that failed the check.
    EXPECT_EQ(server_output().find("REGISTER"), std::string::npos);
}

TEST_F(TlsTest, ClientConnectsWhileTheOwnListenerHoldsTheMasqueradePort) {
    int own_port = open_listener(true);
    ASSERT_GT(own_port, 0);
    // The masquerade port is kept as text, hence the conversion before it is compared with the
    // listener's port.
    EXPECT_EQ(atoi(context_->tls_state.masquerade_port), own_port);
    int port = start_server({"-cert", file("good.pem"), "-key", file("good.key")});
    // The listener still holds its port at this point, and the outgoing connection has to come
    // about all the same.
    int index = tls_socket_connect("127.0.0.1", port, kDomain);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(pump_until([&] { return tls()->table[index].state == TLS_STATE_ESTABLISHED; }));
}

// A text sent while the handshake is still under way leaves once it completes: the server here
// accepts the connection but starts its side of the handshake only after the send returned.
TEST_F(TlsTest, TextSentDuringTheHandshakeLeavesOnceItCompletes) {
    ecore_tls_ctx_t settings{};
    fill(settings.ca_location, logical("ca.pem"));
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = support::ipv4_socket_address("127.0.0.1", 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes the TCP connect for a listening socket before accept is called, so the
    // phone gets its connection while nobody answers its hello yet.
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    // The bind asked for port 0, so the number the system chose has to be read back.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);

    std::string text = sip_request("REGISTER", 0, 3);
    text.replace(text.find(kDomain), strlen(kDomain), std::string(kDomain) + ":" + std::to_string(port));
    core_message_t* message = parsed(text);
    // 1 means that the text is held and not yet sent; a finished send gives 0, as in the tests
    // above.
    EXPECT_EQ(ecore_tls_send(nullptr, message, nullptr, 0, 0), 1);
    core_message_free(message);

    std::string got;
    std::atomic<bool> done{false};
    // Started after the send has returned, so the handshake cannot have ended earlier. It needs a
    // thread of its own because serve_first_read blocks until the phone answers, and the phone
    // answers while this thread pumps.
    std::thread server([&] {
        got = serve_first_read(accept(listener, nullptr, nullptr));
        done = true;
    });
    pump_until([&] { return done.load(); });
    // Joined before got is read, as the server thread writes it.
    server.join();
    close(listener);
    EXPECT_EQ(got, text);
}

// ---- The phone's listener ---------------------------------------------------------------------

TEST_F(TlsTest, WithoutServerCertificateIncomingConnectionsAreRejected) {
    // The listener opens without a certificate too; the refusal comes when a client connects.
    int port = open_listener(false);
    ASSERT_GT(port, 0);
    support::write_file(file("one.sip"), sip_request("OPTIONS", 0, 1));
    start_client(port, file("one.sip"), {});
    // The client runs as a separate process, so the rejection is waited for in the log before the
    // table is checked.
    EXPECT_TRUE(pump_until([] { return support::log_contains("[007] TLS connection rejected\n"); }));
    EXPECT_EQ(entries_in_use(), 0);
    EXPECT_TRUE(received.empty());
}

struct incoming_case {
    // Serves as the test's name and as the name of the input file, so it has to suit both.
    const char* name;
    std::vector<int> body_sizes;  // one message each, sent together
    std::vector<std::string> client;
};

class TlsIncomingTest : public TlsTest, public ::testing::WithParamInterface<incoming_case> {};

TEST_P(TlsIncomingTest, DeliversEveryFramedMessageInOrder) {
    const incoming_case& c = GetParam();
    int port = open_listener(true);
    ASSERT_GT(port, 0);
    std::string stream;
    // Numbers the messages from 1: sizes {10, 0} give message 1 with ten bytes of body and message
    // 2 with none, back to back in one stream.
    for (size_t i = 0; i < c.body_sizes.size(); ++i)
        stream += sip_request("MESSAGE", c.body_sizes[i], static_cast<int>(i) + 1);
    support::write_file(file(std::string(c.name) + ".sip"), stream);
    start_client(port, file(std::string(c.name) + ".sip"), c.client);
    ASSERT_TRUE(pump_until([&] { return received.size() >= c.body_sizes.size(); }, 8000))
        << received.size() << " of " << c.body_sizes.size();
    // One more round after the expected count, so that a surplus message would show in the exact
    // comparison below.
    pump(100);
    ASSERT_EQ(received.size(), c.body_sizes.size());
    for (size_t i = 0; i < received.size(); ++i) {
        // The expected text is built again from size and number, so a message cut at the wrong
        // byte fails, and so does one out of order.
        EXPECT_EQ(received[i].text, sip_request("MESSAGE", c.body_sizes[i], static_cast<int>(i) + 1)) << i;
        EXPECT_EQ(received[i].host, "127.0.0.1");
        EXPECT_GT(received[i].socket, 0);
    }
}

// A TLS record carries at most 16384 bytes of text, so a body of 30000 needs at least two. The
// last row sends 60005 bytes of bodies plus headers in one go, with a small message at the end
// that is lost if framing slips in the large ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsIncomingTest,
    ::testing::Values(incoming_case{"two_together", {10, 0}, {}},
                      // Longer than one TLS record: completed by further reads.
                      incoming_case{"longer_than_a_record", {30000}, {"-tls1_2"}},
                      // More than one receive buffer at once: the buffer fills, is framed, and
                      // reading goes on.
                      incoming_case{"more_than_a_buffer", {20000, 20000, 20000, 5}, {}}),
    [](const ::testing::TestParamInfo<incoming_case>& row) { return std::string(row.param.name); });

TEST_F(TlsTest, OldProtocolVersionsAreRefused) {
    int port = open_listener(true);
    ASSERT_GT(port, 0);
    support::write_file(file("old.sip"), sip_request("OPTIONS", 0, 1));
    // Security level 0 lets the openssl client offer TLS 1.1 at all, so that the phone is the side
    // that has to refuse it.
    start_client(port, file("old.sip"), {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    EXPECT_TRUE(pump_until([] { return support::log_contains("[007] SSL ERROR\n"); }));
    // Gives a late message or a second entry time to appear before both are ruled out.
    pump(200);
    EXPECT_EQ(entries_in_use(), 0);
    EXPECT_TRUE(received.empty());
}

TEST_F(TlsTest, SilentClientDoesNotHoldTheReadAndIsClosedAfterTheHandshakeTimeOut) {
    int port = open_listener(true);
    ASSERT_GT(port, 0);
    // A bare TCP connection without any TLS on top, so the phone waits for a hello that does not
    // come.
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = support::ipv4_socket_address("127.0.0.1", port);
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Each read returns although the client never sends its hello.
    ASSERT_TRUE(pump_until([&] { return entries_in_use() == 1; }));
    pump(50);
    // The search has no end of its own; it relies on the entry that the assertion above found in
    // use.
    int index = 0;
    while (tls()->table[index].socket <= 0) ++index;
    // The TCP connection is taken but the handshake is not finished, so the entry is under its
    // deadline.
    EXPECT_EQ(tls()->table[index].state, TLS_STATE_ACCEPTED);
    // Once its time is up the entry is closed even without traffic.
    tls()->table[index].handshake_deadline = 0;
    // A single short round with nothing to read has to be enough to close the entry.
    pump(10);
    EXPECT_EQ(entries_in_use(), 0);
    // The client's end belongs to the test; the transport closed just its own.
    close(silent);
}

}  // namespace
}  // namespace tls_test
