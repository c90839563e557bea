#pragma once
// Placeholders of the call and subscription layer (served busy-lamp field, bridged line), which
// the phone context, the key table and the posting helpers call. Each placeholder does nothing
// (or gives the setting's default) until the module that owns it replaces it; tests route
// them to recording doubles through sipua_stub_hooks().
#include <cstdint>

struct sipua_stub_hooks_t {
    void (*blf_in_on_call_state)(uint32_t id, intptr_t call_id);
    int (*bla_account_enabled)();
    void (*bla_set_seize_state)(int state);
    int (*bla_notify_all)(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason);
};

// The placeholders' table; sipua_stub_reset_hooks puts the do-nothing forms back.
sipua_stub_hooks_t* sipua_stub_hooks();
void sipua_stub_reset_hooks();

// Lets the busy-lamp dialogs the phone serves follow a call message posted to the phone.
void sipua_blf_in_on_call_state(uint32_t id, intptr_t call_id);
// 1 when the calling thread's account is a bridged line ("ShareLine" 2 with a BLANumber).
int sipua_bla_account_enabled();
// The bridged-line seize state of the calling thread's account.
void sipua_bla_set_seize_state(int state);
// Sends the bridged-line NOTIFY of the call dialog (-1: none) in the subscription dialog, or in
// every dialog of every incoming subscription for -1.
int sipua_bla_notify_all(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason);

// Placeholders of calls and session timers that the registration and the account services call;
// each does nothing until its module replaces it. Tests route them to recording doubles through
// sipua_reg_stub_hooks().
struct core_message_t;
struct ecore_event_t;
struct sipua_reg_stub_hooks_t {
    void (*blf_in_terminate_all)();
    void (*call_terminate_all)();
    void (*call_add_session_timer)(core_message_t* request, int call_id);
};
sipua_reg_stub_hooks_t* sipua_reg_stub_hooks();
void sipua_reg_stub_reset_hooks();

// Ends the incoming dialog subscriptions the account serves.
void sipua_blf_in_terminate_all();
// Ends every call of the account.
void sipua_call_terminate_all();
// Adds the session-timer headers to a request (call id -1 for a request outside calls).
void sipua_call_add_session_timer(core_message_t* request, int call_id);

// Placeholders of the call layer: what the stack's call API asks (declared in
// stack/ecore_ua_services.h; no shared-line Call-Info to copy (-1), no session timer to adjust),
// and what answering an incoming call asks of modules not written yet: the request sanity checks
// (pass), the INVITE with Replaces (-2: no call matches), the hold type of a message's SDP (by
// the direction of its audio alone: sendonly 2, inactive 1, else 0) and the session-timer headers
// of a 2xx (nothing). Tests route them through sipua_call_stub_hooks().
struct ecore_call_t;
struct ecore_dialog_t;
struct sipua_call_stub_hooks_t {
    int (*sca_copy_call_info)(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* message);
    void (*call_session_timer_on_422)(const core_message_t* answer, core_message_t* request, int call_id);
    int (*rfc4475_check_request)(ecore_event_t* event);
    int (*transfer_on_invite_replaces)(ecore_event_t* event);
    int (*call_get_hold_type)(const core_message_t* message);
    void (*call_session_timer_answer)(const core_message_t* request, core_message_t* answer);
    void (*call_session_timer_from_response)(const core_message_t* answer, int call_id, int side);
};
sipua_call_stub_hooks_t* sipua_call_stub_hooks();
void sipua_call_stub_reset_hooks();

// 0 when the INVITE may be processed, -1 when it was refused (its answer sent).
int sipua_rfc4475_check_request(ecore_event_t* event);
// The INVITE that replaces a call: 0, -1 (call or transaction missing), -2 (no call matches).
int sipua_transfer_on_invite_replaces(ecore_event_t* event);
// Hold type of the message's SDP (SIPUA_HOLD_*); 0 without SDP.
int sipua_call_get_hold_type(const core_message_t* message);
// Session-timer headers of a 2xx to a received INVITE or UPDATE.
void sipua_call_session_timer_answer(const core_message_t* request, core_message_t* answer);
// The session timer from a 2xx; side 1 when this phone sent it.
void sipua_call_session_timer_from_response(const core_message_t* answer, int call_id, int side);

// Stand-ins of the handlers of the worker's message and event tables that the call,
// subscription, registration and request-handling modules own; each does nothing and returns 0
// until its module takes over its rows.
namespace ORV_MsgQueueHelper { class msgObject; }
int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& msg);
int sipua_stub_event_handler(ecore_event_t* event);
