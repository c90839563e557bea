// Thread records and the process's table of queue names and handles.
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "../ipc/transport.h"
#include "orv_trace.h"
#include "platform_settings.h"
#include "queue_internal.h"

namespace orv_detail {
namespace {

// One mutex guards all the tables. Names are only ever added, so a handle keeps its meaning after
// its queue has ended, and registering the name again yields the same handle. Only live says
// whether a queue exists now.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;  // a queue was registered (launch waits)
    std::vector<std::string> names;   // handle - 1 -> name
    std::unordered_map<std::string, HTHREAD> handles;
    std::unordered_map<HTHREAD, RecordPtr> live;
};

Registry& registry() {
    static Registry* instance = new Registry;  // outlives every thread, also at exit
    return *instance;
}

// The calling thread's record; a thread that ends with its queue registered unregisters it, so
// that messages sent to it are dropped rather than kept for ever.
struct SelfSlot {
    RecordPtr record;
    ~SelfSlot() {
        // The handle may already belong to a newer queue of the same name, so a record that is no
        // longer alive must not unregister it.
        if (record && record->alive) unregister_thread(record->handle);
    }
};
thread_local SelfSlot t_slot;

std::atomic<orvx_drop_hook> g_drop_hook{nullptr};

// Call with the registry's mutex held. The handle is the index plus one: the first name gets 1,
// and 0 stays free to mean none.
HTHREAD handle_locked(Registry& r, const std::string& name) {
    auto found = r.handles.find(name);
    if (found != r.handles.end()) return found->second;
    r.names.push_back(name);
    HTHREAD handle = r.names.size();
    r.handles.emplace(name, handle);
    return handle;
}

}  // namespace

Extra::Extra(const void* data, std::size_t size) : size_(size) {
    if (size == 0) return;
    // The size is rounded up to a multiple of the alignment: 20 bytes take 32.
    data_ = std::aligned_alloc(16, (size + 15) / 16 * 16);
    // If the allocation fails the size drops to 0, so a null block never goes with a nonzero size.
    if (data_) std::memcpy(data_, data, size);
    else size_ = 0;
}

Extra::~Extra() { std::free(data_); }

ThreadRecord::ThreadRecord(std::string name_, HTHREAD handle_)
    : name(std::move(name_)), handle(handle_) {
    // Non-blocking, because signal() writes while holding the mutex and orvx_dispatch_pending()
    // reads without knowing whether anything was signalled.
    event_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ThreadRecord::~ThreadRecord() {
    for (int fd : {event_fd, timer_fd, poll_fd})
        if (fd >= 0) ::close(fd);
}

// Wakes both kinds of waiter: threads blocked on the condition variable, and external loops
// polling the descriptor.
void ThreadRecord::signal() {
    waiter->cv.notify_all();
    uint64_t one = 1;
    if (event_fd >= 0 && ::write(event_fd, &one, sizeof one) < 0) {
        // The counter is saturated only if nobody ever reads it; the condition variable still works.
    }
}

void ThreadRecord::rearm_timer_fd() {
    if (timer_fd < 0) return;
    // Left at zero, the spec disarms the descriptor; that is the outcome without timers or when
    // all their expiries are queued already.
    itimerspec spec{};
    if (!timers.empty()) {
        auto earliest = Clock::time_point::max();
        // A timer with a queued expiry is skipped until pop_front() takes that expiry out.
        for (auto& [id, timer] : timers)
            if (!timer.queued && timer.deadline < earliest) earliest = timer.deadline;
        if (earliest != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - Clock::now()).count();
            if (left < 1) left = 1;  // 0 would disarm
            // 1.5 s left is set as 1 s and 500000000 ns.
            spec.it_value.tv_sec = left / 1000000000;
            spec.it_value.tv_nsec = left % 1000000000;
        }
    }
    ::timerfd_settime(timer_fd, 0, &spec, nullptr);
}

RecordPtr current() {
    // Another thread may have unregistered this queue; letting go of the record allows the thread
    // to register again.
    if (t_slot.record && !t_slot.record->alive) t_slot.record.reset();
    return t_slot.record;
}

// The pointer keeps the record in existence but not registered, so callers must still test alive
// under the record's mutex, as push() does.
RecordPtr find(HTHREAD handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto found = r.live.find(handle);
    return found == r.live.end() ? nullptr : found->second;
}

std::vector<RecordPtr> all_records() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<RecordPtr> records;
    for (auto& [handle, record] : r.live) records.push_back(record);
    return records;
}

HTHREAD handle_for(const std::string& name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return handle_locked(r, name);
}

std::string name_of(HTHREAD handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Answers for ended queues and those of other processes too, as long as the name was given a
    // handle here.
    return handle >= 1 && handle <= r.names.size() ? r.names[handle - 1] : std::string();
}

bool valid_name(const char* name) {
    if (!name) return false;
    std::size_t length = std::strlen(name);
    // With its terminator, the longest name just fills the 32 bytes of sender_queue in WireHeader.
    if (length < 1 || length > 31) return false;
    for (const char* c = name; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '_' || *c == '.' || *c == '-'))
            return false;
    return true;
}

// Registers the calling thread, which can have one queue at a time. Returns 0 on every refusal.
// The record becomes visible to other threads only after its name is claimed and its object bound.
HTHREAD register_thread(const char* name, MsgCallback callback, chThreadLocal* object) {
    if (!valid_name(name)) {
        trace("queue name refused (1 to 31 characters of A-Z a-z 0-9 _ . -)");
        return 0;
    }
    if (current()) {
        trace("the thread has a queue already");
        return 0;
    }
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    HTHREAD handle = handle_locked(r, name);
    // The name is already in use by a live queue of this process.
    if (r.live.count(handle)) return 0;
    auto record = std::make_shared<ThreadRecord>(name, handle);
    record->callback = callback;
    record->owner = std::this_thread::get_id();
    if (!object) {
        // The record owns this stand-by object, so it lives exactly as long as the record.
        record->implicit = std::make_unique<chThreadLocal>(name, callback);
        object = record->implicit.get();
    }
    record->object = object;
    // Claimed under the registry's lock, so no other thread of the process can register the same
    // name in between.
    if (!orv_ipc::claim(*record)) {
        lock.unlock();  // the record is destroyed outside the registry's lock
        return 0;
    }
    // Bound before the record enters live, so the object knows its handle by the time others can
    // find the queue.
    object->BindHandle(handle);
    r.live.emplace(handle, record);
    t_slot.record = record;
    lock.unlock();
    r.changed.notify_all();
    return handle;
}

// A handle of 0 means the calling thread's own queue. The record first leaves the table, so find()
// no longer returns it, then gives up its name, and last refuses pushes from threads that still
// hold a pointer to it.
int unregister_thread(HTHREAD handle) {
    RecordPtr record = handle ? find(handle) : current();
    if (!record) return 0;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto found = r.live.find(record->handle);
        // When two threads unregister the same queue, only the one that finds the record here
        // carries on.
        if (found == r.live.end() || found->second != record) return 0;
        r.live.erase(found);
    }
    orv_ipc::release(*record);
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(record->mutex());
        record->alive = false;
        // Entries are moved out under the lock and reported after it, because drop() locks the
        // sender's mutex and the hook runs outside code.
        for (Entry& entry : record->fifo) dropped.push_back(std::move(entry));
        record->fifo.clear();
        record->timers.clear();
        if (record->object) record->object->BindHandle(0);
    }
    report_dropped(dropped);
    // Clears only the caller's own slot; if another thread owned the queue, its slot is cleared by
    // its next current().
    if (t_slot.record == record) t_slot.record.reset();
    return 1;
}

void report_dropped(std::vector<Entry>& dropped) {
    orvx_drop_hook hook = g_drop_hook.load();
    for (Entry& entry : dropped) {
        // Ends the sender's wait with -1 right away instead of leaving it to its timeout.
        if (entry.reply) entry.reply->drop();
        if (entry.processer && hook) hook(entry.processer, entry.id, entry.wParam, entry.lParam);
    }
    dropped.clear();
}

// Waits for registrations: true once `name` is live or `stop()` holds, false at the deadline.
template <typename Stop>
HTHREAD wait_for_name(const std::string& name, Clock::time_point deadline, Stop stop) {
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        auto found = r.handles.find(name);
        // A known handle is not enough, since names outlive their queues.
        if (found != r.handles.end() && r.live.count(found->second)) return found->second;
        if (stop()) return 0;
        if (r.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // Looks once more, since the registration may have come with the deadline. The search
            // is repeated because the table can change while the wait releases the mutex.
            found = r.handles.find(name);
            return found != r.handles.end() && r.live.count(found->second) ? found->second : 0;
        }
    }
}

const Settings& settings() {
    static const Settings values = [] {
        auto get = [](const char* key, long long fallback) {
            long long value = platform_settings::get_int("orv", key, fallback);
            // Negative settings fall back to the default, while 0 is kept: for send_wait_limit_ms
            // it means no limit.
            return value < 0 ? fallback : value;
        };
        Settings s;
        s.idle_ms = static_cast<int>(get("idle_ms", 20));
        s.idle_starve_ms = static_cast<int>(get("idle_starve_ms", 100));
        s.launch_wait_ms = static_cast<int>(get("launch_wait_ms", 10000));
        s.send_wait_limit_ms = static_cast<int>(get("send_wait_limit_ms", 0));
        s.post_block_ms = static_cast<int>(get("post_block_ms", 1000));
        s.inline_extra = static_cast<std::size_t>(get("inline_extra", 60 * 1024));
        s.max_extra = static_cast<std::size_t>(get("max_extra", 1024 * 1024));
        return s;
    }();
    return values;
}

void trace(const char* text) { orvWarningMessage("orv", text); }

}  // namespace orv_detail

using namespace orv_detail;

void orvx_set_drop_hook(orvx_drop_hook hook) { g_drop_hook.store(hook); }

HTHREAD msgRegistMainThread(const char* name, MsgCallback callback) {
    return register_thread(name, callback, nullptr);
}

HTHREAD msgRegistWorkThread(const char* name, MsgCallback callback) {
    return register_thread(name, callback, nullptr);
}

int msgUnregistMainThread(HTHREAD handle) { return unregister_thread(handle); }
int msgUnregistWorkThread(HTHREAD handle) { return unregister_thread(handle); }

HTHREAD msgGetThreadByName(const char* name) {
    if (!valid_name(name)) return 0;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto found = r.handles.find(name);
        if (found != r.handles.end() && r.live.count(found->second)) return found->second;
    }
    // The name gets a handle here although its queue lives elsewhere; posts and sends turn it back
    // into the name.
    return orv_ipc::remote_live(name) ? handle_for(name) : 0;
}

HTHREAD msgGetCurrentThread() {
    RecordPtr self = current();
    return self ? self->handle : 0;
}

namespace {

struct LaunchState {
    std::mutex mutex;
    bool returned = false;
};

}  // namespace

// The entry function has to register the name itself; this call only waits for that. It returns 0
// if the function returns first without a live queue or launch_wait_ms runs out, and in the latter
// case the detached thread keeps running.
HTHREAD msgLaunchWorkThread(MsgThreadEntry entry, const char* name, void* arg) {
    if (!entry || !valid_name(name)) return 0;
    // Shared, because the thread may outlive this call.
    auto state = std::make_shared<LaunchState>();
    std::thread([entry, arg, state] {
        entry(arg);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->returned = true;
        }
        // Passing through the registry's mutex closes a gap: the waiter tests stop() and starts
        // waiting under that mutex, so without it the notification could fall between the two and
        // the wait would last until the deadline.
        Registry& r = registry();
        { std::lock_guard<std::mutex> lock(r.mutex); }
        r.changed.notify_all();
    }).detach();
    auto deadline = Clock::now() + std::chrono::milliseconds(settings().launch_wait_ms);
    return wait_for_name(name, deadline, [&] {
        // Taken while the registry's mutex is held; the launched thread never holds both at once,
        // so the order cannot deadlock.
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->returned;
    });
}
