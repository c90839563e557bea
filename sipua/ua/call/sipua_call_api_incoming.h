#pragma once
// Incoming calls: the admission of a new INVITE and its alerting (the caller record sent to the
// phone application, whose reply selects the SIP answer). Handlers of the worker's event table.
struct ecore_event_t;

// The ECORE_CALL_INVITE row: admission checks in order (each refusal answers the INVITE), then
// the Replaces hand-over or the alerting. 0, or -1 when refused or missing.
int sipua_call_on_invite(ecore_event_t* event);
// Alerting of an admitted call; -1 when it was refused here.
int sipua_call_accept_invite(ecore_event_t* event);

struct core_message_t;
struct ecore_call_t;
struct sipua_ext_user_info_t;
// Presents the call: the caller record goes to the phone application synchronously, and its
// reply selects the answer to the INVITE of the transaction (182 or 400..699 as given, nothing
// for 300..399, else 180, reliable where the INVITE asks for it); the ring type follows.
void sipua_call_present(ecore_call_t* call, int transaction_id, const core_message_t* invite,
                        const sipua_ext_user_info_t& record, bool offer_in_invite);
