// The call logic's table for the idle screen's keys, found at run time (see CommonUnitsTalkSeam.h).
#include "CommonUnitsTalkSeam.h"

#include <dlfcn.h>

#include <atomic>

const commonunitsx_talk_t* commonunits_talk() {
    static std::atomic<const commonunitsx_talk_t*> found{nullptr};
    const commonunitsx_talk_t* table = found.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    const auto lookup = reinterpret_cast<commonunitsx_talk_fn>(dlsym(RTLD_DEFAULT, COMMONUNITSX_TALK));
    table = lookup != nullptr ? lookup() : nullptr;
    if (table != nullptr) found.store(table, std::memory_order_release);
    return table;
}
