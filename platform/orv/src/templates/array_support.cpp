/*
 * Frees an array buffer and clears pointer and count, making repeat calls harmless.
 */
#include "orv_templates/orv_array_support.h"

#include <cstdlib>

namespace ORV_ArrayHelper {

void base_free_buffer(void*& buffer, int& allocCount) {
    std::free(buffer);
    buffer = nullptr;
    allocCount = 0;
}

}  // namespace ORV_ArrayHelper
