// Capture files of Ethernet frames, for decoders such as tcpdump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Writes the frames (from the destination address on, no check sequence) to a classic pcap
// file of link type Ethernet, one second apart; throws when it cannot.
void write_pcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames);

}  // namespace support
