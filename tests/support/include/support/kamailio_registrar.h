#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace support {

class PhoneRoot;

// The test account of the registrar: digest authentication with a fixed test password.
struct SipTestAccount {
    std::string user = "alice";
    std::string password = "phone-test-password";
    std::string realm = "phone.test";
};

// A kamailio registrar for one test: generated configuration (checked with `kamailio -c`),
// run in the foreground with its own runtime directory and pid file under the test's root,
// listening on UDP and TCP at one address and port. The constructor returns once the
// registrar answers; the destructor stops and reaps it, so no process or port is left.
class KamailioRegistrar {
public:
    struct Options {
        std::string address = "127.0.0.1";
        int port = 0;  // 0: 5060 inside a test namespace, else a free port
        SipTestAccount account;
        // Configuration template with the same @NAMES@ (another routing script, a proxy say);
        // empty: the registrar's own.
        std::string config;
    };

    // True when kamailio, its modules and kamcmd are installed.
    static bool available();

    KamailioRegistrar(const PhoneRoot& root, Options options);  // throws when it cannot start
    explicit KamailioRegistrar(const PhoneRoot& root) : KamailioRegistrar(root, Options()) {}
    ~KamailioRegistrar();

    const std::string& address() const { return options_.address; }
    int port() const { return options_.port; }
    const SipTestAccount& account() const { return options_.account; }
    const std::string& dir() const { return dir_; }  // configuration, pid file, log
    pid_t pid() const;                                // -1 once stopped
    std::string log() const;

    // Runs a control command without parameters ("ul.dump") with kamcmd on the registrar's
    // control socket and returns its output; throws when kamcmd fails or kamailio refuses the
    // command.
    std::string control(const std::string& command) const;

    // Stops and reaps the registrar now (the destructor does it otherwise).
    void stop();

private:
    // Starts once on the current port; false when it ended before it answered.
    bool start();
    bool answers_options() const;
    bool accepts_tcp() const;

    Options options_;
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace support
