/*
 * Plugs recording callbacks into an engine's send, message, kill and transport-error slots and
 * keeps each call as a record stamped with the engine's time. The callbacks carry no user pointer,
 * so they reach the recorder through one global, which the latest constructed recorder takes over.
 * Sends are answered from a scripted queue, and the query methods filter the records in arrival
 * order.
 */
#include "support/sip_engine_recorder.h"

#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

namespace support {
namespace {

EngineRecorder* g_active = nullptr;

void describe(EngineRecord* record, const core_message_t* message) {
    record->has_message = message != nullptr;
    // Without a message the status and method keep their defaults; has_message tells that case
    // from a message whose method is null.
    if (message == nullptr) return;
    record->status = message->status_code;
    if (message->method != nullptr) record->method = message->method;
}

int record_send(core_transaction_t* tr, core_message_t* message, const char* host, int port, int socket) {
    return g_active->on_send(tr != nullptr ? tr->transactionid : 0, message, host, port, socket);
}

void record_message(int type, core_transaction_t* tr, core_message_t* message) {
    EngineRecord record{EngineCall::message};
    record.type = type;
    record.transaction_id = tr->transactionid;
    describe(&record, message);
    g_active->add(record);
}

void record_kill(int kind, core_transaction_t* tr) {
    EngineRecord record{EngineCall::kill};
    record.type = kind;
    record.transaction_id = tr->transactionid;
    record.completed_time = tr->completed_time;
    g_active->add(record);
    // Removal comes last because the transaction's fields are read into the record above and must
    // not be touched once the engine has dropped it.
    if (g_active->remove_on_kill_enabled()) core_remove_transaction(tr->engine, tr);
}

void record_transport_error(int kind, core_transaction_t* tr, int error) {
    EngineRecord record{EngineCall::transport_error};
    record.type = kind;
    record.transaction_id = tr->transactionid;
    record.error = error;
    g_active->add(record);
}

}  // namespace

EngineRecorder::EngineRecorder(core_engine_t* engine) {
    g_active = this;
    core_set_cb_send_message(engine, record_send);
    for (int type = 0; type < CORE_CB_COUNT; ++type) core_set_message_callback(engine, type, record_message);
    for (int kind = 0; kind < CORE_FSM_KINDS; ++kind) {
        core_set_kill_transaction_callback(engine, kind, record_kill);
        core_set_transport_error_callback(engine, kind, record_transport_error);
    }
}

EngineRecorder::~EngineRecorder() {
    // A newer recorder may already hold the slot, so it is cleared just by its current owner. The
    // callbacks stay registered with the engine and use this pointer, so the engine must not fire
    // them after this.
    if (g_active == this) g_active = nullptr;
}

void EngineRecorder::script_sends(std::vector<int> results) {
    // Replaces whatever is left of an earlier script instead of appending to it.
    send_results_.assign(results.begin(), results.end());
}

std::vector<EngineRecord> EngineRecorder::of(EngineCall call) const {
    std::vector<EngineRecord> selected;
    for (const EngineRecord& record : records_)
        if (record.call == call) selected.push_back(record);
    return selected;
}

std::vector<int> EngineRecorder::callback_types() const {
    std::vector<int> types;
    for (const EngineRecord& record : records_)
        if (record.call == EngineCall::message) types.push_back(record.type);
    return types;
}

int EngineRecorder::on_send(int transaction_id, const core_message_t* message, const char* host, int port,
                            int socket) {
    EngineRecord record{EngineCall::send};
    record.transaction_id = transaction_id;
    describe(&record, message);
    if (host != nullptr) record.host = host;
    record.port = port;
    record.socket = socket;
    add(record);
    // After script_sends({-1, 0}) the first send returns -1, the second 0, and later ones 0
    // because the queue is empty.
    if (send_results_.empty()) return 0;
    int result = send_results_.front();
    send_results_.pop_front();
    return result;
}

void EngineRecorder::add(EngineRecord record) {
    record.time_ms = core_getsystemtime_ms();
    records_.push_back(std::move(record));
}

}  // namespace support
