#pragma once
// UDP transport: one socket per stack context, one SIP message per datagram, the optional RC4
// encoding of whole datagrams with the account's key text, port learning from the rport of
// received responses, and "\r\n\r\n" keep-alives to the registrars. Every operation works on
// the calling thread's stack context.
//
// The encoding is what peers of this phone speak; it hides the text from casual reading only:
// RC4 with a fixed key and no nonce gives neither confidentiality nor integrity.

#include <cstddef>
#include <cstdint>

struct ecore_context_t;
struct ecore_fdset_t;
struct ecore_transport_t;
struct core_message_t;
struct core_transaction_t;

// Largest datagram read or sent; the receive buffer holds one more byte for the terminating zero.
constexpr int ECORE_UDP_DATAGRAM_MAX = 40960;

// Puts the UDP operations (slots 0 to 7) into the record.
void ecore_udp_fill_operations(ecore_transport_t* transport);

// Socket 0, local address and masquerade address and port cleared; 0.
int ecore_udp_init(ecore_context_t* context);
// Clears masquerade address and port and the local address, closes the socket; 0.
int ecore_udp_free(ecore_context_t* context);
// Opens and binds the socket on the UDP record's interface and port (negative: 5060, 0: any,
// the bound port is then logged and kept); 0, -1 when no address could be bound.
int ecore_udp_open();
// -1 without socket; else adds it to the read set; 0.
int ecore_udp_set_fdset(ecore_fdset_t* read_set);
// Reads one datagram when the socket is in the read set and hands it to the incoming path;
// -1 without socket, -4 without memory, else 0.
int ecore_udp_read(const ecore_fdset_t* read_set);
// Sends the message to its destination (the host and port given, or the message's own); 0 sent,
// -1 or the resolver's code on failure. The socket argument is ignored.
int ecore_udp_send(core_transaction_t* transaction, core_message_t* message, char* host, int port, int socket);
// Sends "\r\n\r\n" to the stored destination of every registered registration; 0.
int ecore_udp_keepalive(ecore_context_t* context);
// The descriptor becomes the socket; 0.
int ecore_udp_set_socket(int descriptor);
// Port learning from the top Via of a received response (option 2); 0, or -1 when nothing
// was learned.
int ecore_learn_port_from_via(core_message_t* message);

// The key text of the datagram encoding (at most 63 characters kept; empty or NULL: encoding
// off), set by the user agent when it creates the account's line context.
void ecore_udp_set_encode_key(const char* key);

// RC4 of the bytes with the key text (its bytes without terminator), from the keystream's start;
// encoding and decoding are the same operation. The key schedule is cleared afterwards. Nothing
// happens with an empty key.
void ecore_udp_rc4(const char* key, const uint8_t* input, uint8_t* output, size_t length);
