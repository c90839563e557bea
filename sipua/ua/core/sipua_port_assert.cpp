// The fatal check, apart from the rest of the port layer: the stack and the message library
// reach it without the account parts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_port.h"

void sipua_port_assert_fail(const char* source, unsigned line) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "\nAssertion failed: %s, line %u\n", source, line);
    std::fflush(nullptr);
    usleep(10);
    std::abort();
}
