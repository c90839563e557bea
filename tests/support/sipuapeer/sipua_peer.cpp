// The sipua program against a real registrar in a test's root (see sipua_peer.h).
#include "support/sipua_peer.h"

#include <chrono>
#include <stdexcept>

namespace support {
namespace sip_peer {

namespace {

using std::chrono::milliseconds;

constexpr MSGID kAutopState = 0xB0009;      // provisioning answers 1 once it is done
constexpr MSGID kUpdateFirmware = 0x10009;  // sipua exits at once

// Start-up without waiting: phone application and provisioning answer at once, no surge delay.
const char kSystemIni[] =
    "[REGSURGE]\nUIThreadSyncTime=10\nCheckAutopResultBeforRegister=10\nRegSurgePrevention=0\n";

}  // namespace

// Fills in what a registering test needs and leaves the rest at the struct's defaults: index 0,
// user "alice", UDP and listening port 5060. A second account on the same root needs its own
// index, because the index names its file.
Account account_at(int registrar_port, const std::string& password) {
    Account account;
    account.registrar = kLocalAddress;
    account.registrar_port = registrar_port;
    account.password = password;
    return account;
}

SippServer::Options sipp_registrar(const std::string& scenario) {
    SippServer::Options options;
    options.scenario = std::string(PHONE_PEER_SCENARIOS) + "/" + scenario;
    options.address = kLocalAddress;
    return options;
}

SippOptions sipp_to_phone(const std::string& scenario, const std::string& from, int phone_port) {
    SippOptions run;
    run.scenario = std::string(PHONE_PEER_SCENARIOS) + "/" + scenario;
    run.local_address = from;
    run.remote_address = kLocalAddress;
    run.remote_port = phone_port;
    run.user = "alice";
    run.timeout = std::chrono::seconds(20);
    return run;
}

// The order of the pieces matters, because a line belongs to the section above it. `account_lines`
// goes in before `[sipserver1]` so that it still counts as `[account]`, and `sections` comes last
// because it opens sections of its own. Both are inserted as they stand, so non-empty text must
// end in a newline or it runs into the next line.
std::string account_file(const Account& account) {
    return "[account]\n"
           "enable=1\n"
           "DisplayName=" + account.user + "\n"
           "UserName=" + account.user + "\n"
           "AuthName=" + account.user + "\n"
           "password=" + account.password + "\n"
           "SIPListenPort=" + std::to_string(account.listen_port) + "\n" +
           account.account_lines +
           "[sipserver1]\n"
           "server=" + account.registrar + "\n"
           "port=" + std::to_string(account.registrar_port) + "\n"
           "expires=" + std::to_string(account.expires) + "\n"
           "transport=" + std::to_string(account.transport) + "\n" +
           account.sections;
}

std::string failure_text(const QueueMessage& message) {
    std::string text = message.extra;
    // Drops one NUL at most: the four bytes "abc\0" become "abc", and text without a terminator
    // stays as it is.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

SipuaProgram::SipuaProgram(PhoneRoot& root, const std::vector<Account>& accounts)
    : autop_(root, "app_AutoProvision"), group_(root) {
    root.write("/config/system/system.ini", kSystemIni);
    root.write("/proc/hwversion", "10.0.0.1\n");
    for (const Account& account : accounts) {
        root.write("/config/user/voip/sipAccount" + std::to_string(account.index) + ".cfg", account_file(account));
    }
    autop_.answer(kAutopState, 1);
}

// A program that was never started gets no broadcast and no wait. Members go in reverse order of
// declaration, so `group_` ends before `autop_` and the provisioning queue outlasts the process
// that talks to it.
SipuaProgram::~SipuaProgram() {
    if (!started_) return;
    msgBroadpostThreadMsg(kUpdateFirmware, 0, 0);
    group_.process("sipua").wait(milliseconds(5000));
}

void SipuaProgram::start(const std::string& log_mode) {
    group_.start("sipua", SIPUA_PROGRAM, {"-m", log_mode, "-l", "any=6"});
    // Set before the wait, so that the destructor still ends the process when the queue does not
    // appear and this method throws.
    started_ = true;
    if (!group_.wait_for_queue("sipua", "app_sipServer")) {
        throw std::runtime_error("sipua did not start:\n" + group_.output("sipua"));
    }
}

bool SipuaProgram::post(int account, MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra) const {
    const HTHREAD worker = msgGetThreadByName(("app_sipClient" + std::to_string(account)).c_str());
    if (worker == 0) return false;
    if (extra.empty()) return msgPostMsgToThread(worker, id, wparam, lparam) != 0;
    // The size counts the terminating NUL, so "abc" is posted as 4 bytes. Empty text takes the
    // call above and carries no extra data at all, not a lone NUL.
    return msgPostMsgToThreadEx(worker, id, wparam, lparam, static_cast<int>(extra.size() + 1), extra.c_str()) != 0;
}

std::string SipuaProgram::output() const { return group_.output("sipua"); }

pid_t SipuaProgram::pid() { return group_.process("sipua").pid(); }

}  // namespace sip_peer
}  // namespace support
