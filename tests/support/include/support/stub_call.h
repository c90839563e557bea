#pragma once
// One recorded call of a placeholder, as the recording doubles keep them.
#include <cstdint>
#include <string>

namespace support {

struct StubCall {
    std::string name;  // the placeholder's name, as its recorder documents it
    std::string text;  // text argument, when there is one
    intptr_t first = 0;
    intptr_t second = 0;
};

}  // namespace support
