// Placeholders of the call logic's operations not built yet (see TalkStubs.h).
#include "TalkStubs.h"

#include "TalklogicManager.h"

namespace {

int not_carried_out(ORV_MsgQueueHelper::msgObject&) { return 0; }
bool not_placed(const std::string&, const std::string&, int, CallOut_Param*) { return false; }
bool not_answered() { return false; }

constexpr talk_stub_hooks_t kPlaceholders = {not_carried_out, not_placed, not_answered};
talk_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

talk_stub_hooks_t* talk_stub_hooks() { return &g_hooks; }
void talk_stub_reset_hooks() { g_hooks = kPlaceholders; }
