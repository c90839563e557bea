// UDP transport: one socket per stack context, datagram encoding, port learning and keep-alives.
#include "stack/transport/ecore_udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msg/from.h"
#include "msg/message.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_stack.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_addr.h"
#include "stack/transport/ecore_transport.h"

namespace {

// Moves SIP messages between the stack and the one UDP socket kept in the context's udp_state.
// That socket must come from ecore_udp_open or ecore_udp_set_socket before anything can be polled,
// read or sent. ecore_udp_read decodes an incoming datagram and delivers it with its numeric
// source; ecore_udp_send resolves, serialises, enciphers and sends an outgoing message. A sent
// REGISTER leaves its address in the registration, from which ecore_udp_keepalive later works. The
// masquerade port starts as the bound port and is replaced by ecore_learn_port_from_via.
ecore_transport_state_t& udp_state() { return ecore_context_get()->udp_state; }

// Scrubs memory the compiler may not drop as a dead store.
void cleanse(void* block, size_t size) {
    // Each store through a volatile pointer is an observable effect, so it is kept even though the
    // block is not read again.
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(block);
    while (size-- > 0) *bytes++ = 0;
}

// NI_NUMERICHOST makes getnameinfo write the address itself instead of asking DNS for a name. The
// host text is usable only when this returns true.
bool numeric_host(const sockaddr* address, socklen_t length, char* host, size_t host_size) {
    return getnameinfo(address, length, host, static_cast<socklen_t>(host_size), nullptr, 0, NI_NUMERICHOST) == 0;
}

// Any family other than AF_INET6 is read as IPv4, so the address must be one of the two.
int address_port(const sockaddr* address) {
    if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

// Binds one looked-up address; the socket, or -1 (logged) to try the next one.
int bind_address(const addrinfo* address, const char* interface) {
    int socket_fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (socket_fd < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot create socket %s!\n", strerror(errno));
        return -1;
    }
    // Without SO_BROADCAST a sendto to a broadcast address is refused. A failure here is ignored,
    // as unicast traffic does not need the option.
    const int on = 1;
    (void)setsockopt(socket_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // This has to come before bind, since Linux does not let the option change on a bound socket.
    if (address->ai_family == AF_INET6 && ecore_set_ipv6_only(socket_fd) != 0) {
        close(socket_fd);
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot set socket option %s!\n", strerror(errno));
        return -1;
    }
    if (bind(socket_fd, address->ai_addr, address->ai_addrlen) != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot bind socket node:%s family:%d %s\n", interface,
                  address->ai_family, strerror(errno));
        close(socket_fd);
        return -1;
    }
    return socket_fd;
}

// Sends the text, enciphered when the context has an encoding key; the sendto result.
ssize_t send_datagram(const char* text, size_t length, const sockaddr* address, socklen_t address_length) {
    const char* key = ecore_context_get()->encode_key;
    if (key[0] == '\0') return sendto(ecore_state_socket(udp_state()), text, length, 0, address, address_length);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Encrypt message sent .\n");
    // RC4 adds no bytes, so the copy has the length of the text. A failed allocation gives -1 like
    // a failed sendto, and ecore_udp_send treats both alike.
    uint8_t* datagram = static_cast<uint8_t*>(core_util_malloc(length));
    if (!datagram) return -1;
    ecore_udp_rc4(key, reinterpret_cast<const uint8_t*>(text), datagram, length);
    ssize_t sent = sendto(ecore_state_socket(udp_state()), datagram, length, 0, address, address_length);
    core_util_free(datagram);
    return sent;
}

// A request whose request-URI user part only repeats its host (any case) goes without it; the
// port stays, as the request goes there.
void drop_user_naming_host(core_message_t* message) {
    core_uri_t* uri = core_message_get_req_uri(message);
    if (!message->method || !uri || !uri->username || !uri->host) return;
    // For example, user "pbx" at host "PBX" port 5070 is dropped and the port kept, while user
    // "200" at the same host stays.
    if (core_util_strcasecmp(uri->username, uri->host) != 0) return;
    core_util_free(uri->username);
    // The URI is still part of the message, so the freed pointer must not remain in it.
    uri->username = nullptr;
    core_message_mark_changed(message);
}

// Keeps the address a REGISTER was sent to, so that ecore_udp_keepalive can use it without
// resolving again. Nothing is stored when keep-alives are off, for other methods, or for a
// transaction without a registration.
void store_register_destination(core_transaction_t* transaction, const core_message_t* message,
                                const sockaddr_storage& address, socklen_t length) {
    if (ecore_context_get()->options.keepalive_interval <= 0) return;
    if (!message->method || core_util_strcasecmp(message->method, "REGISTER") != 0) return;
    ecore_reg_t* registration = nullptr;
    if (!transaction || ecore_reg_find_by_transaction(&registration, transaction) != 0 || !registration) return;
    // Address and length belong together: ecore_udp_keepalive skips a length of 0 or less and
    // otherwise hands both to sendto.
    registration->destination = address;
    registration->destination_length = static_cast<int>(length);
}

// Returns the parameter's own text, not a copy. An absent parameter and one with a null value both
// give null.
const char* param_value(const core_list_t* params, const char* name) {
    core_uri_param_t* param = nullptr;
    if (core_uri_param_get_by_name(params, name, &param) != 0 || !param) return nullptr;
    return param->value;
}

}  // namespace

// The key schedule first mixes the key into a table of 256 entries; then each step draws one
// keystream byte and XORs it with one input byte. input and output may be the same buffer, as in
// ecore_udp_read, because byte n is read before it is written and not needed afterwards.
void ecore_udp_rc4(const char* key, const uint8_t* input, uint8_t* output, size_t length) {
    const size_t key_length = strlen(key);
    if (key_length == 0) return;
    uint8_t state[256];
    // Both loops below only swap entries, so each value from 0 to 255 stays in the table exactly
    // once.
    for (int i = 0; i < 256; ++i) state[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // The cast wraps the sum modulo 256, so j stays a valid index: 200 + 100 gives 44. A short
        // key repeats: with 5 characters, step 7 uses the one at index 2.
        j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[static_cast<size_t>(i) % key_length]));
        uint8_t swap = state[i];
        state[i] = state[j];
        state[j] = swap;
    }
    uint8_t x = 0;
    uint8_t y = 0;
    for (size_t n = 0; n < length; ++n) {
        // x moves before its first use, so the keystream starts at entry 1; after 255 it wraps to
        // 0.
        x = static_cast<uint8_t>(x + 1);
        y = static_cast<uint8_t>(y + state[x]);
        uint8_t swap = state[x];
        state[x] = state[y];
        state[y] = swap;
        // The swap must come before this lookup, as the slot looked up may be one of the two just
        // swapped.
        output[n] = input[n] ^ state[static_cast<uint8_t>(state[x] + state[y])];
    }
    cleanse(state, sizeof state);
    x = y = j = 0;
}

void ecore_udp_fill_operations(ecore_transport_t* transport) {
    transport->init = ecore_udp_init;
    transport->free = ecore_udp_free;
    transport->open = ecore_udp_open;
    transport->set_fdset = ecore_udp_set_fdset;
    transport->read = ecore_udp_read;
    transport->send = ecore_udp_send;
    transport->keepalive = ecore_udp_keepalive;
    transport->set_socket = ecore_udp_set_socket;
}

int ecore_udp_init(ecore_context_t* context) {
    ecore_transport_state_reset(context->udp_state);
    return 0;
}

int ecore_udp_free(ecore_context_t* context) {
    ecore_transport_state_clear(context->udp_state);
    return 0;
}

int ecore_udp_open() {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_t& record = context->udp;
    // Only a negative port selects the default. Zero is passed on, so the system picks a free
    // port, which is read back further down.
    if (record.port < 0) record.port = CORE_SIP_DEFAULT_PORT;
    addrinfo* addresses = nullptr;
    if (ecore_get_addrinfo(&addresses, record.interface, record.port, ECORE_PROTOCOL_UDP) != 0 || !addresses)
        return CORE_UNDEFINED_ERROR;
    int socket_fd = -1;
    // The first address that binds ends the loop, because socket_fd is then no longer negative.
    for (const addrinfo* address = addresses; address && socket_fd < 0; address = address->ai_next) {
        // Protocol 0 in an addrinfo means unspecified and is accepted like UDP itself.
        if (address->ai_protocol != 0 && address->ai_protocol != IPPROTO_UDP) continue;
        socket_fd = bind_address(address, record.interface);
        if (socket_fd < 0) continue;
        socklen_t length = sizeof context->udp_state.local_address;
        if (getsockname(socket_fd, reinterpret_cast<sockaddr*>(&context->udp_state.local_address), &length) != 0) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot get socket name (%s)\n", strerror(errno));
            std::memcpy(&context->udp_state.local_address, address->ai_addr, address->ai_addrlen);
        }
    }
    freeaddrinfo(addresses);
    if (socket_fd < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Cannot bind on port: %i\n", record.port);
        return CORE_UNDEFINED_ERROR;
    }
    // Stored only after a successful bind, so a failed open leaves the socket in the state as it
    // was.
    ecore_set_state_socket(context->udp_state, socket_fd);
    if (record.port == 0) {
        // The assigned port replaces the 0 in the record, so a later open asks for the same port
        // again.
        record.port = address_port(reinterpret_cast<const sockaddr*>(&context->udp_state.local_address));
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Binding on port %i!\n", record.port);
    }
    snprintf(context->udp_state.masquerade_port, sizeof context->udp_state.masquerade_port, "%d", record.port);
    return 0;
}

int ecore_udp_set_fdset(ecore_fdset_t* read_set) {
    const int socket_fd = ecore_state_socket(udp_state());
    // Descriptor 0 counts as no socket, which is the value ecore_udp_init leaves.
    if (socket_fd <= 0) return CORE_UNDEFINED_ERROR;
    ecore_fdset_add(read_set, socket_fd, POLLIN);
    return 0;
}

int ecore_udp_read(const ecore_fdset_t* read_set) {
    ecore_context_t* context = ecore_context_get();
    const int socket_fd = ecore_state_socket(context->udp_state);
    if (socket_fd <= 0) return CORE_UNDEFINED_ERROR;
    // Returning here keeps recvfrom from blocking when nothing has arrived, and saves the
    // allocation.
    if (!ecore_fdset_ready(read_set, socket_fd)) return 0;
    char* buffer = static_cast<char*>(core_util_malloc(ECORE_UDP_DATAGRAM_MAX + 1));
    if (!buffer) return CORE_NO_MEMORY;
    sockaddr_storage source{};
    // Goes in as the room for the address and comes back as its real size, which numeric_host
    // needs.
    socklen_t source_length = context->udp.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    ssize_t count = recvfrom(socket_fd, buffer, ECORE_UDP_DATAGRAM_MAX, 0, reinterpret_cast<sockaddr*>(&source),
                             &source_length);
    if (count < 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Could not read socket\n");
    } else if (count < 6) {
        // A 4-byte "\r\n\r\n" keep-alive also ends here and is neither decoded nor delivered.
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Dummy SIP message received\n");
    } else {
        // The buffer is one byte larger than recvfrom may fill, so after 40960 bytes the
        // terminator still fits, at index 40960. Decoding covers only count bytes and leaves it in
        // place.
        buffer[count] = '\0';
        if (context->encode_key[0] != '\0') {
            ecore_udp_rc4(context->encode_key, reinterpret_cast<const uint8_t*>(buffer),
                          reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(count));
        }
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Received message: \n");
        sipua_util_dump_msg(buffer);
        const sockaddr* address = reinterpret_cast<const sockaddr*>(&source);
        const int port = address_port(address);
        char host[NI_MAXHOST];
        // A source that cannot be named is dropped: taking it for the local host would let a
        // foreign datagram pass as trusted.
        if (!numeric_host(address, source_length, host, sizeof host)) {
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "Message received from: NULL:%i getnameinfo failure\n", port);
        } else {
            ecore_transport_deliver(buffer, static_cast<int>(count), socket_fd, host, port);
        }
    }
    core_util_free(buffer);
    // Failed reads, short datagrams and unnamed sources are only logged; a nonzero result is kept
    // for a missing socket or missing memory.
    return 0;
}

// The order is choose, resolve, rewrite, serialise, send, record. A failure in an earlier stage
// returns before anything is sent.
int ecore_udp_send(core_transaction_t* transaction, core_message_t* message, char* host, int port, int) {
    if (ecore_state_socket(udp_state()) <= 0) return CORE_UNDEFINED_ERROR;
    char host_buffer[ECORE_DESTINATION_HOST_SIZE];
    const char* destination = host;
    ecore_choose_destination(transaction, message, ECORE_PROTOCOL_UDP, &destination, &port, host_buffer);
    addrinfo* addresses = nullptr;
    int resolved = ecore_resolve_destination(&addresses, transaction, message, destination, &port, ECORE_PROTOCOL_UDP);
    if (resolved != 0 || !addresses) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "DNS SRV resolve fail! Unknown host!\n");
        if (addresses) freeaddrinfo(addresses);
        // A resolver that reports 0 but gives no address still counts as a failure.
        return resolved != 0 ? resolved : CORE_UNDEFINED_ERROR;
    }
    // The first address is kept.
    sockaddr_storage target{};
    const socklen_t target_length = addresses->ai_addrlen;
    // Copying the address out lets the list be freed at once, so the returns below need not do it.
    std::memcpy(&target, addresses->ai_addr, target_length);
    freeaddrinfo(addresses);
    const sockaddr* target_address = reinterpret_cast<const sockaddr*>(&target);

    // This rewrite and the next must precede ecore_transport_serialize, or they would not reach
    // the text that is sent.
    if (message->method && core_util_strcasecmp(message->method, "MESSAGE") == 0) sipua_msg_set_sms_server(message);
    drop_user_naming_host(message);
    char* text = nullptr;
    size_t length = 0;
    if (ecore_transport_serialize(message, &text, &length) != 0) return CORE_UNDEFINED_ERROR;
    char numeric[NI_MAXHOST] = "(unknown)";
    if ((target.ss_family == AF_INET || target.ss_family == AF_INET6) &&
        !numeric_host(target_address, target_length, numeric, sizeof numeric))
        snprintf(numeric, sizeof numeric, "(unknown)");
    const int target_port = address_port(target_address);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "Message sent: (to dest=%s:%i)\n", numeric, target_port);
    // The dump shows the plain text, as enciphering happens later, in send_datagram.
    sipua_util_dump_msg(text);
    ecore_transport_set_destination(transaction, numeric, target_port);
    const ssize_t sent = send_datagram(text, length, target_address, target_length);
    // Freed before the result is checked, so both returns below are covered.
    core_util_free(text);
    if (sent < 0) return CORE_UNDEFINED_ERROR;
    ecore_transport_sent(message);
    // Reached only after sendto took the datagram, so a failed REGISTER does not change the stored
    // destination.
    store_register_destination(transaction, message, target, target_length);
    return 0;
}

int ecore_udp_keepalive(ecore_context_t* context) {
    // The array has 5 bytes with its terminator, so the send below names 4. These bytes do not
    // pass through send_datagram and go out unenciphered.
    static const char kKeepAlive[] = "\r\n\r\n";
    for (const ecore_reg_t* registration = context->registrations; registration; registration = registration->next) {
        if (registration->state != ECORE_REG_REGISTERED || registration->destination_length <= 0) continue;
        (void)sendto(ecore_state_socket(context->udp_state), kKeepAlive, 4, MSG_CONFIRM,
                     reinterpret_cast<const sockaddr*>(&registration->destination),
                     static_cast<socklen_t>(registration->destination_length));
    }
    return 0;
}

int ecore_udp_set_socket(int descriptor) {
    ecore_set_state_socket(udp_state(), descriptor);
    return 0;
}

void ecore_udp_set_encode_key(const char* key) {
    // NULL is treated like an empty key, which send_datagram and ecore_udp_read take as encoding
    // off.
    char* kept = ecore_context_get()->encode_key;
    core_util_strncpy(kept, key != nullptr ? key : "", sizeof ecore_context_t::encode_key - 1);
}

int ecore_learn_port_from_via(core_message_t* message) {
    ecore_context_t* context = ecore_context_get();
    if (context->options.learn_port <= 0 || !message) return CORE_UNDEFINED_ERROR;
    core_via_t* via = nullptr;
    // Index 0 is the top Via, which in an answer is the one this side put on its request.
    if (core_message_get_via(message, 0, &via) != 0 || !via || !via->protocol) return CORE_UNDEFINED_ERROR;
    if (core_util_strcasecmp(via->protocol, "udp") != 0 && core_util_strcasecmp(via->protocol, "dtls-udp") != 0)
        return CORE_UNDEFINED_ERROR;
    const char* rport = param_value(&via->params, "rport");
    // A request carries rport without a value (RFC 3581); only an answer that fills it in teaches
    // a port.
    if (!rport || rport[0] == '\0') return CORE_UNDEFINED_ERROR;
    // Takes at most 9 characters and overwrites the bound port stored by ecore_udp_open. It stays
    // even when the address part below is skipped.
    snprintf(context->udp_state.masquerade_port, sizeof context->udp_state.masquerade_port, "%.9s", rport);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "SIP port modified from rport in SIP answer\r\n");
    const char* received = param_value(&via->params, "received");
    const core_uri_t* from_uri = message->from ? core_from_get_url(message->from) : nullptr;
    // The port alone counts as learned, so a missing received address or From host still returns
    // 0.
    if (!received || received[0] == '\0' || !from_uri || !from_uri->host) return 0;
    ecore_account_info_t info{};
    snprintf(info.proxy, sizeof info.proxy, "%s", from_uri->host);
    snprintf(info.nat_address, sizeof info.nat_address, "%s", received);
    // With rport=40122 the masquerade port is the text "40122" and nat_port the number 40122.
    info.nat_port = core_util_atoi(context->udp_state.masquerade_port);
    ecore_set_option(12, &info);
    return 0;
}
