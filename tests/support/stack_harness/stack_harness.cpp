/*
 * Runs a SIP stack instance on a worker thread and lets a test steer it from outside. The
 * constructor returns only once run() has tried to listen and has published the port and context.
 * Each pass of its loop then runs queued tasks, the automatic actions and the events, which go to
 * the policy table. mutex_ guards what the worker shares with the test's threads, and the stack's
 * own lock guards the stack. Where both are held, as in live_calls(), mutex_ is taken first.
 */
#include "support/stack_harness.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "msg/records.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_stack.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_transport.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_util.h"

namespace support {

namespace {

// An idle pass waits this long for an event, so a queued task or a stop may go unnoticed for about
// 50 ms.
constexpr int kTickWaitMs = 50;

// Builds and sends the answer of the status to a request of a call.
void answer_call_request(int transaction_id, int status) {
    core_message_t* answer = nullptr;
    if (ecore_call_build_answer(transaction_id, status, &answer) == 0) ecore_call_send_answer(transaction_id, status, answer);
}

// A new call is answered 180, then 200.
void ring_and_answer(ecore_event_t* event) {
    // One hold of the lock covers both answers, so no other holder of it gets between the 180 and
    // the 200.
    ecore_lock();
    ecore_call_send_answer(event->transaction_id, 180, nullptr);
    answer_call_request(event->transaction_id, 200);
    ecore_unlock();
}

// A request inside a call (INFO) is answered 200.
void answer_in_call(ecore_event_t* event) {
    ecore_lock();
    answer_call_request(event->transaction_id, 200);
    ecore_unlock();
}

bool is_options_or_message(const core_transaction_t* transaction) {
    // A transaction without an original request counts as neither method.
    const char* method = transaction->orig_request ? transaction->orig_request->method : nullptr;
    return method && (std::strcmp(method, "OPTIONS") == 0 || std::strcmp(method, "MESSAGE") == 0);
}

// OPTIONS and MESSAGE of no call are answered 200 on their parked transaction; the stack
// answers the others itself.
void answer_outside_calls(ecore_event_t* event) {
    ecore_lock();
    core_transaction_t* transaction = nullptr;
    // The transaction is looked at only after a successful find, and only while the lock is held.
    if (ecore_transaction_find(event->transaction_id, &transaction) == 0 && is_options_or_message(transaction))
        ecore_message_send_answer(event->transaction_id, 200, nullptr);
    ecore_unlock();
}

}  // namespace

// The extra slot lets an event type index the table directly, ECORE_EVENT_COUNT included. The
// thread starts after the default rows are filled, because run() reads them.
StackHarness::StackHarness(Options options) : options_(std::move(options)), policies_(ECORE_EVENT_COUNT + 1) {
    policies_[ECORE_CALL_INVITE] = ring_and_answer;
    policies_[ECORE_MESSAGE_NEW] = answer_outside_calls;
    policies_[ECORE_CALL_MESSAGE_NEW] = answer_in_call;
    worker_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait(lock, [this] { return ready_; });
}

StackHarness::~StackHarness() {
    // Nothing wakes the worker; it sees the flag at its next check. The join must end before the
    // members go, since run() uses them.
    stop_ = true;
    worker_.join();
}

void StackHarness::set_policy(int type, Policy policy) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Types outside the table are ignored. An empty policy is allowed: run() then only records and
    // logs the event.
    if (type >= 0 && type <= ECORE_EVENT_COUNT) policies_[static_cast<size_t>(type)] = std::move(policy);
}

std::vector<int> StackHarness::events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

int StackHarness::live_calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Holding mutex_ for the whole walk keeps run() from clearing context_ and going on to free
    // the stack.
    if (!context_ || !context_->lock) return 0;
    core_mutex_lock(context_->lock);
    int count = 0;
    for (const ecore_call_t* call = context_->calls; call; call = call->next) ++count;
    core_mutex_unlock(context_->lock);
    return count;
}

void StackHarness::run_on_worker(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (context_ == nullptr) return;
    tasks_.push_back(std::move(task));
    // The running count is the caller's ticket: the third task ever queued waits until tasks_run_
    // reaches 3. A task or policy must not call this, as the worker would wait for itself. The
    // null context releases callers whose task will not run any more.
    const size_t queued = ++tasks_queued_;
    tasks_done_.wait(lock, [&] { return tasks_run_ >= queued || context_ == nullptr; });
}

void StackHarness::run_tasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the whole batch frees mutex_ before the tasks run; a task queued meanwhile waits
        // for the next pass.
        tasks.swap(tasks_);
    }
    if (tasks.empty()) return;
    ecore_lock();
    for (const auto& task : tasks) task();
    ecore_unlock();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_run_ += tasks.size();
    }
    tasks_done_.notify_all();
}

void StackHarness::run() {
    ecore_context_t* context = ecore_context_alloc();
    // An IPv4 account whose local address is the listening address.
    LineContext line{};
    line.address_family = 2;
    if (options_.configure_line) options_.configure_line(line);
    context->account_index = options_.account_index;
    sipua_util_set_local_ip(2, options_.address.c_str());
    int bound = 0;
    if (ecore_init() == 0) {
        // The stack keeps a pointer to this local, which lives until run() returns, after
        // ecore_quit().
        context->line_context = &line;
        context->options.keepalive_interval = options_.keepalive_interval_ms;
        snprintf(context->encode_key, sizeof context->encode_key, "%s", options_.encode_key.c_str());
        const bool tcp = options_.transport == Transport::tcp;
        // Port 0 asks for any free port, and the chosen one is read back from the context. If this
        // or ecore_init() fails, bound stays 0 and the loop below is skipped.
        if (ecore_listen_addr(tcp ? ECORE_PROTOCOL_TCP : ECORE_PROTOCOL_UDP, options_.address.c_str(), 0, AF_INET, 0) == 0)
            bound = tcp ? context->tcp.port : context->udp.port;
        // Contacts name the listening address, as the account's NAT settings would.
        ecore_masquerade_contact(options_.address.c_str(), std::to_string(bound).c_str());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = bound;
        context_ = bound > 0 ? context : nullptr;
        ready_ = true;
    }
    started_.notify_all();
    while (bound > 0 && !stop_) {
        run_tasks();
        ecore_lock();
        ecore_automatic_action();
        ecore_unlock();
        while (ecore_event_t* event = ecore_event_wait(0, kTickWaitMs)) {
            const int type = event->type;
            Policy policy;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                events_.push_back(type);
                // The policy is copied under the mutex and called without it, so it may itself
                // call set_policy() or events().
                if (type >= 0 && type <= ECORE_EVENT_COUNT) policy = policies_[static_cast<size_t>(type)];
            }
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] harness event %d: %s\n",
                       ecore_context_line_index(), type, event->text);
            if (policy) policy(event);
            ecore_event_free(event);
            if (stop_) break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the stack is torn down, so that live_calls() and run_on_worker() find
        // null and not a dying context.
        context_ = nullptr;
    }
    tasks_done_.notify_all();
    ecore_quit();
    ecore_context_free();
}

void use_alice_with_pcmu(LineContext& line) {
    // Static because the line keeps a pointer to it after this function returns.
    static sipua_codec_entry_t pcmu;
    pcmu = sipua_codec_entry_t{};
    pcmu.enabled = 1;
    std::snprintf(pcmu.name, sizeof pcmu.name, "%s", "PCMU");
    pcmu.rate = 8000;
    pcmu.flag = 1;
    line.codecs.next = &pcmu;
    std::snprintf(line.user_name, sizeof line.user_name, "%s", "alice");
}

}  // namespace support
