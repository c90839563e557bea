#pragma once
// Phone-wide TLS trust switches (read from the phone context) and the registration-failure
// report, in its least form until the registration module owns the registrations.
#include "ua/sipua_util.h"

// Asks the account of the line to register again; logs "[%03d] reg fail,need re-register\n"
// and records the call. 0.
int sipua_reg_report_fail(int line_index, const char* reason);
// Calls made so far (tests).
int sipua_reg_report_fail_count();
