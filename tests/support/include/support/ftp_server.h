#pragma once
// An FTP server (python3-pyftpdlib) for one test, on a loopback port, with one read-only login.

#include <memory>
#include <string>

#include "support/child_process.h"

namespace support {

class PhoneRoot;

// Serves the folder <root>/run/ftp-XXXXXX/files to the one user of the options. The
// constructor returns once the server greets; the destructor stops and reaps it.
class FtpServer {
public:
    struct Options {
        std::string address = "127.0.0.1";
        int port = 0;  // 0: a free port
        std::string user = "phone";
        std::string password = "ftp-test-password";
    };

    // True when python3 with pyftpdlib is installed.
    static bool available();

    FtpServer(const PhoneRoot& root, Options options);  // throws when it cannot start
    explicit FtpServer(const PhoneRoot& root) : FtpServer(root, Options()) {}
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    const std::string& address() const { return options_.address; }
    int port() const { return options_.port; }
    const std::string& user() const { return options_.user; }
    const std::string& password() const { return options_.password; }
    std::string files() const { return dir_ + "/files"; }  // host path of the served folder
    std::string log() const;

    void stop();

private:
    bool start(int port);
    bool greets() const;

    Options options_;
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace support
