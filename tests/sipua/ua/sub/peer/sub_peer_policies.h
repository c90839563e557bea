#pragma once
// How the peer tests let a stack harness hand subscription events to the user agent: as the
// account worker's drain does, each handler runs holding the context lock.
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/stack_harness.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace subpeer {

// The handler as a harness policy that holds the context lock around it.
inline support::StackHarness::Policy locked(int (*handler)(ecore_event_t*)) {
    return [handler](ecore_event_t* event) {
        ecore_lock();
        handler(event);
        ecore_unlock();
    };
}

// Answers and the three kinds of failure to the subscription list.
inline void route_answers_and_failures(support::StackHarness& harness) {
    harness.set_policy(ECORE_SUBSCRIPTION_ANSWERED, locked(sipua_sub_on_answered));
    for (int type : {ECORE_SUBSCRIPTION_REQUESTFAILURE, ECORE_SUBSCRIPTION_SERVERFAILURE, ECORE_SUBSCRIPTION_GLOBALFAILURE})
        harness.set_policy(type, locked(sipua_sub_on_failure));
}

// Those and the NOTIFYs to the dispatch.
inline void route_subscription_events(support::StackHarness& harness) {
    route_answers_and_failures(harness);
    harness.set_policy(ECORE_SUBSCRIPTION_NOTIFY, locked(sipua_notify_dispatch));
}

}  // namespace subpeer
