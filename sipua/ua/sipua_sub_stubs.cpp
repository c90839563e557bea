// Placeholders of the feature modules behind the subscription list and the NOTIFY dispatch.
#include "ua/sipua_sub_stubs.h"

#include "stack/api/ecore_insubscription.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/engine/core_transaction.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_util.h"

namespace {

int no_handler(ecore_event_t*) { return 0; }
int no_start() { return 0; }
void no_state(int) {}
int agent_logged_out() { return 0; }
int configured_server(const char* source_host) { return sipua_util_is_known_server_address(source_host) == 0 ? 1 : 0; }

sipua_sub_stub_hooks_t placeholders() {
    sipua_sub_stub_hooks_t hooks{};
    for (auto& handler : hooks.handlers) handler = no_handler;
    for (auto& starter : hooks.starters) starter = no_start;
    hooks.sca_set_all_states = no_state;
    hooks.acd_agent_state = agent_logged_out;
    hooks.source_is_server = configured_server;
    return hooks;
}

sipua_sub_stub_hooks_t g_hooks = placeholders();

}  // namespace

sipua_sub_stub_hooks_t* sipua_sub_stub_hooks() { return &g_hooks; }
void sipua_sub_stub_reset_hooks() { g_hooks = placeholders(); }

int sipua_sub_feature(sipua_sub_handler_t handler, ecore_event_t* event) { return g_hooks.handlers[handler](event); }
int sipua_sub_start(sipua_sub_starter_t starter) { return g_hooks.starters[starter](); }
void sipua_sca_set_all_states(int state) { g_hooks.sca_set_all_states(state); }
int sipua_acd_agent_state() { return g_hooks.acd_agent_state(); }

int sipua_util_source_host_is_server(const char* source_host) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->direct_ip != 0 || source_host == nullptr || source_host[0] == '\0') return 0;
    return g_hooks.source_is_server(source_host) == 1 ? 1 : 0;
}

int sipua_util_source_is_server(const ecore_event_t* event) {
    if (event == nullptr || event->transaction_id <= 0) return 0;
    // A parked request, else a SUBSCRIBE of a subscription made to this side.
    core_transaction_t* transaction = nullptr;
    ecore_notify_t* notification = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (ecore_transaction_find(event->transaction_id, &transaction) != 0 &&
        ecore_insubscription_transaction_find(event->transaction_id, &notification, &dialog, &transaction) != 0)
        return 0;
    return transaction != nullptr ? sipua_util_source_host_is_server(transaction->stack.source_host) : 0;
}
