#pragma once

#include <cstdio>
#include <cstdlib>

// Fatal checks of the Vesk containers: a violated one is a programming error, so the
// program stops with the check's text.
[[noreturn]] inline void vesk_assert_failed(const char *text, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, text);
    std::fflush(stderr);
    std::abort();
}

#define VESK_ASSERT(condition, text) \
    ((condition) ? static_cast<void>(0) : vesk_assert_failed(text, __FILE__, __LINE__))
