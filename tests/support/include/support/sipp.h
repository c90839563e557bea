#pragma once

#include <chrono>
#include <string>

#include "support/ports.h"

namespace support {

class PhoneRoot;

// One run of sipp with a scenario of tests/support/sipp/.
struct SippOptions {
    std::string scenario;  // file name in tests/support/sipp/, or a path
    std::string remote_address = "127.0.0.1";
    int remote_port = kDefaultSipPort;
    std::string local_address = "127.0.0.1";
    std::string transport = "u1";  // sipp's -t: u1 UDP, t1 TCP
    std::string user;              // [service]: the user part of the request's URIs
    std::string auth_user;         // credentials for digest challenges (-au, -ap)
    std::string auth_password;
    int calls = 1;                        // calls (here: scenario runs) before sipp ends
    std::chrono::seconds timeout{10};     // overall limit; reaching it is an error
};

struct SippResult {
    int exit_code = -1;    // sipp's: 0 every call succeeded, 1 some failed, 128+n killed
    int local_port = 0;    // the port sipp sent from
    std::string errors;    // the error trace: unexpected messages, aborted calls
    std::string log;       // the scenario's <log> lines
    std::string messages;  // every message sent and received
    std::string output;    // sipp's own standard output and error
};

// True when sipp is installed.
bool sipp_available();

// Runs sipp on a free local port of `local_address` (another when sipp fails to bind it)
// until the calls are done or the time-out is reached; files go to <root>/run/sipp-XXXXXX.
SippResult run_sipp(const PhoneRoot& root, const SippOptions& options);

}  // namespace support
