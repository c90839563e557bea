#pragma once
// The phone's network interfaces for the port-layer tests: a fake ioctl table for the interface
// and driver requests, and the proc files "/proc/net/dev" and "/proc/net/if_inet6" written into
// the test root, which the interface reader is pointed at while an instance lives.
#include <net/if.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/phone_root.h"

namespace core_test {

struct fake_iface {
    short flags;
    int hw_type;
    std::string ipv4;  // empty: none
    unsigned char mac[6];
};

constexpr short kUp = IFF_UP | IFF_RUNNING;

class FakeInterfaces {
public:
    explicit FakeInterfaces(const support::PhoneRoot& root);
    ~FakeInterfaces();
    FakeInterfaces(const FakeInterfaces&) = delete;
    FakeInterfaces& operator=(const FakeInterfaces&) = delete;

    // The interfaces the ioctls know, by name.
    static std::map<std::string, fake_iface>& ifaces();
    // The answer of the drivers' ioctl 22; empty: it fails.
    static std::string& driver_version();
    // The names SIOCGIFCONF answers; empty: it fails.
    static std::vector<std::string>& conf_names();

    // "/proc/net/dev" naming the interfaces.
    void write_dev(const std::vector<std::string>& names) const;
    // Lines of "/proc/net/if_inet6": {address in 32 hex digits, scope, name}.
    void write_inet6(const std::vector<std::tuple<std::string, int, std::string>>& lines) const;

private:
    const support::PhoneRoot& root_;
};

}  // namespace core_test
