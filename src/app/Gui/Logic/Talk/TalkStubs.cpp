// Placeholders of the call logic's operations not built yet (see TalkStubs.h).
#include "TalkStubs.h"

namespace {

std::string no_name(const char*, bool) { return std::string(); }
bool no_search(CSingleSession*) { return false; }
void no_light(CBaseSession*) {}
void no_info(int) {}
void no_redraw(int) {}
bool no_binding(CBaseSession*, CDssKeyBindSession*, bool) { return false; }
bool no_line_key(CBaseSession*, CAccount*) { return false; }
CDssKey* no_key(CBaseSession*, bool) { return nullptr; }
bool nothing_bound(CBaseSession*) { return false; }
bool nothing_moved(CBaseSession*, CBaseSession*) { return false; }
void no_refresh(CBaseSession*) {}
void no_wait_page() {}
bool no_paging(PAGING_PARAM_T*) { return false; }
void no_media(CCallInfo*, bool) {}

constexpr talk_stub_hooks_t kPlaceholders = {no_name,      no_search,  no_light,      no_info,      no_redraw,
                                             no_binding,   no_line_key, no_key,       nothing_bound, nothing_moved,
                                             no_refresh,   no_wait_page, no_paging,   no_media};
talk_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

talk_stub_hooks_t* talk_stub_hooks() { return &g_hooks; }
void talk_stub_reset_hooks() { g_hooks = kPlaceholders; }
