// The address whose TCP connects a test namespace holds back (see held_address.h).
#include "support/held_address.h"

#include <cstdlib>
#include <string>

namespace support {

namespace {

// Builds a veth pair with a permanent neighbour entry for kAddress, so the kernel needs no ARP
// reply to send there. make_local puts the address on the loopback device instead.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

HeldAddress::HeldAddress()
    : ready_(run(std::string("ip link add hold0 type veth peer name hold1 && ip addr add 10.98.0.1/24 dev hold0 && "
                             "ip link set hold0 up && ip link set hold1 up && ip neigh replace ") +
                 kAddress + " lladdr 02:00:00:00:00:99 dev hold0 nud permanent")) {}

HeldAddress::~HeldAddress() {
    // Semicolons let the second removal run even when the first fails.
    run(std::string("ip link del hold0 2>/dev/null; ip addr del ") + kAddress + "/32 dev lo 2>/dev/null; true");
}

bool HeldAddress::make_local() { return run(std::string("ip addr add ") + kAddress + "/32 dev lo"); }

}  // namespace support
