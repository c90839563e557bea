#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace support {

class PhoneRoot;

// Catches the system-log datagrams of the processes of a test: a datagram socket bound at
// <root>/dev/log, read byte-exact.
class SyslogCatcher {
public:
    explicit SyslogCatcher(const PhoneRoot& root);
    ~SyslogCatcher();
    SyslogCatcher(const SyslogCatcher&) = delete;
    SyslogCatcher& operator=(const SyslogCatcher&) = delete;

    const std::string& path() const { return path_; }

    // The next datagram, or nothing when none arrives within `timeout`.
    std::optional<std::string> next(std::chrono::milliseconds timeout);

    // Reads datagrams until one contains `text` and returns it, or nothing after `timeout`.
    std::optional<std::string> wait_for(const std::string& text, std::chrono::milliseconds timeout);

    // Every datagram read so far, in arrival order.
    const std::vector<std::string>& received() const { return received_; }

private:
    std::string path_;
    int fd_ = -1;
    std::vector<std::string> received_;
};

}  // namespace support
