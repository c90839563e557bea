// Placeholders of the functions of the programmable keys (see DssKeyStubs.h).
#include "DssKeyStubs.h"

namespace {

std::string no_digits(const CDssKeyMeetMeConference*) { return std::string(); }

constexpr dsskey_stub_hooks_t kPlaceholders = {no_digits};
dsskey_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

dsskey_stub_hooks_t* dsskey_stub_hooks() { return &g_hooks; }
void dsskey_stub_reset_hooks() { g_hooks = kPlaceholders; }
