#pragma once
// The busy-lamp field the phone serves: the dialog package of this side's calls, answered and
// notified to the watchers that subscribe to it. Runs on the account worker holding the stack
// context lock.
#include <cstdint>

struct ecore_event_t;

// Dialog state values of a served NOTIFY.
enum sipua_blf_in_state_t {
    SIPUA_BLF_IN_TERMINATED = 0,
    SIPUA_BLF_IN_EARLY = 1,
    SIPUA_BLF_IN_CONFIRMED = 2,
    SIPUA_BLF_IN_UNAVAILABLE = 3,
};

// An admitted SUBSCRIBE to the dialog package: answered, and the first NOTIFY sent.
int sipua_blf_in_on_new(ecore_event_t* event);
// A message posted to the phone application: ringback and incoming calls notify the watchers
// "early", an established call "confirmed", a failed or finished one "terminated" (active
// subscription, reason 1); any other message nothing. Nothing without a stack context.
void sipua_blf_in_on_call_state(uint32_t id, intptr_t call_id);
// Notifies the call's first dialog (none for a call id without dialog) in that subscription
// dialog, or for -1 in every dialog of every live incoming subscription to "dialog". 0.
int sipua_blf_in_notify(int notify_dialog_id, int call_id, int state, int subscription_state, int reason);
// Builds and sends one dialog-info NOTIFY in the subscription dialog about the call dialog (-1:
// every call dialog); -2 for a subscription dialog id of 0 or less, else the stack's result.
int sipua_blf_in_send_notify(int notify_dialog_id, int call_dialog_id, int state, int subscription_state,
                             int reason);
// Unregistration: every answered incoming subscription gets its terminated NOTIFY and is removed.
void sipua_blf_in_terminate_all();
