#pragma once
// A temporary root per test, and another process (ini_peer) driven line by line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "orv_trace.h"
#include "root_fixture.h"

extern char** environ;

// A temporary root with the warning traces kept off the test output.
class IniRoot : public TempRoot {
protected:
    void SetUp() override {
        TempRoot::SetUp();
        orvx_set_trace_sink([](orvx_trace_kind, const char*) {});
    }
    void TearDown() override {
        orvx_set_trace_sink(nullptr);
        TempRoot::TearDown();
    }
    std::string file(const std::string& logical) { return read_host(root_ + logical); }
};

class Peer {
public:
    Peer() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char program[] = INI_PEER;
        char* argv[] = {program, nullptr};
        if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Peer() {
        if (to_) fclose(to_);  // end of input ends the peer; one still busy after 5 s is killed
        for (int waited = 0; pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; ++waited) {
            if (waited == 500) kill_now();
            usleep(10000);
        }
        if (from_) fclose(from_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Sends one command (fields joined by tabs) and returns the answer line.
    std::string call(const std::vector<std::string>& fields) {
        std::string line;
        for (const auto& f : fields) line += (line.empty() ? "" : "\t") + f;
        fprintf(to_, "%s\n", line.c_str());
        fflush(to_);
        return answer();
    }
    std::string answer() {
        char buffer[4096];
        if (!fgets(buffer, sizeof buffer, from_)) return "<peer gone>";
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// What another process reads with orvGetProfileString.
inline std::string read_elsewhere(const std::string& path, const std::string& section, const std::string& key) {
    Peer peer;
    return peer.call({"read", path, section, key});
}
