#pragma once
// Random texts for tags, branches and Call-ID numbers; the requests the stack builds (out of a
// dialog, REGISTER, PUBLISH, within a dialog, BYE, CANCEL) with their top Via and Contact; and the
// stack's own responses: the default response to a request, the completion of a dialog-forming
// answer and the answer to the pending INVITE of a call. The caller owns every message returned;
// a builder that fails frees what it made and leaves its out parameter NULL. -10 means no network:
// no current transport or no local address.
#include "msg/records.h"
#include "stack/context/ecore_objects.h"

struct core_dialog_t;

// New decimal text of one random draw (33-byte buffer); NULL when allocation fails.
char* ecore_random_number_string();
// Writes a random number text into buffer (size bytes); 0.
int ecore_random_number_to_buffer(char* buffer, int size);
char* ecore_from_tag_new_random();
char* ecore_to_tag_new_random();
unsigned int ecore_via_branch_new_random();

// Answer to the pending INVITE of the call (of the dialog when given). With send 1 the answer is
// queued on the transaction and *answer stays NULL; otherwise the caller gets it.
// -6 no transaction, -3 closed or already answered, or the builder's code.
int ecore_answer_invite(ecore_call_t* call, ecore_dialog_t* dialog, int status, core_message_t** answer, int send);

// New text of length letters and digits with at least one non-zero digit, ending in a digit;
// NULL when length <= 0 or allocation fails.
char* ecore_random_alnum_string(int length);
// Adds the top Via with the context's transport name; the host is the masquerade address, else
// local (else the Call-ID host). -2 no request; -5 no Call-ID or no host.
int ecore_request_add_via(core_message_t* request, const char* transport, const char* local, int family);

// Contact of a dialog-forming request: the user of the answer's To (when given) or of the
// request's From at the masquerade or local address. -10, -2 no request, -5 no top Via or user
// record, or the library's code.
int ecore_dialog_add_contact(core_message_t* request, const core_message_t* answer);

// New request outside a dialog. The headers embedded in the To URI become generic headers (bar
// From, To, Call-ID, CSeq, Via and Contact); a route with "lr" is the first Route, one without it
// the request-URI with `to` as the only Route. For "REGISTER" the route is the registrar (the
// request-URI) and the To is `from`. The transport text is not used.
int ecore_generate_request_out_of_dialog(core_message_t** request, const char* method, const char* to,
                                         const char* transport, const char* from, const char* route);
// New REGISTER to the registrar with the contact (built from the From user and the local address
// when NULL or empty), "Expires: <expires>" and Content-Length 0. The registration is not read.
int ecore_generate_register(ecore_reg_t* registration, core_message_t** request, const char* transport,
                            const char* from, const char* registrar, const char* contact, int expires);
// New PUBLISH; -2 for an empty `to`; an empty route counts as none.
int ecore_generate_publish(core_message_t** request, const char* to, const char* from, const char* route);
// Request-URI and Route headers of an in-dialog request from the dialog's route set and remote
// target (loose routing when the first route carries "lr"). -2, -5 without remote target.
int ecore_dialog_fill_route_set(core_dialog_t* dialog, core_message_t* request);
// New request of the method within the dialog. Every method but "ACK" first raises the dialog's
// local CSeq. -2 no dialog, -10, -5 dialog without remote target. The transport text is not used.
int ecore_generate_request_within_dialog(core_message_t** request, const char* method, core_dialog_t* dialog,
                                         const char* transport);
int ecore_generate_bye(core_message_t** request, core_dialog_t* dialog, const char* transport);
// CANCEL of the INVITE: its request-URI, To, From, Call-ID, CSeq number, top Via and Routes.
int ecore_generate_cancel(core_message_t** request, const core_message_t* invite);

// Default response to the request: reason phrase, To with a tag (the dialog's local tag, else a
// new one; none for 100), From, Vias, Call-ID, CSeq, Event for a SUBSCRIBE and User-Agent.
// -2 no request, -4 memory.
int ecore_build_response_default(core_message_t** response, core_dialog_t* dialog, int status,
                                 const core_message_t* request);
// Record-Route copies and the Contact of a dialog-forming answer. -5 no top Via protocol, -10.
int ecore_complete_answer_establishing_dialog(core_message_t* answer, const core_message_t* request);

// ---- Shared by the builders --------------------------------------------------------------------

// The masquerade (public) address and the contact port text of the current transport; both empty
// without a transport or when it gives none.
void ecore_build_masquerade_contact(char* address, int address_size, char* port, int port_size);
// Adds "<sip:user@host:port;transport=t>" of this side as a Contact: the masquerade address, else
// local, with the contact port (none for 0 and 5060) and transport (none for UDP), built in at most
// size bytes. -5 when it cannot be built, else the library's code.
int ecore_build_add_local_contact(core_message_t* message, const char* user, const char* local, int family,
                                  const char* transport, int size);
// Logs the text at error level under the stack module with the account prefix.
void ecore_build_log_error(const char* text);
