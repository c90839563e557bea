#pragma once
// Starts orvpeer processes in the test's root and stops them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "orv_msg.h"

extern char** environ;

class PeerProcess {
public:
    // Starts `program` (looked up in PATH when it has no '/') with `args` (argv[0] added) and,
    // when `queue` is given, waits for that queue.
    PeerProcess(std::vector<std::string> args, const std::string& queue = {}, const char* program = ORVPEER) {
        std::vector<char*> argv{const_cast<char*>(program)};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        auto spawn = std::string(program).find('/') == std::string::npos ? ::posix_spawnp : ::posix_spawn;
        if (spawn(&pid_, program, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        if (pid_ > 0 && !queue.empty()) handle_ = wait_for_queue(queue);
    }
    ~PeerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    static HTHREAD wait_for_queue(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (HTHREAD handle = msgGetThreadByName(name.c_str())) return handle;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    // Waits for the process to end; its exit status, or 128 + signal.
    int wait() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }
    pid_t pid() const { return pid_; }
    HTHREAD handle() const { return handle_; }

private:
    pid_t pid_ = -1;
    HTHREAD handle_ = 0;
};
