// Placeholders of the functions of the common units (see CommonUnitsStubs.h).
#include "CommonUnitsStubs.h"

namespace {

void placeholder_bluetooth_init() {}

constexpr commonunits_stub_hooks_t kPlaceholders = {placeholder_bluetooth_init};
commonunits_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

commonunits_stub_hooks_t* commonunits_stub_hooks() { return &g_hooks; }
void commonunits_stub_reset_hooks() { g_hooks = kPlaceholders; }

void Bluetooth_Init() { g_hooks.bluetooth_init(); }
