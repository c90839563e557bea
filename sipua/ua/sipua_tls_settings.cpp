// Least form: replaced by the user-agent core's configuration (TrustCertificates, CNValidation)
// and by the registration module (sipua_reg_report_fail with the line states).
#include "ua/sipua_tls_settings.h"

#include <atomic>

#include "ua/sipua_log.h"

namespace {
std::atomic<int> trust_certificates{1};
std::atomic<int> cn_validation{1};
std::atomic<int> report_fail_calls{0};
}  // namespace

int sipua_cfg_get_trust_certificates() { return trust_certificates.load(); }
void sipua_cfg_set_trust_certificates(int value) { trust_certificates.store(value); }
int sipua_cfg_get_cn_validation() { return cn_validation.load(); }
void sipua_cfg_set_cn_validation(int value) { cn_validation.store(value); }

int sipua_reg_report_fail(int line_index, const char* /*reason*/) {
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] reg fail,need re-register\n", line_index);
    ++report_fail_calls;
    return 0;
}

int sipua_reg_report_fail_count() { return report_fail_calls.load(); }
