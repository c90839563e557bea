#pragma once
// Internal state of the message queues: the per-thread record, queued entries and the registry,
// shared by the loop (msg/), the timers (timer/), the thread classes (thread/) and the transport
// between processes (ipc/).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "orv_thread.h"

namespace ORV_MsgQueueHelper {

// Where a send's reply goes. reply() is called at most once; drop() when the message is dropped
// undelivered. Both may be called from any thread.
struct msgObject::Channel {
    virtual ~Channel() = default;
    virtual void reply(LRESULT value) = 0;
    virtual void drop() = 0;
};

}  // namespace ORV_MsgQueueHelper

namespace orv_detail {

using ORV_MsgQueueHelper::chMsgProcesser;
using ORV_MsgQueueHelper::chThreadLocal;
using ORV_MsgQueueHelper::MsgHandler;
using ORV_MsgQueueHelper::msgObject;
using Clock = std::chrono::steady_clock;
using Channel = msgObject::Channel;

// Extra data copied by the sender into a 16-byte-aligned block.
class Extra {
public:
    Extra(const void* data, std::size_t size);
    ~Extra();
    Extra(const Extra&) = delete;
    Extra& operator=(const Extra&) = delete;
    const void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

enum class EntryKind { Message, Proxy, Timer };

struct Entry {
    EntryKind kind = EntryKind::Message;
    MSGID id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<const Extra> extra;
    std::shared_ptr<Channel> reply;       // sends only
    chMsgProcesser* processer = nullptr;  // proxies and processer timers
    MsgHandler handler = nullptr;
    uintptr_t timer_id = 0;               // timers
};

struct Timer {
    int interval_ms = 1;
    Clock::time_point deadline;
    bool queued = false;  // an expiry waits in the FIFO
    chMsgProcesser* processer = nullptr;
    MsgHandler handler = nullptr;
    LPARAM data = 0;
};

// The mutex and condition variable of a waiting thread; a send's reply wakes its sender here.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
};

struct QueueSocket;  // ipc/: the queue's socket and name lock

struct ThreadRecord : std::enable_shared_from_this<ThreadRecord> {
    ThreadRecord(std::string name_, HTHREAD handle_);
    ~ThreadRecord();

    const std::string name;
    const HTHREAD handle;
    MsgCallback callback = nullptr;
    chThreadLocal* object = nullptr;              // the target of deliveries without callback
    std::unique_ptr<chThreadLocal> implicit;      // the object of msgRegist* threads
    std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();  // its mutex guards what follows

    bool alive = true;
    std::deque<Entry> fifo;
    std::map<uintptr_t, Timer> timers;
    chMsgProcesser* delivering = nullptr;  // the processer being called on the thread
    std::thread::id owner;

    std::shared_ptr<QueueSocket> socket;  // set by orv_ipc::claim

    int event_fd = -1;  // signalled on every queued entry (senders waiting, external loops)
    int timer_fd = -1;  // external loop: armed for the next timer deadline
    int poll_fd = -1;   // external loop: epoll over both

    std::mutex& mutex() { return waiter->mutex; }
    void signal();      // under the mutex: wake the thread
    void rearm_timer_fd();  // under the mutex
};

using RecordPtr = std::shared_ptr<ThreadRecord>;

// The record of the calling thread, null when it has no live queue.
RecordPtr current();
// The live local record of a handle, or null.
RecordPtr find(HTHREAD handle);
std::vector<RecordPtr> all_records();
// The handle bound to a name (created on first use); the name of a handle ("" when unknown).
HTHREAD handle_for(const std::string& name);
std::string name_of(HTHREAD handle);
bool valid_name(const char* name);

HTHREAD register_thread(const char* name, MsgCallback callback, chThreadLocal* object);
int unregister_thread(HTHREAD handle);

// Queues an entry on a local record; false when it is gone.
bool push(const RecordPtr& record, Entry entry);
// Takes the next entry out of the FIFO, marking its processer as being called; under the mutex.
bool pop_front(ThreadRecord& record, Entry& out);
// Runs one entry on the calling thread (the record's own); returns the reply, else the result.
LRESULT deliver(const RecordPtr& record, Entry& entry, bool* replied = nullptr);
// Takes the first queued send out of the FIFO; under the mutex.
bool take_send(ThreadRecord& self, Entry& out);
// Waits for a local reply, answering sends to the caller's own queue meanwhile.
struct LocalReply;
std::shared_ptr<LocalReply> make_local_reply();
LRESULT wait_local_reply(const std::shared_ptr<LocalReply>& reply, int timeout_ms);
// Hands drop hooks the entries removed undelivered (call without any record lock).
void report_dropped(std::vector<Entry>& dropped);

// Moves due timer expiries into the FIFO; under the record's mutex. The earliest deadline left.
Clock::time_point queue_due_timers(ThreadRecord& record, Clock::time_point now);
bool set_timer(const RecordPtr& record, uintptr_t id, int interval_ms, chMsgProcesser* processer,
               MsgHandler handler, LPARAM data);
bool kill_timer(const RecordPtr& record, uintptr_t id);
// The test hook's answer to a set or a kill of the calling thread; -1 without a hook or when the
// hook leaves the call to the base library.
int offer_timer_set(uintptr_t id, int interval_ms);
int offer_timer_kill(uintptr_t id);

// Settings of [orv], read once.
struct Settings {
    int idle_ms;
    int idle_starve_ms;
    int launch_wait_ms;
    int send_wait_limit_ms;
    int post_block_ms;
    std::size_t inline_extra;
    std::size_t max_extra;
};
const Settings& settings();

void trace(const char* text);

}  // namespace orv_detail
