// The upper libraries' tables, found at run time (see FWD_DNDSeam.h).
#include "FWD_DNDSeam.h"

#include <dlfcn.h>

namespace {

template <class Table>
const Table* lookup(const char* name) {
    using Entry = const Table* (*)();
    static const Table* found = nullptr;  // main thread only, as its callers
    if (found == nullptr) {
        const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, name));
        if (entry != nullptr) found = entry();
    }
    return found;
}

}  // namespace

const divertquietx_accounts_t* divertquiet_accounts() { return lookup<divertquietx_accounts_t>(DIVERTQUIETX_ACCOUNTS); }
const divertquietx_units_t* divertquiet_units() { return lookup<divertquietx_units_t>(DIVERTQUIETX_UNITS); }
const divertquietx_keys_t* divertquiet_keys() { return lookup<divertquietx_keys_t>(DIVERTQUIETX_KEYS); }
const divertquietx_talk_t* divertquiet_talk() { return lookup<divertquietx_talk_t>(DIVERTQUIETX_TALK); }
