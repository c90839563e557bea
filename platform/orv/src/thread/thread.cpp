// The thread, handler and timer classes.
#include <pthread.h>

#include <thread>
#include <unordered_map>

#include "../msg/queue_internal.h"

using namespace orv_detail;

namespace ORV_MsgQueueHelper {

int chMsgProcesser::TryThreadMessage(msgObject&) { return 0; }

chMsgProcesser::~chMsgProcesser() {
    // Nothing may reach this object any more: remove its queued proxies and timers everywhere and
    // wait while another thread is inside one of its handlers.
    std::vector<Entry> dropped;
    // Each queue is locked in turn and released before the next, so no two record locks are held
    // together.
    for (const RecordPtr& record : all_records()) {
        std::unique_lock<std::mutex> lock(record->mutex());
        for (auto it = record->fifo.begin(); it != record->fifo.end();) {
            if (it->processer == this) {
                // Moved out before the erase, so the entries outlive the queue lock and are
                // reported once every lock is released.
                dropped.push_back(std::move(*it));
                it = record->fifo.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = record->timers.begin(); it != record->timers.end();)
            it = it->second.processer == this ? record->timers.erase(it) : std::next(it);
        // A handler that destroys its own object runs on the owner thread; waiting there would be
        // waiting for itself. On other threads the wait gives up the mutex, so the owner can
        // finish its delivery.
        if (record->owner != std::this_thread::get_id())
            record->waiter->cv.wait(lock, [&] { return record->delivering != this; });
    }
    report_dropped(dropped);
}

chThreadLocal::chThreadLocal(const char* name, MsgCallback callback)
    : name_(name ? name : ""), callback_(callback) {}

chThreadLocal::~chThreadLocal() {
    // A queue whose object goes away cannot deliver any more.
    if (!handle_) return;
    // The handle may by now lead to a record with another object, so the queue is removed only if
    // it still belongs to this one.
    if (RecordPtr record = find(handle_))
        if (record->object == this) unregister_thread(handle_);
}

int chThreadLocal::TryThreadMessage(msgObject& msg) { return callback_ ? static_cast<int>(callback_(msg)) : 0; }
int chThreadLocal::AfterThreadLaunched() { return 1; }
void chThreadLocal::BeforeThreadShutdown() {}
int chThreadLocal::DefaultProcessMessage(msgObject&) { return 0; }

HTHREAD chThreadLocal::GetThreadHandle() const { return handle_; }

// Queues the call for this object's thread instead of running the handler here. The entry holds a
// bare processer pointer, which is why ~chMsgProcesser searches the queues. A null processer or an
// unregistered thread gives false.
bool chThreadLocal::SendProxyMessage(MSGID id, WPARAM wParam, LPARAM lParam, chMsgProcesser* processer,
                                     MsgHandler handler) {
    RecordPtr record = find(handle_);
    if (!record || !processer) return false;
    Entry entry;
    entry.kind = EntryKind::Proxy;
    entry.id = id;
    entry.wParam = wParam;
    entry.lParam = lParam;
    entry.processer = processer;
    entry.handler = handler;
    return push(record, std::move(entry));
}

namespace {

std::mutex g_launched_mutex;
std::unordered_map<chThreadLocal*, std::thread>& launched() {
    // Allocated once and never destroyed, because destroying a std::thread that is still joinable
    // at exit would terminate the process.
    static auto* threads = new std::unordered_map<chThreadLocal*, std::thread>;
    return *threads;
}

}  // namespace

// Starts the worker and blocks until it has registered its queue, so after true the thread can be
// posted to. AfterThreadLaunched runs later on the worker and may not have finished, or even
// begun, by then.
bool chProcessLocal::LaunchLocalThread(chThreadLocal* thread) {
    if (!thread) return false;
    struct Start {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool registered = false;
    };
    // Shared ownership, because the worker still calls notify_all after the launcher may have
    // woken and returned.
    auto start = std::make_shared<Start>();
    std::thread worker([thread, start] {
        // Registration happens on the new thread itself, and its outcome reaches the launcher
        // through start.
        HTHREAD handle = register_thread(thread->GetThreadName(), nullptr, thread);
        {
            std::lock_guard<std::mutex> lock(start->mutex);
            start->done = true;
            start->registered = handle != 0;
        }
        start->cv.notify_all();
        if (!handle) return;
        thread->AfterThreadLaunched();
        msgDefaultThreadRun();
        thread->BeforeThreadShutdown();
        unregister_thread(handle);
    });
    std::unique_lock<std::mutex> lock(start->mutex);
    // The done flag covers both a notification sent before the wait begins and spurious wakeups.
    start->cv.wait(lock, [&] { return start->done; });
    if (!start->registered) {
        lock.unlock();
        worker.join();
        return false;
    }
    std::lock_guard<std::mutex> guard(g_launched_mutex);
    launched()[thread] = std::move(worker);
    return true;
}

// Returns false for a thread that isn't in the launched map, including one whose shutdown was
// already taken up by an earlier call.
bool chProcessLocal::ShutdownLocalThread(chThreadLocal* thread) {
    std::thread worker;
    {
        std::lock_guard<std::mutex> guard(g_launched_mutex);
        auto found = launched().find(thread);
        if (found == launched().end()) return false;
        // Moved out under the lock, then joined without it, so other threads can launch and shut
        // down meanwhile and two callers can't join the same worker.
        worker = std::move(found->second);
        launched().erase(found);
    }
    msgPostMsgToThread(thread->GetThreadHandle(), TM_QUIT, 0, 0);
    // A thread can't join itself, so it is detached and still running when this returns. For other
    // callers, BeforeThreadShutdown and unregistering are finished by then.
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach();
    else
        worker.join();
    return true;
}

chThreadLocal* chProcessLocal::GetLocalThreadByName(const char* name) {
    if (!valid_name(name)) return nullptr;
    RecordPtr record = find(handle_for(name));
    return record ? record->object : nullptr;
}

chThreadLocal* chProcessLocal::GetCurrentLocalThread() {
    RecordPtr self = current();
    return self ? self->object : nullptr;
}

chThreadTimer::~chThreadTimer() { KillTimer(); }

bool chThreadTimer::SetTimer(int interval_ms, void* pointer, chMsgProcesser* processer, MsgHandler handler) {
    // A hook answer of 0 or more settles the call: 0 returns false, 1 returns true, and no timer
    // is set here. With -1 the timer goes on the calling thread's queue.
    if (const int answer = offer_timer_set(reinterpret_cast<uintptr_t>(this), interval_ms); answer >= 0)
        return answer != 0;
    RecordPtr self = current();
    if (!self) {
        trace("chThreadTimer::SetTimer on a thread without a queue");
        return false;
    }
    // The object's address is the timer id, and thread_ remembers a single queue, so a timer on
    // another thread must be killed before thread_ changes. On the same thread, set_timer
    // overwrites the old settings.
    if (thread_ && thread_ != self->handle) KillTimer();
    thread_ = self->handle;
    return set_timer(self, reinterpret_cast<uintptr_t>(this), interval_ms, processer, handler,
                     reinterpret_cast<LPARAM>(pointer));
}

// The hook sees the kill; a timer that the base library holds goes all the same.
void chThreadTimer::KillTimer() {
    offer_timer_kill(reinterpret_cast<uintptr_t>(this));
    if (RecordPtr record = find(thread_)) kill_timer(record, reinterpret_cast<uintptr_t>(this));
    thread_ = 0;
}

// Looks only in the record of thread_, so a timer held solely by the hook reads as not running.
bool chThreadTimer::IsTimerRuning() const {
    RecordPtr record = find(thread_);
    if (!record) return false;
    std::lock_guard<std::mutex> lock(record->mutex());
    return record->timers.count(reinterpret_cast<uintptr_t>(this)) > 0;
}

// Looks up a handle by name and keeps it for the later calls; nothing is started here.
bool chThreadRemote::CreateRemoteThread(const char* name) {
    handle_ = msgGetThreadByName(name);
    return handle_ != 0;
}

bool chThreadRemote::PostThreadMsg(MSGID id, WPARAM wParam, LPARAM lParam) {
    return msgPostMsgToThread(handle_, id, wParam, lParam) == 1;
}

bool chThreadRemote::PostThreadMsgEx(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data) {
    return msgPostMsgToThreadEx(handle_, id, wParam, lParam, size, data) == 1;
}

LRESULT chThreadRemote::SendThreadMsg(MSGID id, WPARAM wParam, LPARAM lParam) {
    return msgSendMsgToThread(handle_, id, wParam, lParam);
}

LRESULT chThreadRemote::SendThreadMsgEx(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data,
                                        int timeout_ms) {
    return msgSendMsgToThreadTimeoutEx(handle_, id, wParam, lParam, size, data, timeout_ms);
}

}  // namespace ORV_MsgQueueHelper

// The thread is detached, so it can't be joined and the return value of fn is lost. True means it
// was created, not that fn has run.
bool chCreateThread(void* (*fn)(void*), void* arg, int stack_size) {
    if (!fn) return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Zero or less keeps the system's default stack size.
    if (stack_size > 0) pthread_attr_setstacksize(&attr, static_cast<size_t>(stack_size));
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    return rc == 0;
}
