// The call logic's and the keys' tables, found at run time (see SCASeam.h).
#include "SCASeam.h"

#include <dlfcn.h>

namespace {

template <typename Table, typename Entry>
const Table* lookup(const Table*& found, const char* name) {
    if (found == nullptr) {
        const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, name));
        if (entry != nullptr) found = entry();
    }
    return found;
}

}  // namespace

const sharedlinex_talk_t* sca_talk() {
    static const sharedlinex_talk_t* found = nullptr;
    return lookup<sharedlinex_talk_t, sharedlinex_talk_fn>(found, SHAREDLINEX_TALK);
}

const sharedlinex_keys_t* sca_keys() {
    static const sharedlinex_keys_t* found = nullptr;
    return lookup<sharedlinex_keys_t, sharedlinex_keys_fn>(found, SHAREDLINEX_KEYS);
}
