// Every allocation of a builder failing in turn: an error, no message and nothing left allocated.
#include <functional>
#include <string>

#include "build_fixture.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/api/ecore_build.h"
#include "support/alloc_hooks.h"

namespace {

using Builder = std::function<int(core_message_t**)>;

// Proves that a builder cleans up after itself wherever it runs out of memory. The hooks are in
// place only inside fail_each_allocation, so dialogs and messages prepared by a test beforehand do
// not count as allocations of the builder.
class BuildAllocTest : public buildtest::BuildTest {
protected:
    // Fails the first, second, ... allocation of the builder until it succeeds.
    void fail_each_allocation(const Builder& build) {
        core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
        // Has no upper limit: a builder with three allocations fails in rounds 1 to 3, and round 4
        // finds nothing left to fail and ends the loop.
        for (long fail_at = 1;; ++fail_at) {
            support::alloc_reset(fail_at);
            core_message_t* message = nullptr;
            const int rc = build(&message);
            // No failure was triggered, so the builder made fewer than fail_at allocations and
            // every one of them has had its turn.
            if (!support::alloc_failed()) {
                EXPECT_EQ(rc, 0);
                // Freed while the hooks are still installed, so the memory goes back through the
                // allocator that supplied it.
                core_message_free(message);
                break;
            }
            EXPECT_NE(rc, 0) << fail_at;
            EXPECT_EQ(message, nullptr) << fail_at;
            // Allocations and frees of this round must cancel out, which shows that the half-built
            // message was released.
            EXPECT_EQ(support::alloc_balance(), 0) << fail_at;
        }
        core_util_set_allocators(nullptr, nullptr, nullptr);
    }
};

TEST_F(BuildAllocTest, OutOfDialogRequestsAndRegister) {
    // The headers inside the target URI and a route without lr take the builder through more
    // steps, each with allocations of its own; the next call uses a route with lr.
    fail_each_allocation([](core_message_t** request) {
        return ecore_generate_request_out_of_dialog(request, "OPTIONS", "<sip:bob@example.com?Subject=hi&Call-ID=x>",
                                                    "UDP", "<sip:alice@example.com>", "<sip:proxy.example.com>");
    });
    fail_each_allocation([](core_message_t** request) {
        return ecore_generate_request_out_of_dialog(request, "MESSAGE", "<sip:bob@example.com>", "UDP",
                                                    "<sip:alice@example.com>", "<sip:proxy.example.com;lr>");
    });
    fail_each_allocation([](core_message_t** request) {
        return ecore_generate_register(nullptr, request, "UDP", "<sip:alice@example.com>", "sip:registrar.example.com",
                                       nullptr, 3600);
    });
}

TEST_F(BuildAllocTest, InDialogRequestsCancelAndDefaultResponse) {
    // Record-Route entries without lr give the dialog a route set that has to be rearranged for
    // the request.
    core_dialog_t* dialog = dialog_from(contexttest::response_text(
        200, "INVITE", "Record-Route: <sip:p2.example.com>, <sip:p1.example.com>\r\n"));
    fail_each_allocation([dialog](core_message_t** request) {
        return ecore_generate_request_within_dialog(request, "OPTIONS", dialog, "UDP");
    });
    const core_message_t* invite =
        parse(contexttest::request_text("INVITE", "c1@pc33.example.com", "<sip:alice@example.com>;tag=f1",
                                        "Route: <sip:p1.example.com;lr>\r\n"));
    fail_each_allocation([invite](core_message_t** request) { return ecore_generate_cancel(request, invite); });
    // Builds the response without a dialog, from the parsed INVITE alone.
    fail_each_allocation([invite](core_message_t** response) {
        return ecore_build_response_default(response, nullptr, 180, invite);
    });
}

}  // namespace
