#pragma once
// The busy-lamp field the phone serves: the dialog package of this side's calls, answered and
// notified to the watchers that subscribe to it. Runs on the account worker holding the stack
// context lock.
struct ecore_event_t;

// An admitted SUBSCRIBE to the dialog package: answered, and the first NOTIFY sent.
int sipua_blf_in_on_new(ecore_event_t* event);
