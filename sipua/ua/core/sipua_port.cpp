// Platform port layer: listening sockets, directory scans, addresses, MAC, versions and STUN.
#include "ua/core/sipua_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msg/util.h"
#include "rootfs.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_stack.h"
#include "stack/transport/ecore_tls.h"
#include "stack/transport/ecore_transport.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/gif.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_main_thread.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"

// Opens an account's listening sockets, scans directories by pattern, reads addresses, MAC,
// hardware version and model name, maps RTP ports through STUN and sets up a direct-IP account.
// Listening stores the port in use in the current line context, and the public address falls back
// to that port, so listening has to come before a step that needs the fallback. Calls that tests
// replace go through one process-wide hook table. A directory scan belongs to its caller, who
// steps it until no entry is left and then closes it, even after the last entry.
struct sipua_port_dir_t {
    DIR* dir;
    // The part of the path after the last slash, a heap copy that the scan owns until it is
    // closed.
    char* pattern;
};

namespace {

// Bounds the search for a free port: with steps of one, a start at 6000 tries 6000 to 6029.
constexpr int kListenTries = 30;
constexpr int kRtpDraws = 20;
constexpr int kLowestTlsPort = 1025;  // range of the random local TLS port
constexpr int kHighestTlsPort = 65534;
constexpr unsigned long kDriverHwVersion = 22;

// The port layer's own forms of the calls into other modules (see sipua_port.h).
void report_line_state(int state) { sipua_reg_report_line_state(state, 0, nullptr); }

constexpr sipua_port_hooks_t kProgramHooks = {
    sipua_util_next_rtp_port, sipua_util_random_free_port, report_line_state,
    sipua_misc_pnp_subscribe, stun_get_port_mapped_address,
};

// The working copy that the code calls through, so a replaced entry counts from the next call on.
// The constant table stays untouched, and a reset copies it back whole.
sipua_port_hooks_t g_hooks = kProgramHooks;

// Model names by the hardware's major number.
const struct {
    int major;
    const char* name;
} kModels[] = {
    {19, "DESKPHONE-19"}, {20, "DESKPHONE-20"}, {21, "DESKPHONE-21"}, {22, "DESKPHONE-22"},
    {23, "DESKPHONE-23"}, {28, "DESKPHONE-28"}, {29, "DESKPHONE-29"}, {36, "DESKPHONE-36"},
};
constexpr const char* kModelFallback = "DESKPHONE";

// UDP and TCP on the port, the account's own protocol last: the last one opened becomes the
// stack's current transport. The transports are released when the sum of both results is
// negative.
int listen_udp_and_tcp(int family, int port, int last) {
    const int first = last == ECORE_PROTOCOL_TCP ? ECORE_PROTOCOL_UDP : ECORE_PROTOCOL_TCP;
    const int result = ecore_listen_addr(first, nullptr, port, family, 0) + ecore_listen_addr(last, nullptr, port, family, 0);
    if (result < 0) ecore_release_transport();
    return result;
}

// The phone-wide settings of the listening sockets.
struct listen_settings {
    bool adaptive;         // "ListenAdaptive" above 0: UDP and TCP together
    bool tls_port_random;  // "TlsPortRandom"
};

// One try on the port; the result of the stack's listen calls. Each open records its port as
// the transport's port text; TLS then puts the local TLS port in its place.
int listen_once(const listen_settings& settings, int family, int port, int transport) {
    const bool adaptive = settings.adaptive;
    if (transport == ECORE_TRANSPORT_TCP)
        return adaptive ? listen_udp_and_tcp(family, port, ECORE_PROTOCOL_TCP)
                        : ecore_listen_addr(ECORE_PROTOCOL_TCP, nullptr, port, family, 0);
    // The adaptive setting plays no part for TLS: one TCP listener is opened, with 1 as the last
    // argument where the other opens pass 0.
    if (transport == ECORE_TRANSPORT_TLS) {
        if (settings.tls_port_random) {
            const int result = ecore_listen_addr(ECORE_PROTOCOL_TCP, nullptr, port, family, 1);
            // No free port drawn: the listening port stays the TLS port text.
            const int local = result >= 0 ? g_hooks.random_free_port(family, kLowestTlsPort, kHighestTlsPort + 1) : -1;
            if (local > 0) ecore_tls_set_local_port(local);
            return result;
        }
        // A port above 45535 has no TLS port 20000 higher: the try fails.
        if (port + 20000 > 65535) return CORE_UNDEFINED_ERROR;
        // With port 5061 the socket listens on 25061 while 5061 is recorded as the local TLS port.
        // The record must follow the open, which writes its own port there.
        const int result = ecore_listen_addr(ECORE_PROTOCOL_TCP, nullptr, port + 20000, family, 1);
        if (result >= 0) ecore_tls_set_local_port(port);
        return result;
    }
    // Any transport other than TCP and TLS ends up here and is treated as UDP.
    return adaptive ? listen_udp_and_tcp(family, port, ECORE_PROTOCOL_UDP)
                    : ecore_listen_addr(ECORE_PROTOCOL_UDP, nullptr, port, family, 0);
}

// Up to 20 draws of the RTP port allocator for an even port; false with the last draw when
// every draw was odd. An odd draw that is passed over goes back to the allocator.
bool draw_even_rtp_port(int* port) {
    for (int n = 0; n < kRtpDraws; ++n) {
        if (n > 0) sipua_util_release_rtp_port(*port);
        *port = g_hooks.next_rtp_port();
        if (*port % 2 == 0) return true;
    }
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Fail to get even rtp port!\n");
    return false;
}

// The public address of the account: its local IPv4 address and SIP port.
void reset_public_address(LineContext* line) {
    line->public_family = AF_INET;
    line->public_port = line->listen_port_in_use;
    if (sipua_util_get_local_ip_by_family(AF_INET, line->public_address, sizeof line->public_address) != 0)
        line->public_address[0] = '\0';
}

// The first of the names whose SIOCGIFHWADDR answers, into mac.
bool read_hw_addr(int fd, const char* suffix, unsigned char (&mac)[6]) {
    // Tried in this order, and the first interface that answers wins. With the suffix ".100" the
    // names become eth0.100, esw0.100 and br0.100. The output is written just on success.
    for (const char* name : {"eth0", "esw0", "br0"}) {
        // Zeroed anew for each name, so nothing from a failed query carries over.
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s%s", name, suffix);
        if (gif_ioctl()(fd, SIOCGIFHWADDR, &request) != 0) continue;
        std::memcpy(mac, request.ifr_hwaddr.sa_data, sizeof mac);
        return true;
    }
    return false;
}

// The driver's hardware version (ioctl 22) into out; false when the device or ioctl fails.
bool driver_hw_version(const char* device, char* out) {
    const int fd = rootfs_open(device, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "open device:%s err\n", device);
        return false;
    }
    // Kept in a variable so that the device is closed on success and failure alike.
    const bool read = gif_ioctl()(fd, kDriverHwVersion, out) == 0;
    close(fd);
    return read;
}

}  // namespace

sipua_port_hooks_t* sipua_port_hooks() { return &g_hooks; }

void sipua_port_reset() { g_hooks = kProgramHooks; }

int sipua_port_listen(int family, int port, int transport) {
    LineContext* line = sipua_reg_line_context_get();
    // A null line counts as no STUN, which keeps the function usable without a line context.
    const bool stun = line != nullptr && line->nat.traversal == 1;
    // Without a phone context (no memory for it) the settings' defaults hold.
    const PhoneContext* phone = sipua_phone_context_get();
    const listen_settings settings{sipua_cfg_get_listen_adaptive() > 0, phone == nullptr || phone->tls_port_random != 0};
    // When the phone has a direct-IP account, the default SIP port is left to it. Other accounts,
    // and calls without a line context, step over that port.
    const bool skip_direct_ip_port =
        phone != nullptr && phone->direct_ip_account != 0 && (line == nullptr || line->direct_ip == 0);
    // Ports below 1024 are raised to 1024, so a port of 0 also starts the search there.
    int next = port < 1024 ? 1024 : port;
    int result = -1;
    for (int tries = 0; tries < kListenTries; ++tries, ++next) {
        if (skip_direct_ip_port && next == CORE_SIP_DEFAULT_PORT) next = CORE_SIP_DEFAULT_PORT + 2;
        // Added on each try on top of the loop's own step: from 6000 the tries are 6100, 6201,
        // 6302 and so on.
        if (transport == ECORE_TRANSPORT_TCP && stun) next += 100;
        result = listen_once(settings, family, next, transport);
        if (result < 0) continue;
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Listening on socket: (%d)\n", next);
        // Stores the number tried, not always the socket's: with a fixed TLS port the socket sits
        // 20000 higher. The public address is later built from this value.
        if (line != nullptr) line->listen_port_in_use = static_cast<uint16_t>(next);
        return next;
    }
    // Reached when all tries failed, so this is the last try's negative result; callers tell a
    // port from a failure by the sign.
    return result;
}

int sipua_port_match_pattern(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return 0;
    // The first star alone is a wildcard, and a later one is compared literally. A pattern without
    // a star matches nothing, not even a name equal to it.
    const char* star = std::strchr(pattern, '*');
    if (star == nullptr) return 0;
    const size_t prefix = static_cast<size_t>(star - pattern);
    const size_t suffix = std::strlen(star + 1);
    const size_t length = std::strlen(name);
    // Keeps prefix and suffix from sharing characters: "ab*ba" needs four, so "aba" is refused.
    // "sipAccount*.cfg" needs 10 + 4, so "sipAccount7.cfg" with 15 passes and the star stands for
    // "7".
    if (length < prefix + suffix) return 0;
    return std::strncmp(name, pattern, prefix) == 0 && std::strcmp(name + length - suffix, star + 1) == 0 ? 1 : 0;
}

sipua_port_dir_t* sipua_port_dir_open(const char* path_pattern, dirent** first) {
    if (path_pattern == nullptr || first == nullptr) sipua_port_assert_fail("sipua_port.c", 615);
    *first = nullptr;
    // "/a/b/x*.cfg" opens "/a/b/" with the pattern "x*.cfg"; without a slash the current directory
    // is scanned with the whole text as the pattern.
    const char* slash = std::strrchr(path_pattern, '/');
    char directory[512];
    if (slash == nullptr)
        std::snprintf(directory, sizeof directory, "./");
    else
        std::snprintf(directory, sizeof directory, "%.*s/", static_cast<int>(slash - path_pattern), path_pattern);
    DIR* dir = rootfs_opendir(directory);
    if (dir == nullptr) return nullptr;
    auto* scan = static_cast<sipua_port_dir_t*>(std::calloc(1, sizeof(sipua_port_dir_t)));
    // The test for a null scan comes first, so the copy is not stored through a null pointer.
    // Freeing the scan below is fine in both cases, as free accepts null.
    if (scan == nullptr || (scan->pattern = strdup(slash != nullptr ? slash + 1 : path_pattern)) == nullptr) {
        std::free(scan);
        closedir(dir);
        return nullptr;
    }
    scan->dir = dir;
    // The first match is read at once, so a scan that is returned comes with an entry. A directory
    // without a match gives null, just like one that cannot be opened.
    if (sipua_port_dir_next(scan, first) != 0) {
        sipua_port_dir_close(scan);
        return nullptr;
    }
    return scan;
}

int sipua_port_dir_next(sipua_port_dir_t* scan, dirent** entry) {
    if (scan == nullptr || entry == nullptr) sipua_port_assert_fail("sipua_port.c", 683);
    // Entries come in the directory's own order, unsorted. The entry belongs to the directory
    // stream, so it must be used or copied before the next step or the close.
    while ((*entry = readdir(scan->dir)) != nullptr)
        if (sipua_port_match_pattern(scan->pattern, (*entry)->d_name)) return 0;
    return CORE_UNDEFINED_ERROR;
}

void sipua_port_dir_close(sipua_port_dir_t* scan) {
    if (scan == nullptr) return;
    closedir(scan->dir);
    std::free(scan->pattern);
    std::free(scan);
}

int sipua_port_get_local_addr(sipua_local_addr_t* out) {
    *out = sipua_local_addr_t{};
    gif_addr_info_t* list = nullptr;
    gif_addr_info_get(&list);
    // Loopback is recognised by its exact text, so the addresses filled in at the end as
    // placeholders are not taken for real ones.
    auto usable = [](const gif_addr_info_t* entry) {
        return std::strcmp(entry->address, "127.0.0.1") != 0 && std::strcmp(entry->address, "::1") != 0;
    };
    // Overwrites what an earlier entry of the same family left, so the last usable one in the list
    // wins. Any family but IPv6 is stored as IPv4.
    auto take = [out](const gif_addr_info_t* entry) {
        if (entry->family == AF_INET6) {
            std::snprintf(out->ipv6, sizeof out->ipv6, "%s", entry->address);
            out->flags |= SIPUA_LOCAL_ADDR_IPV6;
        } else {
            std::snprintf(out->ipv4, sizeof out->ipv4, "%s", entry->address);
            out->flags |= SIPUA_LOCAL_ADDR_IPV4;
        }
    };
    // A usable tunnel address takes precedence and is then the sole address taken; the other
    // family stays unknown even if an interface has one.
    const gif_addr_info_t* tunnel = nullptr;
    for (const gif_addr_info_t* entry = list; entry != nullptr && tunnel == nullptr; entry = entry->next)
        if (entry->kind == GIF_ADDR_TUNNEL && usable(entry)) tunnel = entry;
    if (tunnel != nullptr)
        take(tunnel);
    else
        for (const gif_addr_info_t* entry = list; entry != nullptr; entry = entry->next)
            if (usable(entry)) take(entry);
    gif_addr_info_free(list);
    // Nothing usable was found: the flags are 0 and both texts are empty.
    if (out->flags == 0) return CORE_UNDEFINED_ERROR;
    // A missing family gets its loopback text but no flag, so a caller must look at the flags to
    // know whether an address is real.
    if ((out->flags & SIPUA_LOCAL_ADDR_IPV4) == 0) std::snprintf(out->ipv4, sizeof out->ipv4, "127.0.0.1");
    if ((out->flags & SIPUA_LOCAL_ADDR_IPV6) == 0) std::snprintf(out->ipv6, sizeof out->ipv6, "::1");
    return 0;
}

int sipua_port_get_mac_text(char* out, int with_colons) {
    if (out == nullptr) return CORE_UNDEFINED_ERROR;
    // No data passes through this socket; it is just the handle that the interface queries need.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return CORE_UNDEFINED_ERROR;
    unsigned char mac[6];
    bool found = read_hw_addr(fd, "", mac);
    // From the settings themselves, not the phone context: its first load asks for the MAC
    // before it has read the VLAN settings.
    if (!found && sipua_cfg_get_int(SIPUA_CFG_VLAN_ENABLE) == 1) {
        char vlan[16];
        std::snprintf(vlan, sizeof vlan, ".%d", sipua_cfg_get_int(SIPUA_CFG_VLAN_ID));
        found = read_hw_addr(fd, vlan, mac);
    }
    close(fd);
    if (!found) return CORE_UNDEFINED_ERROR;
    // The caller's buffer must hold 18 bytes with colons and 13 without, the terminating NUL
    // included.
    std::sprintf(out, with_colons ? "%02x:%02x:%02x:%02x:%02x:%02x" : "%02x%02x%02x%02x%02x%02x", mac[0], mac[1],
                 mac[2], mac[3], mac[4], mac[5]);
    return 0;
}

int sipua_port_get_hw_version_text(char* out) {
    if (out == nullptr) return CORE_UNDEFINED_ERROR;
    out[0] = '\0';
    if (FILE* file = rootfs_fopen("/proc/hwversion", "r")) {
        // One byte more than is read, so the text can be terminated even when all 20 are filled.
        char raw[21] = {};
        const size_t length = std::fread(raw, 1, 20, file);
        std::fclose(file);
        raw[length] = '\0';
        // Takes the text up to the first apostrophe, carriage return or newline. If one of these
        // comes first, nothing is converted and the output is emptied.
        if (std::sscanf(raw, "%20[^'\r\n]", out) != 1) out[0] = '\0';
        // An empty text or one that starts with 0 does not count as a version, and the drivers are
        // asked instead.
        if (out[0] != '\0' && out[0] != '0') return 0;
    }
    if (driver_hw_version("/dev/lcd0", out)) return 0;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "read hard version from keypad\n");
    // The result is 0 even if this device fails too, so callers have to judge by the text.
    driver_hw_version("/dev/keypad0", out);
    return 0;
}

int sipua_port_get_model_name(char* out) {
    // A configured product name takes precedence over the hardware. The caller's buffer must hold
    // 64 bytes.
    sipua_cfg_get_string(SIPUA_CFG_PRODUCT_NAME, out, 64);
    if (out[0] != '\0') {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "get model-[%s]\n", out);
        return 0;
    }
    char version[64] = {};
    sipua_port_get_hw_version_text(version);
    // Reads the digits up to the first other character: "28.1" gives 28. A text without leading
    // digits gives 0, which no row has, so the fallback name is used.
    const int major = std::atoi(version);
    const char* name = kModelFallback;
    for (const auto& model : kModels)
        if (model.major == major) name = model.name;
    std::snprintf(out, 64, "%s", name);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "get Model-[%s]\n", out);
    return 0;
}

// The text buffer needs 48 bytes, enough for the longest IPv6 form, and the port buffer 6, for
// five digits and the NUL. Other address families leave both untouched.
int sipua_port_addr_to_text(const sockaddr* address, char* text, char* port) {
    if (address == nullptr || text == nullptr || port == nullptr) return CORE_UNDEFINED_ERROR;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, text, 48);
        std::snprintf(port, 6, "%u", ntohs(in->sin_port));
        return 0;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, 48);
        std::snprintf(port, 6, "%u", ntohs(in6->sin6_port));
        return 0;
    }
    return CORE_UNDEFINED_ERROR;
}

int sipua_port_stun_map_rtp_port(int call_id, int media) {
    LineContext* line = sipua_reg_line_context_get();
    sipua_call_ext_t* call = sipua_call_get_ext(call_id);
    int drawn = 0;
    if (call == nullptr) {  // nowhere to keep the port: a fresh one each time
        draw_even_rtp_port(&drawn);
        return drawn;
    }
    const bool video = media == 1;
    // References into the call, so what is assigned below stays with it and the next request finds
    // it; audio and video keep separate ports and mappings.
    uint16_t& local = video ? call->video_rtp_port : call->audio_rtp_port;
    uint16_t& cached_local = video ? call->video_mapped_local : call->audio_mapped_local;
    uint16_t& cached_mapped = video ? call->video_mapped_public : call->audio_mapped_public;
    const bool stun = line != nullptr && line->nat.traversal == 1;
    if (local != 0 && !stun) return local;
    // The mapping is reused just while it belongs to the present local port; if that port has
    // changed, STUN is asked again.
    if (local != 0 && cached_local == local && cached_mapped != 0) return cached_mapped;
    if (local == 0) {
        if (!draw_even_rtp_port(&drawn)) return drawn;
        local = static_cast<uint16_t>(drawn);
    }
    // Past this point the line context is not null, because STUN counts as on just with a line;
    // the code below relies on that.
    if (!stun) return local;

    stun_address_t server{};
    stun_parse_server_name(line->nat.stun_server, &server, line->nat.stun_port);
    stun_address_t mapped{};
    // After a failure the local port is used and the mapping is not stored, so the next request
    // queries again.
    if (g_hooks.stun_port_mapped(&server, local, &mapped) != 0) {
        reset_public_address(line);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "STUN get rtp binding mapped port fail\n");
        return local;
    }
    // The mapped address is a number in host order, while inet_ntop expects network order.
    const in_addr address{htonl(mapped.address.ipv4)};
    line->public_family = AF_INET;
    line->public_port = mapped.port;
    inet_ntop(AF_INET, &address, line->public_address, sizeof line->public_address);
    if (video) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "STUN get rtp video binding mapped port:%d\n", mapped.port);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "STUN: cache local v port [%d] mapped port [%d]\n", local,
                  mapped.port);
    } else {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "STUN get rtp audio binding mapped port:%d\n", mapped.port);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "STUN cache local a port [%d] mapped port [%d]\n", local,
                  mapped.port);
    }
    // If local port 12000 was mapped to 40000, this pair makes the next request return 40000
    // without another query.
    cached_local = local;
    cached_mapped = static_cast<uint16_t>(mapped.port);
    return mapped.port;
}

int sipua_port_direct_ip_setup() {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return 0;
    const bool ipv6 = line->address_family == AF_INET6;
    char local[64];
    // An empty text marks the local address as unknown; any family but IPv6 is looked up as IPv4.
    if (sipua_util_get_local_ip_by_family(ipv6 ? AF_INET6 : AF_INET, local, sizeof local) != 0) local[0] = '\0';
    const bool known = local[0] != '\0';
    // Without a local address the loopback of the family stands in, so the names and the contact
    // address below are not empty.
    const char* const address = known ? local : ipv6 ? "::1" : "127.0.0.1";
    reset_public_address(line);
    for (char* field : {line->display_name, line->user_name, line->auth_name}) core_util_strncpy(field, address, 47);
    if (known) {
        core_util_strncpy(line->server_host, local, 47);
        core_util_strncpy(line->outbound_host, local, 47);
    }
    line->backup_outbound_host[0] = '\0';
    line->use_outbound = 1;
    const int zero = 0;
    ecore_set_option(5, nullptr);
    ecore_set_option(1, &zero);
    line->nat.keepalive_type = 0;
    // The stack's contact address: Contact rewriting of every transport and the Via and Contact
    // of UDP requests read it.
    ecore_udp_masquerade_contact(address, CORE_SIP_DEFAULT_PORT);
    // The line is reported as registered without any registration being started here.
    g_hooks.report_line_state(LS_REGISTERED);
    const PhoneContext* phone = sipua_phone_context_get();
    // A missing phone context counts like a low firmware number, so the subscription goes out in
    // that case too.
    if (phone == nullptr || phone->firmware_numbers[1] <= 69) g_hooks.pnp_subscribe();
    return 0;
}
