/*
 * Logs where a fatal check failed, flushes every open output stream since abort need not, and
 * aborts.
 */
#include "ua/sipua_port.h"

#include <cstdio>
#include <cstdlib>

#include "stack/eCore.h"
#include "ua/sipua_log.h"

void sipua_port_assert_fail(const char* source, unsigned line) {
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "[%03d] \nAssertion failed: %s, line %u\n",
               ecore_context_line_index(), source, line);
    std::fflush(nullptr);
    std::abort();
}
