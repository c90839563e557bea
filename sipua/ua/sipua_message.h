#pragma once
// Stack events of requests outside dialogs and calls.
struct ecore_event_t;

// ECORE_MESSAGE_NEW: an answer (or the end) of a request the account sent outside a dialog, or
// a request received outside one. A REGISTER is the fail-back probe of the primary server; 0.
int sipua_msg_on_message_new(ecore_event_t* event);
