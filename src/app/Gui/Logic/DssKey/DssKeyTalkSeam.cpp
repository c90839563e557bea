// The libraries above the keys, found at run time (see DssKeyTalkSeam.h).
#include "DssKeyTalkSeam.h"

#include <dlfcn.h>

#include <atomic>

// The voice channel's function, resolved among the program's libraries when one defines it.
int voice_GetEHSIndex() __attribute__((weak));

const dsskeyx_talk_t* dsskey_talk() {
    static std::atomic<const dsskeyx_talk_t*> found{nullptr};
    const dsskeyx_talk_t* table = found.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    const auto lookup = reinterpret_cast<dsskeyx_talk_fn>(dlsym(RTLD_DEFAULT, DSSKEYX_TALK));
    table = lookup != nullptr ? lookup() : nullptr;
    if (table != nullptr) found.store(table, std::memory_order_release);
    return table;
}

int dsskey_ehs_index() { return voice_GetEHSIndex != nullptr ? voice_GetEHSIndex() : -1; }
