#pragma once

#include <optional>
#include <string>

namespace support {

// Whole content of a host file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Writes a host file whole, creating its directories; throws when it cannot.
void write_file(const std::string& path, const std::string& content);

}  // namespace support
