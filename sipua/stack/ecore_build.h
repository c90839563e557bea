#pragma once
// Random texts for tags, branches and Call-ID numbers, and the stack's own responses: the default
// response to a request, the completion of a dialog-forming answer and the answer to the pending
// INVITE of a call. The caller owns every message returned.
#include "msg/records.h"
#include "stack/ecore_objects.h"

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
