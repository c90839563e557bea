#pragma once
// The SIP program's logger: fourteen modules with a threshold each, ten levels, and three outputs
// that can be combined (system-log datagrams, standard output, a time stamp), plus an optional
// callback that sees every finished line.

enum {
    SLOG_MODULE_ANY = 0,   // banner, logger configuration; as a level target: every module
    SLOG_MODULE_MEM = 1,
    SLOG_MODULE_MMC = 2,
    SLOG_MODULE_SIP = 3,   // main thread, start-up, phone-wide settings
    SLOG_MODULE_STR = 4,   // message library and transaction engine
    SLOG_MODULE_SDL = 5,   // stack and transports
    SLOG_MODULE_SUA = 6,   // user-agent layer
    SLOG_MODULE_REG = 7,
    SLOG_MODULE_CALL = 8,
    SLOG_MODULE_BLF = 9,
    SLOG_MODULE_BLA = 10,
    SLOG_MODULE_MSG = 11,
    SLOG_MODULE_DNS = 12,
    SLOG_MODULE_TLD = 13,
    SLOG_MODULE_COUNT = 14,
};

enum {
    SLOG_LEVEL_EMERG = 0,
    SLOG_LEVEL_ALERT = 1,
    SLOG_LEVEL_CRIT = 2,
    SLOG_LEVEL_ERROR = 3,
    SLOG_LEVEL_WARNING = 4,
    SLOG_LEVEL_NOTICE = 5,
    SLOG_LEVEL_INFO = 6,
    SLOG_LEVEL_DEBUG = 7,
    SLOG_LEVEL_APYKKY = 8,
    SLOG_LEVEL_ANYDBG = 9,
};

// Mode bits of slog_init.
enum {
    SLOG_MODE_SYSLOG = 1,
    SLOG_MODE_STDOUT = 2,
    SLOG_MODE_TIME = 4,
};

// Longest line in characters, ident and prefix included (the buffer holds one more for the NUL).
constexpr int SLOG_MAX_LINE = 382;

// Receives every finished line (ident and process id included) and its length.
typedef void (*slog_output_fn)(const char* line, int length);

// Writes one line of a module at a level when the level is not above the module's threshold.
// Safe from any thread; never fails.
void slog_print(int module, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Whether slog_print writes a line of the module at the level.
bool slog_enabled(int module, int level);

// A line of the calling thread's account: "[%03d] " with its account index, then the text.
// The format is a string literal; the prefix is joined to it when the program is compiled. A line
// above its module's threshold costs the check only; the index is not looked up.
#define SLOG_LINE(module, level, format, ...)                                                      \
    (slog_enabled((module), (level))                                                              \
         ? slog_print((module), (level), "[%03d] " format, slog_line_index(), ##__VA_ARGS__) \
         : (void)0)

// The account index of the calling thread, as the installed source tells it; -1 before a source
// is installed, and wherever the source says the thread has no account.
int slog_line_index();
// Installs the source of the account index (the stack installs its context's; NULL: none).
typedef int (*slog_line_index_fn)();
void slog_set_line_index_source(slog_line_index_fn source);

// Resets the logger, sets the outputs from the mode bits and the callback, opens the system-log
// socket when asked and logs the configuration. The ident is cut or blank-filled to four
// characters ("slog" when null). Returns 0.
int slog_init(const char* ident, int mode, slog_output_fn callback);
// Thresholds 4, socket closed, standard output on, system log and time stamp off. Returns 0.
int slog_reset();

// Module 0 sets every threshold and returns 0; modules 1..13 set one and return the old one;
// any other module returns -1.
int slog_set_level(int module, int level);
// The threshold, -1 outside 0..13.
int slog_get_level(int module);
// The four-character name ("SUA ", "CALL"), null outside 0..13.
const char* slog_module_name(int module);
// Sets the level of the first module whose name matches, ignoring case and the padding blank
// ("any", "Mem", "CALL"); -22 when none matches.
int slog_set_level_by_name(const char* name, int level);
