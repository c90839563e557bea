// The command-line log option: run_cmd_parse finds it, run_cmd_log_apply applies the record.
#include <cstring>

#include "logsink.h"
#include "logsink_internal.h"

namespace {

// Finds the log option among the arguments and later applies its text. run_cmd_parse puts the
// address of the text inside argv into the record and run_cmd_log_apply reads it from there, so
// that text must still exist at the second call.
const char kOption[] = "--log";
constexpr std::size_t kOptionLength = sizeof kOption - 1;

}  // namespace

int run_cmd_parse(run_cmd_log_record* record, int argc, const char* const argv[], int flags) {
    (void)flags;
    if (!record) return -1;
    const char* found = nullptr;
    bool text_missing = false;
    for (int i = 1; i < argc && argv[i] && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* argument = argv[i];
        if (std::strncmp(argument, kOption, kOptionLength) != 0) continue;
        // A longer name such as "--logs" passes the prefix test but matches neither branch, so it
        // is passed over.
        if (argument[kOptionLength] == '=') {
            found = argument + kOptionLength + 1;
        } else if (argument[kOptionLength] == '\0') {
            text_missing = i + 1 >= argc || !argv[i + 1];
            // An earlier option still counts: "--log ANY=7 --log" fills the record with "ANY=7"
            // and returns -1.
            if (text_missing) break;
            found = argv[++i];
        }
    }
    if (text_missing) logsink_detail::warn("log option %s without its setting text ignored", kOption);
    if (found) {
        record->option_given = 1;
        record->setting = reinterpret_cast<intptr_t>(found);
    }
    return text_missing ? -1 : 0;
}

int run_cmd_log_apply(const run_cmd_log_record* record) {
    if (!record || record->setting == 0) return 0;
    return logsink_detail::apply_setting(reinterpret_cast<const char*>(record->setting)) ? 0 : -1;
}
