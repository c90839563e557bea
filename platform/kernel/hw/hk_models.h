// Interfaces between the hardware models; called with the register lock held.
#pragma once

#include <cstdint>

namespace hk {

// True and the bus time it started when the switch clock runs.
bool chipc_switch_clock(uint64_t* since_ns);

}  // namespace hk
