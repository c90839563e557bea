// Thread timers: expiries become TM_TIMER entries of the owning thread's FIFO.
#include <atomic>

#include "../msg/queue_internal.h"

namespace orv_detail {

// Takes no lock, while the functions below change timers and fifo under record.mutex(), so the
// caller must hold it. Returns the next deadline, or time_point::max() when there are no timers.
Clock::time_point queue_due_timers(ThreadRecord& record, Clock::time_point now) {
    auto earliest = Clock::time_point::max();
    for (auto& [id, timer] : record.timers) {
        if (timer.deadline <= now) {
            // A busy thread gets one pending expiry, not one per missed interval.
            if (!timer.queued) {
                Entry entry;
                entry.kind = EntryKind::Timer;
                entry.id = TM_TIMER;
                entry.wParam = static_cast<WPARAM>(id);
                entry.lParam = timer.data;
                entry.timer_id = id;
                entry.processer = timer.processer;
                entry.handler = timer.handler;
                record.fifo.push_back(std::move(entry));
                timer.queued = true;
            }
            // Counted from now, not from the old deadline: with interval 100, due at 1000 and
            // checked at 1350, one expiry is queued and the next is due at 1450.
            timer.deadline = now + std::chrono::milliseconds(timer.interval_ms);
        }
        earliest = std::min(earliest, timer.deadline);
    }
    return earliest;
}

bool set_timer(const RecordPtr& record, uintptr_t id, int interval_ms, chMsgProcesser* processer,
               MsgHandler handler, LPARAM data) {
    std::lock_guard<std::mutex> lock(record->mutex());
    if (!record->alive) return false;
    // Setting an existing id reuses its Timer and leaves queued alone, so an expiry already in the
    // FIFO isn't doubled.
    Timer& timer = record->timers[id];
    timer.interval_ms = interval_ms < 1 ? 1 : interval_ms;
    timer.deadline = Clock::now() + std::chrono::milliseconds(timer.interval_ms);
    timer.processer = processer;
    timer.handler = handler;
    timer.data = data;
    // Must follow the deadline change; the timer fd and any thread waiting on cv would otherwise
    // go by the old one.
    record->rearm_timer_fd();
    record->waiter->cv.notify_all();
    return true;
}

bool kill_timer(const RecordPtr& record, uintptr_t id) {
    std::lock_guard<std::mutex> lock(record->mutex());
    bool removed = record->timers.erase(id) > 0;
    // Removes a pending expiry as well, so none is delivered after the kill. The return value
    // tells only whether the timer existed.
    for (auto it = record->fifo.begin(); it != record->fifo.end();)
        it = (it->kind == EntryKind::Timer && it->timer_id == id) ? record->fifo.erase(it) : it + 1;
    record->rearm_timer_fd();
    return removed;
}

namespace {

std::atomic<const orvx_timer_hooks*> g_timer_hooks{nullptr};

}  // namespace

// Returns the hook's answer, or -1 when there is no hook or it answers negatively, which tells
// callers to handle the timer themselves.
int offer_timer_set(uintptr_t id, int interval_ms) {
    const orvx_timer_hooks* hooks = g_timer_hooks.load();
    const int answer = hooks != nullptr ? hooks->set(id, interval_ms) : -1;
    return answer >= 0 ? answer : -1;
}

int offer_timer_kill(uintptr_t id) {
    const orvx_timer_hooks* hooks = g_timer_hooks.load();
    const int answer = hooks != nullptr ? hooks->kill(id) : -1;
    return answer >= 0 ? answer : -1;
}

}  // namespace orv_detail

using namespace orv_detail;

// Keeps the pointer, not a copy, so the struct must stay alive while installed; null turns the
// hooks off.
void orvx_set_timer_hooks(const orvx_timer_hooks* hooks) { g_timer_hooks.store(hooks); }

int timerSetThreadTimer(uintptr_t id, int interval_ms) {
    if (const int answer = offer_timer_set(id, interval_ms); answer >= 0) return answer;
    RecordPtr self = current();
    if (!self) {
        trace("timerSetThreadTimer on a thread without a queue");
        return 0;
    }
    return set_timer(self, id, interval_ms, nullptr, nullptr, 0) ? 1 : 0;
}

int timerKillThreadTimer(uintptr_t id) {
    // A hook answer ends the call here, unlike chThreadTimer::KillTimer, which goes on to remove
    // the queue's timer too.
    if (const int answer = offer_timer_kill(id); answer >= 0) return answer;
    RecordPtr self = current();
    if (!self) {
        trace("timerKillThreadTimer on a thread without a queue");
        return 0;
    }
    return kill_timer(self, id) ? 1 : 0;
}
