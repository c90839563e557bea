// Steering of the message library's and the stack's services through the real user agent: compact
// names and the account index are fields of the calling thread's stack context, bUse23AsPound
// goes through the user agent's test setter.
#include "support/sipua_fakes.h"

#include <mutex>

#include "stack/context/ecore_context.h"
#include "ua/core/sipua_config.h"

namespace support {
namespace {

// The calling thread's stack context as far as the tests need one: bound on first use, never
// allocated through the library's hooks, so allocation counts stay untouched.
ecore_context_t* thread_context() {
    static std::once_flag key_once;
    std::call_once(key_once, [] { ecore_context_key_create(); });
    thread_local ecore_context_t context{};
    ecore_context_set(&context);
    return &context;
}

// The context that the writer of the calling thread reads: the test's own when it bound one.
ecore_context_t* current_context() {
    ecore_context_t* bound = ecore_context_bound();
    return bound != nullptr ? bound : thread_context();
}

}  // namespace

void set_compact_headers(int on) { current_context()->options2.compact_header = on; }
void set_use_23_as_pound(int value) { sipua_cfg_set_use_23_as_pound(value); }
void set_line_index(int index) { thread_context()->account_index = index; }

void reset_sipua_fakes() {
    capture_log();
    sipua_cfg_set_use_23_as_pound(-1);
    set_line_index(-1);
    thread_context()->options2.compact_header = 0;
}

}  // namespace support
