// Placeholders of the forward and do-not-disturb flat functions (see FWD_DNDStubs.h).
#include "FWD_DNDStubs.h"

namespace {

int dnd_nothing_to_reset(int) { return 1; }
int fwd_nothing_to_reset(int) { return 0; }
bool not_active() { return false; }
bool rule_off(int, int) { return false; }
bool no_target(int, int, std::string&) { return false; }
const ForwardElemData* no_data(int, ForwardType) { return nullptr; }
bool not_allowed(const char*) { return false; }
bool not_synchronised(int, ForwardType) { return false; }
bool dnd_off(int) { return false; }

constexpr fwd_dnd_stub_hooks_t kPlaceholders = {dnd_nothing_to_reset, fwd_nothing_to_reset, not_active, rule_off,
                                                no_target,            no_data,              not_allowed,
                                                not_synchronised,     not_active,           dnd_off,
                                                dnd_off,              not_active};
fwd_dnd_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

fwd_dnd_stub_hooks_t* fwd_dnd_stub_hooks() { return &g_hooks; }
void fwd_dnd_stub_reset_hooks() { g_hooks = kPlaceholders; }

int dnd_ResetSyncStatus(int iLineId) { return g_hooks.dnd_reset_sync_status(iLineId); }
int fwd_ResetSyncStatus(int iLineId) { return g_hooks.fwd_reset_sync_status(iLineId); }
bool fwd_IsForwadActive() { return g_hooks.is_forward_active(); }
bool fwd_IsForwardOn(int accountId, int forwardType) { return g_hooks.is_forward_on(accountId, forwardType); }
bool fwd_GetCallForwardTarget(int accountId, int forwardType, std::string& target) {
    return g_hooks.get_call_forward_target(accountId, forwardType, target);
}
const ForwardElemData* fwd_GetFWDElemData(int accountId, ForwardType forwardType) {
    return g_hooks.get_fwd_elem_data(accountId, forwardType);
}
bool fwd_BeAllowForwardTo(const char* target) { return g_hooks.be_allow_forward_to(target); }
bool fwd_IsForwardSync(int accountId, ForwardType forwardType) { return g_hooks.is_forward_sync(accountId, forwardType); }
bool dnd_IsDNDActive() { return g_hooks.is_dnd_active(); }
bool dnd_IsDNDOn(int accountId) { return g_hooks.is_dnd_on(accountId); }
bool dnd_IsDNDSync(int accountId) { return g_hooks.is_dnd_sync(accountId); }
bool dnd_IsCustomMode() { return g_hooks.is_dnd_custom_mode(); }
