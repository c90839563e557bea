#pragma once
// Session timers of calls: the headers of requests and 2xx answers, the interval and refresher
// learnt from a 2xx, the periodic check, the refresh and the adaptation to a 422. The check and
// the 422 adaptation are declared with the stack's services (stack/ecore_ua_services.h).
struct core_message_t;

// The lowest session interval ever used, in seconds.
constexpr int SIPUA_SESSION_MIN_INTERVAL = 90;

// Adds the session-timer headers to an outgoing request (call id -1 for a request outside calls).
void sipua_call_add_session_timer(core_message_t* request, int call_id);
// Session-timer headers of a 2xx to a received INVITE or UPDATE.
void sipua_call_session_timer_answer(const core_message_t* request, core_message_t* answer);
// The session timer from a 2xx to INVITE or UPDATE; side 1 when this phone sent it, 0 when it
// received it. Arms the timer when the session is kept alive by this phone, or by the peer with
// Require "timer".
void sipua_call_session_timer_from_response(const core_message_t* answer, int call_id, int side);
// Refreshes the call's session at once (re-INVITE, or the held call's last SDP again).
void sipua_call_session_refresh(int call_id);
// The leading number of a header value, saturated at the 32-bit range; 0 for NULL or no number.
int sipua_call_session_leading_number(const char* value);
