// Named clocks: looked up and released, enabled and disabled in pairs; held or enabled clocks
// left at the end of a test are faults.
#include <map>
#include <mutex>
#include <string>

#include "hk_clk.h"
#include "hk_fault.h"
#include "hk_internal.h"

// The counts are independent: users goes up with each successful hk_clk_get, enabled with each
// successful hk_clk_enable, and both must be back at zero when the quiescence check runs.
struct clk {
    std::string name;
    int users = 0;
    int enabled = 0;
    bool missing = false;
    int enable_error = 0;
};

namespace {

struct Clocks {
    std::mutex mutex;
    // Clocks live inside the map, whose elements do not move on insertion, so a pointer from
    // hk_clk_get stays good while other names are added.
    std::map<std::string, clk> by_name;
};

Clocks& clocks() {
    static Clocks* instance = new Clocks;
    return *instance;
}

// Creates the clock at its first mention, which lets a test mark a name missing or failing before
// a driver asks for it. A null name is treated as the empty one. The caller holds the mutex.
clk& named_locked(const char* name) {
    clk& c = clocks().by_name[name ? name : ""];
    c.name = name ? name : "";
    return c;
}

}  // namespace

extern "C" clk* hk_clk_get(const char* name) {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    clk& c = named_locked(name);
    // A failed lookup takes no hold, so no put is due for it.
    if (c.missing) return nullptr;
    ++c.users;
    return &c;
}

extern "C" void hk_clk_put(clk* c) {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    // An unpaired put is reported and the count stays at zero instead of going negative.
    if (c->users == 0) {
        hk_fault("clk_put of clock %s that is not held", c->name.c_str());
        return;
    }
    --c->users;
}

extern "C" int hk_clk_enable(clk* c) {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    // A planned error returns before counting, so the caller owes no disable.
    if (c->enable_error) return c->enable_error;
    ++c->enabled;
    return 0;
}

extern "C" void hk_clk_disable(clk* c) {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    if (c->enabled == 0) {
        hk_fault("clk_disable of clock %s that is not enabled", c->name.c_str());
        return;
    }
    --c->enabled;
}

// Takes effect at the next hk_clk_get; pointers already handed out go on working.
extern "C" void hk_clk_set_missing(const char* name, int missing) {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    named_locked(name).missing = missing != 0;
}

extern "C" void hk_clk_set_enable_error(const char* name, int error) {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    named_locked(name).enable_error = error;
}

extern "C" int hk_clk_enabled(const char* name) {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    return named_locked(name).enabled;
}

// Only reports; the counts are cleared by clocks_reset, so this check has to run before it.
void hk::check_quiescent_clocks() {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    for (const auto& entry : clocks().by_name) {
        if (entry.second.users) hk_fault("clock %s still held", entry.first.c_str());
        if (entry.second.enabled) hk_fault("clock %s still enabled", entry.first.c_str());
    }
}

// Clocks are forgotten: pointers a test left stay valid until the next reset's use.
void hk::clocks_reset() {
    std::lock_guard<std::mutex> lock(clocks().mutex);
    for (auto& entry : clocks().by_name) {
        // Entries are cleared in place and not erased, so that old pointers still lead to a clock.
        entry.second.users = entry.second.enabled = 0;
        entry.second.missing = false;
        entry.second.enable_error = 0;
    }
}
