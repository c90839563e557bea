#pragma once
// Logger of the SIP program.

// Log modules used by the message library and the stack.
enum {
    SLOG_MODULE_STR = 4,  // message library and transaction engine
    SLOG_MODULE_SDL = 5,  // stack and transports
    SLOG_MODULE_SUA = 6,  // STUN client
};

// Log levels.
enum {
    SLOG_LEVEL_ERROR = 3,
    SLOG_LEVEL_WARNING = 4,
    SLOG_LEVEL_NOTICE = 5,
    SLOG_LEVEL_INFO = 6,
};

// Writes one log line of a module at a level; never fails.
void slog_print(int module, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
