#pragma once

#include <cstring>
#include <string>

// A death-test pattern that matches text literally.
inline std::string literally(const std::string &text) {
    std::string pattern;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}
