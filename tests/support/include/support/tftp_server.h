#pragma once
// A TFTP server (tftpd-hpa) for one test, on a loopback port.

#include <memory>
#include <string>

#include "support/child_process.h"

namespace support {

class PhoneRoot;

// Serves the folder <root>/run/tftp-XXXXXX/files (its root for the clients) in the
// foreground. The constructor returns once the server answers a request; the destructor stops
// and reaps it.
class TftpServer {
public:
    struct Options {
        std::string address = "127.0.0.1";
        int port = 0;  // 0: a free port
    };

    // True when tftpd-hpa is installed and can be run (it needs root to confine itself to its
    // folder).
    static bool available();

    TftpServer(const PhoneRoot& root, Options options);  // throws when it cannot start
    explicit TftpServer(const PhoneRoot& root) : TftpServer(root, Options()) {}
    ~TftpServer();
    TftpServer(const TftpServer&) = delete;
    TftpServer& operator=(const TftpServer&) = delete;

    const std::string& address() const { return options_.address; }
    int port() const { return options_.port; }
    std::string files() const { return dir_ + "/files"; }  // host path of the served folder
    std::string log() const;

    void stop();

private:
    bool start(int port);
    bool answers() const;

    Options options_;
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace support
