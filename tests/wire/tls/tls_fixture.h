#pragma once
// Shared set-up of the TLS transport tests: certificates made with `openssl req` in a temporary
// root (a test CA, a server certificate for the test domain with SAN, one for another name, a
// self-signed one, an EC one, and the phone's own password-protected key), a stack context of
// the calling thread with its transport mutex, OpenSSL peers on free loopback ports, and the
// read loop of the stack thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "msg/message.h"
#include "stack/context/ecore_context.h"
#include "support/child_process.h"
#include "support/phone_root.h"
#include "support/sip_transport_hooks.h"

namespace tls_test {

// The domain the phone is asked to reach; the test's resolver answers 127.0.0.1 for it.
extern const char* const kDomain;
// Password of the phone's own server key; it must never be logged.
extern const char* const kKeyPassword;

struct received_t {
    std::string text;
    int socket;
    std::string host;
    int port;
};

class TlsTest : public ::testing::Test {
public:
    // Host path of a file made at set-up ("ca.pem", "good.pem", "good.key", "other.pem", ...).
    static std::string file(const std::string& name);
    // Logical path of the same file, as the settings carry it.
    static std::string logical(const std::string& name);
    // Messages handed to the incoming handling, in order.
    static std::vector<received_t> received;

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts `openssl s_server` with the extra arguments on a free port and waits until it
    // accepts; the port.
    int start_server(const std::vector<std::string>& arguments);
    // Starts `openssl s_client` towards the port, feeding it the file's content after the
    // handshake and keeping the connection open a while.
    void start_client(int port, const std::string& input_file, const std::vector<std::string>& arguments);
    // Ends every peer started so far.
    void stop_peers();
    // The stack's log and every peer's output, printed when the test failed.
    void print_diagnostics() const;
    // What the server printed so far.
    std::string server_output() const;

    // Sets the phone's listener up on 127.0.0.1 and a free port (0 on failure), with or
    // without its server certificate.
    int open_listener(bool with_server_cert);
    // One round of the stack thread's socket wait and read, waiting at most wait_ms.
    void pump(int wait_ms = 50);
    // Pumps until the condition holds or timeout_ms passed; whether it held.
    template <class Condition>
    bool pump_until(Condition condition, int timeout_ms = 5000);

    ecore_tls_transport_t* tls() { return &context_->tls_transport; }
    int entries_in_use();
    // The suite's root, where the phone context is read from.
    static const support::PhoneRoot& root() { return *root_; }
    // What the test's resolver answers for the test domain (127.0.0.1 at set-up).
    void resolve_domain_to(const std::string& address);

    ecore_context_t* context_ = nullptr;

private:
    static std::unique_ptr<support::PhoneRoot> root_;
    std::unique_ptr<support::SipDnsAnswers> dns_;
    std::vector<std::unique_ptr<support::ChildProcess>> peers_;
    std::string server_output_path_;
};

template <class Condition>
bool TlsTest::pump_until(Condition condition, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (condition()) return true;
        pump(50);
    }
    return condition();
}

// Whether a TCP connection to the loopback port is accepted now.
bool accepts_tcp(int port);

// Text of a SIP request with a body of the given size.
std::string sip_request(const std::string& method, int body_size, int sequence);
// The text parsed into a new message (the caller frees it).
core_message_t* parsed(const std::string& text);
// Copies a settings text into a field of ecore_tls_ctx_t.
void fill(char* text, const std::string& value);
// Runs the server handshake with the test certificate on an accepted socket and returns the
// first record read (empty when the handshake fails); closes the socket.
std::string serve_first_read(int accepted);

}  // namespace tls_test
