#pragma once
// Engine events (a message or a timer expiry on its way into a transaction), their types, and
// the callback types through which the engine reports what its state machines did.
#include "msg/records.h"

enum core_event_type_t {
    CORE_EVT_TIMEOUT_A = 0,
    CORE_EVT_TIMEOUT_B = 1,
    CORE_EVT_TIMEOUT_D = 2,
    CORE_EVT_TIMEOUT_E = 3,
    CORE_EVT_TIMEOUT_F = 4,
    CORE_EVT_TIMEOUT_K = 5,
    CORE_EVT_TIMEOUT_G = 6,
    CORE_EVT_TIMEOUT_H = 7,
    CORE_EVT_TIMEOUT_I = 8,
    CORE_EVT_TIMEOUT_J = 9,
    CORE_EVT_RCV_INVITE = 10,
    CORE_EVT_RCV_ACK = 11,
    CORE_EVT_RCV_REQUEST = 12,
    CORE_EVT_RCV_1XX = 13,
    CORE_EVT_RCV_2XX = 14,
    CORE_EVT_RCV_3456XX = 15,
    CORE_EVT_SND_INVITE = 16,
    CORE_EVT_SND_ACK = 17,
    CORE_EVT_SND_REQUEST = 18,
    CORE_EVT_SND_1XX = 19,
    CORE_EVT_SND_2XX = 20,
    CORE_EVT_SND_3456XX = 21,
    CORE_EVT_KILL_TRANSACTION = 22,
    CORE_EVT_TIMEOUT_PROVISIONAL = 23,
};

enum core_message_callback_type_t {
    // INVITE client
    CORE_CB_ICT_INVITE_SENT = 0,
    CORE_CB_ICT_INVITE_SENT_AGAIN = 1,
    CORE_CB_ICT_ACK_SENT = 2,
    CORE_CB_ICT_ACK_SENT_AGAIN = 3,
    CORE_CB_ICT_1XX_RECEIVED = 4,
    CORE_CB_ICT_2XX_RECEIVED = 5,
    CORE_CB_ICT_2XX_RECEIVED_AGAIN = 6,
    CORE_CB_ICT_3XX_RECEIVED = 7,
    CORE_CB_ICT_4XX_RECEIVED = 8,
    CORE_CB_ICT_5XX_RECEIVED = 9,
    CORE_CB_ICT_6XX_RECEIVED = 10,
    CORE_CB_ICT_3456XX_RECEIVED_AGAIN = 11,
    // INVITE server
    CORE_CB_IST_INVITE_RECEIVED = 12,
    CORE_CB_IST_INVITE_RECEIVED_AGAIN = 13,
    CORE_CB_IST_ACK_RECEIVED = 14,
    CORE_CB_IST_ACK_RECEIVED_AGAIN = 15,
    CORE_CB_IST_1XX_SENT = 16,
    CORE_CB_IST_2XX_SENT = 17,
    CORE_CB_IST_2XX_SENT_AGAIN = 18,
    CORE_CB_IST_3XX_SENT = 19,
    CORE_CB_IST_4XX_SENT = 20,
    CORE_CB_IST_5XX_SENT = 21,
    CORE_CB_IST_6XX_SENT = 22,
    CORE_CB_IST_3456XX_SENT_AGAIN = 23,
    // non-INVITE client
    CORE_CB_NICT_REGISTER_SENT = 24,
    CORE_CB_NICT_BYE_SENT = 25,
    CORE_CB_NICT_OPTIONS_SENT = 26,
    CORE_CB_NICT_INFO_SENT = 27,
    CORE_CB_NICT_CANCEL_SENT = 28,
    CORE_CB_NICT_NOTIFY_SENT = 29,
    CORE_CB_NICT_SUBSCRIBE_SENT = 30,
    CORE_CB_NICT_OTHER_SENT = 31,
    CORE_CB_NICT_REQUEST_SENT_AGAIN = 32,
    CORE_CB_NICT_1XX_RECEIVED = 33,
    CORE_CB_NICT_2XX_RECEIVED = 34,
    CORE_CB_NICT_2XX_RECEIVED_AGAIN = 35,
    CORE_CB_NICT_3XX_RECEIVED = 36,
    CORE_CB_NICT_4XX_RECEIVED = 37,
    CORE_CB_NICT_5XX_RECEIVED = 38,
    CORE_CB_NICT_6XX_RECEIVED = 39,
    CORE_CB_NICT_3456XX_RECEIVED_AGAIN = 40,
    // non-INVITE server
    CORE_CB_NIST_REGISTER_RECEIVED = 41,
    CORE_CB_NIST_BYE_RECEIVED = 42,
    CORE_CB_NIST_OPTIONS_RECEIVED = 43,
    CORE_CB_NIST_INFO_RECEIVED = 44,
    CORE_CB_NIST_CANCEL_RECEIVED = 45,
    CORE_CB_NIST_NOTIFY_RECEIVED = 46,
    CORE_CB_NIST_SUBSCRIBE_RECEIVED = 47,
    CORE_CB_NIST_OTHER_RECEIVED = 48,
    CORE_CB_NIST_REQUEST_RECEIVED_AGAIN = 49,
    CORE_CB_NIST_1XX_SENT = 50,
    CORE_CB_NIST_2XX_SENT = 51,
    CORE_CB_NIST_2XX_SENT_AGAIN = 52,
    CORE_CB_NIST_3XX_SENT = 53,
    CORE_CB_NIST_4XX_SENT = 54,
    CORE_CB_NIST_5XX_SENT = 55,
    CORE_CB_NIST_6XX_SENT = 56,
    CORE_CB_NIST_3456XX_SENT_AGAIN = 57,
    // time-outs
    CORE_CB_ICT_TIMEOUT = 58,
    CORE_CB_NICT_TIMEOUT = 59,

    CORE_CB_COUNT = 60,
};

// Whoever holds an event owns it and its message.
struct core_event_t {
    int type;            // core_event_type_t
    int transactionid;   // 0 until the event is queued in a transaction
    core_message_t* sip;  // NULL for timer and kill events
};

// Event type of a message received or about to be sent; -1 for a request without method.
int core_event_type_received(const core_message_t* message);
int core_event_type_sent(const core_message_t* message);

// New event of an outgoing type for the message; NULL for a missing message, a request without
// method or request-URI, or when memory is short.
core_event_t* core_new_outgoing_sipmessage(core_message_t* message);
// New event without message; NULL when memory is short.
core_event_t* core_event_new(int type, int transaction_id);
// Frees the event's message and the event; 0.
int core_event_free(core_event_t* event);
