// Placeholders of the backlight's flat functions (see BackLightStubs.h).
#include "BackLightStubs.h"

namespace {

// Sends the flat backlight calls through the table g_hooks, whose entries do nothing at first, can
// be replaced one by one through backlight_stub_hooks, and return when kPlaceholders is copied
// over them.
void no_event(BACK_LIGHT_TYPE, bool) {}
void no_manager() {}

constexpr backlight_stub_hooks_t kPlaceholders = {no_event, no_manager, no_manager, no_manager};
backlight_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

backlight_stub_hooks_t* backlight_stub_hooks() { return &g_hooks; }
void backlight_stub_reset_hooks() { g_hooks = kPlaceholders; }

void backlight_RegisterEvent(BACK_LIGHT_TYPE type, bool on) { g_hooks.register_event(type, on); }
void backlight_Init() { g_hooks.init(); }
void backlight_UnInit() { g_hooks.uninit(); }
void backlight_Reset() { g_hooks.reset(); }
