// slapd as a test peer: generated configuration and database, start on a loopback port, stop.
#include "support/slapd_directory.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/files.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/ports.h"

namespace support {

namespace {

using std::chrono::milliseconds;

// Bounds the wait for slapd's first answer. When it runs out, `start()` throws instead of
// returning false.
constexpr milliseconds kReadyTimeout(15000);

// Values go into the configuration and the LDIF, quoted or as a whole line.
const std::string& checked(const std::string& value) {
    // Refuses instead of escaping, since the same value lands in two file formats. A password such
    // as `a"b` throws before anything is written with it.
    if (value.empty() || value.find_first_of("\"\\\n\r") != std::string::npos)
        throw std::invalid_argument("SlapdDirectory: unusable configuration value \"" + value + "\"");
    return value;
}

// Works on its own copy of the template and serves both the configuration and the LDIF, so an LDIF
// given in the options may use the same placeholders.
std::string filled(std::string text, const SlapdDirectory::Options& options, const std::string& dir) {
    replace_all(text, "@SCHEMA@", PHONE_SLAPD_SCHEMA);
    replace_all(text, "@MODULES@", PHONE_SLAPD_MODULES);
    replace_all(text, "@DIR@", checked(dir));
    replace_all(text, "@BASE@", checked(options.base));
    replace_all(text, "@READER_PASSWORD@", checked(options.reader_password));
    return text;
}

// Runs a tool of the directory to its end; its output, or nothing when it succeeded.
std::optional<std::string> run_failed(const std::vector<std::string>& argv, const std::string& output) {
    // LDAPNOINIT keeps the LDAP library from reading the host's ldap.conf and the user's settings,
    // which could otherwise change the result.
    ChildProcess tool({argv, environment_with({"LDAPNOINIT=1"}), output});
    const auto status = tool.wait(milliseconds(10000));
    tool.stop(milliseconds(1000));
    // Success needs all three: the tool ended in time, ended by itself and not by a signal, and
    // returned 0. Callers therefore read an empty result as success and a filled one as the error
    // text.
    if (status && status->exited() && status->code() == 0) return std::nullopt;
    return read_file(output).value_or("(no output)");
}

}  // namespace

bool SlapdDirectory::available() {
    return access(PHONE_SLAPD_PROGRAM, X_OK) == 0 && access(PHONE_SLAPADD_PROGRAM, X_OK) == 0 &&
           access(PHONE_LDAPSEARCH_PROGRAM, X_OK) == 0 &&
           std::filesystem::exists(PHONE_SLAPD_SCHEMA "/inetorgperson.schema") &&
           std::filesystem::exists(PHONE_SLAPD_MODULES "/back_mdb.so");
}

SlapdDirectory::SlapdDirectory(const PhoneRoot& root, Options options) : options_(std::move(options)) {
    if (!available()) throw std::runtime_error("slapd is not installed");
    ipv4_socket_address(options_.address, 0);  // throws unless it is an IPv4 address
    // mkdtemp replaces the X's in place, hence the writable string. Each directory gets its own
    // configuration, database and logs, so several can share one root.
    std::string templ = root.path("/run/slapd-XXXXXX");
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    dir_ = templ;
    std::filesystem::create_directories(dir_ + "/db");

    config_ = dir_ + "/slapd.conf";
    write_file(config_, filled(read_file(PHONE_TEST_SUPPORT_DIR "/slapd/slapd.conf").value(), options_, dir_));
    const std::string ldif = dir_ + "/directory.ldif";
    const std::string entries =
        options_.ldif.empty() ? read_file(PHONE_TEST_SUPPORT_DIR "/slapd/directory.ldif").value() : options_.ldif;
    write_file(ldif, filled(entries, options_, dir_));
    // slapadd fills the database files directly, so this runs after the configuration is written
    // and before slapd opens them.
    if (auto refused = run_failed({PHONE_SLAPADD_PROGRAM, "-f", config_, "-l", ldif}, dir_ + "/slapadd.log"))
        throw std::runtime_error("slapadd refused " + config_ + " or " + ldif + ":\n" + *refused);

    // The candidate port is stored before `start()` runs, because `uri()` and `answers()` both
    // read it from the options. The final assignment keeps the port that worked, or 0 when there
    // was none.
    options_.port = start_on_port(options_.address, options_.port, [this](int port) {
        options_.port = port;
        return start();
    });
    if (options_.port == 0) throw std::runtime_error("slapd did not start; its log:\n" + log());
}

SlapdDirectory::~SlapdDirectory() { stop(); }

std::string SlapdDirectory::uri() const { return "ldap://" + options_.address + ":" + std::to_string(options_.port); }

std::string SlapdDirectory::log() const { return read_file(dir_ + "/slapd.log").value_or(""); }

pid_t SlapdDirectory::pid() const { return process_ ? process_->pid() : -1; }

// Dropping the process makes a second call do nothing, so the destructor may follow an explicit
// stop, and `pid()` returns -1 from then on.
void SlapdDirectory::stop() {
    if (process_) process_->stop(milliseconds(5000));
    process_.reset();
}

// With `-d`, even at level 0, slapd stays in the foreground, so the child process is the server
// itself and its pid can be checked for the listening socket. Returns false when slapd ended
// early, for instance on a port already taken, and throws when it runs but stays silent.
bool SlapdDirectory::start() {
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {PHONE_SLAPD_PROGRAM, "-d", "0", "-f", config_, "-h", uri() + "/"}, environment_with({}),
        dir_ + "/slapd.log"});
    const Readiness readiness = wait_until_ready(*process_, [this] { return answers(); }, kReadyTimeout);
    if (readiness == Readiness::Silent)
        throw std::runtime_error("slapd does not answer on " + uri() + ":\n" + log());
    if (readiness == Readiness::Ended) process_.reset();
    return readiness == Readiness::Ready;
}

bool SlapdDirectory::answers() const {
    // Checks that this very process holds the port, since another server there could answer the
    // search below. That search binds anonymously and reads just the base entry, so it succeeds
    // once the database is being served.
    if (!process_listens(process_->pid(), Transport::Tcp, options_.port)) return false;
    return !run_failed({PHONE_LDAPSEARCH_PROGRAM, "-x", "-H", uri(), "-b", options_.base, "-s", "base", "dn"},
                       dir_ + "/ready.log");
}

}  // namespace support
