// The query layer's channels pointed at a test's DNS server through ares_set_servers_ports_csv.
#include "support/sip_dns_hooks.h"

#include <ares.h>

#include <mutex>
#include <stdexcept>

#include "ua/dns/dnsutils.h"

namespace support {

namespace {

std::string g_servers;  // written before the hook is installed, then only read

void point_at_servers(ares_channel channel) {
    if (ares_set_servers_ports_csv(channel, g_servers.c_str()) != ARES_SUCCESS)
        throw std::runtime_error("ares_set_servers_ports_csv refused " + g_servers);
}

}  // namespace

void ares_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

DnsServersOverride::DnsServersOverride(std::string servers_csv) {
    ares_library_once();
    g_servers = std::move(servers_csv);
    dnsutils_set_channel_hook(point_at_servers);
}

DnsServersOverride::~DnsServersOverride() { dnsutils_set_channel_hook(nullptr); }

}  // namespace support
