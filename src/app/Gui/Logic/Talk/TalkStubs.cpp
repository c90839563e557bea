// Placeholders of the call logic's operations not built yet (see TalkStubs.h).
#include "TalkStubs.h"

#include "TalklogicManager.h"

namespace {

void no_paging() {}
bool no_paging_talk(PAGING_PARAM_T*) { return false; }
bool no_page_audio(int, bool) { return false; }
bool no_page_out(const std::string&, const std::string&, CDssKeyBindSession*) { return false; }

// Filled by position: init_paging and restart_wait_page share the first function, having the same
// signature.
constexpr talk_stub_hooks_t kPlaceholders = {no_paging, no_paging, no_paging_talk, no_page_audio,
                                             no_page_out};
// A writable copy, so single entries can be replaced while kPlaceholders stays intact for the
// reset.
talk_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

talk_stub_hooks_t* talk_stub_hooks() { return &g_hooks; }
void talk_stub_reset_hooks() { g_hooks = kPlaceholders; }
