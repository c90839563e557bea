#pragma once
// STUN client (RFC 3489): mapped address of a local UDP port and NAT type discovery.
// Every operation blocks the calling thread and keeps no state between calls, so several
// threads may query at the same time. Addresses and ports are in host byte order.
#include <cstddef>
#include <cstdint>

// An address of the client; as a server record, family 1 means "the server name was parsed".
struct stun_address_t {
    uint8_t pad;     // copied from the attribute, not used
    uint8_t family;  // STUN_FAMILY_IPV4 or STUN_FAMILY_IPV6
    uint16_t port;
    union {
        uint32_t ipv4;    // family 1, host byte order
        uint8_t ipv6[16];  // family 2, bytes as received
    } address;
};
static_assert(sizeof(stun_address_t) == 20, "STUN address record is 20 bytes");

enum {
    STUN_FAMILY_IPV4 = 1,
    STUN_FAMILY_IPV6 = 2,
};

enum stun_nat_type_t {
    STUN_NAT_OPEN = 1,                  // no NAT, test II answered
    STUN_NAT_FULL_CONE = 2,             // behind NAT, test II answered
    STUN_NAT_RESTRICTED_CONE = 3,       // behind NAT, same mapping, test III answered
    STUN_NAT_PORT_RESTRICTED_CONE = 4,  // behind NAT, same mapping, test III unanswered
    STUN_NAT_SYMMETRIC = 5,             // behind NAT, another mapping to the changed address
    STUN_NAT_SYMMETRIC_FIREWALL = 6,    // no NAT, test II unanswered
    STUN_NAT_BLOCKED = 7,               // test I never answered
};

// Message and attribute types.
enum : uint16_t {
    STUN_BINDING_REQUEST = 0x0001,
    STUN_BINDING_RESPONSE = 0x0101,
    STUN_BINDING_ERROR_RESPONSE = 0x0111,
    STUN_ATTR_MAPPED_ADDRESS = 0x0001,
    STUN_ATTR_RESPONSE_ADDRESS = 0x0002,
    STUN_ATTR_CHANGE_REQUEST = 0x0003,
    STUN_ATTR_SOURCE_ADDRESS = 0x0004,
    STUN_ATTR_CHANGED_ADDRESS = 0x0005,
    STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,  // added by RFC 3489 servers such as stund; skipped
    STUN_ATTR_OPTIONAL = 0x8000,  // this type and above are skipped
};

// CHANGE-REQUEST flags.
enum {
    STUN_CHANGE_PORT = 2,
    STUN_CHANGE_IP = 4,
};

constexpr int STUN_DEFAULT_PORT = 3478;
constexpr size_t STUN_HEADER_SIZE = 20;
constexpr size_t STUN_TRANSACTION_ID_SIZE = 16;
constexpr size_t STUN_MAX_REQUEST_SIZE = 28;

// A Binding Request as it goes on the wire; resending it keeps its transaction id.
struct stun_request_t {
    unsigned char data[STUN_MAX_REQUEST_SIZE];
    size_t length;
};

// ---- Server name ---------------------------------------------------------------------------

// Fills the server record from "host" or "host:port" (port decimal, 0x hexadecimal or 0 octal;
// a port with anything after it, or none, gives the default port). The default port is the one
// given when it is 1024..65535, else 3478. 0 when the host resolved; -1 when it did not (address
// 127.0.0.1, port left as it was) or the text's port is outside 1024..65000 (address 127.0.0.1,
// port left). The family byte is 1 in every case.
int stun_parse_server_name(const char* text, stun_address_t* server, int default_port);

// The host and port of the text, as above; 0, or -1 (address 127.0.0.1, port untouched).
int stun_parse_host_name(const char* text, uint32_t* address, int* port, int default_port);

// ---- Requests ------------------------------------------------------------------------------

// Fills bytes with random bytes from the system's random device; 0, or -1 when it cannot be read.
int stun_random(unsigned char* bytes, size_t size);

// Builds a Binding Request: a random transaction id whose first byte becomes the test number
// when one is given (0 = none), and a CHANGE-REQUEST attribute when change flags are given.
// The request's length (20 or 28), or -1 when the random device cannot be read.
int stun_build_request(unsigned char* buffer, int test, int change_flags);

// Builds the request of a test of the discovery (1, 2, 3, 4 or 10); 0, or -1 for another test
// number or an unreadable random device (nothing built).
int stun_build_test(stun_request_t* request, int test);

// Sends a built request to the address and port of the record: 1 when sent whole, 0 when the
// send failed, -1 for a record without address or port (nothing sent).
int stun_send_request(int sock, const stun_address_t* to, const stun_request_t* request);

// Builds the request of a test into *request and sends it to the server: 1 sent, 0 send failed,
// -1 for a caller error (record without address or port, unknown test) or when the request
// cannot be built; nothing is sent then.
int stun_send_test(int sock, const stun_address_t* server, int test, stun_request_t* request);

// ---- Responses -----------------------------------------------------------------------------

// Reads an address value; 1 when usable (8 bytes or more for IPv4, 20 or more for IPv6), else 0.
int stun_parse_address(const unsigned char* value, size_t length, stun_address_t* out);

// 0 and the MAPPED-ADDRESS of a Binding Response, else -1 (not a Binding Response, an attribute
// beyond the datagram, an attribute other than optional ones before MAPPED-ADDRESS, none, or an
// unusable address). The out record is cleared first.
int stun_parse_mapped_address(const unsigned char* data, size_t length, stun_address_t* out);

// Reads a Binding Response: the transaction id, MAPPED-ADDRESS, CHANGED-ADDRESS and, when their
// outs are given, SOURCE-ADDRESS and RESPONSE-ADDRESS; CHANGE-REQUEST, XOR-MAPPED-ADDRESS and
// optional attributes are skipped. 1 when usable (a MAPPED-ADDRESS and no other attribute below
// 0x8000, such as MESSAGE-INTEGRITY or ERROR-CODE), else 0. The outs are cleared first.
int stun_parse_response(const unsigned char* data, size_t length, unsigned char* transaction_id,
                        stun_address_t* mapped, stun_address_t* changed, stun_address_t* source,
                        stun_address_t* response_address);

// Reads one waiting datagram from the socket with stun_parse_response; 1 when usable, else 0.
// The source of the datagram goes to *from when given.
int stun_receive_response(int sock, stun_address_t* mapped, stun_address_t* changed,
                          unsigned char* transaction_id, stun_address_t* from = nullptr);

// ---- Queries -------------------------------------------------------------------------------

// The mapped address of the socket's local port: up to 3 tries of 3 s. Only Binding Responses
// from the server's address and port to this query's transaction count; every other datagram of
// the wait is read and dropped (on a SIP socket that includes SIP messages). 0, or -1 (logged).
int stun_get_mapped_address(const stun_address_t* server, stun_address_t* mapped, int sock);

// Up to 3 queries until one succeeds; a negative socket is returned as it is, without a query.
int stun_get_mapped_address_retry(const stun_address_t* server, stun_address_t* mapped, int sock);

// Queries the mapped address of a local UDP port from a socket of its own; 0, or -1.
int stun_get_port_mapped_address(const stun_address_t* server, int local_port, stun_address_t* mapped);

// Runs the NAT type discovery (tests 1, 2, 3 and 10, ten waits of 200 ms). The out record holds
// the mapped address of the last response read.
stun_nat_type_t stun_nat_type(const stun_address_t* server, stun_address_t* mapped);

// Sends one test from a fresh socket bound to the local port and waits up to 3 s for its answer
// (for test 1 only from the server's address and port); 0 and the answer's mapped address, or -1.
int stun_test(const stun_address_t* server, int test, int local_port, stun_address_t* mapped);
