#include "support/env.h"

#include <cstdlib>
#include <cstring>

namespace support {

bool running_under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace support
