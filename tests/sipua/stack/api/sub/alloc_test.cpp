// Every allocation of a subscription operation failing in turn: an error with nothing left
// allocated or linked, or, where the operation goes on without a header it could not copy, a
// complete success.
#include <functional>

#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "sub_fixture.h"
#include "support/alloc_hooks.h"

namespace subtest {
namespace {

class SubAllocTest : public SubTest {
protected:
    // Runs the operation with the first, second, ... allocation failing until one run meets no
    // failure. objects() counts what a success adds (adds of them). Without exact_balance a
    // failure may leave the challenge cache changed (LSan still sees every leak).
    void fail_each_allocation(const std::function<int()>& operation, const std::function<int()>& objects,
                              int adds = 1, bool exact_balance = true) {
        core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
        for (long fail_at = 1;; ++fail_at) {
            const int before = objects();
            support::alloc_reset(fail_at);
            const int rc = operation();
            const bool failed = support::alloc_failed();
            if (rc != 0) {
                EXPECT_TRUE(failed) << rc;
                if (exact_balance) {
                    EXPECT_EQ(support::alloc_balance(), 0) << fail_at;
                }
                EXPECT_EQ(objects(), before) << fail_at;
            } else {
                EXPECT_EQ(objects(), before + adds) << fail_at;
            }
            if (!failed) break;
        }
        core_util_set_allocators(nullptr, nullptr, nullptr);
    }

    int subscriptions() const {
        int count = 0;
        for (const ecore_subscribe_t* s = driver_.context()->subscriptions; s != nullptr; s = s->next) ++count;
        return count;
    }
};

TEST_F(SubAllocTest, FirstSubscribe) {
    fail_each_allocation(
        [] {
            core_message_t* request = nullptr;
            const int rc = ecore_subscribe_build_initial_request(&request, kTo, kFrom, "<sip:proxy.example.com;lr>",
                                                                 "dialog", 600);
            if (rc != 0) return rc;
            const int id = ecore_subscribe_send_initial_request(request);
            return id > 0 ? 0 : id;
        },
        [this] { return subscriptions(); });
}

TEST_F(SubAllocTest, RefreshUnsubscribeAndNotifyInTheDialog) {
    ecore_subscribe_t* subscription =
        subscribe(4, 0, "dialog", 600,
                  {{"Accept", "application/dialog-info+xml"}, {"Supported", "eventlist"},
                   {"Call-Info", "<sip:192.0.2.5>;appearance-index=1"}});
    ecore_dialog_t* dialog = confirmed(subscription);
    core_transaction_t* last = subscription->outgoing_subscribe;
    for (int unsubscribe : {0, 1})
        fail_each_allocation(
            [&] { return ecore_subscribe_automatic_refresh(subscription, dialog, last, unsubscribe); },
            [&] { return outgoing_count(dialog); });
    fail_each_allocation(
        [&] {
            core_message_t* request = nullptr;
            const int rc = ecore_subscribe_build_notify(dialog->id, 1, 0, &request);
            core_message_free(request);
            return rc;
        },
        [&] { return outgoing_count(dialog); }, 0);
}

TEST_F(SubAllocTest, ResendsWithCredentials) {
    ecore_subscribe_t* subscription = subscribe();
    ecore_dialog_t* dialog = confirmed(subscription);
    ASSERT_EQ(refresh(subscription, dialog), 0);
    core_transaction_t* challenged = newest(dialog);
    answer(challenged, 401, "", kChallenge);
    // Answering the challenge caches it for the Call-ID.
    fail_each_allocation([&] { return ecore_subscribe_send_request_with_credential(subscription, dialog, challenged); },
                         [&] { return outgoing_count(dialog); }, 1, false);
    fail_each_allocation(
        [&] { return ecore_subscribe_send_unsubscribe_with_credential(subscription, dialog, challenged); },
        [&] { return outgoing_count(dialog); });
}

}  // namespace
}  // namespace subtest
