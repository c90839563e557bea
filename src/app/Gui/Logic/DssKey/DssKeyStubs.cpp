// Placeholders of the functions of the programmable keys (see DssKeyStubs.h).
#include "DssKeyStubs.h"

namespace {

void placeholder_init() {}
bool no_update_needed() { return false; }
int queried() { return 1; }
int no_account(const CDssKeyLine*) { return -1; }

constexpr dsskey_stub_hooks_t kPlaceholders = {placeholder_init, no_update_needed, queried, no_account};
dsskey_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

dsskey_stub_hooks_t* dsskey_stub_hooks() { return &g_hooks; }
void dsskey_stub_reset_hooks() { g_hooks = kPlaceholders; }

void dsskey_Init() { g_hooks.init(); }
bool dsskey_IsNeedUpdateBlfList() { return g_hooks.is_need_update_blf_list(); }
int dsskey_QueryBlfList() { return g_hooks.query_blf_list(); }
int CDssKeyLine::GetRealBindAccount() const { return g_hooks.get_real_bind_account(this); }
