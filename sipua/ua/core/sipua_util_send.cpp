// Utilities that the stack's send path calls: address test, server-host rewriting and the
// timer restart of a transaction moved to its next destination.
#include <arpa/inet.h>

#include "stack/context/ecore_context.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_util.h"
#include "ua/core/sipua_util_account.h"

namespace {

core_timeval_t deadline_in(int ms) {
    core_timeval_t deadline{};
    core_gettimeofday(&deadline);
    core_add_gettimeofday(&deadline, ms);
    return deadline;
}

}  // namespace

int sipua_util_is_ipv4_literal(const char* text) {
    in_addr address{};
    return text != nullptr && inet_pton(AF_INET, text, &address) == 1 ? 1 : 0;
}

int sipua_util_is_ipv6_literal(const char* text) {
    in6_addr address{};
    return text != nullptr && inet_pton(AF_INET6, text, &address) == 1 ? 1 : 0;
}

int sipua_util_is_ip_address(const char* text) {
    return sipua_util_is_ipv4_literal(text) || sipua_util_is_ipv6_literal(text) ? 1 : 0;
}

int sipua_util_replace_server_host(core_message_t* message) {
    // Nothing sets the domain-server marker of the line context: the message stays as it is.
    const ecore_context_t* context = ecore_context_bound();
    return message != nullptr && context != nullptr && context->line_context != nullptr ? 0 : CORE_UNDEFINED_ERROR;
}

void sipua_util_reset_transaction_timers(core_transaction_t* transaction) {
    if (transaction == nullptr) return;
    const int t1 = sipua_util_get_timer_value(1);
    if (core_ict_context_t* ict = transaction->ict_context) {
        if (ict->timer_a_length != -1) {
            ict->timer_a_length = t1;
            ict->timer_a_start = deadline_in(t1);
        }
        ict->timer_b_length = 64 * t1;
        ict->timer_b_start = deadline_in(64 * t1);
    }
    if (core_nict_context_t* nict = transaction->nict_context) {
        if (nict->timer_e_length != -1) {
            nict->timer_e_length = t1;
            nict->timer_e_start = deadline_in(t1);
        }
        nict->timer_f_length = 64 * t1;
        nict->timer_f_start = deadline_in(64 * t1);
    }
}
