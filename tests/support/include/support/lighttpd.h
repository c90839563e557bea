#pragma once
// A lighttpd web server for one test, on a loopback port.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace support {

class PhoneRoot;

// Runs lighttpd in the foreground with a configuration generated under the test's root
// (<root>/run/lighttpd-XXXXXX: lighttpd.conf, error.log, htdocs/ as the document root). The
// constructor returns once the server accepts connections; the destructor stops and reaps it.
class Lighttpd {
public:
    struct Tls {
        std::string certificate;  // host path of the server's certificate (PEM)
        std::string key;          // host path of its private key
        std::string client_ca;    // non-empty: clients must show a certificate signed by this CA
    };
    struct Options {
        std::string address = "127.0.0.1";
        int port = 0;  // 0: a free port
        // Modules to load ("mod_cgi", "mod_auth", "mod_authn_file", "mod_redirect", ...);
        // mod_openssl is added for TLS.
        std::vector<std::string> modules;
        // Further configuration lines; @DIR@, @DOCROOT@, @ADDRESS@ and @PORT@ are replaced.
        std::string config;
        std::optional<Tls> tls;  // set: the port speaks HTTPS
    };

    // True when lighttpd is installed and loads the modules named.
    static bool available(const std::vector<std::string>& modules = {});

    Lighttpd(const PhoneRoot& root, Options options);  // throws when it cannot start
    ~Lighttpd();
    Lighttpd(const Lighttpd&) = delete;
    Lighttpd& operator=(const Lighttpd&) = delete;

    int port() const { return options_.port; }
    const std::string& dir() const { return dir_; }  // host paths
    std::string document_root() const { return dir_ + "/htdocs"; }
    // "http://<address>:<port><path>" ("https" with TLS).
    std::string url(const std::string& path) const;
    std::string log() const;  // the error log
    pid_t pid() const;        // -1 once stopped

    // Stops and reaps the server now (the destructor does it otherwise).
    void stop();

private:
    bool start(int port);
    std::string generate_config() const;

    Options options_;
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace support
