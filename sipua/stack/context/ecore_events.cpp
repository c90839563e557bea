// Stack events: building, queuing and taking the events reported to the account worker.
#include "stack/context/ecore_events.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "msg/message_copy.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_send.h"
#include "stack/engine/core_transaction.h"

namespace {

// Bytes of wake-up drained from the event pipe at once.
constexpr int kDrainSize = 499;

// Indexed by event type, so position matters: an entry added or dropped shifts the text of every
// later type. Entry 5, for example, belongs to ECORE_CALL_INVITE. The one extra entry covers
// ECORE_EVENT_COUNT, which ecore_event_init accepts as an index.
const char* const kEventTexts[ECORE_EVENT_COUNT + 1] = {
    "",
    "User is successfully registred!",
    "Registration failed!",
    "",
    "",
    "New call received!",
    "INVITE within call received!",
    "No answer for this Call!",
    "Call is being processed!",
    "Remote phone is ringing!",
    "Remote phone has answered!",
    "Call is redirected!",
    "4xx received for Call!",
    "5xx received for Call!",
    "6xx received for Call!",
    "ACK received!",
    "Call has been cancelled!",
    "Timeout. Gave up!",
    "New request received!",
    "request is being processed!",
    "2xx received for request!",
    "3xx received for request!",
    "4xx received for request!",
    "5xx received for request!",
    "",
    "Bye Received!",
    "Call Context is released!",
    "New request outside call received!",
    "request outside call is being processed!",
    "2xx received for request outside call!",
    "3xx received for request outside call!",
    "4xx received for request outside call!",
    "5xx received for request outside call!",
    "",
    "",
    "",
    "No answer for this SUBSCRIBE!",
    "SUBSCRIBE is being processed!",
    "2xx received for SUBSCRIBE!",
    "3xx received for SUBSCRIBE!",
    "4xx received for SUBSCRIBE!",
    "5xx received for SUBSCRIBE!",
    "",
    "NOTIFY request for subscription!",
    "Subscription has terminate!",
    "New incoming SUBSCRIBE!",
    "Incoming Subscription has terminate!",
    "", "", "", "", "", "", "",  // notification events 47 to 53
    "", "", "",                  // 54 to 56
    "",                          // the count
};

// Copies the message when there is one; false when the copy failed.
bool copied(const core_message_t* message, core_message_t** copy) {
    // No message counts as success and leaves the target untouched, which is NULL in a freshly
    // zeroed event.
    if (message == nullptr || core_message_clone(message, copy) == 0) return true;
    *copy = nullptr;
    // The target was set to NULL, so the event never carries the remains of a failed clone to
    // ecore_event_free.
    return false;
}

// A new event of the type with the transaction's id (when given and wanted) and its messages.
ecore_event_t* event_for_transaction(int type, core_transaction_t* transaction, bool with_id) {
    ecore_event_t* event = nullptr;
    if (ecore_event_init(&event, type) != 0) return nullptr;
    // Without a transaction the event keeps just its type and text, with id 0 and no messages.
    if (transaction != nullptr) {
        if (with_id) event->transaction_id = transaction->transactionid;
        ecore_event_fill_messages(event, transaction);
    }
    return event;
}

int dialog_id(const ecore_dialog_t* dialog) { return dialog != nullptr ? dialog->id : 0; }

// Waits until the descriptor is readable, at most timeout_ms (0: a poll); true when readable.
bool wait_readable(int descriptor, int timeout_ms) {
    pollfd entry{descriptor, POLLIN, 0};
    // poll also returns a positive count for a hang-up or an error, hence the extra test for
    // POLLIN. A failed poll counts as not readable.
    return poll(&entry, 1, timeout_ms) > 0 && (entry.revents & POLLIN) != 0;
}

void drain_event_pipe(ecore_pipe_t* pipe) {
    char bytes[kDrainSize];
    // The read end is blocking, so callers check first that the pipe is readable. One read takes
    // at most 499 bytes; any left over keep the pipe readable and end the next wait early.
    ecore_pipe_read(pipe, bytes, sizeof bytes);
}

}  // namespace

int ecore_event_init(ecore_event_t** event, int type) {
    *event = static_cast<ecore_event_t*>(core_util_malloc(sizeof(ecore_event_t)));
    if (*event == nullptr) return CORE_NO_MEMORY;
    // The zeroes are relied on later: message pointers start as NULL, ids as 0, and the last byte
    // of the text stays a terminator because the copy below is limited to 255 characters.
    std::memset(*event, 0, sizeof **event);
    (*event)->type = type;
    // The upper bound is inclusive because the table has one entry more than there are types; a
    // type outside it keeps an empty text.
    if (type >= 0 && type <= ECORE_EVENT_COUNT)
        core_util_strncpy((*event)->text, kEventTexts[type], sizeof(*event)->text - 1);
    return 0;
}

// The copy in ecore_event_fill_messages takes its length from the event's array and reads that
// many bytes from the transaction's, so the two sizes have to stay equal.
static_assert(sizeof(ecore_event_t::source_host) == sizeof(core_transaction_stack_t::source_host),
              "the event keeps the whole source");

int ecore_event_fill_messages(ecore_event_t* event, const core_transaction_t* transaction) {
    // A failed copy does not stop the event: it is still delivered with that pointer NULL, so
    // handlers must test each message before use.
    if (!copied(transaction->orig_request, &event->request))
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "failed to clone request for event\n");
    if (!copied(transaction->last_response, &event->response))
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "failed to clone response for event\n");
    if (!copied(transaction->ack, &event->ack))
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "failed to clone ACK for event\n");
    // An empty host means no source was recorded; host, port and socket then all stay zero in the
    // event.
    if (transaction->stack.source_host[0] != '\0') {
        std::memcpy(event->source_host, transaction->stack.source_host, sizeof event->source_host);
        event->source_port = transaction->stack.source_port;
        event->source_socket = transaction->in_socket;
    }
    return 0;
}

ecore_event_t* ecore_event_init_for_call(int type, ecore_call_t* call, ecore_dialog_t* dialog,
                                         core_transaction_t* transaction) {
    // Checked before anything is allocated, so a missing call leaves no event to release.
    if (call == nullptr) return nullptr;
    ecore_event_t* event = event_for_transaction(type, transaction, true);
    if (event == nullptr) return nullptr;
    event->call_id = call->id;
    event->dialog_id = dialog_id(dialog);
    // Borrowed from the call, not copied, so ecore_event_free leaves it alone.
    event->application = call->application;
    return event;
}

ecore_event_t* ecore_event_init_for_subscribe(int type, ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                              core_transaction_t* transaction) {
    if (subscription == nullptr) return nullptr;
    ecore_event_t* event = event_for_transaction(type, transaction, true);
    if (event == nullptr) return nullptr;
    event->subscription_id = subscription->id;
    event->dialog_id = dialog_id(dialog);
    // State and reason are taken now because the worker handles the event later, when the
    // subscription may have moved on.
    event->subscription_state = subscription->state;
    event->reason = subscription->reason;
    return event;
}

ecore_event_t* ecore_event_init_for_notify(int type, ecore_notify_t* notification, ecore_dialog_t* dialog,
                                           core_transaction_t* transaction) {
    if (notification == nullptr) return nullptr;
    ecore_event_t* event = event_for_transaction(type, transaction, true);
    if (event == nullptr) return nullptr;
    // Incoming subscriptions have an id field of their own; subscription_id stays 0, which tells
    // the two directions apart.
    event->notification_id = notification->id;
    event->dialog_id = dialog_id(dialog);
    event->subscription_state = notification->state;
    event->reason = notification->reason;
    return event;
}

ecore_event_t* ecore_event_init_for_reg(int type, ecore_reg_t* registration, core_transaction_t* transaction) {
    if (registration == nullptr) return nullptr;
    // False keeps the transaction id out while the messages are still copied; the worker
    // identifies the event by its registration id.
    ecore_event_t* event = event_for_transaction(type, transaction, false);
    if (event != nullptr) event->registration_id = registration->id;
    return event;
}

ecore_event_t* ecore_event_init_for_message(int type, core_transaction_t* transaction) {
    return event_for_transaction(type, transaction, true);
}

int ecore_event_free(ecore_event_t* event) {
    if (event == nullptr) return 0;
    // Only the three message copies belong to the event; the application pointer is the call's.
    core_message_free(event->request);
    core_message_free(event->response);
    core_message_free(event->ack);
    core_util_free(event);
    return 0;
}

void ecore_report_event(ecore_event_t* event) {
    // ecore_event_add leaves a refused event with its caller, so it is freed here. Once queued,
    // the event must not be touched again: the worker may already have taken and freed it.
    if (event != nullptr && ecore_event_add(event) != 0) ecore_event_free(event);
}

void ecore_report_call_event(int type, ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* transaction) {
    // A builder that returns NULL needs no check here, since ecore_report_event ignores it.
    ecore_report_event(ecore_event_init_for_call(type, call, dialog, transaction));
}

int ecore_event_add(ecore_event_t* event) {
    // Stricter than ecore_event_init: type 57, the count itself, can be built but not queued.
    if (event == nullptr || event->type < 0 || event->type >= ECORE_EVENT_COUNT) return CORE_BAD_PARAMETER;
    ecore_context_t* context = ecore_context_get();
    int result = core_fifo_add_event(context->events, event);
    // Only -1 is handled as a full queue; any other failure is returned below without waking
    // anyone.
    if (result == -1) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "event list is full,clear the list\n");
        while (void* old = core_fifo_tryget(context->events)) ecore_event_free(static_cast<ecore_event_t*>(old));
        result = core_fifo_add(context->events, event);
    }
    if (result != 0) return result;
    // The wake-ups come after the event is in the queue, so whoever they wake can find it. The
    // pipe byte ends a wait in ecore_event_wait; the call after it starts a worker that is idle.
    ecore_wakeup_event();
    ecore_worker_wake();
    return 0;
}

ecore_event_t* ecore_event_wait(int seconds, int milliseconds) {
    ecore_context_t* context = ecore_context_get();
    // This quick path leaves the wake-up byte in the pipe. After three queued events, three calls
    // return here and the fourth finds the queue empty and drains the three bytes below.
    if (auto* event = static_cast<ecore_event_t*>(core_fifo_tryget(context->events))) return event;
    const int descriptor = ecore_pipe_get_read_fd(context->event_pipe);
    // Bytes of events already taken would otherwise end the wait further down at once, with
    // nothing to return.
    if (descriptor >= 0 && wait_readable(descriptor, 0)) drain_event_pipe(context->event_pipe);

    // Reached whenever the queue was empty, even for a zero wait, so the worker's regular polling
    // is what drives the resending of unacknowledged 200 OK answers.
    ecore_lock();
    ecore_retransmit_unacked_200ok();
    ecore_unlock();

    if (seconds == 0 && milliseconds == 0) return nullptr;
    // Due actions end the wait: the worker runs them before it waits again.
    if (ecore_stop_flag(context) != 0 || descriptor < 0 || ecore_actions_due()) return nullptr;
    // poll counts in milliseconds: 2 seconds and 500 milliseconds become 2500.
    if (!wait_readable(descriptor, seconds * 1000 + milliseconds)) return nullptr;
    // Read again because the stop may have been requested during the wait.
    if (ecore_stop_flag(context) != 0) return nullptr;
    drain_event_pipe(context->event_pipe);
    // Can still be NULL after a wake-up: ecore_wakeup_actions writes a byte without queuing an
    // event.
    return static_cast<ecore_event_t*>(core_fifo_tryget(context->events));
}

ecore_event_t* ecore_event_get() {
    ecore_context_t* context = ecore_context_get();
    char bytes[kDrainSize];
    // Blocks while the pipe is empty, since only the write end is made non-blocking. An error or a
    // closed write end gives less than 1 and returns before the queue is touched.
    if (ecore_pipe_read(context->event_pipe, bytes, sizeof bytes) < 1) return nullptr;
    return static_cast<ecore_event_t*>(core_fifo_get(context->events));
}

int ecore_event_get_fd() { return ecore_pipe_get_read_fd(ecore_context_get()->event_pipe); }

ecore_pipe_t* ecore_pipe_new() {
    auto* created = static_cast<ecore_pipe_t*>(core_util_malloc(sizeof(ecore_pipe_t)));
    if (created == nullptr) return nullptr;
    int descriptors[2];
    if (pipe(descriptors) != 0) {
        // The record is released on this path because no descriptors exist that ecore_pipe_free
        // could close.
        core_util_free(created);
        return nullptr;
    }
    created->read_fd = descriptors[0];
    created->write_fd = descriptors[1];
    // The current flags are read first because F_SETFL replaces the whole set. Non-blocking writes
    // keep a producer from hanging when the worker lets the pipe fill up.
    const int flags = fcntl(created->write_fd, F_GETFL);
    if (flags < 0 || fcntl(created->write_fd, F_SETFL, flags | O_NONBLOCK) != 0)
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "cannot set O_NONBLOCK to the pipe[1]!\n");
    return created;
}

int ecore_pipe_free(ecore_pipe_t* pipe) {
    if (pipe == nullptr) return CORE_BAD_PARAMETER;
    // Both descriptors are read from the record, so they are closed before it is freed.
    close(pipe->read_fd);
    close(pipe->write_fd);
    core_util_free(pipe);
    return 0;
}

int ecore_pipe_write(ecore_pipe_t* pipe, const void* bytes, int count) {
    if (pipe == nullptr) return CORE_BAD_PARAMETER;
    // Gives -1 when the pipe is full, because the write end does not block.
    return static_cast<int>(write(pipe->write_fd, bytes, static_cast<size_t>(count)));
}

int ecore_pipe_read(ecore_pipe_t* pipe, void* buffer, int size) {
    if (pipe == nullptr) return CORE_BAD_PARAMETER;
    // Returns what is there, up to size bytes; it waits while the pipe is empty and gives 0 once
    // the write end is closed.
    return static_cast<int>(read(pipe->read_fd, buffer, static_cast<size_t>(size)));
}

// The negative result for a missing pipe fits the descriptor tests in ecore_event_wait, which then
// neither drains nor waits.
int ecore_pipe_get_read_fd(const ecore_pipe_t* pipe) { return pipe != nullptr ? pipe->read_fd : -2; }
