#pragma once

// The sipua program registering its accounts against a real registrar (support/sipua_peer.h),
// with a stand-in for the phone application that records every line-state broadcast.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipua_peer.h"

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

// The account files, the registrars and the program are the harness's.
using support::sip_peer::Account;
using support::sip_peer::account_at;
using support::sip_peer::account_file;
using support::sip_peer::failure_text;
using support::sip_peer::kLocalAddress;
using support::sip_peer::sipp_registrar;
using support::sip_peer::sipp_to_phone;

class Phone {
public:
    // Writes the phone-wide settings and the account files into `root` and sets up the stand-ins;
    // the end of the phone ends the program, and its sanitizer reports fail the test.
    Phone(support::PhoneRoot& root, const std::vector<Account>& accounts);
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    // Starts sipua with the log outputs given (its -m); throws when its main queue does not come
    // up.
    void start(const std::string& log_mode = "stdout");

    // The line states broadcast for an account so far, in order.
    std::vector<LPARAM> line_states(int account) const;

    // The first broadcast of `state` for the account (received before or during the wait).
    std::optional<support::QueueMessage> wait_line_state(int account, LPARAM state, milliseconds timeout) const;

    // What the phone application received of that message id so far, in order.
    std::vector<support::QueueMessage> messages(MSGID id) const;

    // Posts a message to the account's worker "app_sipClient<account>"; false when it has none.
    bool post(int account, MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra = {}) const;

    // The program's output (stdout log lines and sanitizer reports) for failure messages.
    std::string output() const;

    // The program's process id, once started.
    pid_t pid() { return program_.pid(); }

    // What the program sent the provisioning program of that message id so far, in order.
    std::vector<support::QueueMessage> autoprovision_messages(MSGID id) const;

private:
    support::QueueStub ui_;
    support::sip_peer::SipuaProgram program_;
};

}  // namespace reg_peer
