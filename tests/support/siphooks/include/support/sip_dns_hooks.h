#pragma once
// The DNS query layer pointed at a test's own server, for tests outside a test namespace.
#include <string>

namespace support {

// c-ares set up once for the test program, as the SIP program's main does.
void ares_library_once();

// While the object lives every resolver channel of the query layer asks only the servers
// ("127.0.0.1:5353", comma-separated) instead of those of the root's /etc/resolv.conf. One
// object at a time; created before the threads that resolve.
class DnsServersOverride {
public:
    explicit DnsServersOverride(std::string servers_csv);
    ~DnsServersOverride();
    DnsServersOverride(const DnsServersOverride&) = delete;
    DnsServersOverride& operator=(const DnsServersOverride&) = delete;
};

}  // namespace support
