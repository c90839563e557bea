#pragma once
// In-place text replacement shared by the container and the page plug-in: one definition in
// the process for both.
#include <cstddef>

// Size of the buffers ReplaceStr works in: results have at most kReplaceStrSize - 1 characters.
constexpr std::size_t kReplaceStrSize = 512;

// Replaces every occurrence of pattern in text, left to right and without overlap, by
// replacement; text must have room for the result. 0 when something was replaced; -1 when
// nothing was, an argument is null, the pattern is empty or the result would not fit
// kReplaceStrSize bytes (text unchanged).
int ReplaceStr(char* text, const char* pattern, const char* replacement);
