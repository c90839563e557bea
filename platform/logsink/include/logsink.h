#pragma once
// Logging of the phone application and its tools: app_log with a threshold per module, and the
// command-line log option that sets the thresholds.
//
// Levels: 3 error, 4 warning, 6 normal, 7 detail. A line is written when its level is at or below
// its module's threshold; every module starts at 6.
//
// Setting texts ("ANY=6,3=7", "ANY =6"): comma-separated <module>=<level> items applied left to
// right; the module is a number from 0 to 255 or ANY (every module, other numbers included), the
// level a number from 0 to 9; blanks around names, '=' and ',' are allowed. An item that does not
// parse is skipped with one warning; the others still apply.
//
// A written line is "<date> <time> <program>[<pid>] <module> <LABEL>: <text>" and ends with one
// newline (the text's own last newline, or an added one). It is formatted into a bounded buffer and
// written with one write() per output, so the lines of several threads never interleave; a line
// longer than LOGSINK_LINE_MAX bytes is cut there and still ends with a newline.
//
// Outputs, chosen by the platform settings ([log] output): "stdout" (the default), "file"
// (<root>/tmp/log/<program>.log), "both" or "none". The file moves to <program>.log.1 when it
// would pass [log] file_max_bytes (default 1 MiB, at least 4096), so about twice that is kept.
//
// The base library's check reports and warnings (orvErrorMessage, orvWarningMessage) are written
// as module 0 at levels 3 and 4 when the program links the base library. All calls are safe from
// any thread; a line below its threshold costs one comparison, without lock or allocation.
#include <stdint.h>

// Bytes of one written line, its newline included.
#define LOGSINK_LINE_MAX 1024

enum logsink_level { LOGSINK_ERROR = 3, LOGSINK_WARNING = 4, LOGSINK_NORMAL = 6, LOGSINK_DETAIL = 7 };

// Module of the logging layer's own warnings and of the base library's reports.
enum { LOGSINK_MODULE_PLATFORM = 0 };

// Writes one line of `module` at `level`, formatted as printf does, when the level passes.
void app_log(int module, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The command-line log record: four words, all 0 before run_cmd_parse. The third is pointer-wide,
// since the program may store the address of a setting text there.
struct run_cmd_log_record {
    int32_t option_given;  // nonzero once run_cmd_parse found a log option
    int32_t reserved1;     // 0
    intptr_t setting;      // address of the setting text that run_cmd_log_apply applies, or 0
    int32_t reserved2;     // 0
};

// Looks for the log option, "--log <setting text>" or "--log=<setting text>" (before a "--"; the
// last one counts), and leaves every argument as it is. When found, sets option_given and points
// `setting` at the option's text inside argv. `flags` is 0 (none are defined).
// 0, or -1 when the record is null or a final "--log" lacks its text (warned and ignored).
int run_cmd_parse(run_cmd_log_record* record, int argc, const char* const argv[], int flags);

// Applies the setting text that the record's third word points at (nothing when it is 0).
// 0, or -1 when an item was skipped.
int run_cmd_log_apply(const run_cmd_log_record* record);

// Test hook: called with the module, level and text (before the newline that the line adds) of
// every line that passes its threshold, from the logging thread; nullptr removes it.
using logsinkx_capture = void (*)(int module, int level, const char* text);
void logsinkx_set_capture(logsinkx_capture hook);

// The threshold that a module's lines are compared with.
int logsinkx_threshold(int module);

// Tests: every threshold back to 6; the platform settings are read again at the next line (the log
// file is closed and reopened). Not while other threads log.
void logsinkx_reset();
