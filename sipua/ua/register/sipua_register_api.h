#pragma once
// Registration of an account and its line states: start, the initial REGISTER per server, the
// registrar's answers, time-outs, retry timers, refresh, unregistration, the line-state reports
// and queries, and the subscription to the reg event package. Everything runs on the account's
// worker thread under its stack-context mutex.
#include <cstddef>

#include "orv_msg.h"
#include "stack/ecore_ua_services.h"
#include "ua/core/sipua_msg_ids.h"

struct LineContext;
struct ecore_event_t;
struct core_message_t;
struct core_uri_t;

// Application types of REGISTER requests that the answer handlers read back.
constexpr int SIPUA_REG_APP_TYPE_UNREGISTER_ON_REBOOT = 19;
constexpr int SIPUA_REG_APP_TYPE_PROBE = 28;       // the fail-back probe of the primary
constexpr int SIPUA_REG_APP_TYPE_REDIRECTED = 32;  // sent to a redirect target (server type 7)

// ---- Line context (sipua_register_line.cpp) ---------------------------------------------------

// Creates or refreshes the record and hands its settings to the stack instance; 0.
int sipua_reg_line_context_create(int index, LineContext** line);
// Frees the codec entries and the record and clears the pointer.
void sipua_reg_line_context_free(LineContext** line);
// The calling thread's line context; NULL (logged) when it has none.
LineContext* sipua_reg_line_context_get();
int sipua_reg_get_line_id();
int sipua_reg_get_line_state();

// ---- URIs (sipua_register_uri.cpp) ------------------------------------------------------------

// Name-addr of registrar entry 0..2 (display name, user name, entry host and port) into out
// (size bytes); 0, or -1 for another index, without line context or for an empty host.
int sipua_reg_get_server_uri(int server, char* out, int size);
// The same for the current server of the line context.
int sipua_reg_get_account_uri(const LineContext* line, char* out, int size);
// "sip:user@host:port" of the URI (the host in [] on an IPv6 account); -1 without user.
int sipua_reg_get_aor_uri(const core_uri_t* uri, char* out, int size);

// ---- Line states ------------------------------------------------------------------------------

// The name of a line state ("LS_UNKNOW" ..), "UNKNOWN" for a value without one.
const char* sipua_reg_line_state_name(int state);
// The failure text "<info failid="%d" failreason="%s"/>" into out (size bytes): the reason with
// & < > " ' escaped, cut so that the text holds at most 299 characters and stays well-formed (an
// escape or a UTF-8 sequence is never split). Without reason: "<info failid="" failreason=""/>"
// for failid -1, else the empty text. The length written.
int sipua_reg_format_fail_text(int failid, const char* reason, char* out, std::size_t size);
// Reports the line state to every process (0x10006) and stores it; see the suppression rules in
// the source. reason may be NULL.
void sipua_reg_report_line_state(int state, int failid, const char* reason);
// SIP_MSG_QUERY_LINE_STATE (extra data: the asking queue's name, or none); -1.
int sipua_reg_on_query_line_state(ORV_MsgQueueHelper::msgObject& msg);

// ---- Registration -----------------------------------------------------------------------------

// SIP_MSG_REGISTRATION_START: lParam 1 after an account load; -1.
int sipua_reg_on_start_msg(ORV_MsgQueueHelper::msgObject& msg);
// Starts registering the calling worker's account; 0, or a negative code.
int sipua_reg_start(int account);
// The initial REGISTER to server 0..2 of the line context; 0 when sent or deliberately not sent,
// else the negative code of the failing step.
int sipua_reg_register_server(LineContext* line, int server);
// Stack events ECORE_REGISTRATION_SUCCESS, _FAILURE and _RE_REGISTER; 0 or -1.
int sipua_reg_on_success(ecore_event_t* event);
int sipua_reg_on_failure(ecore_event_t* event);
int sipua_reg_on_re_register(ecore_event_t* event);
// A REGISTER (or a call, or a keep-alive) got no answer.
int sipua_reg_on_timeout(ecore_event_t* event);
// Starts timer 0x3000 + server with RegFailRetryInterval when the account is enabled.
void sipua_reg_set_retry_timer(int server);
// Refreshes the registration; 0, or the failing code (then the retry timer runs).
int sipua_reg_refresh(int registration_id);
// Timer 0x3000 + server with a registration of that server rotated away from (RedundancyType
// 1, a second server, the server-switched mark): frees it, registers the current server, clears
// the mark; 1 when so handled, else 0.
int sipua_reg_replace_switched(int server);
// Unregisters every registration of the account; -1.
int sipua_reg_unregister_all();
// BROAD_MSG_DEVICE_REBOOT: LS_BE_UNREGISTERED, then unregisters; -1.
int sipua_reg_unregister_for_reboot();
// SIP_MSG_UNREGISTER and SIP_MSG_LINE_CTRL: LS_UNREGISTERING, then unregisters; -1.
int sipua_reg_on_unregister_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_reg_unregister();
// Recreates the stack instance and line context of the account and starts registering; 0, or -1
// when the account is no longer usable (LS_DISABLE).
int sipua_reg_restart(int account);

// ---- Server redundancy (sipua_register_redundancy.cpp) ------------------------------------------

// 0 moves to the lowest registered server (or back to server 0), 1 rotates to the next
// configured server (timer 0x3200 runs while a backup serves); 0 after a decision, -1 without a
// second server. Any other mode clears the server-switched mark and gives -1.
int sipua_reg_switch_server(int mode);
// The current server index, 0 without line context.
int sipua_reg_current_server();
// Timer 0x3200: sends a REGISTER to server 0 (application type 28) that creates no registration.
void sipua_reg_probe_primary();
// The answer to that probe: when the phone application says it is idle (0x30007), the account
// is restarted on server 0 (broadcast 0x10007 (3, account) and handled here too); -1.
int sipua_reg_on_probe_answer(ecore_event_t* event);
// After a success: keeps the DNS target the server answered from for its FailbackMode time
// (timer 0x3300 + server).
void sipua_reg_remember_target(ecore_event_t* event);
// Timer 0x3300 + server: forgets the kept target and refreshes that server's registration.
void sipua_reg_forget_target(int server);
// A 302 or 305 answer to a REGISTER: resends it to the first Contact, which becomes the next
// hop; 0 (also without Contact), -1 without registration or answer.
int sipua_reg_on_redirect(ecore_event_t* event);
// After a success with server type 7: the redirect host becomes the server's kept target and
// the request URI names the configured server again.
void sipua_reg_keep_redirect_target(ecore_event_t* event);

// ---- Reg event package ------------------------------------------------------------------------

// After a registration: subscribes to "reg" when SubscribeRegister is on; 0, or -1.
int sipua_reg_sub_after_register(ecore_event_t* event);
// SUBSCRIBE to the reg event of the current server with that expiry; the result of the
// subscription layer, -1 without URI.
int sipua_reg_sub_subscribe(int expires);
// A failed reg-event SUBSCRIBE: a 423 subscribes again with Min-Expires; 0, or -1.
int sipua_reg_sub_on_failure(ecore_event_t* event);

// What a reginfo body says of its first contact.
struct sipua_reginfo_t {
    int event;    // 0 registered .. 8 rejected, 9 absent or unknown
    int expires;  // -1 when absent
};
enum : int { SIPUA_REGINFO_SHORTENED = 3, SIPUA_REGINFO_DEACTIVATED = 5, SIPUA_REGINFO_UNKNOWN = 9 };
// Reads reginfo/registration/contact; 0, or -1 for a body that is no reginfo document.
int sipua_reg_parse_reginfo(const char* body, std::size_t length, sipua_reginfo_t* out);
// A NOTIFY of the reg event; 0, or -1 without body.
int sipua_reg_notify(ecore_event_t* event);
