// Requests to the core's ethtool entry as the ethtool program makes them.
#pragma once

#include <cstdint>

namespace support {

// SIOCETHTOOL on the interface `name` with `record` (a request record of hk_ethtool.h, its
// first word the command): the ioctl's result.
int ethtool_request(const char* name, void* record);

}  // namespace support
