// Getters of single settings: per account from the line context, phone-wide from the phone context.
#include <atomic>

#include "stack/context/ecore_context.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"

namespace {

// Field is a pointer to a member, so one template serves members of different integer types, each
// converted to int on return. The line is looked up on every call, so the answer follows the
// thread that asks.
template <typename Field>
int account_value(Field field, int without) {
    const LineContext* line = sipua_util_line_context();
    return line != nullptr ? line->*field : without;
}

// The cast goes through the conversion operator of sipua_cfg_int, a relaxed atomic load, so a
// value rewritten by a reload shows at the next call.
template <typename Field>
int phone_value(Field field) {
    const PhoneContext* phone = sipua_phone_context_get();
    return phone != nullptr ? static_cast<int>(phone->*field) : 0;
}

}  // namespace

int sipua_cfg_get_sub_expires_overlap() { return account_value(&LineContext::sub_expires_overlap, 0); }
// The answer on a thread without a line is 1 here, unlike the neighbouring getters, which fall
// back to 0.
int sipua_cfg_get_rereg_auth() { return account_value(&LineContext::rereg_auth, 1); }
int sipua_cfg_get_callid_no_ipaddr() { return account_value(&LineContext::call_id_no_ip, 0); }
int sipua_cfg_get_callid_type() { return account_value(&LineContext::call_id_type, 0); }

namespace {

// Test overrides of phone-wide switches; -1: the phone context decides.
std::atomic<int> g_trust_certificates_override{-1};
std::atomic<int> g_cn_validation_override{-1};
std::atomic<int> g_outbound_in_dialog_override{-1};

// The override is tested before the phone context is touched, so a forced switch never triggers a
// load. A forced 0 returns 0 even when the context holds 1; any negative value, not just -1, falls
// through to the context.
template <typename Field>
int forced_switch(const std::atomic<int>& override_value, Field field, int without) {
    const int forced = override_value.load();
    if (forced >= 0) return forced;
    const PhoneContext* phone = sipua_phone_context_get();
    return phone != nullptr ? static_cast<int>(phone->*field) : without;
}

}  // namespace

// Without a loaded phone context certificates are checked: failing closed is the safe default.
int sipua_cfg_get_trust_certificates() {
    return forced_switch(g_trust_certificates_override, &PhoneContext::trust_certificates, 1);
}
int sipua_cfg_get_cn_validation() { return forced_switch(g_cn_validation_override, &PhoneContext::cn_validation, 1); }
void sipua_cfg_set_trust_certificates(int value) { g_trust_certificates_override.store(value); }
void sipua_cfg_set_cn_validation(int value) { g_cn_validation_override.store(value); }
int sipua_cfg_get_outbound_in_dialog() {
    // The fallback is 0 here, while the two TLS switches fall back to 1.
    return forced_switch(g_outbound_in_dialog_override, &PhoneContext::outbound_in_dialog, 0);
}
void sipua_cfg_set_outbound_in_dialog(int value) { g_outbound_in_dialog_override.store(value); }
int sipua_cfg_get_listen_adaptive() { return phone_value(&PhoneContext::listen_adaptive); }

