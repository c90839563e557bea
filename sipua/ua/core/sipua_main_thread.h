#pragma once
// Entry, start-up sequence and main thread "app_sipServer" of the SIP program: the waits for the
// phone application, provisioning and the network, the account scan that starts one worker
// "app_sipClient<N>" per usable account, and the main thread's messages.
#include "orv_msg.h"

// Local address of the phone.
enum {
    SIPUA_LOCAL_ADDR_IPV4 = 0x01,
    SIPUA_LOCAL_ADDR_IPV6 = 0x10,
};
struct sipua_local_addr_t {
    int flags;        // SIPUA_LOCAL_ADDR_* known
    char ipv4[64];
    char ipv6[64];
};

// What the start-up and the main thread call of the other modules of the program (phone context
// and key table, line appearances and BLF, the interface reader, the account worker), so that
// tests can replace each.
struct sipua_main_hooks_t {
    void (*load_phone_context)();     // start-up load of the phone-wide settings
    void (*reload_phone_context)();   // reload on a configuration broadcast
    int (*phone_log_level)();         // "nLogLevel" of the phone context, -1 when unset
    void (*set_phone_log_level)(int level);
    int (*startup_complete)();        // the start-up-complete flag of the phone context
    void (*set_startup_complete)(int value);
    void (*set_phone_lock)(LPARAM value);
    void (*load_key_table)();         // reads the key table and posts its status table
    void (*reload_key_table)();
    int (*key_table_exp_count)();     // expansion modules kept in the key table, -1 without one
    void (*set_key_table_exp_count)(int count);
    void (*bla_init)();
    void (*blf_post_key_status)();
    int (*get_local_addr)(sipua_local_addr_t* out);        // 0 when an address was found
    int (*local_addr_differs)(const sipua_local_addr_t* kept);  // 1 on the first sighting of a change
    int (*local_addr_changed)(sipua_local_addr_t* kept);   // 0, 2 (IPv4 or both) or 10 (IPv6)
    MsgThreadEntry worker_entry;      // start routine of an account worker, arg = the index
    void (*sleep_ms)(int ms);         // every wait and pause of this module
};

// The process's hooks; tests change entries and put the program's own back with
// sipua_main_reset_hooks.
sipua_main_hooks_t* sipua_main_hooks();
void sipua_main_reset_hooks();

// The whole program: command line, banner, "app_sipServer", start-up, accounts, message loop.
int sipua_main_run(int argc, char** argv);

// Start-up after the main thread is registered: phone type, waits, phone context, key table.
void sipua_main_startup(int loglevel_given);
// Steps of the start-up with the settings of section "REGSURGE" of the system settings.
void sipua_main_startup_waits();
// 1 when the phone application answered within `tries`, else 0.
int sipua_main_wait_phone_ui(int tries);
void sipua_main_start_delay(int seconds);
// Sleeps a random 0 .. limit - 1 seconds and returns them (0 when the limit is not above 0).
int sipua_main_surge_delay(int limit_seconds);
// 1 when provisioning reported itself finished within `tries`, else 0.
int sipua_main_wait_autop(int tries);
void sipua_main_detect_phone_type();

// Account files "sipAccount<N>.cfg" of the account directory.
struct sipua_main_account_scan_t;
int sipua_main_account_file_first(sipua_main_account_scan_t** scan, int* index);
int sipua_main_account_file_next(sipua_main_account_scan_t* scan, int* index);
void sipua_main_account_scan_close(sipua_main_account_scan_t* scan);
// 1 when the account file is enabled and names a server, else 0.
int sipua_main_account_usable(int index);
// Starts the workers of usable accounts, stops those of direct-IP accounts no longer usable.
void sipua_main_load_accounts();

// Queue callback of "app_sipServer"; -1 for every message.
LRESULT sipua_main_thread_on_message(ORV_MsgQueueHelper::msgObject& msg);

// The local address kept by the main thread.
const sipua_local_addr_t* sipua_main_local_addr();

// Posts SIP_MSG_QUERY_PNP_STATE to every running account worker, index 18 down to 0.
void sipua_misc_query_pnp_all();

// Start routine of the worker "app_sipClient<N>" (arg = the index N): stack context, queue, stack
// instance with line context, thread priority, message loop until TM_QUIT, then the stack
// instance with its thread, the line context, the stack context and the queue are ended in turn.
void* sipua_worker_entry(void* arg);
