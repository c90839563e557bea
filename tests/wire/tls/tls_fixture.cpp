// The TLS tests' shared set-up (see tls_fixture.h).
#include "tls_fixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/ssl.h>

#include "msg/parser.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/transport/ecore_tls.h"
#include "support/certificates.h"
#include "support/files.h"
#include "support/ports.h"
#include "support/sipua_fakes.h"
#include "support/wait.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"

namespace tls_test {

// Sets up the TLS tests and drives the stack's side of them. The certificates are made once for
// the suite under a temporary root, while stack context, resolver answers and peers last for one
// test. A test stores its settings through ecore_set_tls_ctx, starts an openssl peer or the
// phone's listener, and then calls pump, which does the stack thread's wait and read on the test's
// own thread; nothing is received between pumps. Framed messages come back through collect into
// the shared list, and what an openssl peer saw is read from its output file.
const char* const kDomain = "sip.test.example";
const char* const kKeyPassword = "Vq8-never-logged-71";

// Static because collect is a plain function without a fixture object to reach; SetUp empties the
// list, so a test finds no messages of the one before.
std::vector<received_t> TlsTest::received;
std::unique_ptr<support::PhoneRoot> TlsTest::root_;

namespace {

const char* const kCertDir = "/config/certs";

// The certificates of the tests: each server certificate is signed by the CA and names its host
// in the common name and as a DNS subject alternative name.
const support::CertificateSpec kCertificates[] = {
    {"good", kDomain, {std::string("DNS:") + kDomain}},
    {"other", "other.test.example", {"DNS:other.test.example"}},
    support::CertificateSpec("ec", kDomain, {std::string("DNS:") + kDomain}).with_key("ec"),
    support::CertificateSpec("self", kDomain, {std::string("DNS:") + kDomain}).self_signed(),
    support::CertificateSpec("phone", "phone.test.example").with_password(kKeyPassword),
};

void collect(const char* text, int length, int socket, const char* host, int port) {
    // The length bounds the copy, so the text is taken whole without relying on a terminator.
    TlsTest::received.push_back({std::string(text, static_cast<size_t>(length)), socket, host, port});
}

}  // namespace

// Makes a real connection and drops it at once, so the server sees a short visit for each probe. A
// loopback port without a listener refuses immediately, which lets a caller repeat this in a wait
// loop.
bool accepts_tcp(int port) {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = support::ipv4_socket_address("127.0.0.1", port);
    bool ok = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return ok;
}

void TlsTest::SetUpTestSuite() {
    // The root comes first: the certificate folder, file() and the peers' output files all lie
    // below it.
    root_ = std::make_unique<support::PhoneRoot>();
    std::string dir = root_->path(kCertDir);
    // The CA must exist before the loop, as the server certificates are signed with it.
    support::make_certificate_authority(dir, "ca", "Test CA");
    for (const support::CertificateSpec& spec : kCertificates) support::make_certificate(dir, spec);
    core_parser_init();
}

// The root lasts until the last test of the suite is over, because file() dereferences root_
// without a check.
void TlsTest::TearDownTestSuite() { root_.reset(); }

// The path the host can open: file("ca.pem") is the root's path for "/config/certs/ca.pem".
// Command lines of peers need this form, while the stack's settings take the logical one.
std::string TlsTest::file(const std::string& name) { return root_->path(logical(name)); }
std::string TlsTest::logical(const std::string& name) { return std::string(kCertDir) + "/" + name; }

void TlsTest::SetUp() {
    support::reset_sipua_fakes();
    // Index 7 matches the "[007]" prefix that the tests look for in the log.
    support::set_line_index(7);
    context_ = ecore_context_get();
    ASSERT_EQ(ecore_transports_init(), 0);  // runs the TLS init
    ecore_transport_set_receiver(ecore_handle_incoming_message);  // as ecore_init does
    dns_ = std::make_unique<support::SipDnsAnswers>();
    dns_->addresses(kDomain, {"127.0.0.1"});
    context_->tls.family = AF_INET;
    snprintf(context_->tls.interface, sizeof context_->tls.interface, "127.0.0.1");
    // Port 0 asks the system for a free one; open_listener returns what stands in this field after
    // the open.
    context_->tls.port = 0;
    received.clear();
    ecore_set_incoming_observer(collect);
    // Both checks start switched on, so a test that expects a lax phone has to switch them off
    // itself.
    sipua_cfg_set_trust_certificates(1);
    sipua_cfg_set_cn_validation(1);
}

void TlsTest::TearDown() {
    // Comes before any clean-up: stop_peers empties peers_, and with it the list of output files
    // to print.
    if (HasFailure()) print_diagnostics();
    ecore_transports_free();  // closes the listener and every connection
    sipua_phone_context_discard();
    dns_.reset();
    ecore_set_incoming_observer(nullptr);
    stop_peers();
    // Checked last, so that whatever was logged while connections and peers were closed is covered
    // too.
    EXPECT_FALSE(support::log_contains(kKeyPassword)) << "a key password was logged";
}

int TlsTest::start_server(const std::vector<std::string>& arguments) {
    // The server is ready once it says ACCEPT: no probe connection takes its place. A port taken
    // meanwhile by another test gives no ACCEPT; the next free port is tried then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int port = support::pick_free_port("127.0.0.1");
        // The port in the name keeps the logs of several servers in one test apart; server_output
        // follows the server started last.
        server_output_path_ = root_->path("/tmp/s_server." + std::to_string(port) + ".log");
        // Unbuffered, so that what the server received can be read while it runs; its input stays
        // open, as the server ends a connection at the end of its input.
        std::string command = "sleep 60 | stdbuf -o0 openssl s_server -accept 127.0.0.1:" + std::to_string(port);
        // Single quotes keep the shell from splitting or expanding an argument, so an argument
        // must not hold a single quote itself.
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        support::ChildProcess::Options options;
        options.argv = {"/bin/sh", "-c", command};
        options.environment = support::environment_with({});
        options.output_path = server_output_path_;
        peers_.push_back(std::make_unique<support::ChildProcess>(options));
        if (support::wait_until([this] { return server_output().find("ACCEPT\n") != std::string::npos; },
                                std::chrono::milliseconds(5000)))
            return port;
        ADD_FAILURE() << "s_server on port " << port << " did not start:\n" << server_output();
        // The failed child leaves the list before the next attempt, so peers_.back() is again the
        // newest server.
        peers_.back()->stop(std::chrono::milliseconds(500));
        peers_.pop_back();
    }
    return 0;
}

void TlsTest::start_client(int port, const std::string& input_file, const std::vector<std::string>& arguments) {
    // The sleep keeps the client's input open for eight seconds after the file. With -quiet,
    // s_client sends lines that begin with Q or R as they are instead of taking them as commands.
    std::string command = "(cat '" + input_file + "'; sleep 8) | openssl s_client -quiet -connect 127.0.0.1:" +
                          std::to_string(port);
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    support::ChildProcess::Options options;
    options.argv = {"/bin/sh", "-c", command};
    options.environment = support::environment_with({});
    options.output_path = root_->path("/tmp/s_client." + std::to_string(port) + ".log");
    peers_.push_back(std::make_unique<support::ChildProcess>(options));
}

void TlsTest::print_diagnostics() const {
    std::string text = "---- stack log ----\n";
    for (const support::log_line& line : support::logged_lines()) text += line.text;
    for (const auto& peer : peers_)
        text += "---- " + peer->output_path() + " ----\n" + support::read_file(peer->output_path()).value_or("") + "\n";
    std::printf("%s", text.c_str());
}

void TlsTest::stop_peers() {
    for (auto& peer : peers_) peer->stop(std::chrono::milliseconds(500));
    peers_.clear();
}

// Reads the file afresh on each call, so a pump_until condition sees output as it grows; a file
// that cannot be read counts as empty.
std::string TlsTest::server_output() const { return support::read_file(server_output_path_).value_or(""); }

int TlsTest::open_listener(bool with_server_cert) {
    // Zeroed first: without a server certificate its three fields stay empty texts.
    ecore_tls_ctx_t settings{};
    snprintf(settings.ca_location, sizeof settings.ca_location, "%s", logical("ca.pem").c_str());
    if (with_server_cert) {
        snprintf(settings.server_cert, sizeof settings.server_cert, "%s", logical("phone.pem").c_str());
        snprintf(settings.server_key, sizeof settings.server_key, "%s", logical("phone.key").c_str());
        snprintf(settings.server_password, sizeof settings.server_password, "%s", kKeyPassword);
    }
    // The settings go in before the listener opens, and a failure of either step gives 0, which
    // callers test for with port > 0.
    if (ecore_set_tls_ctx(&settings) != 0 || ecore_tls_open() != 0) return 0;
    return context_->tls.port;
}

void TlsTest::pump(int wait_ms) {
    ecore_fdset_t read_set;
    if (ecore_tls_set_fdset(&read_set) < 0) {
        // Sleeps the wait away when there is no set to poll; otherwise pump_until, which counts 50
        // ms a round without a clock, would run through its rounds at once.
        usleep(static_cast<useconds_t>(wait_ms) * 1000);
        return;
    }
    // After a failed poll, such as one interrupted by a signal, the revents are not to be relied
    // on, so they are cleared and the read finds nothing ready.
    if (poll(read_set.entries.data(), read_set.entries.size(), wait_ms) < 0)
        for (pollfd& entry : read_set.entries) entry.revents = 0;
    // Also called when the poll timed out, so that a round without traffic still gives the
    // transport its turn.
    ecore_tls_read(&read_set);
}

void TlsTest::resolve_domain_to(const std::string& address) { dns_->addresses(kDomain, {address}); }

int TlsTest::entries_in_use() {
    int n = 0;
    // A socket above 0 marks an entry in use, whatever its state, so connections still in their
    // handshake count as well.
    for (const ecore_tls_socket_t& entry : tls()->table)
        if (entry.socket > 0) ++n;
    return n;
}

// The sequence number goes into branch, tag, Call-ID and CSeq, which makes messages distinct:
// ("MESSAGE", 10, 1) gives CSeq "1 MESSAGE", Content-Length 10 and ten x. The domain appears first
// in the request line, so a test that replaces the first match changes the request URI and leaves
// From and To alone.
std::string sip_request(const std::string& method, int body_size, int sequence) {
    std::string body(static_cast<size_t>(body_size), 'x');
    return method + " sip:100@" + kDomain + " SIP/2.0\r\n" +
           "Via: SIP/2.0/TLS 127.0.0.1:5061;branch=z9hG4bK" + std::to_string(sequence) + "\r\n" +
           "From: <sip:200@" + kDomain + ">;tag=a" + std::to_string(sequence) + "\r\n" + "To: <sip:100@" + kDomain +
           ">\r\n" + "Call-ID: c" + std::to_string(sequence) + "@test\r\n" + "CSeq: " + std::to_string(sequence) +
           " " + method + "\r\n" + "Content-Length: " + std::to_string(body_size) + "\r\n\r\n" + body;
}

core_message_t* parsed(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(core_message_parse(message, text.c_str(), text.size()), 0);
    return message;
}

// Longer values are cut to ECORE_TLS_TEXT_SIZE - 1 characters and always terminated. The function
// sees a bare pointer, so the field must really have that size.
void fill(char* text, const std::string& value) { snprintf(text, ECORE_TLS_TEXT_SIZE, "%s", value.c_str()); }

std::string serve_first_read(int accepted) {
    std::string got;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, TlsTest::file("good.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, TlsTest::file("good.key").c_str(), SSL_FILETYPE_PEM);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, accepted);
    if (SSL_accept(ssl) == 1) {
        char buffer[4096];
        // One SSL_read returns data of at most one TLS record, here up to 4096 bytes, so the
        // expected text has to fit into that.
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) got.assign(buffer, static_cast<size_t>(n));
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    close(accepted);
    return got;
}

}  // namespace tls_test
