// Network interfaces of the phone: the interface list with its addresses and ioctls.
#include "ua/core/gif.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rootfs.h"

namespace {

// Collects the network interfaces with their hardware data and addresses, and turns them into a
// flat list of usable addresses. Names come first, from /proc/net/dev or, when that cannot be
// opened, from SIOCGIFCONF; ioctls and then /proc/net/if_inet6 fill in the records made for those
// names. The address list is built from these records, which are freed before it is returned. Both
// lists are singly linked on the heap and have their own free function. Interface ioctls go
// through one replaceable function pointer.
constexpr int kHwTypeUnknown = -1;

int system_ioctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }

// Appends at the tail, so records keep the order in which the system names the interfaces. It does
// not look for duplicates; a caller that may meet a name twice must ask find_iface first.
gif_iface_t* add_iface(gif_iface_list_t* list, const char* name) {
    if (name == nullptr) {
        std::printf("INF:if_name=NULL\n");
        std::printf("ERR:malloc error\n");
        return nullptr;
    }
    // The zeroed memory matters: a record that is never filled has flags 0, no IPv4 address and no
    // IPv6 entries, and its next pointer ends the list.
    auto* iface = static_cast<gif_iface_t*>(std::calloc(1, sizeof(gif_iface_t)));
    if (iface == nullptr) {
        std::printf("ERR:malloc error\n");
        return nullptr;
    }
    std::snprintf(iface->name, sizeof iface->name, "%s", name);
    iface->tx_queue_len = -1;
    if (list->tail != nullptr)
        list->tail->next = iface;
    else
        list->head = iface;
    list->tail = iface;
    return iface;
}

gif_iface_t* find_iface(gif_iface_list_t* list, const char* name) {
    for (gif_iface_t* iface = list->head; iface != nullptr; iface = iface->next)
        if (std::strcmp(iface->name, name) == 0) return iface;
    return nullptr;
}

// The name of a "/proc/net/dev" line: the text before the first ':' after leading blanks;
// false for a name longer than 15 characters or one with a blank.
bool dev_line_name(const char* line, char (&name)[GIF_NAME_SIZE]) {
    while (*line == ' ' || *line == '\t') ++line;
    // For "  eth0: 1234" the blanks are already skipped and the colon is 4 characters on, so the
    // name is "eth0". The length limit leaves room for the closing zero byte.
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr || colon == line || colon - line >= GIF_NAME_SIZE) return false;
    for (const char* at = line; at < colon; ++at)
        if (*at == ' ' || *at == '\t') return false;
    std::memcpy(name, line, static_cast<size_t>(colon - line));
    name[colon - line] = '\0';
    return true;
}

// Each field is filled independently, so an ioctl that fails leaves its field as it was and the
// rest still get their values.
void fill_iface(int fd, gif_iface_t* iface) {
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", iface->name);
    gif_ioctl_fn call = gif_ioctl();
    // The results share one union inside the request, so each must be copied out before the next
    // call overwrites it. The name lies outside the union and stays valid for the whole series.
    if (call(fd, SIOCGIFHWADDR, &request) == 0) {
        // The cast to short makes the hardware type 0xFFFF (ARPHRD_VOID) into -1, which is
        // kHwTypeUnknown. Type 0xFFFE, which Linux gives tun devices, becomes -2 and is therefore
        // not filtered out later.
        iface->hw_type = static_cast<short>(request.ifr_hwaddr.sa_family);
        std::memcpy(iface->hw_addr, request.ifr_hwaddr.sa_data, sizeof iface->hw_addr);
    }
    if (call(fd, SIOCGIFMETRIC, &request) == 0) iface->metric = request.ifr_metric;
    if (call(fd, SIOCGIFMTU, &request) == 0) iface->mtu = request.ifr_mtu;
    if (call(fd, SIOCGIFMAP, &request) == 0) {
        iface->map[0] = request.ifr_map.mem_start;
        iface->map[1] = request.ifr_map.mem_end;
        iface->map[2] = request.ifr_map.base_addr;
        iface->map[3] = request.ifr_map.irq;
    }
    // Without an IPv4 address the peer, broadcast and mask queries are pointless, and has_ipv4
    // stays 0.
    if (call(fd, SIOCGIFADDR, &request) != 0) return;
    iface->has_ipv4 = 1;
    iface->addr = request.ifr_addr;
    if (call(fd, SIOCGIFDSTADDR, &request) == 0) iface->dstaddr = request.ifr_dstaddr;
    if (call(fd, SIOCGIFBRDADDR, &request) == 0) iface->broadaddr = request.ifr_broadaddr;
    if (call(fd, SIOCGIFNETMASK, &request) == 0) iface->netmask = request.ifr_netmask;
}

// The ioctl fields of every record; false when SIOCGIFFLAGS fails, which ends the filling.
bool fill_ifaces(gif_iface_list_t* list) {
    // The socket is only a handle for the interface ioctls; nothing is sent on it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool filled = true;
    for (gif_iface_t* iface = list->head; iface != nullptr; iface = iface->next) {
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", iface->name);
        // After a failure here, this record and those behind it keep flags 0, which
        // gif_addr_info_get treats as an interface that is down.
        if (gif_ioctl()(fd, SIOCGIFFLAGS, &request) != 0) {
            std::printf("ERR:ioctl error\n");
            filled = false;
            break;
        }
        iface->flags = request.ifr_flags;
        fill_iface(fd, iface);
    }
    close(fd);
    return filled;
}

// Adds addresses only to records already in the list, so the names must have been read before. If
// the file cannot be opened, the records simply have no IPv6 entries.
void read_ipv6(gif_iface_list_t* list) {
    FILE* file = rootfs_fopen("/proc/net/if_inet6", "r");
    if (file == nullptr) return;
    char group[8][5];
    unsigned index, prefix, scope, flags;
    char name[32];  // the line's name may be longer than a record's
    // The address stands in the file as 32 hex digits without colons, so it is read as eight
    // groups of four. The loop stops at the first line that does not yield all 13 fields.
    while (std::fscanf(file, "%4s%4s%4s%4s%4s%4s%4s%4s %08x %02x %02x %02x %20s\n", group[0], group[1], group[2],
                       group[3], group[4], group[5], group[6], group[7], &index, &prefix, &scope, &flags,
                       name) == 13) {
        gif_iface_t* iface = find_iface(list, name);
        // Addresses of unlisted interfaces are dropped, as are those beyond the GIF_IPV6_MAX slots
        // of a record.
        if (iface == nullptr || iface->ipv6_count >= GIF_IPV6_MAX) continue;
        char text[48];
        // Colons are put back because inet_pton needs them. Eight groups of four and seven colons
        // make 39 characters, which fits the buffer.
        std::snprintf(text, sizeof text, "%s:%s:%s:%s:%s:%s:%s:%s", group[0], group[1], group[2], group[3], group[4],
                      group[5], group[6], group[7]);
        gif_ipv6_t& entry = iface->ipv6[iface->ipv6_count];
        if (inet_pton(AF_INET6, text, &entry.address.sin6_addr) != 1) continue;
        entry.address.sin6_family = AF_INET6;
        entry.scope = static_cast<int>(scope);
        // The count moves only after a successful conversion, so a slot whose address could not be
        // parsed is used again for the next one.
        ++iface->ipv6_count;
    }
    std::fclose(file);
}

// "eth" followed by a number other than 0: a port of the phone's switch that is not its uplink.
bool is_other_eth(const char* name) {
    // The prefix test runs first, so name[3] is at worst the closing zero byte. "eth1" is true;
    // "eth0" is false, and so is "eth0.5", because atoi stops at the dot.
    if (std::strncmp(name, "eth", 3) != 0 || name[3] < '0' || name[3] > '9') return false;
    return std::atoi(name + 3) != 0;
}

// tail points at the pointer that the next entry must go into, at first the caller's own, so an
// empty list needs no special case. If memory runs out, tail does not move and the list stays well
// formed.
gif_addr_info_t* append_addr(gif_addr_info_t**& tail, int kind, int family, const char* name) {
    auto* entry = static_cast<gif_addr_info_t*>(std::calloc(1, sizeof(gif_addr_info_t)));
    if (entry == nullptr) return nullptr;
    entry->kind = kind;
    entry->family = family;
    std::snprintf(entry->ifname, sizeof entry->ifname, "%s", name);
    *tail = entry;
    tail = &entry->next;
    return entry;
}

}  // namespace

// Returns a reference, so assigning to the result replaces the ioctl for all later calls in the
// process.
gif_ioctl_fn& gif_ioctl() {
    static gif_ioctl_fn call = system_ioctl;
    return call;
}

int gif_read_iface_list(gif_iface_list_t* list, const char* name) {
    FILE* file = rootfs_fopen("/proc/net/dev", "r");
    if (file == nullptr) {
        std::printf("ERR:fopen[%s] fail\n", "/proc/net/dev");
        return 1;
    }
    char line[512];
    int version = 0;
    // The first two lines are column headings and must be consumed before names are read. The
    // version taken from the second is used only in the error message below.
    for (int header = 0; header < 2 && std::fgets(line, sizeof line, file) != nullptr; ++header)
        if (header == 1) version = std::strstr(line, "compressed") ? 2 : std::strstr(line, "bytes") ? 1 : 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char iface_name[GIF_NAME_SIZE];
        if (!dev_line_name(line, iface_name)) continue;
        // A given name limits the list to that interface. If it does not occur, the list stays
        // empty and the result is still 0.
        if (name != nullptr && std::strcmp(name, iface_name) != 0) continue;
        if (add_iface(list, iface_name) == nullptr) {
            std::printf("ERR:ife=%p, buf:%s, netdev_vsn:%d\n", static_cast<void*>(nullptr), line, version);
            break;
        }
    }
    std::fclose(file);
    return 0;
}

int gif_read_iface_list_conf(gif_iface_list_t* list, const char* name) {
    (void)name;  // every interface the system names
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    // Room grows by ten entries while the answer fills it exactly.
    std::vector<ifreq> entries(30);
    ifconf conf{};
    int result = 0;
    for (;;) {
        const int size = static_cast<int>(entries.size() * sizeof(ifreq));
        // Length and pointer are set anew on each pass, because the call overwrites the length and
        // growing the vector may move its storage.
        conf.ifc_len = size;
        conf.ifc_req = entries.data();
        if (gif_ioctl()(fd, SIOCGIFCONF, &conf) != 0) {
            result = 1;
            break;
        }
        // SIOCGIFCONF cuts its answer to the room given without reporting an error, so a
        // completely filled buffer may mean that more exists. With 30 entries all used, the next
        // pass asks for 40.
        if (conf.ifc_len != size) break;
        entries.resize(entries.size() + 10);
    }
    close(fd);
    if (result != 0) return result;
    const size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
    for (size_t n = 0; n < count && n < entries.size(); ++n) {
        char iface_name[GIF_NAME_SIZE];
        std::snprintf(iface_name, sizeof iface_name, "%s", entries[n].ifr_name);
        // An interface with several IPv4 addresses can appear more than once in the answer, yet
        // must get one record.
        if (find_iface(list, iface_name) == nullptr) add_iface(list, iface_name);
    }
    return 0;
}

int gif_iface_list_read(gif_iface_list_t* list, const char* name) {
    // The second source is tried only if the first reports failure; an empty but readable
    // /proc/net/dev does not lead to it.
    if (gif_read_iface_list(list, name) != 0 && gif_read_iface_list_conf(list, name) != 0) {
        std::printf("ERR:get gif_read_iface_list() error\n");
        return 1;
    }
    fill_ifaces(list);
    read_ipv6(list);
    return 0;
}

void gif_iface_list_free(gif_iface_list_t* list) {
    while (list->head != nullptr) {
        gif_iface_t* next = list->head->next;
        std::free(list->head);
        list->head = next;
    }
    // With tail cleared as well, the list can be filled again; otherwise add_iface would link onto
    // freed memory.
    list->tail = nullptr;
}

// Returns 0 even when no address is found, so callers must be ready for a null list. The entries
// belong to the caller, who releases them with gif_addr_info_free.
int gif_addr_info_get(gif_addr_info_t** out) {
    if (out == nullptr) return 1;
    *out = nullptr;
    gif_iface_list_t list{};
    gif_iface_list_read(&list, nullptr);
    gif_addr_info_t** tail = out;
    for (const gif_iface_t* iface = list.head; iface != nullptr; iface = iface->next) {
        // Skips interfaces that are down, loopback and SIT devices, unknown hardware types and the
        // other switch ports.
        if ((iface->flags & IFF_UP) == 0 || iface->hw_type == ARPHRD_LOOPBACK || iface->hw_type == ARPHRD_SIT ||
            iface->hw_type == kHwTypeUnknown || is_other_eth(iface->name))
            continue;
        if (iface->has_ipv4 && iface->addr.sa_family == AF_INET) {
            const bool tunnel = std::strstr(iface->name, "tun") != nullptr || std::strstr(iface->name, "tap") != nullptr;
            // The family is stored as a plain number: 2 and, for IPv6 below, 10 are the Linux
            // values of AF_INET and AF_INET6.
            gif_addr_info_t* entry = append_addr(tail, tunnel ? GIF_ADDR_TUNNEL : GIF_ADDR_ORDINARY, 2, iface->name);
            if (entry != nullptr)
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&iface->addr)->sin_addr, entry->address,
                          sizeof entry->address);
        }
        for (int n = 0; n < iface->ipv6_count; ++n) {
            // Keeps global addresses: a link-local fe80 address is listed by Linux with scope
            // 0x20, whose masked value is not 0, while a global one has scope 0.
            if ((iface->ipv6[n].scope & 0xF0) != 0) continue;
            gif_addr_info_t* entry = append_addr(tail, GIF_ADDR_ORDINARY, 10, iface->name);
            if (entry != nullptr)
                inet_ntop(AF_INET6, &iface->ipv6[n].address.sin6_addr, entry->address, sizeof entry->address);
        }
    }
    gif_iface_list_free(&list);
    return 0;
}

void gif_addr_info_free(gif_addr_info_t* list) {
    while (list != nullptr) {
        // The next pointer must be read before its entry is freed.
        gif_addr_info_t* next = list->next;
        std::free(list);
        list = next;
    }
}
