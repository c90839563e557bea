// The thread loop and the external-loop interface.
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "queue_internal.h"

using namespace orv_detail;

namespace {

// Delivers TM_IDLE; the time to the next tick.
std::chrono::milliseconds idle_tick(const RecordPtr& self) {
    Entry idle;
    idle.id = TM_IDLE;
    bool replied = false;
    LRESULT result = deliver(self, idle, &replied);
    // An object's period comes from ReplyMessage only; its return value just says "handled".
    bool counts = replied || self->callback;
    // A reply of 50 puts the next tick 50 ms away; zero, a negative value or a result that does
    // not count falls back to idle_ms.
    return std::chrono::milliseconds(counts && result > 0 ? result : settings().idle_ms);
}

}  // namespace

// Returns 0 without a queue, and 1 after TM_QUIT or once the queue is unregistered. TM_INIT is
// delivered directly, ahead of entries already queued. The lock is released around deliveries
// because a handler may post to this same queue, which takes the mutex.
int msgDefaultThreadRun() {
    RecordPtr self = current();
    if (!self) return 0;
    Entry init;
    init.id = TM_INIT;
    deliver(self, init);

    const auto starve = std::chrono::milliseconds(settings().idle_starve_ms);
    auto last_idle = Clock::now();
    auto next_idle = last_idle + std::chrono::milliseconds(settings().idle_ms);
    std::unique_lock<std::mutex> lock(self->mutex());
    while (self->alive) {
        auto now = Clock::now();
        auto next_timer = queue_due_timers(*self, now);
        // A queue that never empties still gets a tick once per starvation period.
        bool idle_due = now >= next_idle && (self->fifo.empty() || now - last_idle >= starve);
        // With idle_ms 20 and idle_starve_ms 100, an empty queue ticks after 20 ms, a busy one
        // only 100 ms after the last tick.
        if (idle_due) {
            lock.unlock();
            auto period = idle_tick(self);
            last_idle = Clock::now();
            next_idle = last_idle + period;
            lock.lock();
            continue;
        }
        Entry entry;
        if (pop_front(*self, entry)) {
            lock.unlock();
            deliver(self, entry);
            // TM_QUIT is handled like other messages before it ends the loop; entries behind it
            // stay in the FIFO.
            if (entry.kind == EntryKind::Message && entry.id == TM_QUIT) return 1;
            lock.lock();
            continue;
        }
        // A spurious wake-up does no harm, since the loop works out everything again.
        self->waiter->cv.wait_until(lock, std::min(next_idle, next_timer));
    }
    return 1;
}

// The descriptors are created on the first call and belong to the record, which closes them in its
// destructor.
int orvx_thread_fd(HTHREAD handle) {
    RecordPtr record = find(handle);
    if (!record) return -1;
    std::lock_guard<std::mutex> lock(record->mutex());
    if (record->poll_fd >= 0) return record->poll_fd;
    record->timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    record->poll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {record->event_fd, record->timer_fd}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(record->poll_fd, EPOLL_CTL_ADD, fd, &event);
    }
    // Timers set before this call found no timer_fd to arm.
    record->rearm_timer_fd();
    if (!record->fifo.empty()) record->signal();
    return record->poll_fd;
}

int orvx_dispatch_pending(HTHREAD handle, int max) {
    RecordPtr record = find(handle);
    if (!record || record != current()) return 0;
    uint64_t count;
    // Both counters are drained before the FIFO is read, so an entry pushed from here on signals
    // afresh and is not missed.
    if (::read(record->event_fd, &count, sizeof count) < 0) count = 0;
    if (record->timer_fd >= 0 && ::read(record->timer_fd, &count, sizeof count) < 0) count = 0;
    int delivered = 0;
    std::unique_lock<std::mutex> lock(record->mutex());
    while (delivered < max && record->alive) {
        queue_due_timers(*record, Clock::now());
        Entry entry;
        if (!pop_front(*record, entry)) break;
        lock.unlock();
        deliver(record, entry);
        ++delivered;
        lock.lock();
    }
    // Level-triggered for the caller: entries left over keep the descriptor readable.
    if (!record->fifo.empty()) record->signal();
    // Handlers may have set or killed timers, and the descriptor is armed for a single expiry.
    record->rearm_timer_fd();
    return delivered;
}
