// Capture files of Ethernet frames, for decoders such as tcpdump.
#include "support/pcap_file.h"

#include <fstream>
#include <stdexcept>

namespace support {
namespace {

// Writes the low byte first whatever the host's byte order: 0xa1b2c3d4 becomes d4 c3 b2 a1.
void put32(std::ofstream& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.write(bytes, 4);
}

void put16(std::ofstream& out, uint16_t value) {
    const char bytes[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
}

}  // namespace

void write_pcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames) {
    // Readers detect the file's byte order from the magic number, so all fields must go through
    // put32 and put16.
    constexpr uint32_t kMagic = 0xa1b2c3d4, kSnapLength = 65535, kLinkEthernet = 1;
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + path);
    put32(out, kMagic);
    // Format version 2.4, major number first.
    put16(out, 2);
    put16(out, 4);
    put32(out, 0);  // time zone
    put32(out, 0);  // accuracy
    put32(out, kSnapLength);
    put32(out, kLinkEthernet);
    uint32_t second = 0;
    for (const auto& frame : frames) {
        // Seconds, then microseconds: the third frame is stamped 2 s and 0 µs.
        put32(out, second++);
        put32(out, 0);
        // Captured length, then original length; they are equal because frames are written whole.
        put32(out, static_cast<uint32_t>(frame.size()));
        put32(out, static_cast<uint32_t>(frame.size()));
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
    // A stream error persists, so one check here covers the writes above it.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace support
