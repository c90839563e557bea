#pragma once
// Phone-wide TLS trust switches and the registration-failure report, in their least form until
// the user-agent core reads the settings and owns the registrations.

// TrustCertificates: nonzero accepts only certificates that verify. 1 by default.
int sipua_cfg_get_trust_certificates();
void sipua_cfg_set_trust_certificates(int value);
// CNValidation: 1 checks the server certificate's names against the name reached. 1 by default.
int sipua_cfg_get_cn_validation();
void sipua_cfg_set_cn_validation(int value);

// Asks the account of the line to register again; logs "[%03d] reg fail,need re-register\n"
// and records the call. 0.
int sipua_reg_report_fail(int line_index, const char* reason);
// Calls made so far (tests).
int sipua_reg_report_fail_count();
