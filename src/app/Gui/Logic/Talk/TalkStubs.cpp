// Placeholders of the call logic's classes not built yet (see TalkStubs.h).
#include "TalkStubs.h"

namespace {

std::string no_name(const char*, bool) { return std::string(); }
bool no_search(CSingleSession*) { return false; }
CSingleSession* no_session(int) { return nullptr; }
int no_talk_time(CBaseSession*) { return 0; }

constexpr talk_stub_hooks_t kPlaceholders = {no_name, no_search, no_session, no_talk_time};
talk_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

talk_stub_hooks_t* talk_stub_hooks() { return &g_hooks; }
void talk_stub_reset_hooks() { g_hooks = kPlaceholders; }
