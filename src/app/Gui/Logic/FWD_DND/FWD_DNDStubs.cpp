// Placeholders of the forward and do-not-disturb flat functions (see FWD_DNDStubs.h).
#include "FWD_DNDStubs.h"

namespace {

int dnd_nothing_to_reset(int) { return 1; }
int fwd_nothing_to_reset(int) { return 0; }

constexpr fwd_dnd_stub_hooks_t kPlaceholders = {dnd_nothing_to_reset, fwd_nothing_to_reset};
fwd_dnd_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

fwd_dnd_stub_hooks_t* fwd_dnd_stub_hooks() { return &g_hooks; }
void fwd_dnd_stub_reset_hooks() { g_hooks = kPlaceholders; }

int dnd_ResetSyncStatus(int iLineId) { return g_hooks.dnd_reset_sync_status(iLineId); }
int fwd_ResetSyncStatus(int iLineId) { return g_hooks.fwd_reset_sync_status(iLineId); }
