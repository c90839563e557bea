// Requests to the core's ethtool entry as the ethtool program makes them.
#include "support/ethtool_request.h"

#include <cstring>

#include "hk_netdev.h"

namespace support {

int ethtool_request(const char* name, void* record) {
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    ifr.ifr_data = record;
    return hk_netdev_ioctl(SIOCETHTOOL, &ifr);
}

}  // namespace support
