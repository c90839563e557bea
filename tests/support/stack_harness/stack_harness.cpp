#include "support/stack_harness.h"

#include <sys/socket.h>

#include <cstdio>

#include "stack/ecore_callbacks.h"
#include "stack/ecore_events.h"
#include "stack/ecore_stack.h"
#include "ua/sipua_log.h"

namespace support {

namespace {

constexpr int kTickWaitMs = 50;

}  // namespace

StackHarness::StackHarness(Options options) : options_(std::move(options)), policies_(ECORE_EVENT_COUNT + 1) {
    worker_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait(lock, [this] { return ready_; });
}

StackHarness::~StackHarness() {
    stop_ = true;
    worker_.join();
}

void StackHarness::set_policy(int type, Policy policy) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type >= 0 && type <= ECORE_EVENT_COUNT) policies_[static_cast<size_t>(type)] = std::move(policy);
}

std::vector<int> StackHarness::events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void StackHarness::run() {
    ecore_context_t* context = ecore_context_alloc();
    int bound = 0;
    if (ecore_init() == 0) {
        context->options.keepalive_interval = options_.keepalive_interval_ms;
        snprintf(context->encode_key, sizeof context->encode_key, "%s", options_.encode_key.c_str());
        if (ecore_listen_addr(17, options_.address.c_str(), 0, AF_INET, 0) == 0) bound = context->udp.port;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = bound;
        ready_ = true;
    }
    started_.notify_all();
    while (bound > 0 && !stop_) {
        ecore_lock();
        ecore_automatic_action();
        ecore_unlock();
        while (ecore_event_t* event = ecore_event_wait(0, kTickWaitMs)) {
            const int type = event->type;
            Policy policy;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                events_.push_back(type);
                if (type >= 0 && type <= ECORE_EVENT_COUNT) policy = policies_[static_cast<size_t>(type)];
            }
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] harness event %d: %s\n",
                       ecore_context_line_index(), type, event->text);
            if (policy) policy(event);
            ecore_event_free(event);
            if (stop_) break;
        }
    }
    ecore_quit();
    ecore_context_free();
}

}  // namespace support
