#pragma once
// A stack context bound to the calling thread with the stack's own engine callbacks installed,
// a recording UDP transport and a fake engine clock. Requests are sent through client
// transactions of the engine, answers and peer requests enter through the stack's incoming
// entry, and the stack events that the callbacks queue are taken from the event queue. The
// driver frees every object, transaction and event when it goes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msg/records.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/sip_clock_hook.h"
#include "support/sip_transport_hooks.h"
#include "ua/core/sipua_account_file.h"

struct core_engine_t;
struct core_transaction_t;
struct ecore_context_t;

namespace support {

// The peer's address: numeric, so no name is looked up.
constexpr const char* kDriverPeerHost = "192.0.2.5";
constexpr const char* kDriverLocalHost = "192.0.2.10";

// A request of the phone to the peer: a new branch per text, the given Call-ID, CSeq and extra
// header lines (each ending in CR LF).
std::string driver_request_text(const std::string& method, const std::string& call_id = "call-1@192.0.2.10",
                                int cseq = 1, const std::string& extra = "");

class StackDriver {
public:
    StackDriver();
    ~StackDriver();
    StackDriver(const StackDriver&) = delete;
    StackDriver& operator=(const StackDriver&) = delete;

    // Parses a message (the caller owns it until it is sent); NULL when it does not parse.
    static core_message_t* parse(const std::string& text);
    // Sends the request in a new client transaction (INVITE client for an INVITE, else
    // non-INVITE client) with the owner record (taken over; may be NULL), and runs the engine.
    // NULL when no transaction can be made (the request is freed).
    core_transaction_t* send(core_message_t* request, ecore_tr_owner_t* owner = nullptr);
    core_transaction_t* send(const std::string& request_text, ecore_tr_owner_t* owner = nullptr);

    // An answer of the peer to the transaction's request: its top Via, From, To (with the tag
    // when given), Call-ID and CSeq, a Contact of the peer and the extra header lines.
    static std::string response_text(const core_transaction_t* tr, int status, const std::string& to_tag = "",
                                     const std::string& extra = "", const std::string& reason = "");
    // Hands the text to the stack's incoming entry as received from the peer (from another
    // source address and port when given), then runs the engine; the entry's result.
    int receive(const std::string& text);
    int receive(const std::string& text, const std::string& source_host, int source_port);

    // One execute pass of the four machines.
    void run();
    // Moves the engine clock on, scans the timers of the four kinds and runs the engine.
    void advance_ms(int64_t ms);
    // A transport error of the transaction as the engine reports one (the transport-error
    // callback, then the end of the transaction).
    void transport_error(core_transaction_t* tr, int error);

    // Events queued since the last take, in order; the driver frees them.
    std::vector<ecore_event_t*> take_events();
    std::vector<int> take_event_types();

    // Stack objects linked into the context (and numbered); the driver frees them.
    ecore_call_t* new_call();
    ecore_subscribe_t* new_subscription();
    ecore_notify_t* new_notification();
    ecore_reg_t* new_registration(const char* aor = "sip:alice@example.com", const char* registrar = "sip:example.com");
    ecore_pub_t* new_publication(const char* aor = "sip:alice@example.com", const char* expires = "3600");
    // A subscription as the subscription list makes one: the SUBSCRIBE (from
    // ecore_subscribe_build_initial_request) carries the subscription type and value in its
    // app_type and app_value, goes out through ecore_subscribe_send_initial_request and the
    // engine runs. The subscription's id, or the negative code.
    int subscribe(core_message_t* request, int type, int value = 0);
    // One pass of the stack's automatic actions, then the engine runs.
    void automatic_action();

    ecore_context_t* context() const { return context_; }
    core_engine_t* engine() const { return engine_; }
    RecordingTransport& transport() { return transport_; }
    // Requests the transport was asked to send with that method, in order.
    int sent_count(const std::string& method) const;
    // The texts of those requests (of responses with the status, for method ""), in order.
    std::vector<std::string> sent_texts(const std::string& method, int status = 0) const;

private:
    void free_objects();
    void free_transactions();

    ecore_context_t* context_ = nullptr;
    core_engine_t* engine_ = nullptr;
    std::unique_ptr<SipClockHook> clock_;
    RecordingTransport transport_;
    LineContext line_{};
    std::vector<core_transaction_t*> created_;
    std::vector<ecore_event_t*> events_;
};

}  // namespace support
