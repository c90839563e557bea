#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace support {

class PhoneRoot;

// A dnsmasq DNS server for one test, answering only from the records it is given (no upstream,
// no hosts file) on one address and port, with every query in its log. Inside a test namespace
// it listens on port 53 and writes the root's /etc/resolv.conf naming it; outside, on a free
// port that the test hands to the resolver itself. The constructor returns once the server
// answers; the destructor stops and reaps it.
class DnsmasqServer {
public:
    struct Options {
        std::string address = "127.0.0.1";
        int port = 0;  // 0: 53 inside a test namespace, else a free port
        // Records as dnsmasq options without the leading "--": "host-record=pbx.example.com,
        // 192.0.2.10", "srv-host=_sip._udp.example.com,pbx.example.com,5060,0,10",
        // "naptr-record=example.com,10,50,S,SIP+D2U,,_sip._udp.example.com".
        std::vector<std::string> records;
        int ttl = 600;                        // TTL of every answer (--local-ttl)
        std::string domain = "example.com";   // other names of it are answered NXDOMAIN
    };

    // True when dnsmasq is installed.
    static bool available();

    DnsmasqServer(const PhoneRoot& root, Options options);  // throws when it cannot start
    ~DnsmasqServer();
    DnsmasqServer(const DnsmasqServer&) = delete;
    DnsmasqServer& operator=(const DnsmasqServer&) = delete;

    const std::string& address() const { return options_.address; }
    int port() const { return options_.port; }
    // "address:port", as ares_set_servers_ports_csv takes it.
    std::string server_csv() const;

    // Questions asked so far, in order, as "TYPE name" ("SRV _sip._udp.example.com"); the
    // server's own readiness probes are left out.
    std::vector<std::string> queries() const;
    void clear_queries();
    std::string log() const;

private:
    bool start();
    bool answers() const;

    Options options_;
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
    size_t log_offset_ = 0;  // queries() reads the log from here
};

}  // namespace support
