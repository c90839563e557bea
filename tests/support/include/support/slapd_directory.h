#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/child_process.h"

namespace support {

class PhoneRoot;

// A slapd directory server for one test: generated configuration and a database under the
// test's root, loaded from an LDIF before the start, listening on one loopback address and port.
// The constructor returns once the server answers a search; the destructor stops and reaps it.
class SlapdDirectory {
public:
    struct Options {
        std::string address = "127.0.0.1";
        int port = 0;  // 0: a free port
        std::string base = "dc=phone,dc=test";
        // The password of the reader account "cn=reader,<base>".
        std::string reader_password = "reader-test-password";
        // Entries as LDIF with the same @NAMES@ (@BASE@, @READER_PASSWORD@); empty: the
        // standard test directory (tests/support/slapd/directory.ldif).
        std::string ldif;
    };

    // True when slapd, slapadd, ldapsearch, the schemas and the database module are installed.
    static bool available();

    SlapdDirectory(const PhoneRoot& root, Options options);  // throws when it cannot start
    explicit SlapdDirectory(const PhoneRoot& root) : SlapdDirectory(root, Options()) {}
    ~SlapdDirectory();
    SlapdDirectory(const SlapdDirectory&) = delete;
    SlapdDirectory& operator=(const SlapdDirectory&) = delete;

    const std::string& address() const { return options_.address; }
    int port() const { return options_.port; }
    std::string uri() const;  // "ldap://<address>:<port>"
    const std::string& base() const { return options_.base; }
    std::string reader_dn() const { return "cn=reader," + options_.base; }
    const std::string& reader_password() const { return options_.reader_password; }
    const std::string& dir() const { return dir_; }  // configuration, database, log
    pid_t pid() const;                                // -1 once stopped
    std::string log() const;

    // Stops and reaps the server now (the destructor does it otherwise).
    void stop();

private:
    // Starts once on the current port; false when it ended before it answered.
    bool start();
    bool answers() const;

    Options options_;
    std::string dir_;
    std::string config_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace support
