// Placeholders of the call logic's operations not built yet (see TalkStubs.h).
#include "TalkStubs.h"

#include "TalklogicManager.h"

namespace {

void dropped(CCallInfo*, LDAPSearchInfo* info) { delete info; }

constexpr talk_stub_hooks_t kPlaceholders = {dropped};
talk_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

talk_stub_hooks_t* talk_stub_hooks() { return &g_hooks; }
void talk_stub_reset_hooks() { g_hooks = kPlaceholders; }
