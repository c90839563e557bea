// Placeholders of the functions of the programmable keys (see DssKeyStubs.h).
#include "DssKeyStubs.h"

namespace {

int own_account(const CDssKeyLine* key) { return key->GetRealAccount(); }
void no_line_status(CDssKeyLine*, LINE_STATE) {}
std::string no_digits(const CDssKeyMeetMeConference*) { return std::string(); }

constexpr dsskey_stub_hooks_t kPlaceholders = {own_account, no_line_status, no_digits};
dsskey_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

dsskey_stub_hooks_t* dsskey_stub_hooks() { return &g_hooks; }
void dsskey_stub_reset_hooks() { g_hooks = kPlaceholders; }
