#pragma once
// Shared utilities of the SIP user-agent core.
#include <string>

#include "msg/core_msg_services.h"
#include "stack/ecore_ua_services.h"

struct LineContext;
// The calling thread's line context; NULL (silently) without one.
const LineContext* sipua_util_line_context();

// Sets the program-wide local address of the family (NULL: none); the registration start copies
// the interfaces' addresses here.
void sipua_util_set_local_ip(int family, const char* address);

struct sipua_local_addr_t;
// A change of the local address is acted on only when it still stands a while after it was
// first seen: sipua_util_local_addr_differs sights it, sipua_util_local_addr_changed (called
// later, from a timer) confirms it. Neither waits.
// 1 when the interfaces' addresses read and differ from the kept ones, else 0.
int sipua_util_local_addr_differs(const sipua_local_addr_t* kept);
// Reads the interfaces' addresses; when they differ from the kept ones, logs "Local IP Changed
// from %s to %s!" for each changed address, replaces the kept record and returns 2 when the IPv4
// address changed (also when both did), 10 when only the IPv6 address did; otherwise 0.
int sipua_util_local_addr_changed(sipua_local_addr_t* kept);

// The first place where `word` occurs in `text` ignoring case; null when it does not occur.
const char* sipua_util_strcasestr(const char* text, const char* word);

// The entity that stands for a character markup must escape (& < > " '), NULL for any other.
const char* sipua_util_xml_entity(char c);
// sipua_util_xml_escaped stands in stack/ecore_ua_services.h.

struct core_message_t;
struct core_transaction_t;

// 1 when the text is a numeric IPv4 address, an IPv6 address, or either; 0 otherwise (also for
// NULL).
int sipua_util_is_ipv4_literal(const char* text);
int sipua_util_is_ipv6_literal(const char* text);

// ---- Counters and ports (process-wide, under the phone lock) ----------------------------------

// Next RSeq value: 49 first, 49 again after 0xffffff00.
int sipua_util_next_rseq();
// Sets the RTP range and its next candidate to the lowest port.
void sipua_util_set_rtp_range(int lowest, int highest);
// Next even RTP port no other call of the process holds (at most 30 candidates tried); the port
// stays held until sipua_util_release_rtp_port.
int sipua_util_next_rtp_port();
void sipua_util_release_rtp_port(int port);
// 0 when a TCP socket of the family binds to the port on the any-address, 1 when the port is in
// use or no socket can be made.
int sipua_util_port_in_use(int family, int port);
// A free port in lowest .. highest - 1 drawn at random (at most 100 draws); -1 for an empty
// range or when every draw was busy.
int sipua_util_random_free_port(int family, int lowest, int highest);

// ---- URIs and headers ----------------------------------------------------------------------------

// 1 when a Supported header's value equals the tag; 0 otherwise.
int sipua_util_supported_has(const core_message_t* message, const char* tag);
// 1 when a Require header's value equals or contains the tag; 0 otherwise.
int sipua_util_require_has(const core_message_t* message, const char* tag);
// Appends the tag to the first Supported header ("%s,%s", at most 199 characters) or adds a
// Supported header with it; 0, or the library's error.
int sipua_util_add_supported(core_message_t* message, const char* tag);
// The number in Min-Expires; 30 when the header is absent.
int sipua_util_get_min_expires(const core_message_t* response);
// 1 when the message's To header has a tag (a request inside a dialog); 0 otherwise, also for NULL.
int sipua_util_has_to_tag(const core_message_t* message);

// ---- Acceptance of incoming traffic ---------------------------------------------------------

// 0 when the address is a configured server of the calling thread's account (an outbound proxy
// host while the account uses one, else a registrar host; compared ignoring case) or an address
// of an entry of the account's DNS A cache named after one; -6 otherwise and without line
// context.
int sipua_util_is_known_server_address(const char* address);
struct ecore_event_t;
// The test of sipua_util_source_address_is_server (ecore_ua_services.h) for the source of a
// server transaction's request.
int sipua_util_transaction_from_server(const core_transaction_t* transaction);
// The same test for the event's request: the source the event kept, else its transaction's (a
// call's, a parked request's or a served subscription's), else the call's incoming INVITE's.
int sipua_util_source_is_server(const ecore_event_t* event);
// The trusted-source and direct-IP rules behind sipua_misc_is_trusted_source (0 handle, -1
// discard) and sipua_misc_accept_incoming (1 process, 0 drop).
int sipua_util_trusted_source_rule(const char* address);
int sipua_util_accept_incoming_rule(const core_message_t* message);

// The phone-wide ListenAdaptive, 0 when no phone context can be made.
int sipua_util_listen_adaptive();
// The account's EnableOutDialogBLF rule behind sipua_cfg_get_out_dialog_blf; without: -1.
int sipua_util_out_dialog_blf_rule();

// The reason phrase of a response; NULL for a NULL message.
const char* sipua_util_get_reason_phrase(const core_message_t* response);
// Text of the first body, or NULL.
const char* sipua_util_get_body(const core_message_t* message);
// Value of the first Replaces header, or NULL.
const char* sipua_util_get_replaces(const core_message_t* message);
// 1 when a Diversion header's value contains "diversion-inhibited".
int sipua_util_is_diversion_inhibited(const core_message_t* message);
struct sipua_ext_user_info_t;
// The diverting party (first Diversion, else first History-Info) into the caller record's last
// 300 bytes, its privacy parameter applied; 0, -1 for NULL arguments.
int sipua_util_get_diversion(const core_message_t* message, sipua_ext_user_info_t* record);
// Granted expiry of a registration answer: its Expires number when present; otherwise the
// expires parameter of the answer's Contact that matches the request's first Contact best (same
// host, then same port, ignoring case; the first Contact when none matches better); 0 when no
// value is found. The request may be NULL.
int sipua_util_get_granted_expires(const core_message_t* answer, const core_message_t* request);

// Writes name and value (each cut to 99 characters) into the first slot whose name is empty; 0,
// -1 when the table is full or an argument is missing or empty.
struct sipua_util_slot_t {
    char name[100];
    char value[100];
};
int sipua_util_slot_add(sipua_util_slot_t* slots, int count, const char* name, const char* value);
// The Referred-By header (or its compact form "b") as name-addr text into out (100 bytes, at most
// 99 characters); 0, or -6 when absent. Logs "[%03d] refer-by:%s".
int sipua_util_get_referred_by_user(const core_message_t* message, char* out);
// The same text in a new buffer that the caller frees (core_util_free); NULL when absent.
char* sipua_util_get_referred_by_uri(const core_message_t* message);

// Resends of one request (Call-ID and method) with credentials, at most.
constexpr int SIPUA_UTIL_MAX_AUTH_RESENDS = 3;
// Resends the request outside dialogs with a new branch, CSeq + 1 and credentials for the 401 or
// 407 answer; not when it already carried credentials for that realm (unless the challenge says
// stale=true) nor after SIPUA_UTIL_MAX_AUTH_RESENDS resends. 0 when sent, else -1.
int sipua_util_retry_with_auth(const core_message_t* request, const core_message_t* answer);

// Builds the NOTIFY of the dialog with Subscription-State state (1 pending, 2 active, 3
// terminated) and Event, with the body of that content type when both are given, and sends it in
// the dialog; 0, or the stack's code.
int sipua_util_send_notify(int dialog_id, const char* event, const char* content_type, const char* body, int state);

// Adds "100rel" to Supported, a Require "100rel" and an "rseq" header with the next RSeq.
int sipua_util_add_100rel(core_message_t* response);
// Value of that header in the last answer to the account's first registration when that answer
// is a 200; else NULL.
const char* sipua_reg_get_last_reg_header(const char* name);
// P-Preferred-Identity of a request: with a received request its P-Called-Party-ID; without,
// the P-Associated-URI of the last registration answer, else with AnonymousCall the associated
// identity (or "<sip:user@server>"). Failing those, a bridged line's "<sip:BLANumber@server>".
// 0, or the library's error; -1 without request or line context.
int sipua_util_add_preferred_identity(core_message_t* request, const core_message_t* received);
// The process-wide lock around every walk and rebuild of the phone context's key table; the
// file name and line name the caller.
void sipua_util_global_lock(const char* file, int line);
void sipua_util_global_unlock();
// Adds "Mac" with the phone's MAC text when RegisterMAC is set, then "Line" with the line id plus
// 1 when RegisterLine is set.
int sipua_util_add_register_extras(core_message_t* request);

// sipua_util_call_is_finished and sipua_util_get_last_invite_contact stand in
// stack/ecore_ua_services.h.
