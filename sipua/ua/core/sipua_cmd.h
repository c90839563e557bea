#pragma once
// Command line of the SIP program: log outputs and per-module log levels.

struct sipua_cmd_options_t {
    int loglevel_given;    // 1 when a level list was applied
    const char* logmode;   // -m/--logmode text, null when none
    const char* loglevel;  // -l/--loglevel text, null when none
    int logmode_bits;      // SLOG_MODE_* bits chosen by sipua_cmd_apply_log_options
};

// Reads "hvm:l:r:" and the long options into the (cleared) options. --help, --version, --prefixid
// and unknown options print their text and end the program with status 0. A command line whose
// only argument begins with "trace=" asks for standard output at level 6 for every module.
void sipua_cmd_parse_options(sipua_cmd_options_t* options, int argc, char** argv);

// Starts the logger with the chosen outputs and applies the level list (every module 5 without
// one). A list whose name or level cannot be read prints the usage text and ends the program.
void sipua_cmd_apply_log_options(sipua_cmd_options_t* options);

void sipua_cmd_usage();
