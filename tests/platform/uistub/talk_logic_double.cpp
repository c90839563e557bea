// A call logic for the talk screens' tests: counts its starts and stops.
#include <atomic>

namespace {

std::atomic<int> g_inits{0};
std::atomic<int> g_uninits{0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void uistub_talk_logic_init(void) { ++g_inits; }
__attribute__((visibility("default"))) void uistub_talk_logic_uninit(void) { ++g_uninits; }
__attribute__((visibility("default"))) int talk_logic_double_inits(void) { return g_inits; }
__attribute__((visibility("default"))) int talk_logic_double_uninits(void) { return g_uninits; }
}
