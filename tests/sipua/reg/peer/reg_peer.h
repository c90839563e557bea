#pragma once

// The sipua program registering its accounts against a real registrar: a temporary root with
// the account files, stand-ins for the phone application and the provisioning program (the
// first records every line-state broadcast), and the program itself, logging to its output.
// Runs inside netns-run, where eth0 holds 127.0.1.1: the phone's local address, and the address
// the registrars listen on (the phone skips a registrar at 127.0.0.1).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/queue_stub.h"
#include "support/sipp.h"

namespace reg_peer {

using std::chrono::milliseconds;

// Line states as they cross to the phone application (lParam of 0x10006).
constexpr LPARAM kDisable = 0;
constexpr LPARAM kRegistering = 1;
constexpr LPARAM kRegistered = 2;
constexpr LPARAM kRegisterFail = 3;
constexpr LPARAM kUnregistering = 7;

constexpr MSGID kLineStateChange = 0x10006;
constexpr MSGID kUnregister = 0x80000001;
constexpr MSGID kQueryLineState = 0x40002;

// The address of eth0 in the test namespace.
constexpr const char* kLocalAddress = "127.0.1.1";

// What one account file says.
struct Account {
    int index = 0;
    std::string registrar;  // host
    int registrar_port = 5060;
    int expires = 30;
    int transport = 0;  // 0 UDP, 1 TCP
    std::string user = "alice";
    std::string password;
    int listen_port = 5060;
    std::string account_lines;  // further lines of [account]
    std::string sections;       // further sections ("[advanced]\ndefault_t1=0.25\n")
};

// An account registering with the registrar at eth0's address and `registrar_port`.
Account account_at(int registrar_port, const std::string& password);

// sipp as a registrar answering with a scenario of tests/peers/sipp on eth0's address.
support::SippServer::Options sipp_registrar(const std::string& scenario);

// The text of sipAccount<index>.cfg.
std::string account_file(const Account& account);

// The text of a failure broadcast's extra data without its terminating NUL.
std::string failure_text(const support::QueueMessage& message);

class Phone {
public:
    // Writes the phone-wide settings and the account files into `root` and sets up the stand-ins.
    Phone(support::PhoneRoot& root, const std::vector<Account>& accounts);
    // Ends the program (the firmware-update broadcast makes it exit at once); its sanitizer
    // reports fail the test.
    ~Phone();
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    // Starts sipua with the log outputs given (its -m); throws when its main queue does not come
    // up.
    void start(const std::string& log_mode = "stdout");

    // The line states broadcast for an account so far, in order.
    std::vector<LPARAM> line_states(int account) const;

    // The first broadcast of `state` for the account (received before or during the wait).
    std::optional<support::QueueMessage> wait_line_state(int account, LPARAM state, milliseconds timeout) const;

    // Posts a message to the account's worker "app_sipClient<account>"; false when it has none.
    bool post(int account, MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra = {}) const;

    // The program's output (stdout log lines and sanitizer reports) for failure messages.
    std::string output() const;

private:
    support::PhoneRoot& root_;
    support::QueueStub ui_;
    support::QueueStub autop_;
    support::ProcessGroup group_;
    bool started_ = false;
};

}  // namespace reg_peer
