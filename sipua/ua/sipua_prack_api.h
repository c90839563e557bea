#pragma once
// Reliable provisional responses (RFC 3262) of the account's calls.
struct core_message_t;
struct ecore_event_t;

// 1 when a header of that name (Require, Supported) lists "100rel", ignoring case; 0 otherwise.
int sipua_prack_has_100rel(const core_message_t* message, const char* header_name);
// 1 for a 1xx whose Require lists 100rel.
int sipua_prack_is_reliable(const core_message_t* message);
// After a 1xx of an outgoing INVITE: when it is reliable, the PRACK with Supported "100rel".
void sipua_prack_send(const ecore_event_t* event);
