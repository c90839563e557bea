// Network queries of the simulated board: flags, modes, addresses, MAC text and address checks.
#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "boardctl.h"
#include "boardctl_sim.h"

namespace {

using boardctl_detail::Address;
namespace key = boardx::key;

// Answers network queries from the state store and checks address texts by parsing alone. A query
// reads its key anew, so a changed state shows at the next call. Flags are reduced to 0 or 1 and
// the mode to IPv4 or IPv6, and that mode decides which key address reads for the WAN address. The
// stored MAC is parsed to bytes before it is formatted with the caller's separator.
int flag(const char* name) { return boardx::state_get_int(name) != 0 ? 1 : 0; }
int number(const char* name) { return static_cast<int>(boardx::state_get_int(name)); }

struct AddressKey {
    Address which;
    const char* key;
};

// WanIP has no row here, because its key depends on the network mode; address handles it before
// the search.
const AddressKey kAddressKeys[] = {
    {Address::LanIP, key::kLanIp},
    {Address::LocalIPv4, key::kIpv4},
    {Address::LocalIPv6, key::kIpv6},
    {Address::WanNetmaskIPv4, key::kIpv4Netmask},
    {Address::WanGatewayIPv4, key::kIpv4Gateway},
    {Address::WanPrimaryDNSIPv4, key::kIpv4Dns1},
    {Address::WanSecondaryDNSIPv4, key::kIpv4Dns2},
    {Address::WanPrefixIPv6, key::kIpv6Prefix},
    {Address::WanNetmaskIPv6, key::kIpv6Netmask},
    {Address::WanGatewayIPv6, key::kIpv6Gateway},
    {Address::WanPrimaryDNSIPv6, key::kIpv6Dns1},
    {Address::WanSecondaryDNSIPv6, key::kIpv6Dns2},
};

// Six bytes from "02:00:7f:00:01:01", "02-00-7F-00-01-01" or "02007f000101".
bool parse_mac(const std::string& text, unsigned char (&bytes)[6]) {
    // Seventeen characters are six pairs with five separators, twelve are the pairs alone.
    // Settling the length first keeps the indexes below inside the text.
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12) return false;
    // The last pair starts at 5 * 3 = 15 with separators and at 5 * 2 = 10 without.
    const std::size_t step = separated ? 3 : 2;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string pair = text.substr(i * step, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        // Each later separator must equal the first, so a text mixing ':' and '-' fails here.
        if (separated && i < 5 && text[i * step + 2] != text[2]) return false;
        bytes[i] = static_cast<unsigned char>(std::strtoul(pair.c_str(), nullptr, 16));
    }
    // The loop only showed that the separators are alike; this limits them to ':' or '-'.
    return !separated || text[2] == ':' || text[2] == '-';
}

bool valid_port(const char* text) {
    // Refuses an empty port and a leading zero. Five digits at most keep the value within 99999,
    // so strtol cannot overflow.
    if (*text == '\0' || *text == '0' || std::strlen(text) > 5) return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    const long port = std::strtol(text, nullptr, 10);
    // "65536" passes the length and digit checks and is refused here.
    return port >= 1 && port <= 65535;
}

}  // namespace

namespace boardctl_detail {

std::string address(Address which) {
    if (which == Address::WanIP) return boardx::state_get(netGetNetworkMode() == IPv6 ? key::kIpv6 : key::kIpv4);
    for (const AddressKey& entry : kAddressKeys)
        if (entry.which == which) return boardx::state_get(entry.key);
    return {};
}

}  // namespace boardctl_detail

extern "C" {

int netIsNetworkReady(void) { return flag(key::kNetworkReady); }
int netIsCableConnected(void) { return flag(key::kCableConnected); }
int netIsIPConflictting(void) { return flag(key::kIpConflict); }
int netGetNetworkSta(void) { return number(key::kIpv4Status); }
int netGetIPv6Status(void) { return number(key::kIpv6Status); }
int netGetNetworkMode(void) { return number(key::kNetworkMode) == IPv6 ? IPv6 : IPv4; }
int netGetNetworkType(void) { return number(key::kNetworkType); }
int netGetIPv6Type(void) { return number(key::kIpv6Type); }

const char* netGetMACText(char separator, int flag) {
    // Room for 12 digits, 5 separators and the terminator.
    thread_local char text[18];
    text[0] = '\0';
    unsigned char bytes[6];
    // A nonzero flag or a malformed stored MAC gives the empty text.
    if (flag != 0 || !parse_mac(boardx::state_get(key::kMac), bytes)) return text;
    char* out = text;
    for (int i = 0; i < 6; ++i) {
        // A separator of 0 joins the pairs, as in "02007F000101".
        if (i > 0 && separator != 0) *out++ = separator;
        out += std::snprintf(out, 3, "%02X", bytes[i]);
    }
    return text;
}

int netIsValidIP(const char* text) {
    if (text == nullptr) return 0;
    std::string host = text;
    const std::size_t colon = host.find(':');
    // A port is optional, but a colon demands a valid one: a trailing colon leaves an empty port
    // and fails. "::1" fails too, as ":1" is not a number.
    if (colon != std::string::npos) {
        if (!valid_port(text + colon + 1)) return 0;
        host.resize(colon);
    }
    in_addr parsed{};
    return inet_pton(AF_INET, host.c_str(), &parsed) == 1 ? 1 : 0;
}

int netIsValidIPV6(const char* text) {
    in6_addr parsed{};
    return text != nullptr && inet_pton(AF_INET6, text, &parsed) == 1 ? 1 : 0;
}

}  // extern "C"
