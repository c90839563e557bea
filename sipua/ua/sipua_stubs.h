#pragma once
// Placeholders of the call and subscription layer (bridged line), which the phone context, the
// key table and the posting helpers call. Each placeholder does nothing
// (or gives the setting's default) until the module that owns it replaces it; tests route
// them to recording doubles through sipua_stub_hooks().
#include <cstdint>

struct sipua_stub_hooks_t {
    int (*bla_account_enabled)();
    void (*bla_set_seize_state)(int state);
    int (*bla_notify_all)(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason);
};

// The placeholders' table; sipua_stub_reset_hooks puts the do-nothing forms back.
sipua_stub_hooks_t* sipua_stub_hooks();
void sipua_stub_reset_hooks();

// 1 when the calling thread's account is a bridged line ("ShareLine" 2 with a BLANumber).
int sipua_bla_account_enabled();
// The bridged-line seize state of the calling thread's account.
void sipua_bla_set_seize_state(int state);
// Sends the bridged-line NOTIFY of the call dialog (-1: none) in the subscription dialog, or in
// every dialog of every incoming subscription for -1.
int sipua_bla_notify_all(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason);

struct core_message_t;
struct ecore_event_t;

// Placeholders of the call layer: what the stack's call API asks (declared in
// stack/ecore_ua_services.h; no shared-line Call-Info to copy (-1)), and what placing, answering
// and ending calls ask of modules not written yet: the INVITE with Replaces (-2: no call
// matches), the transfer and conference progress and REFERs (nothing), the kept bridged-line
// call to retrieve (none: -1), and the shared-line Call-Info of a request (none: -1) with the
// private-hold flag (off). Tests route them through sipua_call_stub_hooks().
struct ecore_call_t;
struct ecore_dialog_t;
struct sipua_call_stub_hooks_t {
    int (*sca_copy_call_info)(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* message);
    int (*transfer_on_invite_replaces)(ecore_event_t* event);
    void (*transfer_notify_progress)(const ecore_event_t* event);
    void (*conf_on_answered)(const ecore_event_t* event);
    void (*conf_end_related)(int call_id);
    void (*conf_take_contacts)(int call_id, const core_message_t* response);
    int (*bla_get_retrieve)(char* replaces, int replaces_size, char* target, int target_size);
    int (*sca_add_call_info)(core_message_t* message, const char* parameter);
    int (*sca_private_hold)();
    void (*transfer_on_refer)(ecore_event_t* event);
    void (*transfer_on_refer_out_of_call)(ecore_event_t* event);
    void (*transfer_refer_failed)(ecore_event_t* event);
    void (*conf_send_next_refer)(ecore_event_t* event);
};
sipua_call_stub_hooks_t* sipua_call_stub_hooks();
void sipua_call_stub_reset_hooks();

// The INVITE that replaces a call: 0, -1 (call or transaction missing), -2 (no call matches).
int sipua_transfer_on_invite_replaces(ecore_event_t* event);
// The transfer's REFER dialog learns the progress of the new call from the event's response.
void sipua_transfer_notify_progress(const ecore_event_t* event);
// The conference focus answered (a 2xx to any call's INVITE).
void sipua_conf_on_answered(const ecore_event_t* event);
// A call that ends or fails lets the conference end the calls that belong to it.
void sipua_conf_end_related(int call_id);
// A redirected conference leg: the 3xx Contacts become the call's conference members.
void sipua_conf_take_contacts(int call_id, const core_message_t* response);
// The kept call-id text (the Replaces value) and identity of the bridged line's call held
// elsewhere; 0, -1 when none is kept.
int sipua_bla_get_retrieve(char* replaces, int replaces_size, char* target, int target_size);
// Adds the shared-line Call-Info "<sip:server>;parameter" to a request; 0, -1.
int sipua_sca_add_call_info(core_message_t* message, const char* parameter);
// 1 while a private hold of the shared line is being sent.
int sipua_sca_private_hold();
// A REFER of the peer inside a call, and one outside calls.
void sipua_transfer_on_refer(ecore_event_t* event);
void sipua_transfer_on_refer_out_of_call(ecore_event_t* event);
// A REFER of this phone was refused (an answer of 300 or more, or none).
void sipua_transfer_refer_failed(ecore_event_t* event);
// The answer to a REFER of the network conference: its next queued REFER goes out.
void sipua_conf_send_next_refer(ecore_event_t* event);

// Stand-ins of the handlers of the worker's message and event tables that the call,
// subscription, registration and request-handling modules own; each does nothing and returns 0
// until its module takes over its rows.
namespace ORV_MsgQueueHelper { class msgObject; }
int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& msg);
int sipua_stub_event_handler(ecore_event_t* event);
