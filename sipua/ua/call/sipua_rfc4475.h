#pragma once
// Sanity checks of incoming INVITEs and OPTIONS after the torture messages of RFC 4475. A failed
// check answers the request itself. The option-tag check of Require always runs; the others
// only while the account's EnableRFC4475 is on.
struct ecore_event_t;

// 0 when the INVITE may be processed, -1 when it was refused (its answer sent) or is missing.
int sipua_rfc4475_check_request(ecore_event_t* event);
// -1 when the OPTIONS was answered 400 (overlarge CSeq number), else 0.
int sipua_rfc4475_check_options(ecore_event_t* event);
// The Require check alone: 420 with one Unsupported per unknown option tag; 0 or -1.
int sipua_rfc4475_check_require(ecore_event_t* event);
// Builds and sends the answer of that status to the event's transaction; -1 when it could not be
// built, else the send's result.
int sipua_rfc4475_answer(ecore_event_t* event, int status);
// 1 when the number text is overlarge: longer than ten characters, or ten and above 4294967295.
int sipua_rfc4475_is_overlarge(const char* number);
