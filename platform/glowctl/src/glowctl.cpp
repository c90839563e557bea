// The indicator-lamp recorder.
#include "glowctl.h"

#include <mutex>
#include <set>

#include "stubjournal.h"

namespace {

// Guards g_lit.
std::mutex g_mutex;
std::set<int> g_lit;

}  // namespace

namespace ledlamp {

void ledlamp_Init() { stubjournal::record("glowctl", "ledlamp_Init"); }

void ledlamp_PostEvent(int event, bool on) {
    {
        // The lock covers only the set; the journal is written after its release.
        std::lock_guard<std::mutex> lock(g_mutex);
        // A set does not count: after two posts of "on", a single "off" puts the event out.
        if (on)
            g_lit.insert(event);
        else
            g_lit.erase(event);
    }
    stubjournal::record("glowctl", "ledlamp_PostEvent",
                        {stubjournal::number("event", event), stubjournal::number("on", on)});
}

}  // namespace ledlamp

bool ledlampx_is_on(int event) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lit.count(event) != 0;
}

// Clears the lamp states; entries already in the journal stay.
void ledlampx_reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lit.clear();
}
