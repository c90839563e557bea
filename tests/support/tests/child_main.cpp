// A child for the ProcessGroup tests. Modes:
//   overflow       writes past a heap block (an AddressSanitizer report)
//   int-overflow   overflows a signed int (an UBSan report)
//   wait           prints its environment and "ready", then waits for a signal
//   wait-unkillable  the same, ignoring SIGTERM
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "overflow") == 0) return overflow(argc);
    if (std::strcmp(mode, "int-overflow") == 0) return int_overflow(argc);
    if (std::strcmp(mode, "wait") == 0) return wait_for_signal(false);
    if (std::strcmp(mode, "wait-unkillable") == 0) return wait_for_signal(true);
    std::fprintf(stderr, "usage: support_child overflow|int-overflow|wait|wait-unkillable\n");
    return 2;
}
