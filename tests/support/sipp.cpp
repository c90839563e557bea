#include "support/sipp.h"

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/phone_root.h"

namespace support {

namespace {

using std::chrono::milliseconds;

constexpr int kBindFailure = 254;  // sipp's exit code when it cannot bind its socket
constexpr int kStartAttempts = 5;
// Beyond sipp's own time-out: a sipp that does not end by then is killed.
constexpr milliseconds kExitGrace(10000);

std::string scenario_path(const std::string& scenario) {
    if (scenario.find('/') != std::string::npos) return scenario;
    return PHONE_TEST_SUPPORT_DIR "/sipp/" + scenario;
}

}  // namespace

bool sipp_available() { return access(PHONE_SIPP_PROGRAM, X_OK) == 0; }

SippResult run_sipp(const PhoneRoot& root, const SippOptions& options) {
    if (!sipp_available()) throw std::runtime_error("sipp is not installed");
    std::string dir = root.path("/run/sipp-XXXXXX");
    if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp " + dir);

    SippResult result;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        result.local_port = pick_free_port(options.local_address);
        std::vector<std::string> argv = {
            PHONE_SIPP_PROGRAM,
            options.remote_address + ":" + std::to_string(options.remote_port),
            "-sf", scenario_path(options.scenario),
            "-t", options.transport,
            "-i", options.local_address, "-p", std::to_string(result.local_port),
            "-mi", options.local_address, "-ci", options.local_address,
            "-m", std::to_string(options.calls),
            "-timeout", std::to_string(options.timeout.count()) + "s", "-timeout_error",
            "-nostdin",
            // sipp's default socket limit is above the usual open-file limit, which it refuses
            // in its one-connection-per-call mode.
            "-max_socket", "1000",
            "-trace_err", "-error_file", dir + "/errors.log",
            "-trace_logs", "-log_file", dir + "/log.log",
            "-trace_msg", "-message_file", dir + "/messages.log",
        };
        if (!options.user.empty()) argv.insert(argv.end(), {"-s", options.user});
        if (!options.auth_user.empty()) {
            argv.insert(argv.end(), {"-au", options.auth_user, "-ap", options.auth_password});
        }
        ChildProcess sipp({argv, environment_with({}), dir + "/sipp.out"});
        const auto status = sipp.wait(std::chrono::duration_cast<milliseconds>(options.timeout) + kExitGrace);
        sipp.stop(milliseconds(1000));
        result.exit_code = sipp.status()->code();
        if (!status || result.exit_code != kBindFailure) break;
    }
    result.errors = read_file(dir + "/errors.log").value_or("");
    result.log = read_file(dir + "/log.log").value_or("");
    result.messages = read_file(dir + "/messages.log").value_or("");
    result.output = read_file(dir + "/sipp.out").value_or("");
    return result;
}

}  // namespace support
