// Kernel timers: ordered by expiry, run by the interrupt thread's timer softirq once due.
#include <map>
#include <utility>

#include "hk_clock.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_timer.h"

namespace {

// Armed timers sit in a map sorted by expiry and then by arming order, so the first entry is the
// next to run. Adding or modifying inserts a timer, and hk::timer_run_due removes due entries from
// the front and calls their functions with the mutex released. The map, each timer's hk fields and
// the running pointer are guarded by hk::sched_mutex(), which callers of the _locked functions
// must already hold.
constexpr auto kSyncPoll = std::chrono::milliseconds(5);

using Key = std::pair<unsigned long, unsigned long>;  // expiry, arming order

struct Timers {
    std::map<Key, timer_list*> armed;
    // Breaks ties between equal expiries: of two timers due at 500 with numbers 3 and 4, number 3
    // runs first. It also keeps their map keys distinct.
    unsigned long next_seq = 1;
    const timer_list* running = nullptr;
};

Timers& timers() {
    static Timers* instance = new Timers;
    return *instance;
}

// The signed difference gives the right answer across a wrap of the counter: with expires at
// ULONG_MAX - 1 and jiffies at 1 the difference is 3, so the timer is due.
bool due(unsigned long expires) { return static_cast<long>(hk_jiffies() - expires) >= 0; }

}  // namespace

void hk::timer_add_locked(timer_list* timer, unsigned long expires) {
    // Must come before expires is overwritten, because the old map key is rebuilt from the old
    // expiry.
    timer_del_locked(timer);
    timer->expires = expires;
    timer->hk.seq = timers().next_seq++;
    timer->hk.queued = 1;
    timers().armed[{expires, timer->hk.seq}] = timer;
    sched_changed_locked();
}

bool hk::timer_del_locked(timer_list* timer) {
    if (!timer->hk.queued) return false;
    // The entry is found by its key, so expires and hk.seq must not change while the timer is
    // armed.
    timers().armed.erase({timer->expires, timer->hk.seq});
    timer->hk.queued = 0;
    return true;
}

bool hk::timer_running_locked(const timer_list* timer) { return timers().running == timer; }

bool hk::timer_next_locked(unsigned long* expires) {
    if (timers().armed.empty()) return false;
    *expires = timers().armed.begin()->first.first;
    return true;
}

bool hk::timer_due_locked() {
    return !timers().armed.empty() && due(timers().armed.begin()->first.first);
}

size_t hk::timers_pending_locked() { return timers().armed.size(); }

void hk::timer_run_due() {
    std::unique_lock<std::mutex> lock(sched_mutex());
    while (timer_due_locked()) {
        timer_list* timer = timers().armed.begin()->second;
        timers().armed.erase(timers().armed.begin());
        // Cleared before the call, so that the function can arm its own timer again.
        timer->hk.queued = 0;
        timers().running = timer;
        // Function and data are copied while the mutex is held, because the function may free its
        // timer. Afterwards the timer is not touched, and running is merely compared as an
        // address.
        void (*function)(unsigned long) = timer->function;
        unsigned long data = timer->data;
        lock.unlock();
        if (function)
            function(data);
        else
            hk_fault("timer without a function expired");
        lock.lock();
        timers().running = nullptr;
        sched_changed_locked();
    }
}

extern "C" void hk_timer_init(timer_list* timer) {
    timer->hk.seq = 0;
    timer->hk.queued = 0;
}

extern "C" void hk_timer_add(timer_list* timer) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    // An armed timer keeps its old place and expiry here; hk_timer_mod is the call that moves one.
    if (timer->hk.queued) {
        hk_fault("add_timer of an armed timer");
        return;
    }
    hk::timer_add_locked(timer, timer->expires);
}

extern "C" int hk_timer_mod(timer_list* timer, unsigned long expires) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    int was = timer->hk.queued;
    hk::timer_add_locked(timer, expires);
    return was;
}

extern "C" int hk_timer_del(timer_list* timer) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    return hk::timer_del_locked(timer) ? 1 : 0;
}

extern "C" int hk_timer_del_sync(timer_list* timer) {
    std::unique_lock<std::mutex> lock(hk::sched_mutex());
    // Once disarmed, the timer can still be in the middle of its function, so the loop below waits
    // for that to return. The interrupt thread skips the wait, as it would be waiting for itself.
    int was = hk::timer_del_locked(timer) ? 1 : 0;
    while (timers().running == timer && !hk::on_irq_thread()) hk::sched_wait(lock, kSyncPoll);
    return was;
}

extern "C" int hk_timer_pending(const timer_list* timer) {
    std::lock_guard<std::mutex> lock(hk::sched_mutex());
    return timer->hk.queued;
}

void hk::timers_reset() {
    // Timers left armed by a test may be freed already: only forget them.
    std::lock_guard<std::mutex> lock(sched_mutex());
    timers().armed.clear();
}
