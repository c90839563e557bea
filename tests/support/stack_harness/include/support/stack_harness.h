#pragma once
// A least account worker for tests: its own thread allocates and prepares a stack context, sets
// options, listens on a loopback UDP or TCP port and then, on each tick, runs the tasks handed to
// it and the automatic actions under the lock and drains the event queue through a table with one
// row per event type.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LineContext;
struct ecore_context_t;
struct ecore_event_t;

namespace support {

class StackHarness {
public:
    // A row's policy: runs on the worker thread with the event (freed afterwards).
    using Policy = std::function<void(ecore_event_t* event)>;

    enum class Transport { udp, tcp };

    struct Options {
        Transport transport = Transport::udp;
        std::string address = "127.0.0.1";
        int keepalive_interval_ms = 0;
        std::string encode_key;  // empty: no datagram encoding
        int account_index = 0;   // the "[%03d]" of the worker's lines
        // Adjusts the worker's line context (an IPv4 account) before the stack listens.
        std::function<void(LineContext& line)> configure_line;
    };

    StackHarness() : StackHarness(Options{}) {}
    explicit StackHarness(Options options);
    // Quits the stack instance and ends the worker.
    ~StackHarness();
    StackHarness(const StackHarness&) = delete;
    StackHarness& operator=(const StackHarness&) = delete;

    // The bound port, 0 when listening failed.
    int port() const { return port_; }
    // Replaces the policy of one event type. Every event is logged; by default a new call is
    // answered 180 then 200, OPTIONS and MESSAGE of no call 200, and a request inside a call 200.
    void set_policy(int type, Policy policy);
    // Types of the events drained so far, in order.
    std::vector<int> events();
    // Calls the stack instance holds now.
    int live_calls();
    // Runs the task on the worker thread, between two ticks, holding the context lock (the
    // stack context is the worker's), and returns when it has run; at once when not listening.
    void run_on_worker(std::function<void()> task);

private:
    void run();
    void run_tasks();

    Options options_;
    std::vector<Policy> policies_;
    std::mutex mutex_;
    std::condition_variable started_;
    bool ready_ = false;
    int port_ = 0;
    ecore_context_t* context_ = nullptr;
    std::atomic<bool> stop_{false};
    std::vector<int> events_;
    std::vector<std::function<void()>> tasks_;
    size_t tasks_queued_ = 0;
    size_t tasks_run_ = 0;
    std::condition_variable tasks_done_;
    std::thread worker_;
};

// The call tests' account: user "alice" offering PCMU alone (one codec entry for the process,
// reset on each call).
void use_alice_with_pcmu(LineContext& line);

}  // namespace support
