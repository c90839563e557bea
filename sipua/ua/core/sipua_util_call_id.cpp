// The process-wide call counter and the phone-context mutex (see sipua_util.h).
#include <mutex>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_util.h"

namespace {

// Hands out call numbers from one process-wide counter and wraps the mutex that guards state
// shared by all accounts.
constexpr unsigned kFirstCallId = 101;
constexpr unsigned kLastCallId = 0xffffff00u;

std::mutex g_phone_mutex;
unsigned g_next_call_id = kFirstCallId;

}  // namespace

int sipua_util_next_call_id() {
    // The wrap comes before the number is taken, so 0xffffff00 itself is never handed out.
    if (g_next_call_id >= kLastCallId) g_next_call_id = kFirstCallId;
    const int id = static_cast<int>(g_next_call_id++);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_INFO, "generate Call ID (%d)\n", id);
    return id;
}

void sipua_util_phone_lock() { g_phone_mutex.lock(); }

void sipua_util_phone_unlock() { g_phone_mutex.unlock(); }
