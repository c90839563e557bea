#pragma once
// Small helpers of the base library: the tokenizer, the tick count and sleeping.
#include <cstdint>
#include <string>

namespace ORV_StringHelper {

// Sets `phrase` to the text from `cursor` up to the first `token` character, moves `cursor` past
// that character and returns 0. Without a `token` in the rest of the text (or with a null cursor)
// it returns -1 and changes neither `phrase` nor `cursor`.
int orvPeekPhraseByCharToken(const char*& cursor, std::string& phrase, char token);

}  // namespace ORV_StringHelper

// Milliseconds of a monotonic clock (not the wall clock); callers may keep the low 32 bits.
uint64_t orvGetTickCount();

// Pauses the calling thread for `ms` milliseconds (nothing for 0 or less).
void orvSleep(int ms);

// Test hook: offered every pause of orvSleep (ms above 0) first, on the sleeping thread; when it
// returns true it stood in for the pause and the thread does not sleep. nullptr removes it.
using orvx_sleep_hook = bool (*)(int ms);
void orvx_set_sleep_hook(orvx_sleep_hook hook);
