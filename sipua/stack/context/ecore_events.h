#pragma once
// Stack events: what the stack thread and the engine callbacks report to the account worker.
// An event carries copies of the messages involved and the ids of the objects concerned; it is
// appended to the context's bounded event queue and a byte written into the event pipe wakes
// the worker, which takes events by polling (ecore_event_wait) and frees them.
#include "msg/records.h"
#include "stack/context/ecore_context.h"

struct core_transaction_t;
struct ecore_call_t;
struct ecore_dialog_t;
struct ecore_subscribe_t;
struct ecore_notify_t;
struct ecore_reg_t;
struct sipua_call_ext_t;

// The worker's dispatch table has one row per type, row n for type n.
enum ecore_event_type_t {
    ECORE_REGISTRATION_NEW = 0,
    ECORE_REGISTRATION_SUCCESS = 1,
    ECORE_REGISTRATION_FAILURE = 2,
    ECORE_REGISTRATION_REFRESHED = 3,
    ECORE_REGISTRATION_TERMINATED = 4,
    ECORE_CALL_INVITE = 5,
    ECORE_CALL_REINVITE = 6,
    ECORE_CALL_NOANSWER = 7,
    ECORE_CALL_PROCEEDING = 8,
    ECORE_CALL_RINGING = 9,
    ECORE_CALL_ANSWERED = 10,
    ECORE_CALL_REDIRECTED = 11,
    ECORE_CALL_REQUESTFAILURE = 12,
    ECORE_CALL_SERVERFAILURE = 13,
    ECORE_CALL_GLOBALFAILURE = 14,
    ECORE_CALL_ACK = 15,
    ECORE_CALL_CANCELLED = 16,
    ECORE_CALL_TIMEOUT = 17,
    ECORE_CALL_MESSAGE_NEW = 18,
    ECORE_CALL_MESSAGE_PROCEEDING = 19,
    ECORE_CALL_MESSAGE_ANSWERED = 20,
    ECORE_CALL_MESSAGE_REDIRECTED = 21,
    ECORE_CALL_MESSAGE_REQUESTFAILURE = 22,
    ECORE_CALL_MESSAGE_SERVERFAILURE = 23,
    ECORE_CALL_MESSAGE_GLOBALFAILURE = 24,
    ECORE_CALL_CLOSED = 25,
    ECORE_CALL_RELEASED = 26,
    ECORE_MESSAGE_NEW = 27,
    ECORE_MESSAGE_PROCEEDING = 28,
    ECORE_MESSAGE_ANSWERED = 29,
    ECORE_MESSAGE_REDIRECTED = 30,
    ECORE_MESSAGE_REQUESTFAILURE = 31,
    ECORE_MESSAGE_SERVERFAILURE = 32,
    ECORE_MESSAGE_GLOBALFAILURE = 33,
    ECORE_SUBSCRIPTION_UPDATE = 34,
    ECORE_SUBSCRIPTION_CLOSED = 35,
    ECORE_SUBSCRIPTION_NOANSWER = 36,
    ECORE_SUBSCRIPTION_PROCEEDING = 37,
    ECORE_SUBSCRIPTION_ANSWERED = 38,
    ECORE_SUBSCRIPTION_REDIRECTED = 39,
    ECORE_SUBSCRIPTION_REQUESTFAILURE = 40,
    ECORE_SUBSCRIPTION_SERVERFAILURE = 41,
    ECORE_SUBSCRIPTION_GLOBALFAILURE = 42,
    ECORE_SUBSCRIPTION_NOTIFY = 43,
    ECORE_SUBSCRIPTION_RELEASED = 44,
    ECORE_IN_SUBSCRIPTION_NEW = 45,
    ECORE_IN_SUBSCRIPTION_RELEASED = 46,
    ECORE_NOTIFICATION_NOANSWER = 47,
    ECORE_NOTIFICATION_PROCEEDING = 48,
    ECORE_NOTIFICATION_ANSWERED = 49,
    ECORE_NOTIFICATION_REDIRECTED = 50,
    ECORE_NOTIFICATION_REQUESTFAILURE = 51,
    ECORE_NOTIFICATION_SERVERFAILURE = 52,
    ECORE_NOTIFICATION_GLOBALFAILURE = 53,
    ECORE_CALL_2XX_FOR_UPDATE_SENT = 54,
    ECORE_CALL_INVITE_TIMEOUT = 55,
    ECORE_REGISTRATION_RE_REGISTER = 56,
    ECORE_EVENT_COUNT = 57,  // the number of types; never raised
};

constexpr int ECORE_EVENT_TEXT_SIZE = 256;
// app_type of a received request that the stack refused itself: it raises no event.
constexpr int ECORE_APP_TYPE_REFUSED = -1;

// Message copies are owned by the event; ids are 0 when the event concerns no such object.
struct ecore_event_t {
    int type;  // ecore_event_type_t
    char text[ECORE_EVENT_TEXT_SIZE];
    sipua_call_ext_t* application;  // not owned: the call's user-agent record
    core_message_t* request;
    core_message_t* response;
    core_message_t* ack;
    int transaction_id;
    int dialog_id;
    int registration_id;
    int call_id;
    int subscription_id;  // outgoing subscription
    int notification_id;  // incoming subscription
    int subscription_state;
    int reason;
    // ECORE_CALL_RELEASED: the user agent's state of the call when the stack freed it (the call
    // and its record are gone then, and application is NULL).
    int call_state;
    // Where a received request came from (its server transaction's source, kept when the event
    // is made: an answered transaction may be gone when the event is handled); empty otherwise.
    char source_host[48];
    int source_port;
    int source_socket;
};

// ---- Building and freeing ------------------------------------------------------------------

// A zeroed event of the type with its fixed text; 0, or -4 with *event NULL.
int ecore_event_init(ecore_event_t** event, int type);
// Copies the transaction's request, last response and ACK where present, and the source of a
// received request; a failed copy is logged and left out. Always 0.
int ecore_event_fill_messages(ecore_event_t* event, const core_transaction_t* transaction);
// The builders return the new event, or NULL when it cannot be allocated or the object is
// missing. Dialog and transaction may be NULL.
ecore_event_t* ecore_event_init_for_call(int type, ecore_call_t* call, ecore_dialog_t* dialog,
                                         core_transaction_t* transaction);
ecore_event_t* ecore_event_init_for_subscribe(int type, ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                              core_transaction_t* transaction);
ecore_event_t* ecore_event_init_for_notify(int type, ecore_notify_t* notification, ecore_dialog_t* dialog,
                                           core_transaction_t* transaction);
// The registration id and the transaction's messages; the transaction id stays 0.
ecore_event_t* ecore_event_init_for_reg(int type, ecore_reg_t* registration, core_transaction_t* transaction);
ecore_event_t* ecore_event_init_for_message(int type, core_transaction_t* transaction);
// Frees the message copies and the record; 0 (also for NULL).
int ecore_event_free(ecore_event_t* event);

// ---- Queueing and taking -------------------------------------------------------------------

// Queues the event (which then belongs to the queue); NULL is ignored, a refused event freed.
void ecore_report_event(ecore_event_t* event);
// Builds a call event and queues it.
void ecore_report_call_event(int type, ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* transaction);
// Appends the event and wakes the event pipe, and the worker when it is outside its drain. A full queue (500 events) is emptied first, its
// events freed, with "event list is full,clear the list": the new event is never lost. 0; -2
// for NULL or a type outside 0..56 (the event stays the caller's).
int ecore_event_add(ecore_event_t* event);
// The oldest event, or NULL: at once when one is queued; else after draining the pipe and one
// pass of the 200 OK resend under the context lock, NULL for a zero wait, a stopping instance or
// periodic actions flagged due (ecore_wakeup_actions, before or during the wait), otherwise the
// event that arrives within the wait. The caller frees the event.
ecore_event_t* ecore_event_wait(int seconds, int milliseconds);
// Blocking form: waits for a byte of the event pipe, then takes the oldest event, waiting for
// one when none is queued.
ecore_event_t* ecore_event_get();
// Read descriptor of the event pipe; -2 without one.
int ecore_event_get_fd();

// ---- Wake-up pipes -------------------------------------------------------------------------

// A pipe with a non-blocking write end; NULL when it cannot be created.
ecore_pipe_t* ecore_pipe_new();
// Closes both ends and frees the record; -2 for NULL.
int ecore_pipe_free(ecore_pipe_t* pipe);
// The system's result; -2 for NULL.
int ecore_pipe_write(ecore_pipe_t* pipe, const void* bytes, int count);
int ecore_pipe_read(ecore_pipe_t* pipe, void* buffer, int size);
int ecore_pipe_get_read_fd(const ecore_pipe_t* pipe);
