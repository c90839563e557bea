// The tables of the libraries above the common units, found at run time (see CommonUnitsSeam.h).
#include "CommonUnitsSeam.h"

#include <dlfcn.h>

#include <atomic>

namespace {

// Asks the dynamic linker for a library's exported function by name, calls it and caches the table
// in the accessor's own static atomic. A null result is not cached, so a library loaded later is
// still found by a later call.
template <class Table>
const Table* Lookup(const char* name, std::atomic<const Table*>& found) {
    const Table* table = found.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    using Entry = const Table* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, name));
    table = entry != nullptr ? entry() : nullptr;
    // Release pairs with the acquire load above; threads racing here only repeat the lookup.
    if (table != nullptr) found.store(table, std::memory_order_release);
    return table;
}

}  // namespace

const commonunitsx_talk_t* commonunits_talk() {
    static std::atomic<const commonunitsx_talk_t*> found{nullptr};
    return Lookup(COMMONUNITSX_TALK, found);
}

const commonunitsx_directory_t* commonunits_directory() {
    static std::atomic<const commonunitsx_directory_t*> found{nullptr};
    return Lookup(COMMONUNITSX_DIRECTORY, found);
}
