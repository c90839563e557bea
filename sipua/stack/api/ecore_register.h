#pragma once
// Registrations of the account: the initial, refreshing and removing REGISTER of an address of
// record at a registrar, the resend with credentials after a challenge (to the server address
// the challenged one went to), and the registration token some servers check the phone with.
// Every call works on the calling thread's stack context under its lock.
#include "msg/records.h"
#include "stack/context/ecore_objects.h"

// The registration of that id, or NULL.
ecore_reg_t* ecore_reg_lookup(int id);

// Replaces a registration of the same AOR and registrar by a new one with the expiry (0 or less:
// 0; 1 to 29: 30) and the server index, and builds its first REGISTER into *request. The new
// registration's id (> 0), or a negative code with *request NULL: -2 without from or registrar,
// the code of creating the registration (none is made) or of building (the registration stays).
int ecore_register_build_initial_register(const char* from, const char* registrar, const char* contact, int expires,
                                          int server_index, core_message_t** request);
// Builds the next REGISTER of the registration with the expiry (0 removes; 1 to 29 and negative
// values become 30). 0; -2 negative id, -6 unknown, -3 while the last REGISTER runs, or the
// builder's code.
int ecore_register_build_register(int id, int expires, core_message_t** request);
// Sends the request (NULL: builds the next REGISTER) as the registration's new last transaction;
// after a 401 or 407 it goes to the same resolved address as the challenged one. The request is
// taken over in every case. 0; -2, -6, -3, or the failing call's code.
int ecore_register_send_register(int id, core_message_t* request);
// The next REGISTER of the registration: a new one without a last transaction, else a copy of the
// last request with CSeq + 1, a new branch, no old credentials, the Expires of the requested
// expiry (0 for a removal) and credentials for its last answer (or the cached ones when ReRegAuth
// is on). The last transaction is detached and goes to the context's list. 0; -2; -3 while it
// runs; or the failing call's code.
int ecore_reg_build_register(ecore_reg_t* registration, core_message_t** request);
// Period 0, unlink and free; sends nothing. 0; -2 negative id; -6 unknown.
int ecore_register_remove(int id);

// Answers the registration token of the challenge answer in the REGISTER's Contact parameters
// sip.zolv1 (the answer) and sip.zolv2 (a fresh random number). Nothing changes when the answer's
// first Contact has no sip.zolv1 value or the REGISTER's first Contact lacks either parameter.
void ecore_reg_add_zolv_params(core_message_t* request, const core_message_t* answer);
// The token answer: the server value divided by the divisor of the Call-ID local part, rounded
// to an int (saturated at the int range); -1 for a missing text or a divisor of 0.
int ecore_reg_zolv_answer(const char* call_id, const char* value);
// The divisor: the first four decimal digits of the Call-ID local part in their order as a
// four-digit number, missing digits counting as zero ("a1b2c" gives 1200).
int ecore_reg_zolv_divisor(const char* call_id);
// 1 for '0' to '9', else 0.
int ecore_is_digit(char c);
