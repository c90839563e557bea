#pragma once
// Placeholder of the call and subscription layer (served busy-lamp field), which the phone
// context, the key table and the posting helpers call. Each placeholder does nothing
// (or gives the setting's default) until the module that owns it replaces it; tests route
// them to recording doubles through sipua_stub_hooks().
#include <cstdint>

namespace ORV_MsgQueueHelper { class msgObject; }

struct sipua_stub_hooks_t {
    void (*blf_in_on_call_state)(uint32_t id, intptr_t call_id);
};

// The placeholders' table; sipua_stub_reset_hooks puts the do-nothing forms back.
sipua_stub_hooks_t* sipua_stub_hooks();
void sipua_stub_reset_hooks();

// Lets the busy-lamp dialogs the phone serves follow a call message posted to the phone.
void sipua_blf_in_on_call_state(uint32_t id, intptr_t call_id);

// Placeholder of the served busy-lamp field that the registration and the account services call;
// it does nothing until its module replaces it. Tests route it to a recording double through
// sipua_reg_stub_hooks().
struct core_message_t;
struct ecore_event_t;
struct sipua_reg_stub_hooks_t {
    void (*blf_in_terminate_all)();
};
sipua_reg_stub_hooks_t* sipua_reg_stub_hooks();
void sipua_reg_stub_reset_hooks();

// Ends the incoming dialog subscriptions the account serves.
void sipua_blf_in_terminate_all();

// Placeholders of the call layer: what placing, answering and ending calls ask of the network
// conference, not written yet: its progress and REFERs (nothing). Tests route them through
// sipua_call_stub_hooks().
struct sipua_call_stub_hooks_t {
    void (*conf_on_answered)(const ecore_event_t* event);
    void (*conf_end_related)(int call_id);
    void (*conf_take_contacts)(int call_id, const core_message_t* response);
    void (*conf_send_next_refer)(ecore_event_t* event);
};
sipua_call_stub_hooks_t* sipua_call_stub_hooks();
void sipua_call_stub_reset_hooks();

// The conference focus answered (a 2xx to any call's INVITE).
void sipua_conf_on_answered(const ecore_event_t* event);
// A call that ends or fails lets the conference end the calls that belong to it.
void sipua_conf_end_related(int call_id);
// A redirected conference leg: the 3xx Contacts become the call's conference members.
void sipua_conf_take_contacts(int call_id, const core_message_t* response);
// The answer to a REFER of the network conference: its next queued REFER goes out.
void sipua_conf_send_next_refer(ecore_event_t* event);

// Stand-ins of the handlers of the worker's message and event tables that the call,
// subscription, registration and request-handling modules own; each does nothing and returns 0
// until its module takes over its rows.
int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& msg);
int sipua_stub_event_handler(ecore_event_t* event);
