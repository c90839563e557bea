#pragma once
// TCP transport: Content-Length framing of the received byte stream, reassembly of messages
// that arrive over several reads, the connection table with accept, connect and reuse, the
// send operation and the CR LF CR LF keep-alive.
#include <netdb.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

struct ecore_context_t;
struct ecore_fdset_t;
struct core_message_t;
struct core_transaction_t;

// Receive buffer of one read: 40960 bytes of data and a terminating zero.
enum {
    ECORE_TCP_BUFFER_SIZE = 40960,
    ECORE_TCP_HELD_LIMIT = 0x9FFF,     // more held bytes than this are dropped
    ECORE_TCP_COMPOSITE_LIMIT = 7,     // more consecutive incomplete reads are dropped
};

// Length of the first message of the text: its header block up to and with the blank line,
// plus the Content-Length value ("Content-Length" or the compact "l", any letter case).
// 0 when the header block is not complete yet or has no Content-Length (logged);
// -1 when the value is not a decimal number of at most 9 digits.
int tcp_message_length(const char* text, size_t length);

// Whether one complete message starts the text: 0 complete, with *message_length its length
// and *next the offset after it and the CR/LF that follow (the next message or the end);
// 1 incomplete; -1 a bad Content-Length.
int test_pkt_full(const char* text, size_t length, int* message_length, int* next);

// Unframed rest of a connection's last read, prefixed to its next read.
struct ecore_tcp_reassembly_t {
    char* held_text;      // allocated, zero-ended; NULL = none
    int held_length;
    int composite_count;  // consecutive reads that ended with an incomplete message
    // Engine clock (ms) since which the stream has bytes that framed no message; 0 = none. A
    // rest dropped at the composite limit keeps it: the message it began is still missing.
    int64_t unframed_since_ms;
};

// Results of tcp_frame_received.
enum {
    ECORE_TCP_FRAMED = 0,
    ECORE_TCP_UNFRAMED_OVERFLOW = 1,  // the rest was dropped: larger than any message taken
};

// Receives one framed message (zero-ended, length bytes).
using ecore_tcp_deliver_fn = void (*)(const char* message, int length, void* user);

// Frames count bytes of data (the held bytes followed by those just read; data[count] must be
// writable) and hands each complete message, in stream order, to deliver. An incomplete rest
// becomes the held text within the limits of 8 reads and 40959 bytes. A framing error (a bad
// Content-Length, or bytes after a message that are neither CR/LF nor a start line) drops the
// rest of the read. ECORE_TCP_UNFRAMED_OVERFLOW when a rest above the byte limit was dropped,
// else ECORE_TCP_FRAMED.
int tcp_frame_received(ecore_tcp_reassembly_t* state, char* data, int count, ecore_tcp_deliver_fn deliver,
                        void* user);

// Frees the held text and clears the state.
void tcp_reassembly_clear(ecore_tcp_reassembly_t* state);

// Whether a message of the stream has stayed incomplete for longer than 64 x T1 at the engine
// clock's now_ms: an accepted connection in that state is closed.
bool tcp_reassembly_stalled(const ecore_tcp_reassembly_t* state, int64_t now_ms);

enum {
    ECORE_TCP_TABLE_SIZE = 200,
    ECORE_TCP_CONNECT_WAIT_MS = 100,  // wait for a connect under way before a send gives 1
    ECORE_TCP_WRITE_WAIT_MS = 1000,   // longest wait for a peer to take a text
};

struct ecore_tcp_entry_t {
    int socket;               // 0 = free entry
    char remote_address[65];  // numeric address of the peer
    int remote_port;
    int accepted;             // 1 accepted from a peer, 0 opened by the phone
    unsigned long accept_order;  // order of acceptance, the oldest is evicted first
    int connecting;           // a non-blocking connect is still under way
    char* pending_text;       // text to send once connected (allocated); NULL = none
    int pending_length;
    ecore_tcp_reassembly_t reassembly;
};

// Connection table of one stack context; the listening socket, local address and masquerade
// texts are the context's TCP transport state.
// The stack context has no field for the table, so it is kept here per context (created by
// ecore_tcp_init, released by ecore_tcp_free).
struct ecore_tcp_state_t {
    ecore_tcp_entry_t tcp_socket_tab[ECORE_TCP_TABLE_SIZE];  // guarded by the transport mutex
    unsigned long accept_count;
};

// TCP state of the calling thread's stack context; NULL before ecore_tcp_init.
ecore_tcp_state_t* ecore_tcp_state();

// Clears the context's TCP state and creates its empty table; 0, or -4 without memory.
int ecore_tcp_init(ecore_context_t* context);
// Closes the listening socket and every connection and releases the state; 0. Runs with the
// transport mutex held, as every user of the table does.
int ecore_tcp_free(ecore_context_t* context);
// Binds and listens (backlog 128) on the TCP record's interface and port; a negative port is
// 5060, port 0 becomes the bound port. The masquerade port text is the port. 0, or -1 when no
// address could be bound.
int ecore_tcp_open();
// The descriptor becomes the listening socket; 0.
int ecore_tcp_set_socket(int descriptor);
// Whether the socket is a connection of the table accepted from a peer (not one the phone
// opened).
bool ecore_tcp_socket_accepted(int socket);
// Closes the accepted connections whose message stayed incomplete for longer than 64 x T1, then
// adds the listening socket and every open connection to the wait set for reading, and every
// connection whose connect is under way for writing; -1 without listening socket.
int ecore_tcp_set_fdset(ecore_fdset_t* wait_set);
// Accepts a connection when the listening socket is ready, then receives from every ready
// connection at once and hands each framed message to ecore_handle_incoming_message without the
// transport mutex; an accepted connection whose unframed bytes pass the held limit is closed. Last, the connects the wait reports done are finished and their held texts
// sent; a failed connect drops its text and its entry. 0, or -4 without memory.
int ecore_tcp_read(const ecore_fdset_t* wait_set);

// Entry of the open connection to the numeric address (any letter case) and port, or -1.
int tcp_socket_find(const char* address, int port);
// 0 connected, 1 still connecting after 100 ms, -1 failed.
int tcp_wait_connect(int socket);
// Entry of the connection to host and port: an open one, or a new non-blocking one; -1.
int tcp_socket_connect(const char* host, int port);
// Sends the text over the entry's connection: 0 sent; 1 the connect is under way and the text
// leaves once it completes; 2 the peer refused or did not take the text in time (the entry is
// closed); -1 the connect failed (the entry is closed).
int tcp_send_text(int index, const char* text, int length);
// Sends the "\r\n\r\n" keep-alive to host and port (empty host: the outbound proxy, port 0:
// 5060), opening the connection when needed; 0, or -1.
int tcp_send_keepalive(const char* host, int port);
// Keep-alive to the numeric destination of every registered registration; 0.
int ecore_tcp_keepalive(ecore_context_t* context);

// Serialises the message for sending over TCP; out of a dialog (no To tag) the text lacks the
// first Route, which stays in the message. 0, or -1 when it cannot be written or is empty.
int tcp_message_to_str(core_message_t* message, char** text, size_t* length);

// Connection for a text to the resolved addresses: the open connection of the first address
// (and port) that has one, else a new one to the first address. destination receives the
// numeric text of the first address. The entry index, or -1.
int tcp_select_connection(const addrinfo* addresses, int port, char* destination, size_t destination_size);

// Sends the message over TCP: the destination chosen and resolved as for every transport, the
// request's connection (socket above 0) or an open connection to the destination reused, else
// a new one. 0 sent; 1 the connect is under way (the text leaves once it completes); 2 try
// again later; negative on failure.
int ecore_tcp_send(core_transaction_t* transaction, core_message_t* message, char* host, int port, int socket);
