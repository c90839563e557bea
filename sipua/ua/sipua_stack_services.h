#pragma once
// User-agent services that the stack's send path, automatic actions and incoming dispatch call.
// The acceptance rules read the account; ending a call and the session-timer work record that
// they were asked for (sipua_stack_services_record).

struct core_event_t;

// 0 when the source may talk to the account (SIPTrustCtrl off or the address known), -1 when
// the message must be discarded.
int sipua_misc_is_trusted_source(const char* source_host);
// 1 when the account accepts the received message (direct-IP rules), 0 when it refuses it.
int sipua_misc_accept_incoming(const core_event_t* event);
// The account's EnableOutDialogBLF: nonzero on, -1 without an account.
int sipua_cfg_get_out_dialog_blf();
// Sets the stack's outbound proxy option from the account's outbound proxy or server.
void sipua_reg_set_proxy_option();
// Ends a call locally and tells the phone application that it finished.
void sipua_call_terminate(int call_id, int dialog_id);
// Periodic session-timer work of a call.
void sipua_call_session_timer_check(int call_id);

// ---- What was asked for, for the tests --------------------------------------------------------

struct sipua_stack_services_record_t {
    int terminate_count;
    int terminated_call_id;
    int terminated_dialog_id;
    int session_timer_checks;
    int last_session_timer_call_id;
    int proxy_option_sets;
};

// Answers of the switches (defaults: trusted 0, accept 1, out-dialog BLF 0); once set, they no
// longer follow the account rules until the reset.
void sipua_stack_services_set(int trusted, int accept, int out_dialog_blf);
// What was asked for since the last reset; the reset also restores the default answers.
sipua_stack_services_record_t sipua_stack_services_record();
void sipua_stack_services_reset();
