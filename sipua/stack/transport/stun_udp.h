#pragma once
// UDP socket helpers of the STUN client. Addresses are IPv4 in host byte order, ports in host
// byte order.
#include <cstddef>
#include <cstdint>

// A UDP socket bound to the local port (0 = any) on the local address (0 = any); -1 when it
// cannot be opened or bound (logged with the system error; errno is kept for the caller).
int stun_open_port(int local_port, uint32_t local_address);

// Sends the bytes to address and port, or on a connected socket when the port is 0 (the address
// must then be 0 too). 1 when every byte went out, else 0.
int stun_send_udp(int sock, const void* data, size_t length, uint32_t address, uint16_t port);

// Reads one waiting datagram without blocking. *length gives the buffer size and receives the
// datagram's length. 1 for a datagram shorter than the buffer less one byte, which is then
// NUL-terminated, with its source address and port; 0 otherwise (nothing waiting, an error, or
// a datagram too long for the buffer).
int stun_recv_udp(int sock, unsigned char* buffer, size_t* length, uint32_t* source_address,
                  uint16_t* source_port);

// Waits up to the given milliseconds for the socket to become readable; true when it is.
bool stun_wait_readable(int sock, int milliseconds);
