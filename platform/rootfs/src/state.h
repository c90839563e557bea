#pragma once
// Process-wide state of the root layer: the root, platform.ini and the prefix table, read once.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ini_text.h"

namespace rootfs_detail {

struct State {
    std::string root;           // normalised, "/" or without a trailing '/'
    ini_text::Document file;    // <root>/etc/platform.ini, empty when missing
    // (logical prefix, host target), longest prefix first.
    std::vector<std::pair<std::string, std::string>> prefixes;
};

std::shared_ptr<const State> state();
void reset_state();

// Lexical normalisation of an absolute path; false when ".." climbs above "/".
bool normalise(std::string_view path, std::string& out);

}  // namespace rootfs_detail
