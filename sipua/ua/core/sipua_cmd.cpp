// Command line of the SIP program: log outputs and per-module log levels.
#include "ua/core/sipua_cmd.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "slog/slog.h"
#include "ua/core/sipua_util.h"
#include "ua/core/sipua_version.h"

namespace {

// Turns the command line into log outputs and log levels for the SIP program. Parsing and applying
// are two steps: sipua_cmd_parse_options stores pointers to the option texts, and
// sipua_cmd_apply_log_options later turns them into mode bits, starts the logger and sets the
// levels. The options struct carries the texts between the two, so the argument strings must stay
// alive until the second step is done. Help, version and unreadable input end the process from
// inside these functions.
constexpr std::size_t kMaxLevelText = 512;

[[noreturn]] void usage_and_exit() {
    sipua_cmd_usage();
    std::exit(0);
}

// No text at all selects syslog, while a text without a known word gives 0. Words are found
// anywhere and in either case, so "STDOUT,time" sets the stdout and time bits.
int mode_bits(const char* logmode) {
    if (logmode == nullptr) return SLOG_MODE_SYSLOG;
    int bits = 0;
    if (sipua_util_strcasestr(logmode, "syslog") != nullptr) bits |= SLOG_MODE_SYSLOG;
    if (sipua_util_strcasestr(logmode, "stdout") != nullptr) bits |= SLOG_MODE_STDOUT;
    if (sipua_util_strcasestr(logmode, "time") != nullptr) bits |= SLOG_MODE_TIME;
    return bits;
}

// The whole word must be a decimal number: "6" and "-1" are read, "6x" is refused and leaves
// *level untouched.
bool read_level(const char* word, int* level) {
    char* end = nullptr;
    long value = std::strtol(word, &end, 10);
    if (end == word || *end != '\0') return false;
    *level = static_cast<int>(value);
    return true;
}

// Applies "name=level" pairs separated by "," (or "="); a name without a readable level ends
// the program with the usage text.
void apply_level_list(const char* text) {
    // strtok_r writes into its input, so it works on a copy, cut at 512 characters.
    std::string copy(text, strnlen(text, kMaxLevelText));
    char* state = nullptr;
    // Both separators act alike, so tokens simply alternate: "any=3,mem=6" yields any, 3, mem, 6.
    // Pairs ahead of a bad one are already applied when the usage exit comes.
    for (char* name = strtok_r(&copy[0], ",=", &state); name != nullptr; name = strtok_r(nullptr, ",=", &state)) {
        char* word = strtok_r(nullptr, ",=", &state);
        int level = 0;
        if (word == nullptr || !read_level(word, &level)) usage_and_exit();
        slog_set_level_by_name(name, level);  // an unknown name is skipped
    }
}

}  // namespace

void sipua_cmd_usage() {
    std::string modules;
    for (int module = 0; module < SLOG_MODULE_COUNT; ++module) modules += slog_module_name(module);
    std::printf("Usage: %s version:%s-%s build:%s.\n\n"
                "      --help             display this help and exit\n"
                "      --version          output version information and exit\n"
                "      --logmode          set log mode (such as:-m syslog,stdout,time)\n"
                "      --loglevel         set log level(such as:-l any=3,mem=6,xxx0=3,xxx1=6)\n"
                "                         module:%s\n",
                "SIP", SIPUA_VERSION, SIPUA_BUILD_TYPE, sipua_ver_build_stamp(), modules.c_str());
    std::fflush(stdout);
}

void sipua_cmd_parse_options(sipua_cmd_options_t* options, int argc, char** argv) {
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'v'},
        {"logmode", required_argument, nullptr, 'm'}, {"loglevel", required_argument, nullptr, 'l'},
        {"prefixid", required_argument, nullptr, 'r'}, {nullptr, 0, nullptr, 0},
    };
    *options = sipua_cmd_options_t{};
    optind = 0;  // a fresh scan on every call
    for (;;) {
        const int option = getopt_long(argc, argv, "hvm:l:r:", kLongOptions, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'v':
                std::printf("[%s] Build:[ %s ] %s-Version:[ %s ] \n", "SIP", sipua_ver_build_stamp(), SIPUA_BUILD_TYPE,
                            SIPUA_VERSION);
                std::fflush(stdout);
                std::exit(0);
            case 'm': options->logmode = optarg; break;
            // optarg points into argv; the text is borrowed, not copied.
            case 'l': options->loglevel = optarg; break;
            default: usage_and_exit();  // -h, -r (not handled) and unknown options
        }
    }
    // "trace=" has no dash, so getopt_long passes over it and it is recognised here.
    if (argc == 2 && std::strncmp(argv[1], "trace=", 6) == 0) {
        options->logmode = "stdout";
        options->loglevel = "any=6";
    }
}

void sipua_cmd_apply_log_options(sipua_cmd_options_t* options) {
    options->logmode_bits = mode_bits(options->logmode);
    // The logger is started before any level is set.
    slog_init("SIP", options->logmode_bits, nullptr);
    if (options->loglevel != nullptr) {
        options->loglevel_given = 1;
        apply_level_list(options->loglevel);
    } else {
        slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_NOTICE);
    }
}
