// The acceptance switches that the stack asks the user agent (see sipua_stack_services.h).
#include "ua/core/sipua_stack_services.h"

#include <mutex>

#include "stack/engine/core_event.h"
#include "ua/core/sipua_util.h"

namespace {

// Each switch takes the mutex, returns the stored answer if a test has set one, and otherwise
// releases the mutex and asks the matching account rule.
struct answers_t {
    bool acceptance_set = false;  // trusted, accept and out-dialog BLF answered by the test
    int trusted = 0;
    // Not read while acceptance_set is false.
    int accept = 1;
    int out_dialog_blf = 0;
};

std::mutex g_mutex;
answers_t g_answers;

}  // namespace

int sipua_misc_is_trusted_source(const char* source_host) {
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        if (g_answers.acceptance_set) return g_answers.trusted;
    }
    // The inner block has ended, so the rule runs without the non-recursive mutex.
    return sipua_util_trusted_source_rule(source_host);
}

int sipua_misc_accept_incoming(const core_event_t* event) {
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        if (g_answers.acceptance_set) return g_answers.accept;
    }
    // A null event reaches the rule as a null message.
    return sipua_util_accept_incoming_rule(event != nullptr ? event->sip : nullptr);
}

int sipua_cfg_get_out_dialog_blf() {
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        if (g_answers.acceptance_set) return g_answers.out_dialog_blf;
    }
    return sipua_util_out_dialog_blf_rule();
}

void sipua_stack_services_set(int trusted, int accept, int out_dialog_blf) {
    std::lock_guard<std::mutex> hold(g_mutex);
    // Values follow field order: (0, 1, -1) stores out_dialog_blf -1 and replaces all answers
    // together.
    g_answers = {true, trusted, accept, out_dialog_blf};
}

void sipua_stack_services_reset() {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_answers = answers_t{};
}
