#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/ports.h"

namespace support {

class PhoneRoot;

// One run of sipp with a scenario of tests/support/sipp/.
struct SippOptions {
    std::string scenario;  // file name in tests/support/sipp/, or a path
    std::string remote_address = "127.0.0.1";
    int remote_port = kDefaultSipPort;
    std::string local_address = "127.0.0.1";
    int local_port = 0;             // 0: a free port of local_address
    std::string transport = "u1";  // sipp's -t: u1 UDP, t1 TCP
    std::string user;              // [service]: the user part of the request's URIs
    std::string auth_user;         // credentials for digest challenges (-au, -ap)
    std::string auth_password;
    int calls = 1;                        // calls (here: scenario runs) before sipp ends
    int rate = 0;                         // calls started per second (-r); 0: sipp's default of 10
    int limit = 0;                        // calls open at once at most (-l); 0: sipp's default
    std::vector<std::pair<std::string, std::string>> globals;  // -set: <Global variables=...>
    std::string call_id;                  // -cid_str: the Call-ID of the calls; empty: sipp's own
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

// The sipp program found on PATH when the test runs; empty when there is none.
std::string sipp_program();
// True when sipp is on PATH.
bool sipp_available();

// Runs sipp on the local port of the options, or on a free local port of `local_address` (another
// when sipp fails to bind it), until the calls are done or the time-out is reached; files go to
// <root>/run/sipp-XXXXXX.
SippResult run_sipp(const PhoneRoot& root, const SippOptions& options);

// The messages of a sipp message trace that sipp received and whose first line begins with
// `start` ("REGISTER ", "SIP/2.0 401 ").
size_t sipp_received(const std::string& messages, const std::string& start);

// sipp as a server (a registrar, say) in the background for one test: it listens on the port
// of its options, or on a free port of its address (another when sipp fails to bind it), and answers with a scenario of
// its own until its calls are done or it is stopped; stopped and reaped at the latest by the
// destructor. Files go to <root>/run/sipp-XXXXXX.
class SippServer {
public:
    struct Options {
        std::string scenario;  // as SippOptions::scenario
        std::string address = "127.0.0.1";
        int port = 0;  // 0: a free port of the address
        std::string transport = "u1";
        int calls = 1;                                             // calls before sipp ends
        std::vector<std::pair<std::string, std::string>> globals;  // -set: <Global variables=...>
        std::chrono::seconds timeout{50};  // sipp's own overall limit
    };

    SippServer(const PhoneRoot& root, Options options);  // throws when sipp cannot start
    ~SippServer();
    SippServer(const SippServer&) = delete;
    SippServer& operator=(const SippServer&) = delete;

    const std::string& address() const { return options_.address; }
    int port() const { return port_; }

    // Waits at most `timeout` for sipp to end its calls; true when it ended.
    bool wait(std::chrono::milliseconds timeout);

    // Ends sipp when it still runs and gathers its files; exit_code is sipp's own only when
    // it ended by itself.
    SippResult stop();

    // What the trace files hold right now (sipp writes them as it goes).
    std::string log() const;
    std::string messages() const;

private:
    Options options_;
    std::string dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace support
