#pragma once
// What the stack asks of the user agent: the one header of the user-agent layer that the stack
// includes. The user agent defines every function below; the program and the tests link both
// layers together (sipua_layers), so the stack library itself never links the user agent.
// Each answer is the calling thread's account unless a line says otherwise.

#include <cstdint>
#include <string>

struct core_event_t;
struct core_message_t;
struct core_transaction_t;
struct core_uri_t;
struct ecore_call_t;
struct ecore_dialog_t;

// ---- Account, timers and the process ---------------------------------------------------------

// SIP timer in milliseconds: 1 for T1, 2 for T2, 4 for T4 (500, 4000, 5000 without an account);
// 500 for any other argument. Read each time a timer starts or doubles.
int sipua_util_get_timer_value(int which);
// Device family code 0..8, set once at start-up; read when a non-INVITE client transaction
// starts.
extern int sipua_phone_type;
// Index 0..2 of the registrar entry that the message names (a response by its To host, then its
// From host; a request by From, request-URI, then To); -1 when none or without an account.
int sipua_util_get_server_index(const core_message_t* message);
// Address family (2 or 10) configured for account server 0..2; -1 without an account.
int sipua_util_get_server_family(int server_index);
// Next number of the process-wide call counter: 101 first, 101 again after 0xffffff00. The
// caller holds the phone lock.
int sipua_util_next_call_id();
// Lock and unlock the process-wide phone-context mutex.
void sipua_util_phone_lock();
void sipua_util_phone_unlock();
// Applies the phone-wide SIPThreadPriority to the process when nonzero and within -19..19; the
// stack thread calls it first.
void sipua_util_set_thread_priority();
// Runs the idle tick of the calling thread's account worker at once: posts TM_IDLE to its queue
// (nothing when it has none). From the stack thread or the worker itself.
void sipua_worker_wake();
// Logs "Assertion failed: <source>, line <line>", flushes the output and ends the program.
[[noreturn]] void sipua_port_assert_fail(const char* source, unsigned line);

// ---- Settings ----------------------------------------------------------------------------------

int sipua_cfg_get_sub_expires_overlap();  // SubExpiresOverlap of the account; 0 without one
int sipua_cfg_get_rereg_auth();           // ReRegAuth of the account; 1 without one
int sipua_cfg_get_callid_no_ipaddr();     // CallIDNoIPAddr of the account; 0 without one
int sipua_cfg_get_callid_type();          // CallIDType of the account; 0 without one
int sipua_cfg_get_trust_certificates();   // TrustCertificates (nonzero: only trusted); 1 without a
                                          // phone context
int sipua_cfg_get_cn_validation();        // CNValidation (1: check the server's names); 1 without a
                                          // phone context
int sipua_cfg_get_listen_adaptive();      // phone-wide ListenAdaptive
int sipua_cfg_get_out_dialog_blf();       // EnableOutDialogBLF of the account; -1 without one
// 1 when the account's UnregSendNotifyDeactive is set and the account is disabled.
int sipua_cfg_unreg_send_notify_deactive();

// ---- Addresses, texts and headers ------------------------------------------------------------

// The local address text of the family (2 IPv4, 10 IPv6) into out (size bytes); 0, -1 when none.
int sipua_util_get_local_ip_by_family(int family, char* out, int size);
// The account's address family and the phone's local address of it into out; 0, or -1 without
// an account.
int sipua_util_get_local_ip(const core_message_t* message, int* family, char* out, int size);
// 1 when the text is a numeric IPv4 or IPv6 address, 0 otherwise (also for NULL).
int sipua_util_is_ip_address(const char* text);
// "\"name\"<sip:user@host:port;transport=t>" (brackets) or "sip:user@host..." into out (size
// bytes); the host in [] for family 10, no port for 0 or 5060, no transport for an empty one or
// UDP. -1 when host or out is NULL, else 0.
int sipua_util_build_uri(const char* display_name, const char* user, const char* host, int port,
                         const char* transport, int family, int with_brackets, char* out, int size);
// Copies the value of the parameter "name=value" in a header text into out, at most size - 1
// characters and always terminated: blanks around "=" are skipped, the value ends at ";" or at
// the end with trailing blanks removed, and surrounding double quotes are removed. Names compare
// without case and only at the start of the text or after ";" or a blank; a NULL name reads the
// text's own value from its start. 0; -6 when the parameter is absent or its value empty (also
// two quotes alone); -2 for a NULL text or out, or a size below 1.
int sipua_util_get_param_value(const char* header, const char* name, char* out, int size);
// Value of the first header of that name when non-empty, else NULL.
const char* sipua_util_get_header_value(const core_message_t* message, const char* name);
// The user part of the From URI, else the account's user name, into out (size bytes); 0, or -2
// when the message has no From URI.
int sipua_util_get_from_user(const core_message_t* message, char* out, int size);
// The text with & < > " ' escaped, for XML element texts and attribute values; "" for NULL.
std::string sipua_util_xml_escaped(const char* text);
// The value of the Event header (or of its compact form "o"), or NULL.
const char* sipua_notify_get_event(const core_message_t* message);
// Adds the URI parameter name=value to the URI of the Contact at that position; 0, -6 when there
// is no such Contact or URI, -2 for a missing argument.
int sipua_util_contact_add_param(core_message_t* message, int position, const char* name, const char* value);
// Logs every line of the text (module SDL, level 6) between two prefix-only lines; the values of
// response=, cnonce= and nonce= in Authorization and Proxy-Authorization lines are masked.
void sipua_util_dump_msg(const char* text);

// ---- Requests the stack builds and sends -------------------------------------------------------

// Adds Proxy-Require with the account's text when it is set.
int sipua_util_add_proxy_require(core_message_t* request);
// Adds each Service-Route of the last answer to the account's first registration, when that
// answer is 200, as a Route (in order); 0, or the library's error.
int sipua_util_add_service_route(core_message_t* request);
// Would rewrite a From or To host that names a configured server into the account's domain
// while the line context's domain-server marker is set; nothing sets it, so the message stays
// unchanged. -1 without line context or message, else 0.
int sipua_util_replace_server_host(core_message_t* message);
// Restarts the time-out timer (B or F) of the transaction's client context at 64 x T1 and its
// retransmission timer (A or E) at T1 where that timer runs (unreliable transports).
void sipua_util_reset_transaction_timers(core_transaction_t* transaction);
// 1 when the message goes to the outbound proxy: never for a response or a message of
// application type 16; always for a request-URI without host; else when the account's
// configured UseOutboundProxy is on and the phone-wide bUseOutBoundInDialog is on, the request
// is a REGISTER or it is outside a dialog (app_flag 0).
int sipua_misc_use_outbound_proxy(const core_message_t* message);
// For an outgoing MESSAGE: the account's SMS server into the request-URI and To hosts.
int sipua_msg_set_sms_server(core_message_t* message);

// ---- Received traffic ----------------------------------------------------------------------------

// 0 when the source may talk to the account (SIPTrustCtrl off or the address known), -1 when
// the message must be discarded.
int sipua_misc_is_trusted_source(const char* source_host);
// 1 when a request from this address and port (received on the socket) comes from one of the
// account's servers: where one of its registrations last sent its REGISTER, an address kept for
// a server, or a configured registrar (or outbound proxy, while the account uses one) at its
// port, by address or by a name the account's A cache resolved; over TCP and TLS only on a
// connection the phone opened. 0 otherwise, and always on a direct-IP account. Runs under the
// context lock.
int sipua_util_source_address_is_server(const char* address, int port, int socket);
// 1 when the account accepts the received message (direct-IP rules), 0 when it refuses it.
int sipua_misc_accept_incoming(const core_event_t* event);
// 1 when an out-of-dialog NOTIFY that acts on the phone (message waiting, resynchronisation,
// re-subscription, PBX control, remote answer, line seize, pushed XML, profiles) comes from a
// source that is not one of the account's servers (by address and port, over TCP and TLS on a
// connection the phone opened): the stack answers it 403 and raises no event. 0 otherwise.
int sipua_notify_refused_out_of_dialog(const core_message_t* request, const core_transaction_t* transaction);

// ---- Registration, NAT and keep-alive --------------------------------------------------------

// "reg fail,need re-register": reports the register-failed line state with the reason when the
// account's line is enabled (0), else -1.
int sipua_reg_report_fail(int failid, const char* reason);
// 1 when the registration whose last REGISTER started at start_seconds (engine seconds) with
// that expiry must be refreshed now: only for an active, registered account; the network-side
// expiry replaces the registration's; the lead time follows RegExpiresOverlap.
int sipua_reg_refresh_due(int start_seconds, int expires_seconds);
// Sets the stack's outbound proxy option from the account's outbound proxy or server.
void sipua_reg_set_proxy_option();
// STUN binding of the SIP listening port; stores the mapped address and port for Via and Contact.
int sipua_misc_stun_bind_sip_port(int protocol, int port);
// Sends the account's NAT keep-alive according to its NAT traversal setting.
int sipua_misc_send_keepalive();

// ---- Calls -----------------------------------------------------------------------------------------

// Releases the call's user-agent record when the stack call is freed.
void sipua_call_free_ext(ecore_call_t* call);
// The user agent's state of the call (0 without a record), read before the stack frees it.
int sipua_call_state_of(const ecore_call_t* call);
// 1 when the call's state is 7 (finished); 0 otherwise, logging "[%03d] get call status fail"
// for a call the stack does not know.
int sipua_util_call_is_finished(int call_id);
// The first Contact URI of the dialog's last incoming INVITE, cut to "sip:..." up to its first
// ";" when it carries parameters; without such an INVITE the dialog's remote target. Into out
// (size bytes). 0, or -6 (logged) when no text was obtained.
int sipua_util_get_last_invite_contact(ecore_call_t* call, ecore_dialog_t* dialog, char* out, int size);
// Ends a call locally and tells the phone application that it finished.
void sipua_call_terminate(int call_id, int dialog_id);
// Periodic session-timer work of a call.
void sipua_call_session_timer_check(int call_id);
// Posts the phone message held back until the SIP message before it was sent, if any. The
// transports call it right after writing a 2xx to an INVITE or UPDATE, holding the context lock.
void sipua_call_post_pending_msg();

// The phone message held back until the answer before it has left the phone: an area of the
// stack context that only the user agent uses, under the context lock. Freed with the context.
struct sipua_pending_msg_t {
    uint32_t id;  // 0: empty
    intptr_t wparam;
    intptr_t lparam;
    int time;        // process-clock seconds when it was parked
    int extra_size;  // bytes of extra
    void* extra;     // owned copy of the extra data
};
// The last BLF list body the account received (an owned copy with its length, 0 for none): an
// area of the stack context that only the user agent uses, under the context lock. Freed with the
// context.
struct sipua_blf_list_body_t {
    char* body;
    int length;
};

// The account worker's ACD agent record: an area of the stack context that only the user agent
// uses, on the worker under the context lock.
constexpr int SIPUA_ACD_AGENT_URI_SIZE = 100;
struct sipua_acd_record_t {
    int state;      // 0 none, 1 login requested, 2 logged in, 3 login failed, 4 logged out, 5 logout confirmed
    int account;    // account index of the login
    int reference;  // ACD reference of the login
    char agent_uri[SIPUA_ACD_AGENT_URI_SIZE];
};

// Bodies of feature-key changes waiting for the answer to the SUBSCRIBE that carries the one
// before them: an area of the stack context that only the user agent uses, under the context
// lock. Entries are used from index 0 up without gaps, oldest first; size 0 marks a free one.
// The bodies are freed with the context.
constexpr int SIPUA_FEATURE_KEY_PENDING_ENTRIES = 10;
struct sipua_feature_key_pending_t {
    int sync_in_progress;  // 1 from the first body sent until an answer finds nothing pending
    struct {
        int size;
        char* body;  // owned copy
    } entries[SIPUA_FEATURE_KEY_PENDING_ENTRIES];
};
// Appends the shared-line Call-Info of the call's last INVITE to a message of the call (BYE,
// CANCEL, answers); 0, or -1 when there is none to copy.
int sipua_sca_copy_call_info(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* message);
// Asked before a 3xx target of the call is followed: 0 when it closes a forward loop (the
// redirection is not followed), -1 to follow it.
int sipua_call_check_forward_loop(ecore_call_t* call, const core_uri_t* target);
// Before a request of the call that got 422 is sent again: the session interval of the request
// takes the answer's minimum.
void sipua_call_session_timer_on_422(const core_message_t* answer, core_message_t* request, int call_id);

// ---- Server resolution -----------------------------------------------------------------------

constexpr int SIPUA_DNS_ADDRESSES = 5;
constexpr int SIPUA_DNS_TARGETS = 20;

struct sipua_dns_address_t {
    int type;  // 1 A, 28 AAAA, 0 empty
    int dns_class;
    int ttl;     // seconds
    int expiry;  // seconds
    char address[46];  // numeric text; empty ends the list
};

struct sipua_dns_entry_a_t {
    char name[256];
    sipua_dns_address_t addresses[SIPUA_DNS_ADDRESSES];
};

struct sipua_dns_target_t {
    char name[256];  // empty ends the list
    int priority;
    int weight;
    int draw;
    int port;
    int ttl;
};

struct sipua_dns_entry_srv_t {
    char domain[256];
    int expiry;
    sipua_dns_target_t targets[SIPUA_DNS_TARGETS];  // in the order to try
    char query_name[256];
};

// The addresses to use, then the SRV targets (empty when SRV was not used).
struct sipua_dns_result_t {
    sipua_dns_entry_a_t host;
    sipua_dns_entry_srv_t service;
};

constexpr int SIPUA_DNS_NAPTR_RECORDS = 5;

struct sipua_dns_naptr_record_t {
    uint16_t order;
    uint16_t preference;
    char flags[8];
    char service[32];  // "SIP+D2U", "SIP+D2T", "SIPS+D2T", ...
    char regexp[64];
    char replacement[256];  // empty: the slot is free
    int expiry;             // seconds of sipua_dns_now
    int ttl;
};

struct sipua_dns_entry_naptr_t {
    char domain[256];
    sipua_dns_naptr_record_t records[SIPUA_DNS_NAPTR_RECORDS];  // by order, then preference
};

constexpr int SIPUA_DNS_A_CACHE_ENTRIES = 20;
constexpr int SIPUA_DNS_SRV_CACHE_ENTRIES = 5;
constexpr int SIPUA_DNS_NAPTR_CACHE_ENTRIES = 5;

// The account's dynamic DNS caches, an area of its stack context that only the user agent uses
// (on the worker, under the context lock). Each array is packed from index 0; an empty name
// ends its used part. Emptied with the context when the stack instance is recreated.
struct sipua_dns_caches_t {
    sipua_dns_entry_a_t a[SIPUA_DNS_A_CACHE_ENTRIES];            // by name
    sipua_dns_entry_srv_t srv[SIPUA_DNS_SRV_CACHE_ENTRIES];      // by query name
    sipua_dns_entry_naptr_t naptr[SIPUA_DNS_NAPTR_CACHE_ENTRIES];  // by domain
};

// Resolves the host of a server for the transport setting (0 UDP, 1 TCP, 2 TLS, 3 NAPTR) and
// family (2 or 10) into the cleared result (RFC 3263: NAPTR, SRV, then A or AAAA, with the
// static and the account's caches). The result of the last lookup: 0 answered by the network,
// 1 from a cache or a numeric host; negative on failure (-2 for a missing host or result).
int sipua_dns_resolve_server(const char* host, int port, int transport, int family, sipua_dns_result_t* result);
// A (family 2) or AAAA (10) lookup into the cleared entry; logs "[%03d] DNS query:%s\n". The
// same results as sipua_dns_resolve_server.
int sipua_dns_query_a(const char* host, sipua_dns_entry_a_t* entry, int family);
