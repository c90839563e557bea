// Placeholders of the call logic's operations not built yet (see TalkStubs.h).
#include "TalkStubs.h"

#include "PredialRoutine.h"
#include "TalklogicManager.h"
#include "toolbelt.h"

namespace {

int not_carried_out(ORV_MsgQueueHelper::msgObject&) { return 0; }
bool not_placed(const std::string&, const std::string&, int, CallOut_Param*) { return false; }
bool not_answered() { return false; }
bool toolbelt_test_code(const std::string& text) { return CommonAPI_IsTestModePrefix(text, nullptr); }
void no_paging() {}
bool no_paging_talk(PAGING_PARAM_T*) { return false; }
bool no_page_audio(int, bool) { return false; }
void dropped(CCallInfo*, LDAPSearchInfo* info) { delete info; }
bool no_page_out(const std::string&, const std::string&, CDssKeyBindSession*) { return false; }

constexpr talk_stub_hooks_t kPlaceholders = {not_carried_out, not_placed,     not_answered,
                                             toolbelt_test_code, no_paging,   no_paging,
                                             no_paging_talk,  no_page_audio,  dropped,
                                             no_page_out};
talk_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

talk_stub_hooks_t* talk_stub_hooks() { return &g_hooks; }
bool CPredialRoutine::IsTestModePrefix(const std::string& text) { return g_hooks.is_test_mode_prefix(text); }
void talk_stub_reset_hooks() { g_hooks = kPlaceholders; }
