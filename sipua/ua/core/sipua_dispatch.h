#pragma once
// Dispatch of an account worker "app_sipClient<N>": the application message table, the stack
// event table with the idle-tick drain, the timer dispatch and the worker's own handlers of
// reboot, reset, configuration change, network change and the SRV TTL message.
#include <cstdint>

#include "orv_msg.h"

struct ecore_event_t;

typedef int (*sipua_app_handler_fn)(ORV_MsgQueueHelper::msgObject& msg);
typedef int (*sipua_event_handler_fn)(ecore_event_t* event);

struct sipua_app_msg_row_t {
    MSGID id;
    const char* name;
    sipua_app_handler_fn handler;
};

struct sipua_ecore_event_row_t {
    int type;
    const char* name;
    sipua_event_handler_fn handler;
};

constexpr int SIPUA_APP_MSG_ROWS = 46;
constexpr int SIPUA_ECORE_EVENT_ROWS = 58;

extern const sipua_app_msg_row_t sipua_app_msg_table[SIPUA_APP_MSG_ROWS];
extern const sipua_ecore_event_row_t sipua_ecore_event_table[SIPUA_ECORE_EVENT_ROWS];

// Timer ids of the worker thread; the 0x3000 .. 0x3400 families carry the server index 0..3.
enum : uintptr_t {
    SIPUA_TIMER_BLF_RETRY = 6534,
    SIPUA_TIMER_SUB_CHECK = 6535,
    SIPUA_TIMER_ACD_CHECK = 6536,
    SIPUA_TIMER_FEATURE_KEY = 6544,
    SIPUA_TIMER_REG_RETRY = 0x3000,
    SIPUA_TIMER_REG_REBOOT = 0x3100,
    SIPUA_TIMER_FAILBACK = 0x3200,
    SIPUA_TIMER_DNS_TARGET = 0x3300,
    SIPUA_TIMER_SRV_TTL = 0x3400,
};

// The first row of the message's id, or null: a message without a row is ignored.
const sipua_app_msg_row_t* sipua_disp_find_app_row(MSGID id);
sipua_app_handler_fn sipua_disp_find_app_handler(const ORV_MsgQueueHelper::msgObject& msg);
// The row of the event's type, or null for a type above 56 or a row out of place.
const sipua_ecore_event_row_t* sipua_disp_find_event_row(int type);
sipua_event_handler_fn sipua_disp_find_event_handler(const ecore_event_t* event);

// Placeholders of the rows without a handler of their own: log the no-handler line, return 0.
int sipua_disp_no_app_handler(ORV_MsgQueueHelper::msgObject& msg);
int sipua_disp_no_event_handler(ecore_event_t* event);

// Queue callback of a worker: logs and runs the row's handler (all but TM_IDLE under the
// context mutex); -1 for every message.
LRESULT sipua_worker_on_message(ORV_MsgQueueHelper::msgObject& msg);
// TM_IDLE: the stack's periodic actions, then every queued stack event, the actions again
// whenever an answer flags them due during the drain; 0. Besides the loop's ticks, the stack
// posts TM_IDLE (sipua_worker_wake) when it queues an event or flags actions due while the
// worker is outside the drain.
int sipua_worker_on_idle(ORV_MsgQueueHelper::msgObject& msg);
void sipua_worker_drain_events();
// The queue name of the account's worker: "app_sipClient<index>".
void sipua_worker_queue_name(int index, char (&name)[32]);
// TM_TIMER, wParam the timer id; 0.
int sipua_worker_on_timer(ORV_MsgQueueHelper::msgObject& msg);
// BROAD_MSG_DEVICE_REBOOT and BROAD_MSG_RESET; 1.
int sipua_worker_on_reboot(ORV_MsgQueueHelper::msgObject& msg);
// BROAD_MSG_CONFIG_CHANGE and SIP_MSG_NETWORK_CHANGED; -1.
int sipua_worker_on_config_change(ORV_MsgQueueHelper::msgObject& msg);
// SIP_MSG_SRV_TTL_TIMER, wParam server index, lParam the TTL in seconds; 0.
int sipua_worker_on_srv_ttl(ORV_MsgQueueHelper::msgObject& msg);

// What the worker's own handlers call of the registration, redundancy, resolution, call and
// subscription layers, and the thread timers, so that tests can replace each. The program's own
// entries are the registration, subscription, ACD and feature-key functions and the base
// library's timers.
struct sipua_disp_hooks_t {
    int (*set_timer)(uintptr_t id, int interval_ms);
    int (*kill_timer)(uintptr_t id);
    void (*sub_check_timer)(int flags);
    void (*acd_on_timer)();
    void (*feature_key_subscribe)();
    void (*feature_key_unsubscribe)();
    // Registers server s again; 0 when started.
    int (*reg_register_server)(int server);
    // Replaces a switched registration of server s by one to the current server; 1 when done.
    int (*reg_replace_switched)(int server);
    void (*reg_report_line_state)(int state);
    // Current server index of the account (0 while the primary serves).
    int (*reg_current_server)();
    void (*reg_probe_primary)();
    // Forgets the server's kept DNS target and refreshes its registration.
    void (*reg_forget_target)(int server);
    void (*reg_unregister_for_reboot)();
    void (*reg_on_unregister_msg)();
    void (*reg_restart)();
    int (*feature_key_sync_setting)();
};
sipua_disp_hooks_t* sipua_disp_hooks();
void sipua_disp_reset_hooks();
