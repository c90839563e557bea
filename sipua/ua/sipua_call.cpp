// Releasing a call and posting a held-back phone message record that they happened (see
// sipua_call.h).
#include "ua/sipua_call.h"

#include <atomic>

namespace {

std::atomic<ecore_call_t*> g_last_freed{nullptr};
std::atomic<int> g_freed_count{0};
std::atomic<int> g_pending_posts{0};

}  // namespace

void sipua_call_free_ext(ecore_call_t* call) {
    g_last_freed.store(call);
    ++g_freed_count;
}

ecore_call_t* sipua_call_last_freed() { return g_last_freed.load(); }

int sipua_call_freed_count() { return g_freed_count.load(); }

void sipua_call_post_pending_msg() { ++g_pending_posts; }

int sipua_call_pending_posts() { return g_pending_posts.load(); }
