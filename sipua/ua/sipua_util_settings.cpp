// Getters of single settings (see sipua_util.h).
#include "stack/eCore.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_config.h"
#include "ua/sipua_util.h"

namespace {

// Reads one member of the calling thread's line context, named by a member pointer; the caller
// chooses the answer for the time without an account.
template <typename Field>
int account_value(Field field, int without) {
    const LineContext* line = sipua_util_line_context();
    return line != nullptr ? line->*field : without;
}

// The same for the phone context, where a missing context reads as 0; the cast lets members of
// different types share the getter.
template <typename Field>
int phone_value(Field field) {
    const PhoneContext* phone = sipua_phone_context_get();
    return phone != nullptr ? static_cast<int>(phone->*field) : 0;
}

}  // namespace

int sipua_cfg_get_sub_expires_overlap() { return account_value(&LineContext::sub_expires_overlap, 0); }
// Without an account this answers 1, unlike its neighbours.
int sipua_cfg_get_rereg_auth() { return account_value(&LineContext::rereg_auth, 1); }
int sipua_cfg_get_callid_no_ipaddr() { return account_value(&LineContext::call_id_no_ip, 0); }
int sipua_cfg_get_callid_type() { return account_value(&LineContext::call_id_type, 0); }
// -1 tells a missing account from a rule that is set to 0.
int sipua_util_out_dialog_blf_rule() { return account_value(&LineContext::out_dialog_blf, -1); }

int sipua_cfg_get_trust_certificates() { return phone_value(&PhoneContext::trust_certificates); }
int sipua_cfg_get_cn_validation() { return phone_value(&PhoneContext::cn_validation); }
int sipua_cfg_get_listen_adaptive() { return phone_value(&PhoneContext::listen_adaptive); }

int sipua_util_listen_adaptive() { return sipua_cfg_get_listen_adaptive(); }
