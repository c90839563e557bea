/*
 * Checks how the engine derives an event type from a message and when it refuses to make an event.
 * Responses are sorted by status range and requests by method, once for the received direction and
 * once for the sent one. The tests also pin down ownership: an event frees its message, while a
 * refused message stays with the caller.
 */
#include <gtest/gtest.h>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/engine/core_event.h"
#include "stack_messages.h"

namespace {

// One status with the event types expected when the response is sent and when it is received. The
// cases sit on the range borders, and 700 shows that values above 699 still fall into the 3456XX
// type.
struct StatusCase {
    int status;
    int sent;
    int received;
};

TEST(EngineEvents, ResponseTypesFollowTheStatusRange) {
    const StatusCase cases[] = {
        {100, CORE_EVT_SND_1XX, CORE_EVT_RCV_1XX},       {199, CORE_EVT_SND_1XX, CORE_EVT_RCV_1XX},
        {200, CORE_EVT_SND_2XX, CORE_EVT_RCV_2XX},       {299, CORE_EVT_SND_2XX, CORE_EVT_RCV_2XX},
        {300, CORE_EVT_SND_3456XX, CORE_EVT_RCV_3456XX}, {699, CORE_EVT_SND_3456XX, CORE_EVT_RCV_3456XX},
        {700, CORE_EVT_SND_3456XX, CORE_EVT_RCV_3456XX},
    };
    for (const StatusCase& c : cases) {
        core_message_t* response = nullptr;
        ASSERT_EQ(core_message_init(&response), 0);
        core_message_set_status_code(response, c.status);
        EXPECT_EQ(core_event_type_received(response), c.received) << c.status;
        core_event_t* event = core_new_outgoing_sipmessage(response);
        ASSERT_NE(event, nullptr) << c.status;
        EXPECT_EQ(event->type, c.sent) << c.status;
        EXPECT_EQ(event->transactionid, 0);
        EXPECT_EQ(event->sip, response);
        // Freeing the event also frees the response it carries, so the test must not free the
        // response itself.
        EXPECT_EQ(core_event_free(event), 0);
    }
}

struct MethodCase {
    const char* method;
    int sent;
    int received;
};

// Only the exact upper-case INVITE and ACK have types of their own. "ack" and "invite" count as
// ordinary requests, just as REGISTER does.
TEST(EngineEvents, RequestTypesFollowTheMethodWithCase) {
    const MethodCase cases[] = {
        {"INVITE", CORE_EVT_SND_INVITE, CORE_EVT_RCV_INVITE},
        {"ACK", CORE_EVT_SND_ACK, CORE_EVT_RCV_ACK},
        {"ack", CORE_EVT_SND_REQUEST, CORE_EVT_RCV_REQUEST},
        {"invite", CORE_EVT_SND_REQUEST, CORE_EVT_RCV_REQUEST},
        {"REGISTER", CORE_EVT_SND_REQUEST, CORE_EVT_RCV_REQUEST},
    };
    for (const MethodCase& c : cases) {
        core_message_t* request = stacktest::build(stacktest::request_spec(c.method));
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(core_event_type_received(request), c.received) << c.method;
        core_event_t* event = core_new_outgoing_sipmessage(request);
        ASSERT_NE(event, nullptr) << c.method;
        EXPECT_EQ(event->type, c.sent) << c.method;
        core_event_free(event);
    }
    // The numeric values are fixed here, so inserting an enumerator before them makes the test
    // fail.
    EXPECT_EQ(CORE_EVT_SND_ACK, 17);
    EXPECT_EQ(CORE_EVT_SND_REQUEST, 18);
}

TEST(EngineEvents, NoEventForIncompleteRequests) {
    EXPECT_EQ(core_new_outgoing_sipmessage(nullptr), nullptr);

    stacktest::MessageSpec spec = stacktest::request_spec("INVITE");
    spec.uri.clear();
    core_message_t* no_uri = stacktest::build(spec);
    ASSERT_NE(no_uri, nullptr);
    EXPECT_EQ(core_new_outgoing_sipmessage(no_uri), nullptr);
    // No event was made, so the message still belongs to the test.
    core_message_free(no_uri);

    core_message_t* no_method = nullptr;
    ASSERT_EQ(core_message_init(&no_method), 0);
    // With neither status nor method the message has no type, which is reported as -1.
    EXPECT_EQ(core_event_type_received(no_method), -1);
    EXPECT_EQ(core_new_outgoing_sipmessage(no_method), nullptr);
    core_message_free(no_method);
}

TEST(EngineEvents, TimerEventsCarryNoMessage) {
    // The second argument becomes the transaction id, and sip stays null because a timeout has no
    // message to carry.
    core_event_t* event = core_event_new(CORE_EVT_TIMEOUT_B, 42);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, CORE_EVT_TIMEOUT_B);
    EXPECT_EQ(event->transactionid, 42);
    EXPECT_EQ(event->sip, nullptr);
    EXPECT_EQ(core_event_free(event), 0);
    EXPECT_EQ(core_event_free(nullptr), 0);
    EXPECT_EQ(CORE_CB_COUNT, 60);
    EXPECT_EQ(CORE_CB_NICT_TIMEOUT, 59);
}

}  // namespace
