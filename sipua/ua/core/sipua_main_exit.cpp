// The program's end, with LeakSanitizer's check in the sanitizer build.
#include "ua/core/sipua_main_exit.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <thread>
#define SIPUA_LEAK_CHECK 1
#endif

#ifdef SIPUA_LEAK_CHECK
namespace {

int g_term_pipe[2] = {-1, -1};

// Only writes a byte: the check itself runs on the watching thread.
void on_term(int) {
    const char byte = 't';
    (void)!write(g_term_pipe[1], &byte, 1);
}

void watch_term() {
    char byte = 0;
    while (read(g_term_pipe[0], &byte, 1) < 0) {
    }
    __lsan_do_leak_check();
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
}

// Kept out of line, so that no register or stack slot of the caller keeps the address.
__attribute__((noinline)) void leak_one_allocation() {
    void* volatile leaked = std::malloc(64);
    std::memset(leaked, 0, 64);
    leaked = nullptr;
}

}  // namespace
#endif

void sipua_main_exit(int status) {
#ifdef SIPUA_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

void sipua_main_watch_exit() {
#ifdef SIPUA_LEAK_CHECK
    const char* leak = std::getenv("SIPUA_TEST_LEAK");
    if (leak != nullptr && std::strcmp(leak, "1") == 0) leak_one_allocation();
    if (pipe(g_term_pipe) != 0) return;
    std::thread(watch_term).detach();
    std::signal(SIGTERM, on_term);
#endif
}
