// The call logic's table, found at run time (see CallParkTalkSeam.h).
#include "CallParkTalkSeam.h"

#include <dlfcn.h>

const parklotx_talk_t* callpark_talk() {
    static const parklotx_talk_t* found = nullptr;
    if (found == nullptr) {
        const auto entry = reinterpret_cast<parklotx_talk_fn>(dlsym(RTLD_DEFAULT, PARKLOTX_TALK));
        if (entry != nullptr) found = entry();
    }
    return found;
}
