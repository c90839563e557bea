#pragma once

// The sipua program registering its accounts against a real registrar: a temporary root with the
// account files, the provisioning stand-in and the program itself, logging to its output. The
// phone application's queue "app_ziRazod" is the test's (a QueueStub answering
// PHONE_MSG_GETWORKSTATUS with 1, or the phone's libraries on the application host).
// Runs inside netns-run, where eth0 holds 127.0.1.1: the phone's local address, and the address
// the registrars listen on (the phone skips a registrar at 127.0.0.1).
#include <chrono>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/queue_stub.h"
#include "support/sipp.h"

namespace support {
namespace sip_peer {

// The address of eth0 in the test namespace.
constexpr const char* kLocalAddress = "127.0.1.1";

// An account section offering PCMU alone, for accounts that place calls.
constexpr const char* kPcmuSection = "[Audio0]\nenable=1\nPayloadType=PCMU\nrtpmap=0\npriority=1\nrate=8000\n";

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
SippServer::Options sipp_registrar(const std::string& scenario);
// sipp as a peer running a scenario of tests/peers/sipp from `from` to the program's account
// "alice" listening on eth0's address and `phone_port`, for at most 20 s.
SippOptions sipp_to_phone(const std::string& scenario, const std::string& from, int phone_port);

// The text of sipAccount<index>.cfg.
std::string account_file(const Account& account);

// The text of a failure broadcast's extra data without its terminating NUL.
std::string failure_text(const QueueMessage& message);

// The SIP program of one test.
class SipuaProgram {
public:
    // Writes the phone-wide settings (short [REGSURGE] waits), /proc/hwversion and the account
    // files into `root`, and registers "app_AutoProvision" answering AP_MSG_CHECK_AUTOP_RESULT
    // with 1.
    SipuaProgram(PhoneRoot& root, const std::vector<Account>& accounts);
    // Ends the program (the firmware-update broadcast makes it exit at once); its sanitizer
    // reports fail the test.
    ~SipuaProgram();
    SipuaProgram(const SipuaProgram&) = delete;
    SipuaProgram& operator=(const SipuaProgram&) = delete;

    // Starts sipua with the log outputs given (its -m); throws when its main queue does not come
    // up.
    void start(const std::string& log_mode = "stdout");

    // Posts a message to the account's worker "app_sipClient<account>" (the extra data with its
    // NUL); false when it has none.
    bool post(int account, MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra = {}) const;

    // The program's output (stdout log lines and sanitizer reports) for failure messages.
    std::string output() const;

    // The program's process id, once started.
    pid_t pid();

    // The provisioning program's stand-in "app_AutoProvision": what the program sent it.
    const QueueStub& autoprovision() const { return autop_; }

private:
    QueueStub autop_;
    ProcessGroup group_;
    bool started_ = false;
};

}  // namespace sip_peer
}  // namespace support
