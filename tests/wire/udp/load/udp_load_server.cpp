// The harness's stack instance for the load runs: prints its port, serves until standard input
// closes, then idles and prints what the load left behind. Arguments: the idle seconds (40) and
// the transport, "udp" (default) or "tcp".
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <atomic>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "support/stack_harness.h"

namespace {

// Kernel process information of this program, not a path of the phone's file tree.
constexpr char kOwnTasks[] = "/proc/self/task";
constexpr char kOwnStatus[] = "/proc/self/status";

long status_field(const std::string& path, const std::string& name) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(name, 0) == 0) return std::strtol(line.c_str() + name.size(), nullptr, 10);
    return 0;
}

// Voluntary context switches of every thread: each wait that ends is one.
std::atomic<int> full_lines{0};

// Only errors are formatted; the queue-overflow line is counted.
void count_line(const char* line, int) {
    if (std::string(line).find("event list is full") != std::string::npos) ++full_lines;
}

long thread_wakeups() {
    long total = 0;
    if (DIR* tasks = opendir(kOwnTasks)) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                total += status_field(std::string(kOwnTasks) + "/" + entry->d_name + "/status",
                                      "voluntary_ctxt_switches:");
        closedir(tasks);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 40;
    ecore_context_key_create();
    slog_init("SIP", 0, count_line);
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_ERROR);
    const long rss_start = status_field(kOwnStatus, "VmRSS:");
    support::StackHarness::Options options;
    if (argc > 2 && std::string(argv[2]) == "tcp") options.transport = support::StackHarness::Transport::tcp;
    support::StackHarness harness(options);
    if (harness.port() <= 0) return 1;
    std::printf("port %d\n", harness.port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    // The worker's 50 ms event wait wakes 1200 times a minute; the rest are the stack thread's.
    const long wakeups_before = thread_wakeups();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const long wakeups = thread_wakeups() - wakeups_before;
    std::printf("event list full lines: %d\n", full_lines.load());
    std::printf("live calls after %d s idle: %d\n", idle_seconds, harness.live_calls());
    std::printf("RSS: %ld kB at start, %ld kB now\n", rss_start, status_field(kOwnStatus, "VmRSS:"));
    std::printf("wake-ups per minute (all threads, worker ~1200): %ld\n", wakeups * 60 / (idle_seconds > 0 ? idle_seconds : 1));
    return 0;
}
