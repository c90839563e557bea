#pragma once
// Account services of the user-agent core that the stack calls. For now no account settings are
// read: the switches come from the setter at the end (both off by default).

struct core_message_t;

// 1 when the message goes to the outbound proxy: never for a response or a message of
// application type 16; always for a request-URI without host; else when the account's
// UseOutboundProxy is on and the phone-wide in-dialog switch is on, the request is a REGISTER
// or it is outside a dialog (app_flag 0).
int sipua_misc_use_outbound_proxy(const core_message_t* message);

// UseOutboundProxy of the account and the phone-wide bUseOutBoundInDialog; tests only, until
// the account configuration is read.
void sipua_misc_set_outbound_proxy_switches(int use_outbound_proxy, int in_dialog);
