#pragma once
// Base-library storage of the object arrays: element buffers come from malloc/realloc.

namespace ORV_ArrayHelper {

// Frees the buffer and sets it and its slot count to empty (nullptr, 0).
void base_free_buffer(void*& buffer, int& allocCount);

}  // namespace ORV_ArrayHelper
