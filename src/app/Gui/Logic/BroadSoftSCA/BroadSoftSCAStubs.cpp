// Placeholders of the functions of the shared call appearance (see BroadSoftSCAStubs.h).
#include "BroadSoftSCAStubs.h"

namespace {

// Sends the shared-line calls through the table g_hooks, which starts with fixed answers that
// describe a phone without shared-line state. A test swaps entries through sca_stub_hooks.
// sca_stub_reset_hooks copies the constant table back, which undoes all swaps at once.
void placeholder_init() {}
void no_seizing(void*, bool) {}
int none_free(int) { return 0; }
// True fits the other answers: an appearance that is in no status carries no call yet.
bool needs_seizing(int, int) { return true; }
// Leaves both strings untouched, so a caller must check the result before it reads them.
bool no_call_info(int, int, ORV_StringHelper::chReferenceStringT<char>&, ORV_StringHelper::chReferenceStringT<char>&) {
    return false;
}
bool nothing_shown(int) { return false; }
int no_index(BLF_STATUS_CODE, int) { return 0; }
void no_relight(int) {}

// Entries are matched to the fields by position. Each field has a different signature, so a
// swapped pair does not compile.
constexpr sca_stub_hooks_t kPlaceholders = {placeholder_init, no_seizing,   none_free,
                                            needs_seizing,    no_call_info, nothing_shown,
                                            no_index,         no_relight};
sca_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

// The address stays the same across a reset; only the contents change.
sca_stub_hooks_t* sca_stub_hooks() { return &g_hooks; }
void sca_stub_reset_hooks() { g_hooks = kPlaceholders; }

void bsSCA_Init() { g_hooks.init(); }
void bsSCA_SeizeLine(void* callInfo, bool seize) { g_hooks.seize_line(callInfo, seize); }
int bsSCA_GetFirstFreeIndex(int accountId) { return g_hooks.get_first_free_index(accountId); }
bool bsSCA_BeNeedToSeizeLine(int accountId, int index) { return g_hooks.be_need_to_seize_line(accountId, index); }
bool bsSCA_GetLineIndexCallInfo(int accountId, int index, ORV_StringHelper::chReferenceStringT<char>& name,
                                ORV_StringHelper::chReferenceStringT<char>& uri) {
    return g_hooks.get_line_index_call_info(accountId, index, name, uri);
}
bool bsSCA_ShowSCAStatus(int accountId) { return g_hooks.show_sca_status(accountId); }
int bsSCA_GetFirstIndexByStatus(BLF_STATUS_CODE status, int accountId) {
    return g_hooks.get_first_index_by_status(status, accountId);
}
void bsSCA_UpdateLightInfo(int accountId) { g_hooks.update_light_info(accountId); }
