// Engine events: creation by message type, release.
#include "stack/engine/core_event.h"

#include <cstring>

#include "msg/message_copy.h"
#include "msg/util.h"

namespace {

// Types of one direction, in the order of the event type numbering.
struct direction_types {
    int invite, ack, request, provisional, success, failure;
};

constexpr direction_types kReceived{CORE_EVT_RCV_INVITE, CORE_EVT_RCV_ACK,  CORE_EVT_RCV_REQUEST,
                                    CORE_EVT_RCV_1XX,    CORE_EVT_RCV_2XX,  CORE_EVT_RCV_3456XX};
constexpr direction_types kSent{CORE_EVT_SND_INVITE, CORE_EVT_SND_ACK, CORE_EVT_SND_REQUEST,
                                CORE_EVT_SND_1XX,    CORE_EVT_SND_2XX, CORE_EVT_SND_3456XX};

// A nonzero status code marks a response and decides alone; the method is looked at only when the
// status is 0. With kSent, status 183 gives CORE_EVT_SND_1XX and 486 gives CORE_EVT_SND_3456XX.
int event_type(const core_message_t* message, const direction_types& types) {
    int status = message->status_code;
    if (status != 0) {
        if (status >= 100 && status <= 199) return types.provisional;
        if (status >= 200 && status <= 299) return types.success;
        // Takes whatever is left, so a code outside 100..699, such as 99 or 700, also counts as a
        // failure.
        return types.failure;
    }
    // A request without a method has no type; -1 also keeps the null pointer away from strcmp.
    if (message->method == nullptr) return -1;
    // The comparison is case-sensitive, so "invite" would fall through to the general request
    // type.
    if (std::strcmp(message->method, "INVITE") == 0) return types.invite;
    if (std::strcmp(message->method, "ACK") == 0) return types.ack;
    return types.request;
}

core_event_t* event_alloc(int type, int transaction_id, core_message_t* message) {
    auto* event = static_cast<core_event_t*>(core_util_malloc(sizeof(core_event_t)));
    if (event == nullptr) return nullptr;
    event->type = type;
    event->transactionid = transaction_id;
    // The pointer is stored without a copy, and core_event_free later frees the message with the
    // event. When the allocation above fails, the message is untouched and stays the caller's.
    event->sip = message;
    return event;
}

}  // namespace

int core_event_type_received(const core_message_t* message) { return event_type(message, kReceived); }

int core_event_type_sent(const core_message_t* message) { return event_type(message, kSent); }

core_event_t* core_new_outgoing_sipmessage(core_message_t* message) {
    if (message == nullptr) return nullptr;
    // Responses skip the method and URI checks; for requests they guarantee that
    // core_event_type_sent cannot return -1 below.
    if (message->status_code == 0 && (message->method == nullptr || message->req_uri == nullptr)) return nullptr;
    return event_alloc(core_event_type_sent(message), 0, message);
}

core_event_t* core_event_new(int type, int transaction_id) { return event_alloc(type, transaction_id, nullptr); }

int core_event_free(core_event_t* event) {
    if (event == nullptr) return 0;
    core_message_free(event->sip);
    core_util_free(event);
    return 0;
}
