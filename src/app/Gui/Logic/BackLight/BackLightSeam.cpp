// The programmable keys' table for the backlight, found at run time (see BackLightSeam.h).
#include "BackLightSeam.h"

#include <dlfcn.h>

const backlightx_keys_t* backlight_keys() {
    static const backlightx_keys_t* found = nullptr;  // main thread only
    if (found != nullptr) return found;
    const auto lookup = reinterpret_cast<backlightx_keys_fn>(dlsym(RTLD_DEFAULT, BACKLIGHTX_KEYS));
    found = lookup != nullptr ? lookup() : nullptr;
    return found;
}
