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

// Stand-ins of the handlers of the worker's message and event tables that the call,
// subscription, registration and request-handling modules own; each does nothing and returns 0
// until its module takes over its rows.
int sipua_stub_app_handler(ORV_MsgQueueHelper::msgObject& msg);
int sipua_stub_event_handler(ecore_event_t* event);
