/*
 * Runs a kamailio SIP server as a child process for one test, in a fresh directory under the
 * test's root. The constructor picks the port and calls start(), which writes the configuration,
 * has kamailio check it, launches the server and probes it over UDP and TCP before the object
 * becomes usable. The generated configuration and control() must name the same control socket, and
 * the port must be settled before the configuration is written. Later calls work on the child held
 * in process_, which stop() empties.
 */
#include "support/kamailio_registrar.h"

#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/env.h"
#include "support/files.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/wait.h"

namespace support {

namespace {

using std::chrono::milliseconds;

// Tries for a picked free port; a fixed port gets one.
constexpr int kStartAttempts = 5;
// Applies to each attempt, not to all of them together.
constexpr milliseconds kReadyTimeout(15000);

// Values go into quoted strings of the configuration.
void check_config_value(const std::string& value) {
    // A quote, backslash or line break would end or alter the quoted string, and a dollar sign
    // starts a kamailio variable. An empty value is refused too.
    if (value.empty() || value.find_first_of("\"\\\n\r$") != std::string::npos) {
        throw std::invalid_argument("KamailioRegistrar: unusable configuration value \"" + value + "\"");
    }
}

// Shared by generate_config() and control(), so the server listens where kamcmd connects.
std::string control_socket(const std::string& dir) { return dir + "/run/kamailio_ctl"; }

// Fills the template's @NAMES@ from the options. The port must be final here, because the text is
// not updated afterwards.
std::string generate_config(const KamailioRegistrar::Options& options, const std::string& dir) {
    for (const std::string* value : {&options.address, &options.account.user,
                                     &options.account.password, &options.account.realm}) {
        check_config_value(*value);
    }
    // options.config is the path of a template, not configuration text; empty selects the standard
    // registrar.
    const std::string templ = options.config.empty() ? PHONE_TEST_SUPPORT_DIR "/kamailio/registrar.cfg" : options.config;
    std::string config = read_file(templ).value();
    replace_all(config, "@ADDRESS@", options.address);
    replace_all(config, "@PORT@", std::to_string(options.port));
    replace_all(config, "@MODULES@", PHONE_KAMAILIO_MODULES);
    replace_all(config, "@REALM@", options.account.realm);
    replace_all(config, "@USER@", options.account.user);
    replace_all(config, "@PASSWORD@", options.account.password);
    replace_all(config, "@CONTROL@", control_socket(dir));
    return config;
}

}  // namespace

bool KamailioRegistrar::available() {
    // The registrar module stands for the module folder: the programs can be present without it.
    return access(PHONE_KAMAILIO_PROGRAM, X_OK) == 0 && access(PHONE_KAMCMD_PROGRAM, X_OK) == 0 &&
           std::filesystem::exists(PHONE_KAMAILIO_MODULES "/registrar.so");
}

KamailioRegistrar::KamailioRegistrar(const PhoneRoot& root, Options options)
    : options_(std::move(options)) {
    if (!available()) throw std::runtime_error("kamailio is not installed");
    ipv4_socket_address(options_.address, 0);  // throws unless it is an IPv4 address
    // mkdtemp replaces the XXXXXX in place, so templ holds the real directory name afterwards.
    std::string templ = root.path("/run/kamailio-XXXXXX");
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    dir_ = templ;

    // A port given, or the default inside a test namespace, is tried once; a picked free
    // port may be taken by another process before kamailio binds it, so that is retried.
    const bool pick_port = options_.port == 0 && !in_test_namespace();
    if (options_.port == 0 && !pick_port) options_.port = kDefaultSipPort;
    for (int attempt = 0; attempt < (pick_port ? kStartAttempts : 1); ++attempt) {
        if (pick_port) options_.port = pick_free_port(options_.address);
        // False means that kamailio ended early, which a port taken in the meantime can cause;
        // other failures throw out of start() and end the loop at once.
        if (start()) return;
    }
    throw std::runtime_error("kamailio did not start; its log " + dir_ + "/kamailio.log:\n" + log());
}

KamailioRegistrar::~KamailioRegistrar() { stop(); }

std::string KamailioRegistrar::log() const { return read_file(dir_ + "/kamailio.log").value_or(""); }

std::string KamailioRegistrar::control(const std::string& command) const {
    const std::string output = dir_ + "/kamcmd.out";
    // Removes the output of an earlier command, so that it cannot be read as the answer to this
    // one.
    std::filesystem::remove(output);
    ChildProcess kamcmd({{PHONE_KAMCMD_PROGRAM, "-s", "unix:" + control_socket(dir_), command},
                         environment_with({}), output});
    const auto status = kamcmd.wait(milliseconds(5000));
    // Ends a kamcmd that is still running after the five seconds; its missing status then leads to
    // the exception below.
    kamcmd.stop(milliseconds(1000));
    const std::string text = read_file(output).value_or("");
    // kamcmd ends with 0 on a refused command too; it prints "error: <code> - <text>".
    if (!status || !status->exited() || status->code() != 0 || text.rfind("error: ", 0) == 0) {
        throw std::runtime_error("kamcmd " + command + " failed:\n" + text);
    }
    return text;
}

pid_t KamailioRegistrar::pid() const { return process_ ? process_->pid() : -1; }

void KamailioRegistrar::stop() {
    // Emptying process_ afterwards makes a second call do nothing and lets pid() answer -1.
    if (process_) process_->stop(milliseconds(5000));
    process_.reset();
}

// Returns false only when the server process ended by itself. A refused configuration or a silent
// server throws instead, since another port would not help.
bool KamailioRegistrar::start() {
    const std::string config = dir_ + "/registrar.cfg";
    write_file(config, generate_config(options_, dir_));

    // Checking first separates a configuration mistake, reported with kamailio's own message, from
    // an early exit that is worth another attempt.
    ChildProcess check({{PHONE_KAMAILIO_PROGRAM, "-c", "-f", config}, environment_with({}),
                        dir_ + "/check.log"});
    const auto checked = check.wait(milliseconds(10000));
    if (!checked || !checked->exited() || checked->code() != 0) {
        throw std::runtime_error("kamailio -c refused " + config + ":\n" +
                                 read_file(dir_ + "/check.log").value_or(""));
    }

    // Must exist before the launch: the control socket is created in it.
    std::filesystem::create_directories(dir_ + "/run");
    // -DD keeps the main process in the foreground, so the child's pid is the server's, and -E
    // sends its messages to stderr, where they reach kamailio.log.
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {PHONE_KAMAILIO_PROGRAM, "-DD", "-E", "-f", config, "-P", dir_ + "/kamailio.pid", "-Y",
         dir_ + "/run", "-m", "16", "-M", "4"},
        environment_with({}), dir_ + "/kamailio.log"});
    // Also stops waiting when the process has ended, so a failed start does not use up the whole
    // time-out.
    const bool ready = wait_until([this] { return process_->poll() || answers_options(); },
                                  kReadyTimeout, milliseconds(50));
    // Asked again because the wait ends alike for an exit and for an answer.
    if (process_->poll()) {
        process_.reset();
        return false;
    }
    // An answer over UDP says nothing about the TCP listener, so that is tried separately, once.
    if (!ready || !accepts_tcp()) {
        throw std::runtime_error("kamailio does not answer on " + options_.address + ":" +
                                 std::to_string(options_.port) + ":\n" + log());
    }
    return true;
}

// Sends one OPTIONS request from a temporary UDP socket and accepts only a 200 reply. It waits at
// most 100 ms, as start() repeats it.
bool KamailioRegistrar::answers_options() const {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = ipv4_socket_address(options_.address, 0);
    socklen_t length = sizeof local;
    bind(fd, reinterpret_cast<sockaddr*>(&local), length);
    // Port 0 let the system choose; the chosen port is read back because Via, From and Call-ID
    // below name it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    const std::string host = options_.address + ":" + std::to_string(ntohs(local.sin_port));
    const std::string probe =
        "OPTIONS sip:" + options_.address + ":" + std::to_string(options_.port) + " SIP/2.0\r\n"
        "Via: SIP/2.0/UDP " + host + ";branch=z9hG4bK-ready-" + std::to_string(getpid()) + "\r\n"
        "Max-Forwards: 70\r\n"
        "From: <sip:probe@" + host + ">;tag=ready\r\n"
        "To: <sip:" + options_.address + ">\r\n"
        "Call-ID: ready-" + std::to_string(getpid()) + "@" + host + "\r\n"
        "CSeq: 1 OPTIONS\r\n"
        "Content-Length: 0\r\n\r\n";
    const sockaddr_in server = ipv4_socket_address(options_.address, options_.port);
    sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    pollfd pfd{fd, POLLIN, 0};
    char reply[2048];
    ssize_t got = -1;
    if (poll(&pfd, 1, 100) == 1) got = recv(fd, reply, sizeof reply, 0);
    close(fd);
    // rfind with position 0 tests the prefix only: "SIP/2.0 200 OK" passes, "SIP/2.0 404 Not
    // Found" does not.
    return got > 0 && std::string(reply, static_cast<size_t>(got)).rfind("SIP/2.0 200 ", 0) == 0;
}

// Completes a TCP connection and closes it without sending anything.
bool KamailioRegistrar::accepts_tcp() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = ipv4_socket_address(options_.address, options_.port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    close(fd);
    return connected;
}

}  // namespace support
