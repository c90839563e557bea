// The call logic's table, found at run time (see CallCompletionTalkSeam.h).
#include "CallCompletionTalkSeam.h"

#include <dlfcn.h>

const busyretryx_talk_t* callcompletion_talk() {
    static const busyretryx_talk_t* found = nullptr;
    if (found == nullptr) {
        const auto entry = reinterpret_cast<busyretryx_talk_fn>(dlsym(RTLD_DEFAULT, BUSYRETRYX_TALK));
        if (entry != nullptr) found = entry();
    }
    return found;
}
