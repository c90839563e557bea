// Least form: replaced by the registration module (sipua_reg_report_fail with the line states).
#include "ua/sipua_tls_settings.h"

#include <atomic>

#include "ua/sipua_log.h"

namespace {
std::atomic<int> report_fail_calls{0};
}  // namespace

int sipua_reg_report_fail(int line_index, const char* /*reason*/) {
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] reg fail,need re-register\n", line_index);
    ++report_fail_calls;
    return 0;
}

int sipua_reg_report_fail_count() { return report_fail_calls.load(); }
