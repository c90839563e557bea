// NAT services of an account: host resolution, keep-alive requests and STUN discovery of the
// public address of the SIP port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "msg/header.h"
#include "msg/message.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_options.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_transport.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"

namespace {

constexpr const char* kKeepaliveAllow =
    "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, UPDATE, MESSAGE";
// The three values of the account's keep-alive type that lead to traffic. Any other value makes
// sipua_misc_send_keepalive do nothing.
constexpr int kKeepaliveTransport = 1;
constexpr int kKeepaliveOptions = 2;
constexpr int kKeepaliveNotify = 3;
constexpr int kResolvedHostMax = 47;
constexpr int kStunTraversal = 1;

int stun_query(const stun_address_t* server, stun_address_t* mapped, int sock) {
    return stun_get_mapped_address_retry(server, mapped, sock);
}

// Shared by the whole process. Both STUN paths call through this table, so a replaced entry takes
// effect from the next query on.
sipua_nat_hooks_t g_hooks = {stun_query};

void copy_text(char* out, int size, const char* text) { std::snprintf(out, static_cast<std::size_t>(size), "%s", text); }

// The first address of an A (or AAAA) answer, else false.
bool first_address(const char* host, int family, char* out, int size) {
    // Zeroed before the query, because the outcome is judged by whether the first address is still
    // empty and not by a return value.
    sipua_dns_entry_a_t entry{};
    sipua_dns_query_a(host, &entry, family);
    if (entry.addresses[0].address[0] == '\0') return false;
    copy_text(out, size, entry.addresses[0].address);
    return true;
}

// The address of the SIP server by NAPTR, SRV and A: the first SRV target with an address,
// else the host's own address.
bool resolve_sip_server(const LineContext* line, const char* host, int port, char* out, int size) {
    // A literal address needs no DNS, so it is copied as it is.
    if (sipua_util_is_ip_address(host) == 1) {
        copy_text(out, size, host);
        return true;
    }
    sipua_dns_result_t result{};
    if (sipua_dns_resolve_server(host, port, line->transport, line->address_family, &result) < 0) return false;
    // Targets are tried in the order in which the result holds them, and an empty name marks the
    // end. A target without an address is passed over, not treated as a failure.
    for (const sipua_dns_target_t& target : result.service.targets) {
        if (target.name[0] == '\0') break;
        if (first_address(target.name, line->address_family, out, size)) return true;
    }
    // Reached when no SRV target gave an address. The host's own address is then the last resort.
    if (result.host.addresses[0].address[0] == '\0') return false;
    copy_text(out, size, result.host.addresses[0].address);
    return true;
}

// Request-URI host and port of a keep-alive: where the registration's last REGISTER went.
void aim_at_destination(core_message_t* request, const ecore_reg_t& reg) {
    const core_transaction_t* tr = reg.last_transaction;
    // Without a transaction that knows its destination, the request keeps the request-URI it was
    // built with.
    if (tr == nullptr || tr->nict_context == nullptr || tr->nict_context->destination == nullptr ||
        tr->nict_context->destination[0] == '\0' || request->req_uri == nullptr)
        return;
    // A copy is needed because the URI keeps the string it is given, while the transaction goes on
    // using its own.
    char* host = core_util_strdup(tr->nict_context->destination);
    if (host == nullptr) return;
    core_uri_set_host(request->req_uri, host);
    // The built port is removed first, so a destination without a port of 1 or more leaves none
    // behind instead of a stale one.
    core_uri_set_port(request->req_uri, nullptr);
    if (tr->nict_context->port >= 1) {
        // Twelve bytes hold any 32-bit number: "-2147483648" has 11 characters plus the
        // terminator.
        char port[12];
        std::snprintf(port, sizeof port, "%d", tr->nict_context->port);
        core_uri_set_port(request->req_uri, core_util_strdup(port));
    }
    // The URI was edited directly, behind the message's back, so the message has to be told that
    // it changed.
    core_message_mark_changed(request);
}

// One OPTIONS or NOTIFY to the registrar of a registered registration.
void send_keepalive_request(const LineContext* line, const ecore_reg_t& reg, int type) {
    const int server = reg.server_index;
    // The index comes from the registration and is used on a fixed array, so it is checked against
    // the array's bounds first.
    if (server < 0 || server >= SIPUA_REGISTRAR_ENTRIES) return;
    const sipua_server_entry_t& entry = line->registrars[server];
    char to[600];
    char from[600];
    if (sipua_util_build_uri(nullptr, nullptr, entry.host, entry.port, nullptr, entry.address_family, 1, to,
                             sizeof to) != 0 ||
        sipua_reg_get_server_uri(server, from, sizeof from) != 0)
        return;
    core_message_t* request = nullptr;
    // The caller lets only the OPTIONS and NOTIFY types through, so whatever is not OPTIONS is a
    // NOTIFY here.
    const int built = type == kKeepaliveOptions ? ecore_options_build_request(&request, to, from, nullptr)
                                                : ecore_message_build_request(&request, "NOTIFY", to, from, nullptr);
    if (built != 0 || request == nullptr) return;
    // Has to follow the build, since it replaces the host and port of a request-URI that must
    // already exist.
    aim_at_destination(request, reg);
    core_message_set_header(request, "Event", "keep-alive");
    core_message_set_allow(request, kKeepaliveAllow);
    sipua_call_add_session_timer(request, -1);
    if (line->rel_100 != 0) sipua_util_add_supported(request, "100rel");
    sipua_util_add_preferred_identity(request, nullptr);
    ecore_message_send_request(request);
}

void address_text(uint32_t ipv4, char* out, int size) {
    in_addr address{};
    address.s_addr = htonl(ipv4);
    if (inet_ntop(AF_INET, &address, out, static_cast<socklen_t>(size)) == nullptr) out[0] = '\0';
}

// Binds a UDP socket of its own to the SIP port for the STUN query of a TCP account.
int bind_through_own_socket(const stun_address_t* server, stun_address_t* mapped, int port) {
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "STUN TCP listen port:%d\n", port);
    // The descriptor is marked close-on-exec, so a program started meanwhile does not inherit it
    // and hold the port.
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "STUN binding socket err\n");
        return CORE_UNDEFINED_ERROR;
    }
    const int on = 1;
    // Must come before bind, since the option is consulted when the address is bound.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Stays an error unless the bind succeeds and the query replaces it, so both failures reach
    // the close below.
    int result = CORE_UNDEFINED_ERROR;
    if (bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "STUN binding err\n");
    else
        result = g_hooks.stun_bind(server, mapped, sock);
    close(sock);
    return result;
}

void set_firewall_address(const char* address, int port) {
    // One mapping is set for both transports, whichever of them the query was made for.
    ecore_udp_masquerade_contact(address, port);
    ecore_tcp_masquerade_contact(address, port);
}

}  // namespace

// Hands out the live table, not a copy, so whoever changes it should put it back with
// sipua_nat_reset_hooks.
sipua_nat_hooks_t* sipua_nat_hooks() { return &g_hooks; }
void sipua_nat_reset_hooks() { g_hooks = {stun_query}; }

int sipua_misc_resolve_host(const char* host, char* out, int size) {
    if (host == nullptr || out == nullptr || size <= 0) return CORE_UNDEFINED_ERROR;
    out[0] = '\0';
    if (sipua_util_is_ip_address(host) == 1) {
        copy_text(out, size, host);
        return 0;
    }
    const LineContext* line = sipua_util_line_context();
    // IPv6 is asked for only when the account says so. No account, or any other family value,
    // means IPv4.
    const int family = line != nullptr && line->address_family == AF_INET6 ? AF_INET6 : AF_INET;
    // An unresolved name is copied itself, up to 47 characters, and the result is still 0. Success
    // therefore does not prove that out holds an address.
    if (!first_address(host, family, out, size))
        std::snprintf(out, static_cast<std::size_t>(size), "%.*s", kResolvedHostMax, host);
    return 0;
}

int sipua_misc_send_keepalive() {
    ecore_context_t* context = ecore_context_get();
    const LineContext* line = context->line_context;
    // Nothing is sent unless the account exists, has an interval other than 0 and is registered.
    if (line == nullptr || line->nat.keepalive_interval_ms == 0 || line->line_state != LS_REGISTERED) return 0;
    const int type = line->nat.keepalive_type;
    // This type leaves the work to the current transport and passes its result on; a transport
    // without such a function gives 0.
    if (type == kKeepaliveTransport) {
        ecore_transport_t* transport = context->current_transport;
        return transport != nullptr && transport->keepalive != nullptr ? transport->keepalive(context) : 0;
    }
    if (type != kKeepaliveOptions && type != kKeepaliveNotify) return 0;
    // Each registration in the registered state gets its own request, so an account registered
    // with two servers sends two.
    for (const ecore_reg_t* reg = context->registrations; reg != nullptr; reg = reg->next)
        if (reg->state == ECORE_REG_REGISTERED) send_keepalive_request(line, *reg, type);
    return 0;
}

int sipua_misc_stun_prepare(LineContext* line, const char* local_address) {
    if (line == nullptr || local_address == nullptr) return CORE_UNDEFINED_ERROR;
    // An empty or all-zero server address means STUN is not set up. Traversal is switched off, so
    // later binds skip this step.
    if (line->nat.stun_server[0] == '\0' || std::strcmp(line->nat.stun_server, "0.0.0.0") == 0) {
        line->nat.traversal = 0;
        return CORE_UNDEFINED_ERROR;
    }
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "STUN server name:%s\n", line->nat.stun_server);
    // Fills the account's STUN server address, which the bind uses afterwards. A parse error is
    // passed on and leaves traversal as it was.
    const int parsed = stun_parse_server_name(line->nat.stun_server, &line->stun_server_address, line->nat.stun_port);
    if (parsed != 0) return parsed;
    // With an outbound proxy, the proxy is the peer that packets really go to, so its address
    // decides whether STUN is needed.
    const bool outbound = line->use_outbound != 0;
    char server[64];
    // Failing to resolve leaves traversal on, unlike the other refusals, so the next bind tries
    // again.
    if (!resolve_sip_server(line, outbound ? line->outbound_host : line->server_host,
                            outbound ? line->outbound_port : line->server_port, server, sizeof server)) {
        SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "stun resolve server err\n");
        return CORE_UNDEFINED_ERROR;
    }
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "here is the resolved destination host=%s\n", server);
    if (ecore_is_public_address(server) == 0 || ecore_is_public_address(local_address) == 1) {
        SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "STUN: Server ip is %s, Local ip is %s ,Disable STUN \n", server,
                  local_address);
        line->nat.traversal = 0;
        return CORE_UNDEFINED_ERROR;
    }
    return 0;
}

int sipua_misc_stun_bind_sip_port(int protocol, int port) {
    ecore_context_t* context = ecore_context_get();
    LineContext* line = context->line_context;
    if (line == nullptr) return CORE_UNDEFINED_ERROR;
    char local[64] = {};
    sipua_util_get_local_ip_by_family(AF_INET, local, sizeof local);
    in_addr local_ipv4{};
    // If there is no local IPv4 address the text does not parse, and the structure keeps its zero
    // value.
    inet_pton(AF_INET, local, &local_ipv4);
    // The local address is the starting value, which stays in force if STUN is off or fails. It is
    // stored in host byte order, as address_text expects.
    line->mapped_sip_address = {AF_INET, static_cast<uint16_t>(port), ntohl(local_ipv4.s_addr)};
    char own[64] = {};
    // The contact follows the account's own family, so it can be IPv6, while the STUN work above
    // and below is IPv4 throughout.
    sipua_util_get_local_ip_by_family(line->address_family == AF_INET6 ? AF_INET6 : AF_INET, own, sizeof own);
    ecore_udp_masquerade_contact(own, port);

    // Not using STUN is a normal outcome, so the result is 0 and the local address set above
    // stands.
    if (line->nat.traversal != kStunTraversal || sipua_misc_stun_prepare(line, local) != 0) return 0;
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "STUN binding source port:%d\n", port);
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "stun port %d\n", line->stun_server_address.port);
    // A port still 0 after parsing is replaced by the STUN default before the query goes out.
    if (line->stun_server_address.port == 0) line->stun_server_address.port = STUN_DEFAULT_PORT;

    stun_address_t mapped{};
    // The query has to leave from the SIP port, as a NAT maps each source port separately. UDP can
    // use the SIP socket itself, while TCP needs a separate UDP socket bound to the same number.
    const int bound = protocol == ECORE_PROTOCOL_TCP
                          ? bind_through_own_socket(&line->stun_server_address, &mapped, port)
                          : g_hooks.stun_bind(&line->stun_server_address, &mapped, ecore_state_socket(context->udp_state));
    // A good answer is remembered. When a later query fails, the last one is reused, with family 0
    // meaning that there has never been one; in that case the local address stays.
    if (bound == 0)
        line->stun_answer = mapped;
    else if (line->stun_answer.family != 0)
        mapped = line->stun_answer;
    else
        return 0;
    line->mapped_sip_address = {AF_INET, mapped.port, mapped.address.ipv4};
    char address[INET_ADDRSTRLEN] = {};
    address_text(mapped.address.ipv4, address, sizeof address);
    // Replaces the local contact set earlier, so this must come after it.
    set_firewall_address(address, mapped.port);
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "STUN tcp_firewall_ip:%s:%d\n", address, mapped.port);
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "STUN udp_firewall_ip:%s:%d\n", address, mapped.port);
    return 0;
}
