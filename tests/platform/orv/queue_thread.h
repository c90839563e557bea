/*
 * Runs a named queue on its own thread and keeps a copy of what arrives, so tests can wait for
 * messages and inspect them from outside. The constructor returns once registration has been
 * tried; the thread then loops until TM_QUIT and unregisters itself. Each message passes through
 * the static dispatch, which runs the optional handler and then appends to the record. One mutex
 * guards the record and the start flag, and one condition variable announces changes to both.
 */
#pragma once
// A test thread with a named queue that runs the loop and records every message it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orv_msg.h"

using ORV_MsgQueueHelper::msgObject;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Received {
    MSGID id;
    WPARAM wParam;
    LPARAM lParam;
    std::string extra;
    bool aligned;
    std::thread::id thread;
    Clock::time_point at;
};

class QueueThread {
public:
    using Handler = std::function<LRESULT(msgObject&)>;

    // If registration fails, the thread ends at once and handle() stays 0; the constructor still
    // returns, because `started_` is set either way.
    explicit QueueThread(std::string name, Handler handler = {}) : name_(std::move(name)), handler_(std::move(handler)) {
        thread_ = std::thread([this] {
            // Must come before registration: dispatch is static and finds its object only through
            // this thread-local pointer.
            t_current = this;
            HTHREAD handle = msgRegistWorkThread(name_.c_str(), &QueueThread::dispatch);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                handle_ = handle;
                started_ = true;
            }
            cv_.notify_all();
            if (handle) {
                msgDefaultThreadRun();
                msgUnregistWorkThread(0);
            }
        });
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return started_; });
    }
    ~QueueThread() { stop(); }

    // May be called repeatedly: after the join the thread is no longer joinable. The lookup skips
    // the post when the queue has already gone, for example after a TM_QUIT sent by the test.
    void stop() {
        if (!thread_.joinable()) return;
        if (msgGetThreadByName(name_.c_str())) msgPostMsgToThread(handle_, TM_QUIT, 0, 0);
        thread_.join();
    }

    HTHREAD handle() const { return handle_; }
    const std::string& name() const { return name_; }
    std::thread::id thread_id() const { return thread_.get_id(); }

    // Waits until `pred(received)` holds; false after the time-out.
    bool wait_for(const std::function<bool(const std::vector<Received>&)>& pred,
                  std::chrono::milliseconds timeout = 5000ms) {
        // `pred` runs with the mutex held, so it must use the vector it is given; calling
        // received() or ids() from it would deadlock.
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return pred(received_); });
    }
    bool wait_count(MSGID id, size_t count, std::chrono::milliseconds timeout = 5000ms) {
        return wait_for([&](const std::vector<Received>& all) { return count_of(all, id) >= count; }, timeout);
    }
    // Returns copies, so the result stays valid while the thread goes on recording. An id of 0
    // selects everything.
    std::vector<Received> received(MSGID only = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Received> out;
        for (const Received& r : received_)
            if (!only || r.id == only) out.push_back(r);
        return out;
    }
    // Every message but idle ticks.
    std::vector<MSGID> ids() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<MSGID> out;
        for (const Received& r : received_)
            if (r.id != TM_IDLE) out.push_back(r.id);
        return out;
    }
    static size_t count_of(const std::vector<Received>& all, MSGID id) {
        size_t n = 0;
        for (const Received& r : all) n += r.id == id;
        return n;
    }

private:
    static LRESULT dispatch(msgObject& msg) {
        QueueThread* self = t_current;
        const char* data = static_cast<const char*>(msg.GetExtraData());
        // Copied before the handler runs, so the record shows the message as it arrived. Without
        // extra data the text is empty and `aligned` is true, since a null address is divisible by
        // 16.
        Received r{msg.message,
                   msg.wParam,
                   msg.lParam,
                   std::string(data ? data : "", data ? static_cast<size_t>(msg.GetExtraSize()) : 0),
                   reinterpret_cast<uintptr_t>(data) % 16 == 0,
                   std::this_thread::get_id(),
                   Clock::now()};
        // Runs without the lock, so a handler may take its time or query this object. The message
        // is recorded only afterwards: once wait_count sees it, its handler has finished.
        LRESULT result = self->handler_ ? self->handler_(msg) : 0;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->received_.push_back(std::move(r));
        }
        self->cv_.notify_all();
        return result;
    }

    static inline thread_local QueueThread* t_current = nullptr;
    std::string name_;
    Handler handler_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false;
    HTHREAD handle_ = 0;
    std::vector<Received> received_;
};
