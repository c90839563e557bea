#pragma once
// Transport interface of the stack: the record with its ten operations that every transport
// (UDP, TCP, TLS) fills, the per-transport state kept in the stack context, the templates, and
// the operations the three send operations share: destination choice, resolution with the
// per-transaction candidate cache and failover, the outbound proxy, Contact rewriting and the
// top-Via transport helpers. Every operation works on the calling thread's stack context.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <vector>

struct ecore_context_t;
struct core_message_t;
struct core_transaction_t;
struct core_mutex_t;

// IP protocol numbers of the resolver; 254 asks for TLS (resolved as a stream, default 5061).
constexpr int ECORE_PROTOCOL_UDP = 17;
constexpr int ECORE_PROTOCOL_TCP = 6;
constexpr int ECORE_PROTOCOL_TLS = 254;

constexpr int ECORE_MASQUERADE_ADDRESS_SIZE = 64;
constexpr int ECORE_MASQUERADE_PORT_SIZE = 10;
// Room for a destination host chosen by the send path (outbound proxy, "maddr" value).
constexpr int ECORE_DESTINATION_HOST_SIZE = 512;

// The descriptors one socket wait watches and, after the wait, what each of them reported. Unlike
// fd_set it holds descriptors of any number, so that many connections cannot overrun it.
struct ecore_fdset_t {
    std::vector<pollfd> entries;
};

// Adds the descriptor, watched for the events (POLLIN, POLLOUT).
void ecore_fdset_add(ecore_fdset_t* set, int descriptor, short events);
// True when the wait reported the descriptor ready for its events, closed or in error.
bool ecore_fdset_ready(const ecore_fdset_t* set, int descriptor);

// The ten operations, in slot order. Results: see each transport; the send results are 0 sent,
// 1 a connection or handshake is under way (nothing sent), 2 nothing sent now, try later, and
// negative on failure.
using ecore_transport_init_fn = int (*)(ecore_context_t* context);
using ecore_transport_free_fn = int (*)(ecore_context_t* context);
using ecore_transport_open_fn = int (*)();
using ecore_transport_set_fdset_fn = int (*)(ecore_fdset_t* read_set);
using ecore_transport_read_fn = int (*)(const ecore_fdset_t* read_set);
using ecore_transport_send_fn = int (*)(core_transaction_t* transaction, core_message_t* message, char* host,
                                        int port, int socket);
using ecore_transport_keepalive_fn = int (*)(ecore_context_t* context);
using ecore_transport_set_socket_fn = int (*)(int descriptor);
using ecore_transport_masquerade_fn = int (*)(const char* address, int port);
using ecore_transport_get_masquerade_fn = int (*)(char* address, int address_size, char* port, int port_size);

struct ecore_transport_t {
    int enabled;     // 1 in every template; not read
    int port;        // to listen on: negative = the transport's default, 0 = any
    char name[10];   // "UDP", "TCP" or "TLS"
    char interface[20];
    int protocol;    // 17 UDP, 6 TCP and TLS
    int family;      // 2 or 10
    int secure;      // 0; not read
    int reliable;    // 0; not read
    ecore_transport_init_fn init;
    ecore_transport_free_fn free;
    ecore_transport_open_fn open;
    ecore_transport_set_fdset_fn set_fdset;
    ecore_transport_read_fn read;
    ecore_transport_send_fn send;
    ecore_transport_keepalive_fn keepalive;
    ecore_transport_set_socket_fn set_socket;
    ecore_transport_masquerade_fn masquerade_contact;
    ecore_transport_get_masquerade_fn get_masquerade_contact;
};

// What the context keeps of each transport. The UDP masquerade address and port are the
// context's NAT address for every transport's Contact rewriting.
struct ecore_transport_state_t {
    int socket;  // UDP: the socket; TCP, TLS: the listening socket; 0 = none; see below
    sockaddr_storage local_address;
    char masquerade_address[ECORE_MASQUERADE_ADDRESS_SIZE];
    char masquerade_port[ECORE_MASQUERADE_PORT_SIZE];
};

// The socket of a transport state: the worker's listen and release set it while the stack
// thread waits on it and reads from it.
inline int ecore_state_socket(const ecore_transport_state_t& state) {
    return __atomic_load_n(&state.socket, __ATOMIC_ACQUIRE);
}
inline void ecore_set_state_socket(ecore_transport_state_t& state, int socket) {
    __atomic_store_n(&state.socket, socket, __ATOMIC_RELEASE);
}
// Clears the state (no socket); ecore_transport_state_clear also closes the socket it held.
void ecore_transport_state_reset(ecore_transport_state_t& state);
void ecore_transport_state_clear(ecore_transport_state_t& state);

// Where the last successful registration to an account server went; an empty address = none.
struct ecore_registered_address_t {
    char address[68];
    int port;
};

// ---- Templates and the transports of a context ---------------------------------------------

// Copy the template into the record. The TCP and TLS templates fill their transport's own
// operations (slots 0 to 7); the UDP ones stay NULL until its module exists. The masquerade
// slots are the ones below.
void ecore_udp_transport_copy(ecore_transport_t* transport);
void ecore_tcp_transport_copy(ecore_transport_t* transport);
void ecore_tls_transport_copy(ecore_transport_t* transport);

// Where the transports hand each message they receive (the text NUL-terminated at length, the
// socket, the source address text and port): the stack's incoming entry, which ecore_init
// installs for the whole process. NULL: received messages are dropped.
using ecore_receive_fn = int (*)(char* text, int length, int socket, const char* source_host, int source_port);
void ecore_transport_set_receiver(ecore_receive_fn receiver);
// Hands a received message to the receiver; its result, -1 without one.
int ecore_transport_deliver(char* text, int length, int socket, const char* source_host, int source_port);

// Copies the three templates into the calling thread's context, creates its transport mutex and
// runs the init operations of UDP, TCP and TLS in that order; 0, -4 when the mutex cannot be
// created.
int ecore_transports_init();
// Runs the free operations of UDP, TCP and TLS in that order (under the transport mutex) and
// destroys the transport mutex; 0.
int ecore_transports_free();
// Closes the transport in use (its free, then its init operation), as after a listen that
// failed half-way; afterwards no transport is in use. The other transports are left as they are.
// Nothing when no transport is in use.
void ecore_release_transport();

// The context's transport mutex. It guards the transports' open, free and init operations, the
// connection tables and each TLS session read or write. Lock order: the context lock first, then this one; it is never held while a received
// message is handled. The lock's result, -2 when the context has none.
int ecore_transport_lock();
int ecore_transport_unlock();

// Whether a message received on the socket came over a TCP or TLS connection that a peer opened
// to the phone (the phone's own connections and UDP sockets are not).
bool ecore_transport_socket_accepted(int socket);

// Masquerade operations of the three templates, each on its own transport's state: a non-empty
// address is stored (cut to 63 characters) and, with a port above 0, the port as decimal text;
// an empty or NULL address clears the address and keeps the port. Always 0.
int ecore_udp_masquerade_contact(const char* address, int port);
int ecore_tcp_masquerade_contact(const char* address, int port);
int ecore_tls_masquerade_contact(const char* address, int port);
// Zero both buffers and copy the masquerade address and port texts, cut to the buffer sizes.
// Always 0.
int ecore_udp_get_masquerade_contact(char* address, int address_size, char* port, int port_size);
int ecore_tcp_get_masquerade_contact(char* address, int address_size, char* port, int port_size);
int ecore_tls_get_masquerade_contact(char* address, int address_size, char* port, int port_size);

// ---- Destination ---------------------------------------------------------------------------

// Reads "host port" (blanks around either; a port not given reads as 0) with the host cut to
// host_size - 1 characters. The number of items read: 0 (no host), 1 or 2.
int ecore_read_host_port(const char* text, char* host, int host_size, int* port);

// When option 5 holds a host, it becomes *host (copied into buffer) and its port *port.
void ecore_get_outbound_proxy(const char** host, int* port, char* buffer, int buffer_size);

// Destination choice of a send operation for protocol 17, 6 or 254, before resolution: the
// request's source for a response (option 19), else the given host or the request-URI host and
// port (5060, or 5061 for TLS); Contact rewriting of requests (TCP all, UDP REGISTER, INVITE,
// SUBSCRIBE and NOTIFY, TLS none); the outbound proxy; a UDP "maddr" request-URI parameter; a
// TLS port 5060 becomes 5061. *host may point into buffer (ECORE_DESTINATION_HOST_SIZE bytes)
// or into the message or transaction afterwards; it stays NULL when nothing names a host.
void ecore_choose_destination(core_transaction_t* transaction, core_message_t* message, int protocol,
                              const char** host, int* port, char* buffer);

// Resolves host and *port for the protocol into an address list (freeaddrinfo) with the
// transaction's candidate cache and failover (transaction may be NULL); *port receives the port
// used. 0; -2 without message or host; the resolver's negative code; -4 when a candidate is
// empty before one resolved; -12 when no address is found.
int ecore_resolve_destination(addrinfo** addresses, core_transaction_t* transaction, core_message_t* message,
                              const char* host, int* port, int protocol);

// Rewrites the host and port of each Contact URI with the UDP masquerade address and port; 0.
int ecore_masquerade_contacts(core_message_t* message);

// ---- Send contract shared by the transports ----------------------------------------------

// The message as text (core_util_free); 0, or -1 when it cannot be written or is empty.
int ecore_transport_serialize(core_message_t* message, char** text, size_t* length);
// Records the destination a send uses in the transaction's INVITE or non-INVITE client context
// (a copy of the host), for the retransmissions and keep-alives; 0, -2 without transaction,
// host or client context, -4 when memory is short.
int ecore_transport_set_destination(core_transaction_t* transaction, const char* host, int port);
// After a successful send: a 2xx answer to INVITE or UPDATE lets the phone message held back
// for it go.
void ecore_transport_sent(const core_message_t* message);

// ---- Top-Via transport ---------------------------------------------------------------------

// The transport text of the top Via; NULL without Via or transport.
const char* ecore_transport_protocol(const core_message_t* message);
// 17 for "UDP", 6 for "TCP" (any case), -1 otherwise or without Via.
int ecore_transport_protocol_number(const core_message_t* message);
// Replaces the top Via's transport by a copy of the name unless equal (any case); 0, -1 without
// Via or transport (or when the copy fails).
int ecore_set_transport_protocol(core_message_t* message, const char* name);
