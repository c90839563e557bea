#pragma once
// TCP transport: Content-Length framing of the received byte stream, reassembly of messages
// that arrive over several reads, and the connection table.
#include <cstddef>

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
};

// Receives one framed message (zero-ended, length bytes).
using ecore_tcp_deliver_fn = void (*)(const char* message, int length, void* user);

// Frames count bytes of data (the held bytes followed by those just read; data[count] must be
// writable) and hands each complete message, in stream order, to deliver. An incomplete rest
// becomes the held text within the limits of 8 reads and 40959 bytes. A framing error (a bad
// Content-Length, or bytes after a message that are neither CR/LF nor a start line) drops the
// rest of the read.
void tcp_frame_received(ecore_tcp_reassembly_t* state, char* data, int count, ecore_tcp_deliver_fn deliver,
                        void* user);

// Frees the held text and clears the state.
void tcp_reassembly_clear(ecore_tcp_reassembly_t* state);
