// A child for the ProcessGroup tests. Modes:
//   overflow       writes past a heap block (an AddressSanitizer report)
//   int-overflow   overflows a signed int (an UBSan report)
//   race           two threads write one counter without a lock (a ThreadSanitizer report)
//   wait           prints its environment and "ready", then waits for a signal
//   wait-unkillable  the same, ignoring SIGTERM
//   queue NAME     registers NAME on its main thread and ends on TM_QUIT
//   queue-deaf NAME [--ignore-term]
//                  registers NAME on a worker thread, whose end on TM_QUIT leaves the
//                  process running (optionally ignoring SIGTERM too)
//   send QUEUE ID COUNT TIMEOUT_MS
//                  sends ID to QUEUE COUNT times, each waiting at most TIMEOUT_MS, and
//                  prints the replies, one a line
//   broadcast ID WPARAM LPARAM
//                  broadcasts ID and prints how many queues it reached
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "orv_msg.h"

namespace {

// Through memset, so that AddressSanitizer (not UBSan's object-size check) reports it.
int overflow(int argc) {
    volatile size_t size = 15 + static_cast<size_t>(argc);
    char* block = static_cast<char*>(std::malloc(16));
    std::memset(block, 'x', size);
    std::printf("%c\n", block[0]);
    std::free(block);
    return 0;
}

int int_overflow(int argc) {
    volatile int big = INT_MAX - 1;
    std::printf("%d\n", big + argc);
    return 0;
}

int race() {
    int counter = 0;
    std::thread other([&counter] { ++counter; });
    ++counter;
    other.join();
    std::printf("%d\n", counter);
    return 0;
}

int wait_for_signal(bool ignore_term) {
    if (ignore_term) signal(SIGTERM, SIG_IGN);
    for (const char* name : {"PHONE_ROOT", "PHONE_ORV_SEND_WAIT_LIMIT_MS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value != nullptr ? value : "");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}

LRESULT ignore_message(ORV_MsgQueueHelper::msgObject&) { return -1; }

int serve_queue(const char* name) {
    if (msgRegistMainThread(name, &ignore_message) == 0) return 1;
    msgDefaultThreadRun();
    msgUnregistMainThread(0);
    return 0;
}

void* serve_worker_queue(void* name) {
    if (msgRegistWorkThread(static_cast<const char*>(name), &ignore_message) != 0) msgDefaultThreadRun();
    return nullptr;
}

int serve_queue_deaf(char* name, bool ignore_term) {
    if (ignore_term) signal(SIGTERM, SIG_IGN);
    if (msgLaunchWorkThread(&serve_worker_queue, name, name) == 0) return 1;
    for (;;) pause();
}

int send_repeatedly(const char* queue, const char* id, const char* count, const char* timeout_ms) {
    const HTHREAD target = msgGetThreadByName(queue);
    for (int i = 0; i < std::atoi(count); ++i) {
        const LRESULT reply = msgSendMsgToThreadTimeoutEx(target, static_cast<MSGID>(std::strtoul(id, nullptr, 0)),
                                                          0, 0, 0, nullptr, std::atoi(timeout_ms));
        std::printf("%ld\n", static_cast<long>(reply));
    }
    return 0;
}

int broadcast(const char* id, const char* wparam, const char* lparam) {
    std::printf("%d\n", msgBroadpostThreadMsg(static_cast<MSGID>(std::strtoul(id, nullptr, 0)),
                                              std::atol(wparam), std::atol(lparam)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "overflow") == 0) return overflow(argc);
    if (std::strcmp(mode, "int-overflow") == 0) return int_overflow(argc);
    if (std::strcmp(mode, "race") == 0) return race();
    if (std::strcmp(mode, "wait") == 0) return wait_for_signal(false);
    if (std::strcmp(mode, "wait-unkillable") == 0) return wait_for_signal(true);
    if (std::strcmp(mode, "queue") == 0 && argc > 2) return serve_queue(argv[2]);
    if (std::strcmp(mode, "queue-deaf") == 0 && argc > 2) {
        return serve_queue_deaf(argv[2], argc > 3 && std::strcmp(argv[3], "--ignore-term") == 0);
    }
    if (std::strcmp(mode, "send") == 0 && argc > 5) return send_repeatedly(argv[2], argv[3], argv[4], argv[5]);
    if (std::strcmp(mode, "broadcast") == 0 && argc > 4) return broadcast(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: support_child overflow|int-overflow|race|wait|wait-unkillable|queue NAME|queue-deaf NAME [--ignore-term]|send QUEUE ID COUNT TIMEOUT_MS|broadcast ID WPARAM LPARAM\n");
    return 2;
}
