#pragma once
// Incoming calls: the admission of a new INVITE and its alerting (the caller record sent to the
// phone application, whose reply selects the SIP answer). Handlers of the worker's event table.
struct ecore_event_t;

// The ECORE_CALL_INVITE row: admission checks in order (each refusal answers the INVITE), then
// the Replaces hand-over or the alerting. 0, or -1 when refused or missing.
int sipua_call_on_invite(ecore_event_t* event);
// Alerting of an admitted call; -1 when it was refused here.
int sipua_call_accept_invite(ecore_event_t* event);
