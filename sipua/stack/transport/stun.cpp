// STUN client (RFC 3489): the mapped address of a local UDP port and NAT type discovery.
#include "stack/transport/stun.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "rootfs.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/transport/stun_udp.h"

namespace {

// Asks a STUN server how this host looks from outside and derives the kind of NAT from the
// answers. The builders write a request whose transaction id later tells which answers belong to
// it, and both response parsers share walk_binding_response for the structure checks.
// stun_get_mapped_address repeats one request until an answer fits, while stun_nat_type runs four
// tests over one socket, gathers the results in a discovery_t and leaves the verdict to classify.
// IPv4 addresses and ports taken from packets and lookups are kept in host byte order.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kLowestPort = 1024;
// Limits only a port written in the text; a default port given by the caller may go up to 65535.
constexpr int kHighestTextPort = 65000;
// With 3 tries of 3000 ms, stun_get_mapped_address can block for about 9 seconds, and
// stun_get_mapped_address_retry, which runs it up to 3 times, for about 27.
constexpr int kQueryTries = 3;
constexpr int kQueryWaitMs = 3000;
constexpr int kRetryQueries = 3;
// Ten waits of 200 ms limit the discovery to about 2 seconds. A datagram that arrives uses up one
// of the waits too.
constexpr int kDiscoveryWaits = 10;
constexpr int kDiscoveryWaitMs = 200;
constexpr int kOwnAddressProbePort = 11000;
// Room for a datagram of 4096 bytes and the terminator stun_recv_udp adds.
constexpr size_t kReceiveBuffer = 4096 + 2;

// The high byte comes first: bytes 0D 96 give 3478.
uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t read32(const unsigned char* p) {
    // Each byte is widened before its shift, since a plain p[0] << 24 would overflow int from 128
    // on.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void write16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

void write32(unsigned char* p, uint32_t value) {
    write16(p, static_cast<uint16_t>(value >> 16));
    write16(p + 2, static_cast<uint16_t>(value));
}

bool resolve_ipv4(const char* host, uint32_t* address) {
    addrinfo hints{};
    // Keeps IPv6 results out, so the cast to sockaddr_in below holds. Only the first address found
    // is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}

// The CHANGE-REQUEST flags of a test; -1 for a number that is not a test.
int change_flags_of_test(int test) {
    switch (test) {
        // Tests 1 and 10 carry the same plain request; in the discovery they differ in where they
        // go, as 10 is sent to the server's changed address.
        case 1:
        case 10: return 0;
        // The answer then comes from an address and port this host never sent to, which gets in
        // only where senders are not filtered.
        case 2: return STUN_CHANGE_IP | STUN_CHANGE_PORT;
        // Only the port differs, so the answer passes a NAT that filters by address but not one
        // that also filters by port.
        case 3: return STUN_CHANGE_PORT;
        case 4: return STUN_CHANGE_IP;
        default: return -1;
    }
}

enum class walk_step { next, done, unusable };

// Checks the header of a Binding Response and hands each attribute to visit(type, value, length)
// until it answers done or unusable. Attributes are stepped over with their padding to 4 bytes.
// The last step of the walk, or unusable for a bad header or an attribute beyond the message.
template <typename Visit>
walk_step walk_binding_response(const unsigned char* data, size_t length, Visit visit) {
    if (data == nullptr || length < STUN_HEADER_SIZE || read16(data) != STUN_BINDING_RESPONSE)
        return walk_step::unusable;
    // The length field counts the attributes without the header. Bytes of the datagram beyond that
    // end are ignored.
    size_t end = STUN_HEADER_SIZE + read16(data + 2);
    if (end > length) return walk_step::unusable;
    size_t at = STUN_HEADER_SIZE;
    // at never passes end, so the unsigned difference cannot wrap. An attribute starts with 4
    // bytes of type and length; a remainder of 1 to 3 bytes is ignored.
    while (end - at > 3) {
        uint16_t type = read16(data + at);
        size_t value_length = read16(data + at + 2);
        at += 4;
        // Checked before visit is called, so a visitor can rely on value_length bytes being there.
        if (value_length > end - at) return walk_step::unusable;
        walk_step step = visit(type, data + at, value_length);
        if (step != walk_step::next) return step;
        // Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. If the last value has 5 bytes
        // and no padding, the step is cut to 5, so at lands on end.
        size_t padded = (value_length + 3) & ~size_t{3};
        at += padded < end - at ? padded : end - at;
    }
    return walk_step::next;
}

// The family is left out, as receive_datagram fills in only address and port.
bool same_endpoint(const stun_address_t& a, const stun_address_t& b) {
    return a.address.ipv4 == b.address.ipv4 && a.port == b.port;
}

// Waits until the deadline for a datagram, from `only_from` when given (others are read and
// dropped). True with the datagram in buffer; false on time-out or a failed read.
bool receive_datagram(int sock, std::chrono::steady_clock::time_point deadline, const stun_address_t* only_from,
                      unsigned char* buffer, size_t* length) {
    using namespace std::chrono;
    for (;;) {
        // Worked out anew on each turn, so dropped datagrams from other senders cannot stretch the
        // wait past the deadline.
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0 || !stun_wait_readable(sock, static_cast<int>(left))) return false;
        // Set again on each turn, because stun_recv_udp takes the room from it and leaves the
        // received size in it.
        size_t got = kReceiveBuffer;
        stun_address_t from{};
        if (!stun_recv_udp(sock, buffer, &got, &from.address.ipv4, &from.port)) return false;
        if (only_from != nullptr && !same_endpoint(from, *only_from)) continue;
        *length = got;
        return true;
    }
}

bool answers_request(const unsigned char* transaction_id, const stun_request_t& request) {
    // In the request the id follows 2 bytes of type and 2 of length, hence the offset 4. A server
    // copies it into its answer.
    return std::memcmp(transaction_id, request.data + 4, STUN_TRANSACTION_ID_SIZE) == 0;
}

// One try of the mapped address query: true with *mapped filled by a usable answer.
bool query_try(int sock, const stun_address_t* server, const stun_request_t& request, stun_address_t* mapped) {
    // Success is exactly 1. The error code is nonzero as well, so a plain truth test would not do.
    if (stun_send_request(sock, server, &request) != 1) return false;
    unsigned char buffer[kReceiveBuffer];
    size_t length = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueryWaitMs);
    if (!receive_datagram(sock, deadline, server, buffer, &length)) return false;
    // An answer with another id ends this try at once, before the deadline; the next try sends the
    // same request again.
    if (length < STUN_HEADER_SIZE || !answers_request(buffer + 4, request)) return false;
    return stun_parse_mapped_address(buffer, length, mapped) == 0;
}

// True when a socket can be bound to the address, which is then one of this host's own.
bool is_own_address(uint32_t address) {
    // bind refuses an address that no local interface has, so the attempt itself is the test.
    int sock = stun_open_port(kOwnAddressProbePort, address);
    if (sock < 0) return errno == EADDRINUSE;  // the port is taken, but the address is local
    ::close(sock);
    return true;
}

// Progress of the NAT type discovery.
struct discovery_t {
    // Each request is built once and resent unchanged, so an answer finds its test however late it
    // comes.
    stun_request_t test1, test2, test3, test10;
    bool answered1 = false, answered2 = false, answered3 = false, answered10 = false;
    stun_address_t mapped1{}, changed1{};
    bool same_mapping = true;  // of test 10 and test 1; a test 10 that never came counts as same
};

// Sends what is still unanswered after each quiet wait, so it serves for first sends and repeats
// alike. Test 1 goes alone, because its answer supplies the changed address and the mapping that
// test 10 is compared with.
void send_pending_tests(int sock, const stun_address_t* server, discovery_t& d) {
    if (!d.answered1) {
        stun_send_request(sock, server, &d.test1);
        return;
    }
    if (!d.answered10 && d.changed1.address.ipv4 != 0 && server->port != 0) {
        // Test 10 goes to the server's other address on the usual port, from the same local
        // socket. A NAT that makes a new mapping for each destination then shows a different
        // mapped endpoint.
        stun_address_t changed_host = d.changed1;
        changed_host.port = server->port;
        stun_send_request(sock, &changed_host, &d.test10);
    }
    if (!d.answered2) stun_send_request(sock, server, &d.test2);
    if (!d.answered3) stun_send_request(sock, server, &d.test3);
}

// Takes one datagram and books it under the test whose id it carries; one that cannot be parsed or
// has an unknown id changes nothing. The caller's mapped address follows the latest accepted
// answer, so it may come from a test other than 1.
void read_discovery_answer(int sock, const stun_address_t* server, discovery_t& d, stun_address_t* last_mapped) {
    stun_address_t mapped{}, changed{}, from{};
    unsigned char id[STUN_TRANSACTION_ID_SIZE];
    if (!stun_receive_response(sock, &mapped, &changed, id, &from)) return;
    if (answers_request(id, d.test1)) {
        // Test 1 tells the mapping, so only the server itself may answer it.
        if (!same_endpoint(from, *server)) return;
        d.answered1 = true;
        d.mapped1 = mapped;
        d.changed1 = changed;
    } else if (answers_request(id, d.test2)) {
        // The sender is not compared for tests 2 and 3, since the server was asked to answer them
        // from another endpoint.
        d.answered2 = true;
    } else if (answers_request(id, d.test3)) {
        d.answered3 = true;
    } else if (answers_request(id, d.test10)) {
        d.answered10 = true;
        // mapped1 is already set, as test 10 is sent only after test 1 was answered. Port 40000 in
        // test 1 and 40001 in test 10 make this false.
        d.same_mapping = same_endpoint(mapped, d.mapped1);
    } else {
        return;
    }
    *last_mapped = mapped;
}

stun_nat_type_t classify(const discovery_t& d, bool own_address) {
    // The order of these checks matters, as each relies on the cases above it being ruled out.
    if (!d.answered1) return STUN_NAT_BLOCKED;
    // A mapped address that is this host's own means no translation, so a missing answer to test 2
    // points to a filter.
    if (own_address) return d.answered2 ? STUN_NAT_OPEN : STUN_NAT_SYMMETRIC_FIREWALL;
    if (d.answered2) return STUN_NAT_FULL_CONE;
    if (!d.same_mapping) return STUN_NAT_SYMMETRIC;
    // For example, with test 2 unanswered, the same mapping in test 10 and test 3 answered, the
    // NAT filters by address but not by port: restricted cone.
    return d.answered3 ? STUN_NAT_RESTRICTED_CONE : STUN_NAT_PORT_RESTRICTED_CONE;
}

}  // namespace

int stun_parse_host_name(const char* text, uint32_t* address, int* port, int default_port) {
    if (address == nullptr || port == nullptr) return CORE_UNDEFINED_ERROR;
    *address = kLoopback;
    // From here on a failure leaves the loopback address in *address and *port untouched.
    if (text == nullptr) return CORE_UNDEFINED_ERROR;
    char host[512];
    std::strncpy(host, text, sizeof host - 1);
    // strncpy adds no terminator when the text fills the room; a longer text is cut to 511
    // characters.
    host[sizeof host - 1] = '\0';
    // A default outside 1024 to 65535, such as 80, gives way to STUN_DEFAULT_PORT.
    int chosen = default_port >= kLowestPort && default_port <= 65535 ? default_port : STUN_DEFAULT_PORT;
    if (char* colon = std::strchr(host, ':')) {
        *colon = '\0';
        const char* digits = colon + 1;
        char* rest = nullptr;
        errno = 0;
        // Base 0 also accepts hexadecimal and octal, so 0x0D96 is read as 3478.
        long value = std::strtol(digits, &rest, 0);
        // Only a number that runs to the end of the text counts as a port. "host:3479" gives 3479,
        // "host:" keeps the default, and "host:80" fails as too low.
        if (rest != digits && *rest == '\0') {
            if (errno == ERANGE || value < kLowestPort || value > kHighestTextPort) return CORE_UNDEFINED_ERROR;
            chosen = static_cast<int>(value);
        }
    }
    uint32_t found = 0;
    if (!resolve_ipv4(host, &found)) return CORE_UNDEFINED_ERROR;
    *address = found;
    *port = chosen;
    return 0;
}

int stun_parse_server_name(const char* text, stun_address_t* server, int default_port) {
    if (server == nullptr) return CORE_UNDEFINED_ERROR;
    uint32_t address = 0;
    // stun_parse_host_name writes the port only on success, so the server's old port survives a
    // failure, while its address becomes loopback.
    int port = server->port;
    int result = stun_parse_host_name(text, &address, &port, default_port);
    std::memset(&server->address, 0, sizeof server->address);
    server->address.ipv4 = address;
    server->port = static_cast<uint16_t>(port);
    server->family = STUN_FAMILY_IPV4;
    return result;
}

int stun_random(unsigned char* bytes, size_t size) {
    int fd = rootfs_open("/dev/urandom", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return CORE_UNDEFINED_ERROR;
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, bytes + got, size - got);
        // An interrupted read is repeated. End of file or another error leaves the loop, and the
        // size check below reports it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == size ? 0 : CORE_UNDEFINED_ERROR;
}

int stun_build_request(unsigned char* buffer, int test, int change_flags) {
    // Answers are recognised by this id, so without random bytes no request is built. With change
    // flags the buffer needs room for STUN_MAX_REQUEST_SIZE bytes.
    if (buffer == nullptr || stun_random(buffer + 4, STUN_TRANSACTION_ID_SIZE) != 0) return -1;
    write16(buffer, STUN_BINDING_REQUEST);
    // The 8 bytes are 4 of attribute type and length and 4 of flags.
    write16(buffer + 2, change_flags != 0 ? 8 : 0);
    // The test number replaces the first random byte, so requests of different tests cannot share
    // an id even by chance.
    if (test != 0) buffer[4] = static_cast<unsigned char>(test);
    if (change_flags == 0) return static_cast<int>(STUN_HEADER_SIZE);
    unsigned char* attribute = buffer + STUN_HEADER_SIZE;
    write16(attribute, STUN_ATTR_CHANGE_REQUEST);
    write16(attribute + 2, 4);
    write32(attribute + 4, static_cast<uint32_t>(change_flags));
    return static_cast<int>(STUN_MAX_REQUEST_SIZE);
}

int stun_build_test(stun_request_t* request, int test) {
    int flags = change_flags_of_test(test);
    if (request == nullptr || flags < 0) return CORE_UNDEFINED_ERROR;
    int length = stun_build_request(request->data, test, flags);
    if (length < 0) {
        // Length 0 marks the request as unusable, and stun_send_request refuses it.
        request->length = 0;
        return CORE_UNDEFINED_ERROR;
    }
    request->length = static_cast<size_t>(length);
    return 0;
}

int stun_send_request(int sock, const stun_address_t* to, const stun_request_t* request) {
    if (to == nullptr || request == nullptr || request->length == 0 || to->address.ipv4 == 0 || to->port == 0)
        return CORE_UNDEFINED_ERROR;
    return stun_send_udp(sock, request->data, request->length, to->address.ipv4, to->port);
}

int stun_send_test(int sock, const stun_address_t* server, int test, stun_request_t* request) {
    if (server == nullptr || request == nullptr || server->address.ipv4 == 0 || server->port == 0)
        return CORE_UNDEFINED_ERROR;
    // The request is filled for the caller, who needs its id to recognise the answer.
    if (stun_build_test(request, test) != 0) return CORE_UNDEFINED_ERROR;
    return stun_send_request(sock, server, request);
}

int stun_parse_address(const unsigned char* value, size_t length, stun_address_t* out) {
    // The 8 bytes are one of padding, one of family, two of port and four of IPv4 address.
    if (value == nullptr || out == nullptr || length < 8) return 0;
    // Read into a local first, so *out keeps its old content when the value is refused.
    stun_address_t read{};
    read.pad = value[0];
    read.family = value[1];
    read.port = read16(value + 2);
    if (read.family == STUN_FAMILY_IPV4) {
        read.address.ipv4 = read32(value + 4);
    } else if (read.family == STUN_FAMILY_IPV6 && length >= 20) {
        // Needs 20 bytes, 4 before the 16 of the address, which stay in network order.
        std::memcpy(read.address.ipv6, value + 4, sizeof read.address.ipv6);
    } else {
        return 0;
    }
    *out = read;
    return 1;
}

int stun_parse_mapped_address(const unsigned char* data, size_t length, stun_address_t* out) {
    if (out == nullptr) return CORE_UNDEFINED_ERROR;
    *out = stun_address_t{};
    walk_step last = walk_binding_response(data, length, [&](uint16_t type, const unsigned char* value, size_t size) {
        if (type == STUN_ATTR_MAPPED_ADDRESS)
            return stun_parse_address(value, size, out) ? walk_step::done : walk_step::unusable;
        // Reading stops at the first MAPPED-ADDRESS, so this concerns only attributes before it:
        // optional types are skipped, a lower type makes the answer unusable.
        return type >= STUN_ATTR_OPTIONAL ? walk_step::next : walk_step::unusable;
    });
    // Reaching the end without a MAPPED-ADDRESS gives next, which counts as a failure too.
    if (last == walk_step::done) return 0;
    *out = stun_address_t{};
    return CORE_UNDEFINED_ERROR;
}

// Walks all attributes and succeeds only if MAPPED-ADDRESS was among them; source and
// response_address may be null. On 0 the id is zeroed, but mapped and changed may hold values read
// before the walk failed, so callers must go by the result.
int stun_parse_response(const unsigned char* data, size_t length, unsigned char* transaction_id,
                        stun_address_t* mapped, stun_address_t* changed, stun_address_t* source,
                        stun_address_t* response_address) {
    if (transaction_id == nullptr || mapped == nullptr || changed == nullptr) return 0;
    std::memset(transaction_id, 0, STUN_TRANSACTION_ID_SIZE);
    *mapped = stun_address_t{};
    *changed = stun_address_t{};
    if (source != nullptr) *source = stun_address_t{};
    if (response_address != nullptr) *response_address = stun_address_t{};
    bool has_mapped = false;
    auto read_into = [](stun_address_t* out, const unsigned char* value, size_t size) {
        // An address the caller did not ask for is skipped without looking at its value.
        if (out == nullptr) return walk_step::next;
        return stun_parse_address(value, size, out) ? walk_step::next : walk_step::unusable;
    };
    walk_step last = walk_binding_response(data, length, [&](uint16_t type, const unsigned char* value, size_t size) {
        switch (type) {
            // Setting has_mapped before the value is read does no harm, as an unreadable value
            // ends the walk as unusable. A repeated attribute overwrites the earlier one.
            case STUN_ATTR_MAPPED_ADDRESS: has_mapped = true; return read_into(mapped, value, size);
            case STUN_ATTR_CHANGED_ADDRESS: return read_into(changed, value, size);
            case STUN_ATTR_SOURCE_ADDRESS: return read_into(source, value, size);
            case STUN_ATTR_RESPONSE_ADDRESS: return read_into(response_address, value, size);
            case STUN_ATTR_CHANGE_REQUEST: return size == 4 ? walk_step::next : walk_step::unusable;
            // Servers of this protocol add the XOR form after MAPPED-ADDRESS; the plain one suffices.
            case STUN_ATTR_XOR_MAPPED_ADDRESS: return walk_step::next;
            default: return type >= STUN_ATTR_OPTIONAL ? walk_step::next : walk_step::unusable;
        }
    });
    if (last == walk_step::unusable || !has_mapped) return 0;
    // Only the finished walk shows that data is not null and holds a whole header.
    std::memcpy(transaction_id, data + 4, STUN_TRANSACTION_ID_SIZE);
    return 1;
}

int stun_receive_response(int sock, stun_address_t* mapped, stun_address_t* changed, unsigned char* transaction_id,
                          stun_address_t* from) {
    unsigned char buffer[kReceiveBuffer];
    size_t length = sizeof buffer;
    stun_address_t source{};
    if (!stun_recv_udp(sock, buffer, &length, &source.address.ipv4, &source.port)) return 0;
    // The sender is handed out before parsing, so it is filled even when the response turns out
    // unusable.
    if (from != nullptr) {
        *from = source;
        from->family = STUN_FAMILY_IPV4;
    }
    return stun_parse_response(buffer, length, transaction_id, mapped, changed, nullptr, nullptr);
}

int stun_get_mapped_address(const stun_address_t* server, stun_address_t* mapped, int sock) {
    if (server == nullptr || mapped == nullptr || sock < 0) return CORE_UNDEFINED_ERROR;
    // One request for every try: an answer to an earlier try still counts when it comes late.
    stun_request_t request{};
    if (stun_build_test(&request, 1) == 0) {
        for (int i = 0; i < kQueryTries; ++i)
            if (query_try(sock, server, request, mapped)) return 0;
    }
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "stun get map address err\n");
    return CORE_UNDEFINED_ERROR;
}

int stun_get_mapped_address_retry(const stun_address_t* server, stun_address_t* mapped, int sock) {
    // A negative descriptor is returned as it is, so the caller sees the code it passed in.
    if (sock < 0) return sock;
    // Each round builds a request with a new id, so a late answer to an earlier round no longer
    // counts.
    for (int i = 0; i < kRetryQueries; ++i)
        if (stun_get_mapped_address(server, mapped, sock) == 0) return 0;
    return CORE_UNDEFINED_ERROR;
}

int stun_get_port_mapped_address(const stun_address_t* server, int local_port, stun_address_t* mapped) {
    int sock = stun_open_port(local_port, 0);
    if (sock < 0) return CORE_UNDEFINED_ERROR;
    int result = stun_get_mapped_address(server, mapped, sock);
    ::close(sock);
    return result;
}

stun_nat_type_t stun_nat_type(const stun_address_t* server, stun_address_t* mapped) {
    if (mapped != nullptr) *mapped = stun_address_t{};
    discovery_t d;
    // Local failures, such as missing random bytes, end in the same result as a server that never
    // answers.
    if (server == nullptr || mapped == nullptr || stun_build_test(&d.test1, 1) != 0 ||
        stun_build_test(&d.test2, 2) != 0 || stun_build_test(&d.test3, 3) != 0 || stun_build_test(&d.test10, 10) != 0)
        return STUN_NAT_BLOCKED;
    // All tests share one socket, since mappings can be compared only when they start from the
    // same local port.
    int sock = stun_open_port(0, 0);
    if (sock < 0) return STUN_NAT_BLOCKED;
    stun_send_request(sock, server, &d.test1);
    // Typically test 1 is answered in the first wait; after a quiet 200 ms tests 10, 2 and 3 go
    // out, and later waits collect their answers. With no answer at all, test 1 is sent 11 times,
    // once above and ten times here.
    for (int i = 0; i < kDiscoveryWaits; ++i) {
        if (stun_wait_readable(sock, kDiscoveryWaitMs))
            read_discovery_answer(sock, server, d, mapped);
        else
            send_pending_tests(sock, server, d);
    }
    ::close(sock);
    // An IPv6 mapping has no IPv4 value to probe and counts as not own.
    bool own = d.answered1 && d.mapped1.family == STUN_FAMILY_IPV4 && is_own_address(d.mapped1.address.ipv4);
    return classify(d, own);
}

int stun_test(const stun_address_t* server, int test, int local_port, stun_address_t* mapped) {
    if (server == nullptr || mapped == nullptr) return CORE_UNDEFINED_ERROR;
    *mapped = stun_address_t{};
    int sock = stun_open_port(local_port, 0);
    if (sock < 0) return CORE_UNDEFINED_ERROR;
    stun_request_t request{};
    int result = -1;
    if (stun_send_test(sock, server, test, &request) == 1) {
        unsigned char buffer[kReceiveBuffer];
        size_t length = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueryWaitMs);
        stun_address_t changed{};
        unsigned char id[STUN_TRANSACTION_ID_SIZE];
        // Only test 1 must be answered by the server's own endpoint; tests 2 to 4 ask for an
        // answer from elsewhere, so there the id decides.
        if (receive_datagram(sock, deadline, test == 1 ? server : nullptr, buffer, &length) &&
            stun_parse_response(buffer, length, id, mapped, &changed, nullptr, nullptr) &&
            answers_request(id, request))
            result = 0;
    }
    ::close(sock);
    // Parsing may have filled *mapped before the id check failed, so it is cleared again.
    if (result != 0) *mapped = stun_address_t{};
    return result;
}
