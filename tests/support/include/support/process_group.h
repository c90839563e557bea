#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace support {

class PhoneRoot;

// The processes of one test, run in its root: each started with PHONE_ROOT, the sanitizer
// options and a ceiling on synchronous sends in its environment, its output (sanitizer
// reports included) in <root>/run/log/<name>.log. A sanitizer report of a child fails the
// test when the child is stopped, at the latest when the group ends.
class ProcessGroup {
public:
    struct Options {
        std::chrono::milliseconds grace{5000};  // per stop step
        int send_wait_limit_ms = 10000;         // [orv] send_wait_limit_ms of the children
    };

    explicit ProcessGroup(const PhoneRoot& root) : ProcessGroup(root, Options()) {}
    ProcessGroup(const PhoneRoot& root, Options options);
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Starts `program` under `name`, unique in the group; `environment` adds "NAME=value"
    // entries. Throws when the program cannot be started.
    ChildProcess& start(const std::string& name, const std::string& program,
                        const std::vector<std::string>& args = {},
                        const std::vector<std::string>& environment = {});

    ChildProcess& process(const std::string& name);

    // Waits until the process has registered the queue `queue`, which from then on is the
    // queue that `stop` sends TM_QUIT to. False when the process ended first or `timeout`
    // passed.
    bool wait_for_queue(const std::string& name, const std::string& queue,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

    // Stops the process: TM_QUIT to its queue (once waited for), then SIGTERM, then SIGKILL;
    // then checks its sanitizer reports.
    StopStep stop(const std::string& name);

    std::string output(const std::string& name) const;

    // The sanitizer reports in the process's output, empty when there are none.
    std::string sanitizer_reports(const std::string& name) const;

private:
    struct Member {
        std::unique_ptr<ChildProcess> process;
        std::string quit_queue;  // empty: none waited for
        bool checked = false;
    };

    std::string log_path(const std::string& name) const;
    Member& member(const std::string& name);
    StopStep stop(Member& member);
    void check_sanitizer_reports(const std::string& name, Member& member);

    const PhoneRoot& root_;
    Options options_;
    std::map<std::string, Member> members_;
};

}  // namespace support
