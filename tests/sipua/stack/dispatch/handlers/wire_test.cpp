// Requests through the incoming entry, the dispatch, the handlers and the send path, on a
// recording transport.
#include <string>
#include <vector>

#include "handlers_fixture.h"
#include "stack/api/ecore_api.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/dispatch/ecore_release.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "support/sip_transport_hooks.h"
#include "ua/core/sipua_stack_services.h"

namespace {

using handlerstest::HandlersTest;
using handlerstest::Request;

// Adds the real incoming entry and send path to the handlers fixture: a request goes in as text,
// and the answers are read back from the recording transport.
class WireTest : public HandlersTest {
protected:
    void SetUp() override {
        // The base goes first, because the callbacks and the transport are attached to its engine_
        // and context_.
        HandlersTest::SetUp();
        sipua_stack_services_reset();
        ecore_set_callbacks(engine_);
        udp_.install(&context_->udp, support::TransportKind::udp);
    }
    void TearDown() override {
        HandlersTest::TearDown();
        sipua_stack_services_reset();
    }

    int receive(const Request& request) {
        // The entry takes a writable buffer, so it gets a local copy of the text. The state
        // machines run before the return, so the answers are already recorded when a test looks.
        std::string text = handlerstest::text_of(request);
        const int rc = ecore_handle_incoming_message(&text[0], static_cast<int>(text.size()), 7, "192.0.2.4", 5060);
        run_machines();
        return rc;
    }

    // Statuses of the sends from the recorded call at position first on.
    std::vector<int> wire_statuses(size_t first = 0) const {
        std::vector<int> statuses;
        // Recorded calls of other slots are skipped, so an index in the result is not an index in
        // calls(). The argument first does count in calls().
        for (size_t i = first; i < udp_.calls().size(); ++i)
            if (udp_.calls()[i].slot == 5) statuses.push_back(udp_.calls()[i].status);
        return statuses;
    }

    support::RecordingTransport udp_;
};

TEST_F(WireTest, NewInviteSends101OnlyWithOptionSixOff) {
    for (const int drop_101 : {0, 1}) {
        SCOPED_TRACE(drop_101);
        context_->options.drop_101 = drop_101;
        Request invite{"INVITE"};
        // A new Call-ID for each row makes the second INVITE a new call instead of a repetition of
        // the first.
        invite.call_id = "wire-" + std::to_string(drop_101) + "@192.0.2.4";
        const size_t before = udp_.calls().size();
        EXPECT_EQ(receive(invite), 0);
        EXPECT_EQ(wire_statuses(before), drop_101 ? std::vector<int>{100} : (std::vector<int>{100, 101}));
        const auto events = take_event_records();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0]->type, ECORE_CALL_INVITE);
        ASSERT_NE(context_->calls, nullptr);
        // The first call of the earlier row still exists; the new one is found at the head of the
        // list.
        EXPECT_EQ(events[0]->call_id, context_->calls->id);
    }
}

TEST_F(WireTest, ByeInsideTheCallIsAnsweredAndTheCallReleasedLater) {
    EXPECT_EQ(receive(Request{"INVITE"}), 0);
    ecore_call_t* call = context_->calls;
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(answer_invite(call, 200), 0);
    run_machines();
    Request ack{"ACK"};
    // The local tag in To is what places the ACK, and later the BYE, in the dialog made by the
    // 200.
    ack.to = std::string("<sip:bob@example.com>;tag=") + call->dialogs->dialog->local_tag;
    EXPECT_EQ(receive(ack), 0);
    // The dialog holds on to its 200 until the ACK arrives, then lets go of it.
    EXPECT_EQ(call->dialogs->kept_200ok, nullptr);
    Request bye{"BYE"};
    bye.to = ack.to;
    bye.cseq = "2 BYE";
    EXPECT_EQ(receive(bye), 0);
    EXPECT_EQ(wire_statuses().back(), 200);
    std::vector<int> types = take_events();
    // Only the last two events are compared, because those of the INVITE, its answer and the ACK
    // come before them.
    EXPECT_EQ(std::vector<int>(types.end() - 2, types.end()),
              (std::vector<int>{ECORE_CALL_MESSAGE_NEW, ECORE_CALL_CLOSED}));
    // 33 s is past the 32 s of timer J; the timer call and the machines must both run before the
    // release can see a finished BYE.
    advance_seconds(33);
    core_timers_nist_execute(engine_);
    run_machines();
    release_terminated_calls();
    EXPECT_EQ(context_->calls, nullptr);
    EXPECT_EQ(take_events().back(), ECORE_CALL_RELEASED);
}

}  // namespace
