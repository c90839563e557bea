#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace support {

// How a child ended, from its wait status.
struct ExitStatus {
    int raw = 0;

    bool exited() const;
    int code() const;  // exit code, or 128 + signal number when a signal ended it
    bool killed_by(int signal) const;
};

// How `ChildProcess::stop` ended the child.
enum class StopStep { AlreadyExited, Quit, Term, Kill };

// Shows the step by name in test failure messages.
void PrintTo(StopStep step, std::ostream* out);

// One program started with posix_spawn in a process group of its own, its standard output
// and error appended to a file. The process and everything left in its group are ended and
// reaped by `stop`, at the latest by the destructor, so no process outlives its test.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;         // argv[0] is the program's path
        std::vector<std::string> environment;  // the whole environment, "NAME=value"
        std::string output_path;               // stdout and stderr; empty: /dev/null
        std::string input_path = {};           // stdin; empty: /dev/null
    };

    explicit ChildProcess(const Options& options);  // throws when the program cannot start
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& output_path() const { return output_path_; }

    // Reaps the child when it has ended; the exit status once it has.
    std::optional<ExitStatus> poll();

    // Waits at most `timeout` for the child to end.
    std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);

    // Sends a signal to the child itself.
    void signal(int number);

    // Ends the child: `quit` (when given: asks the child to end by itself) is tried first,
    // then SIGTERM, then SIGKILL, each given `grace` to work; afterwards the rest of its
    // process group is killed and reaped.
    StopStep stop(std::chrono::milliseconds grace, const std::function<void()>& quit = {});

    // The exit status, once the child has ended.
    const std::optional<ExitStatus>& status() const { return status_; }

private:
    void end_process_group();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::string output_path_;
    std::optional<ExitStatus> status_;
};

// The processes whose parent is this process (zombies included): none once every
// ChildProcess has been stopped.
std::vector<pid_t> children_of_this_process();

// The current environment with the given "NAME=value" entries set or replaced.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

}  // namespace support
