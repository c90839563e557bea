// The fake network interfaces of the port-layer tests (see iface_fixture.h).
#include "iface_fixture.h"

#include <arpa/inet.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

#include "rootfs.h"
#include "ua/core/gif.h"

namespace core_test {

namespace {

// Stands in for ioctl and returns -1 for whatever it does not know. The two requests handled first
// take other argument types, an ifconf and a character buffer; the remaining ones take an ifreq,
// whose name selects the interface.
int fake_ioctl(int, unsigned long request, void* argument) {
    if (request == SIOCGIFCONF) {
        const std::vector<std::string>& names = FakeInterfaces::conf_names();
        if (names.empty()) return -1;
        auto* conf = static_cast<ifconf*>(argument);
        // The length is in bytes on entry and on return. With room for two records and three
        // names, two are filled in and the length becomes twice the size of an ifreq.
        const size_t room = static_cast<size_t>(conf->ifc_len) / sizeof(ifreq);
        size_t n = 0;
        for (; n < names.size() && n < room; ++n)
            std::snprintf(conf->ifc_req[n].ifr_name, IFNAMSIZ, "%s", names[n].c_str());
        conf->ifc_len = static_cast<int>(n * sizeof(ifreq));
        return 0;
    }
    if (request == 22) {
        const std::string& version = FakeInterfaces::driver_version();
        if (version.empty()) return -1;
        // The caller's buffer must hold the version and its terminator, as no length is passed.
        std::strcpy(static_cast<char*>(argument), version.c_str());
        return 0;
    }
    auto* ifr = static_cast<ifreq*>(argument);
    const auto it = FakeInterfaces::ifaces().find(ifr->ifr_name);
    if (it == FakeInterfaces::ifaces().end()) return -1;
    const fake_iface& iface = it->second;
    switch (request) {
        case SIOCGIFFLAGS: ifr->ifr_flags = iface.flags; return 0;
        case SIOCGIFHWADDR:
            ifr->ifr_hwaddr.sa_family = static_cast<unsigned short>(iface.hw_type);
            std::memcpy(ifr->ifr_hwaddr.sa_data, iface.mac, 6);
            return 0;
        case SIOCGIFADDR: {
            // An interface can exist without an IPv4 address: this request then fails while flags
            // and hardware address are still answered.
            if (iface.ipv4.empty()) return -1;
            auto* in = reinterpret_cast<sockaddr_in*>(&ifr->ifr_addr);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, iface.ipv4.c_str(), &in->sin_addr);
            return 0;
        }
        default: return -1;
    }
}

// The system's ioctl is variadic, so this wrapper gives it the fixed parameters of the hook.
int system_ioctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }

}  // namespace

FakeInterfaces::FakeInterfaces(const support::PhoneRoot& root) : root_(root) {
    // Redirects the proc directory into the test root; the file has to be in place before the
    // reload.
    root_.write("/etc/platform.ini", "[paths]\n/proc/net/ = " + root_.dir() + "/procnet/\n");
    rootfs_reload();
    gif_ioctl() = fake_ioctl;
    // The tables are static and outlast an instance, so entries of an earlier test are dropped
    // here.
    ifaces().clear();
    driver_version().clear();
    conf_names().clear();
}

// Puts back the real ioctl and an empty path mapping. Writing the file uses root_, so the root
// passed to the constructor must outlive this object.
FakeInterfaces::~FakeInterfaces() {
    gif_ioctl() = system_ioctl;
    root_.write("/etc/platform.ini", "");
    rootfs_reload();
}

// Static because fake_ioctl is a plain function and has no instance to ask.
std::map<std::string, fake_iface>& FakeInterfaces::ifaces() {
    static std::map<std::string, fake_iface> table;
    return table;
}

std::string& FakeInterfaces::driver_version() {
    static std::string version;
    return version;
}

std::vector<std::string>& FakeInterfaces::conf_names() {
    static std::vector<std::string> names;
    return names;
}

void FakeInterfaces::write_dev(const std::vector<std::string>& names) const {
    // The two heading lines come before the interfaces as in the kernel's file, so the reader has
    // to skip them here too.
    std::string text = "Inter-|   Receive                            |  Transmit\n"
                       " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n";
    for (const std::string& name : names) text += "  " + name + ":  100 2 0 0 0 0 0 0 100 2 0 0 0 0 0 0\n";
    root_.write("/procnet/dev", text);
}

void FakeInterfaces::write_inet6(const std::vector<std::tuple<std::string, int, std::string>>& lines) const {
    std::string text;
    char line[128];
    for (const auto& [address, scope, name] : lines) {
        // The scope is written in hexadecimal, so 32 appears as 20, and a name shorter than eight
        // characters is padded on the left.
        std::snprintf(line, sizeof line, "%s 02 40 %02x 80 %8s\n", address.c_str(), scope, name.c_str());
        text += line;
    }
    root_.write("/procnet/if_inet6", text);
}

}  // namespace core_test
