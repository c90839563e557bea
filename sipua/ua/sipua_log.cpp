/*
 * Formats one log line behind a prefix of process id, module and level, and writes it to standard
 * error; text beyond 383 characters is cut.
 */
#include "ua/sipua_log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kMaxLine = 384;

}  // namespace

void slog_print(int module, int level, const char* format, ...) {
    char line[kMaxLine];
    int used = std::snprintf(line, sizeof line, "[%d] <%d:%d> ", static_cast<int>(getpid()), module, level);
    if (used < 0 || used >= kMaxLine) used = 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
    va_end(args);
    std::fputs(line, stderr);
}
