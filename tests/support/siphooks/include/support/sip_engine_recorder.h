#pragma once
// Recording callbacks of a transaction engine: every send, message callback, kill and transport
// error is kept in one ordered log with the engine clock's time, and sends return scripted
// results. One recorder is active at a time.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct core_engine_t;
struct core_message_t;

namespace support {

enum class EngineCall { send, message, kill, transport_error };

struct EngineRecord {
    explicit EngineRecord(EngineCall kind) : call(kind) {}
    EngineCall call;
    int type = -1;  // callback type (message) or transaction kind (kill, transport error)
    int transaction_id = 0;  // 0 for a send without transaction
    std::string method;  // of the message: request method, empty for a response or none
    int status = 0;      // of the message: response status, 0 otherwise
    bool has_message = false;
    std::string host;  // send: destination
    int port = 0;
    int socket = 0;
    int error = 0;           // transport error: the send result
    int completed_time = 0;  // kill: the transaction's completed time when it ran
    int64_t time_ms = 0;     // engine clock in milliseconds
};

class EngineRecorder {
public:
    // Installs the send callback, all 60 message callbacks and the kill and transport-error
    // callbacks of the four kinds on the engine.
    explicit EngineRecorder(core_engine_t* engine);
    ~EngineRecorder();
    EngineRecorder(const EngineRecorder&) = delete;
    EngineRecorder& operator=(const EngineRecorder&) = delete;

    // Results of the next sends, in order; 0 once they are used up.
    void script_sends(std::vector<int> results);
    // The kill callback takes the transaction out of its engine list as the stack does.
    void remove_on_kill(bool on) { remove_on_kill_ = on; }

    const std::vector<EngineRecord>& records() const { return records_; }
    std::vector<EngineRecord> of(EngineCall call) const;
    // Message callback types in order.
    std::vector<int> callback_types() const;
    void clear() { records_.clear(); }

    // Used by the installed callbacks.
    int on_send(int transaction_id, const core_message_t* message, const char* host, int port, int socket);
    void add(EngineRecord record);
    bool remove_on_kill_enabled() const { return remove_on_kill_; }

private:
    std::vector<EngineRecord> records_;
    std::deque<int> send_results_;
    bool remove_on_kill_ = false;
};

}  // namespace support
