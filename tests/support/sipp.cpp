/*
 * Runs the sipp program as a child process, either to completion with run_sipp or in the
 * background as a SippServer. Both build their command line from common_arguments and work in a
 * fresh directory under the phone root, where sipp leaves its traces and output. When no port is
 * fixed, a failed bind is retried on another free port. Results are read from the trace files
 * after the process has been stopped, while log() and messages() can also look at them during a
 * run.
 */
#include "support/sipp.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "support/wait.h"

namespace support {

namespace {

using std::chrono::milliseconds;

constexpr int kBindFailure = 254;  // sipp's exit code when it cannot bind its socket
// Counts the first try too; retries happen just for bind failures on a port picked here.
constexpr int kStartAttempts = 5;
// Beyond sipp's own time-out: a sipp that does not end by then is killed.
constexpr milliseconds kExitGrace(10000);
constexpr milliseconds kListenTimeout(5000);

std::string scenario_path(const std::string& scenario) {
    // A name with a slash is taken as a path as it stands; a bare file name is looked up in the
    // support directory's sipp folder.
    if (scenario.find('/') != std::string::npos) return scenario;
    return PHONE_TEST_SUPPORT_DIR "/sipp/" + scenario;
}

std::string make_run_dir(const PhoneRoot& root) {
    std::string dir = root.path("/run/sipp-XXXXXX");
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer, and dir then
    // holds the real name. The parent directory has to exist already.
    if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp " + dir);
    return dir;
}

// The arguments of every sipp run: scenario, local socket, call count, time-out and the trace
// files in `dir`.
std::vector<std::string> common_arguments(const std::string& scenario, const std::string& transport,
                                          const std::string& address, int port, int calls,
                                          std::chrono::seconds timeout, const std::string& dir) {
    return {
        "-sf", scenario_path(scenario),
        "-t", transport,
        "-i", address, "-p", std::to_string(port),
        "-mi", address, "-ci", address,
        "-m", std::to_string(calls),
        "-timeout", std::to_string(timeout.count()) + "s", "-timeout_error",
        "-nostdin",
        // sipp's default socket limit is above the usual open-file limit, which it refuses
        // in its one-connection-per-call mode.
        "-max_socket", "1000",
        "-trace_err", "-error_file", dir + "/errors.log",
        "-trace_logs", "-log_file", dir + "/log.log",
        "-trace_msg", "-message_file", dir + "/messages.log",
    };
}

void read_trace_files(const std::string& dir, SippResult* result) {
    // A file that cannot be read counts as empty, so a run without errors and a run that wrote no
    // error file look the same.
    result->errors = read_file(dir + "/errors.log").value_or("");
    result->log = read_file(dir + "/log.log").value_or("");
    result->messages = read_file(dir + "/messages.log").value_or("");
    result->output = read_file(dir + "/sipp.out").value_or("");
}

}  // namespace

std::string sipp_program() {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "";
    // Walks the colon-separated entries of PATH and skips empty ones. For "/a::/b" the starts are
    // 0, 3 and 4: "/a/sipp" is tried, the empty entry at 3 is passed over, then "/b/sipp" is
    // tried. After the last entry start is size + 1, which ends the loop.
    for (size_t start = 0; start <= directories.size();) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        const std::string candidate = directories.substr(start, end - start) + "/sipp";
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

bool sipp_available() { return !sipp_program().empty(); }

SippResult run_sipp(const PhoneRoot& root, const SippOptions& options) {
    if (!sipp_available()) throw std::runtime_error("sipp is not installed");
    const std::string dir = make_run_dir(root);

    SippResult result;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Another process can take a free port between this pick and sipp's bind, so each attempt
        // picks anew.
        result.local_port = options.local_port != 0 ? options.local_port : pick_free_port(options.local_address);
        std::vector<std::string> argv = {sipp_program(),
                                         options.remote_address + ":" + std::to_string(options.remote_port)};
        const std::vector<std::string> common =
            common_arguments(options.scenario, options.transport, options.local_address, result.local_port,
                             options.calls, options.timeout, dir);
        argv.insert(argv.end(), common.begin(), common.end());
        if (!options.user.empty()) argv.insert(argv.end(), {"-s", options.user});
        if (options.rate > 0) argv.insert(argv.end(), {"-r", std::to_string(options.rate)});
        if (options.limit > 0) argv.insert(argv.end(), {"-l", std::to_string(options.limit)});
        for (const auto& [name, value] : options.globals) argv.insert(argv.end(), {"-set", name, value});
        if (!options.call_id.empty()) argv.insert(argv.end(), {"-cid_str", options.call_id});
        if (!options.auth_user.empty()) {
            argv.insert(argv.end(), {"-au", options.auth_user, "-ap", options.auth_password});
        }
        ChildProcess sipp({argv, environment_with({}), dir + "/sipp.out"});
        // A timeout of 30 s waits up to 40 s, which leaves sipp time to end by itself and report
        // its own time-out. An empty status means it was still running even then.
        const auto status = sipp.wait(std::chrono::duration_cast<milliseconds>(options.timeout) + kExitGrace);
        // Has to precede the next line, which dereferences status() and so relies on the process
        // having ended.
        sipp.stop(milliseconds(1000));
        result.exit_code = sipp.status()->code();
        // Another attempt makes sense just when sipp ended by itself with a bind failure on a port
        // picked here; a fixed port would be the same next time.
        if (!status || result.exit_code != kBindFailure || options.local_port != 0) break;
    }
    read_trace_files(dir, &result);
    return result;
}

size_t sipp_received(const std::string& messages, const std::string& start) {
    // The start must follow the trace header directly, so a method named later in a message, as in
    // its CSeq line, does not count. Two received INVITEs and one ACK give 2 for "INVITE".
    const std::string marker = "bytes :\n\n" + start;
    size_t n = 0;
    for (size_t at = messages.find(marker); at != std::string::npos; at = messages.find(marker, at + 1)) ++n;
    return n;
}

SippServer::SippServer(const PhoneRoot& root, Options options) : options_(std::move(options)) {
    if (!sipp_available()) throw std::runtime_error("sipp is not installed");
    dir_ = make_run_dir(root);
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = options_.port != 0 ? options_.port : pick_free_port(options_.address);
        std::vector<std::string> argv = {sipp_program()};
        const std::vector<std::string> common = common_arguments(
            options_.scenario, options_.transport, options_.address, port_, options_.calls, options_.timeout, dir_);
        argv.insert(argv.end(), common.begin(), common.end());
        for (const auto& [name, value] : options_.globals) argv.insert(argv.end(), {"-set", name, value});
        process_ =
            std::make_unique<ChildProcess>(ChildProcess::Options{argv, environment_with({}), dir_ + "/sipp.out"});
        // Listening once its port is bound; an end before that is a failed start. The check binds
        // nothing, so it cannot take a fixed port from under sipp.
        const bool listening = wait_until(
            [this] { return process_->poll().has_value() || port_is_bound(options_.address, port_); },
            kListenTimeout);
        // The wait also succeeds when the process has ended, so the status check separates a bound
        // port from a sipp that quit early.
        if (listening && !process_->status()) return;
        // Read before stop(), which may itself end the process and thereby give it a status.
        const bool bind_failed = process_->status() && process_->status()->code() == kBindFailure;
        process_->stop(milliseconds(1000));
        // A listen time-out or another exit code is not retried, and the exception below then
        // carries sipp's output.
        if (!bind_failed || options_.port != 0) break;
    }
    throw std::runtime_error("sipp server did not start; its output:\n" +
                             read_file(dir_ + "/sipp.out").value_or("") + read_file(dir_ + "/errors.log").value_or(""));
}

SippServer::~SippServer() {
    if (process_) process_->stop(milliseconds(1000));
}

// Returns true when sipp ended by itself within the time; false leaves it running.
bool SippServer::wait(milliseconds timeout) { return process_->wait(timeout).has_value(); }

SippResult SippServer::stop() {
    SippResult result;
    result.local_port = port_;
    // Must be asked before stop(): an exit code counts just if sipp finished by itself, and a
    // server that had to be stopped reports -1.
    const bool ended = process_->poll().has_value();
    process_->stop(milliseconds(1000));
    result.exit_code = ended ? process_->status()->code() : -1;
    read_trace_files(dir_, &result);
    return result;
}

// While sipp runs this returns what has been written so far, so callers waiting for a line should
// read it again.
std::string SippServer::log() const { return read_file(dir_ + "/log.log").value_or(""); }

std::string SippServer::messages() const { return read_file(dir_ + "/messages.log").value_or(""); }

}  // namespace support
