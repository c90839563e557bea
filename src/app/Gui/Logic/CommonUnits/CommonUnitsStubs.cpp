// Placeholders of the functions of the common units (see CommonUnitsStubs.h).
#include "CommonUnitsStubs.h"

namespace {

// Sends each Bluetooth call through one shared table of function pointers that starts as a copy of
// the placeholders; a caller may overwrite entries through the returned pointer, and the reset
// copies the constant table back.
void placeholder_bluetooth_init() {}
bool placeholder_no_headset() { return false; }

constexpr commonunits_stub_hooks_t kPlaceholders = {placeholder_bluetooth_init, placeholder_no_headset,
                                                    placeholder_no_headset};
commonunits_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

commonunits_stub_hooks_t* commonunits_stub_hooks() { return &g_hooks; }
void commonunits_stub_reset_hooks() { g_hooks = kPlaceholders; }

void Bluetooth_Init() { g_hooks.bluetooth_init(); }

bool Bluetooth_HSPlayRing() { return g_hooks.hs_play_ring(); }
bool Bluetooth_HSStopRing() { return g_hooks.hs_stop_ring(); }
