#pragma once
// Account services of the user-agent core.
#include <cstddef>

// Replaces every occurrence of `pattern` in `text` (a buffer of `size` bytes) by
// `replacement`, left to right, without scanning the replacements again. A result longer than
// size - 1 characters is cut there. 0, or -1 for a null argument, a size of 0, or an empty text
// or pattern (the text is left as it was).
int sipua_misc_replace_all(char* text, std::size_t size, const char* pattern, const char* replacement);
