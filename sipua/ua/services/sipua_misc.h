#pragma once
// Account services of the user-agent core: the outbound proxy, the server flavour, text
// replacement, the line context's life with the stack instance, NAT, calls, call completion,
// plug-and-play and hot desking. The registration refresh
// rule and the outbound-proxy rule are declared with what the stack asks of the user agent.
#include <cstddef>

#include "orv_msg.h"
#include "stack/ecore_ua_services.h"

struct ecore_event_t;
struct LineContext;
struct stun_address_t;

// After a registration time-out: exchanges primary and backup outbound proxy (when the account
// uses one and has a backup) and gives the stack the new next hop.
void sipua_misc_swap_outbound_proxies();
// Server type from a 200 answer to REGISTER: 0x4000 when Server holds "innovaphone", 82 when
// User-Agent begins with "kovarin" (either case).
void sipua_misc_detect_server_type(const ecore_event_t* event);

// Replaces every occurrence of `pattern` in `text` (a buffer of `size` bytes) by
// `replacement`, left to right, without scanning the replacements again. A result longer than
// size - 1 characters is cut there. 0, or -1 for a null argument, a size of 0, or an empty text
// or pattern (the text is left as it was).
int sipua_misc_replace_all(char* text, std::size_t size, const char* pattern, const char* replacement);

// ---- NAT (sipua_misc_nat.cpp); the keep-alive and the SIP-port binding are declared with what
// the stack asks of the user agent.

// The STUN query of the SIP port, so that tests can replace it: stun_get_mapped_address_retry.
struct sipua_nat_hooks_t {
    int (*stun_bind)(const stun_address_t* server, stun_address_t* mapped, int sock);
};
sipua_nat_hooks_t* sipua_nat_hooks();
void sipua_nat_reset_hooks();

// An address literal as it is, a name's first A (AAAA on an IPv6 account) address, else the
// name cut to 47 characters, into out (size bytes); 0, -1 for a missing argument.
int sipua_misc_resolve_host(const char* host, char* out, int size);
// Whether the account uses STUN with this local address: not without a STUN server, nor when
// the SIP server (outbound proxy or current server, resolved) is private or the local address
// public; NAT traversal is switched off then. 0 yes, -1 (or the server name's parse error) no.
int sipua_misc_stun_prepare(LineContext* line, const char* local_address);

// ---- Calls (sipua_misc_call.cpp) ---------------------------------------------------------------

// 1 when the user part of the dialled URI (or the dialled number itself) is one of the phone's
// emergency numbers (compared whole, ignoring case); logs "EMERGENCY CALL".
int sipua_misc_is_emergency_call(const char* dialled);
// 1 when a Call-Info header carries PESQ=TRUE (a voice-quality test call).
int sipua_misc_pesq_requested(const core_message_t* message);
// The user part of a name-addr or URI text into out (zeroed first; at most size - 1
// characters, empty without user); 0, -1 when the text cannot be read.
int sipua_misc_uri_get_user(const char* text, char* out, int size);
// The forward target of a 302 with its tel: and doubled sip: forms reduced; 0, -1 for a missing
// argument or when the result does not fit in out (size bytes).
int sipua_misc_forward_target_user(const char* target, char* out, int size);
// The URI to forward to: the target with the server host and port (left out when 5060 or 0)
// where it has no host (on a direct-IP account the target is its own host); 0, -1 for a missing
// argument or when the result does not fit (a cut URI would send the call elsewhere).
int sipua_misc_build_forward_uri(const char* target, char* out, int size, const char* host, int port,
                                 int direct_ip);
// 1 when the text holds no letter (also an empty text), 0 otherwise and for NULL.
int sipua_misc_is_number(const char* text);
// The negotiated codec name (a buffer of size bytes) as the voice engine knows it: G723 and
// iLBC take the account's configured name, iLBC with mode=20 or 30 "iLBC_15_2" or "iLBC_13_3",
// G729 variants "G729".
void sipua_misc_map_codec_name(char* name, std::size_t size, const char* parameters);

// ---- Call completion (sipua_misc_cc.cpp) --------------------------------------------------------

// SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE (lParam 1 start, 0 stop; extra data the monitored
// party's 300-byte record); 0, -1 without the record.
int sipua_cc_on_start_subscribe(ORV_MsgQueueHelper::msgObject& msg);
// The call-completion SUBSCRIBE was accepted: 0xA001F with its To party.
void sipua_cc_subscribe_answered(const ecore_event_t* event);
// A dialog state of the monitored party from a NOTIFY: 0xA0020 with the status when the NOTIFY
// belongs to call completion.
void sipua_cc_notify_status(const ecore_event_t* event, int status);

// ---- Plug-and-play and hot desking (sipua_misc_pnp.cpp) ------------------------------------------

// The plug-and-play SUBSCRIBE (multicast 224.0.1.75:5060, or broadcast 255.255.255.255:8060 with
// PnpMethod 1) when Pnp is on; tells the provisioning program (0xB0004).
void sipua_misc_pnp_subscribe();
// A url NOTIFY outside a subscription that answers our plug-and-play SUBSCRIBE (same Call-ID,
// our From tag as To tag): its body becomes the provisioning URL, which is reported. Others are
// logged and ignored.
void sipua_misc_pnp_notify(const ecore_event_t* event);
// 0 when the NOTIFY answers the plug-and-play SUBSCRIBE of the account (its Call-ID, and the
// SUBSCRIBE's From tag as To tag); -1 otherwise, also before any SUBSCRIBE.
int sipua_misc_pnp_answers_subscription(const core_message_t* notify);
// SIP_MSG_QUERY_PNP_STATE: 0xB0003 with the provisioning URL on a direct-IP account that has one; 0.
int sipua_misc_on_query_pnp_state(ORV_MsgQueueHelper::msgObject& msg);
// A pushed-XML NOTIFY outside a subscription: 0xA0021 with its xml body, or without extra data
// when it has no Content-Type.
void sipua_misc_hotdesk_notify(const ecore_event_t* event);
// A new incoming "ua-profile" subscription; 0.
int sipua_misc_in_sub_accept();

// Initialises the thread's stack instance, creates the line context and stores it in the
// stack context (when it holds none); 0.
int sipua_misc_line_context_create(int index);
// Stops the stack instance (with its stack thread), then frees the line context.
void sipua_misc_line_context_destroy();
