// Posts, sends, broadcasts and the delivery of queued entries.
#include <poll.h>
#include <unistd.h>

#include "../ipc/transport.h"
#include "queue_internal.h"

namespace ORV_MsgQueueHelper {

// The first reply wins. A waiting sender gets it at once, while the handler is still running;
// without a channel, as for a post, the value is only kept in the message.
void msgObject::ReplyMessage(LRESULT value) {
    if (replied_) return;
    replied_ = true;
    reply_ = value;
    if (channel_) channel_->reply(value);
}

}  // namespace ORV_MsgQueueHelper

namespace orv_detail {

struct LocalReply : Channel {
    std::shared_ptr<Waiter> waiter;  // the sender's: its record's when it has a queue
    bool done = false;
    bool abandoned = false;  // the sender stopped waiting; a late reply is discarded
    LRESULT value = -1;

    // Serves replies and drops alike, and the first one counts. The result is stored under the
    // mutex that wait_local_reply() holds while it tests done, so the wake-up cannot fall between
    // its test and its wait.
    void finish(LRESULT result) {
        {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            if (done || abandoned) return;
            done = true;
            value = result;
        }
        waiter->cv.notify_all();
    }
    void reply(LRESULT result) override { finish(result); }
    void drop() override { finish(-1); }
};

std::shared_ptr<LocalReply> make_local_reply() {
    auto reply = std::make_shared<LocalReply>();
    RecordPtr self = current();
    // Sharing the record's waiter lets a single wait notice both the reply and sends arriving in
    // the sender's own queue.
    reply->waiter = self ? self->waiter : std::make_shared<Waiter>();
    return reply;
}

bool push(const RecordPtr& record, Entry entry) {
    std::lock_guard<std::mutex> lock(record->mutex());
    // unregister_thread() clears alive under this mutex, so an entry is either refused here or is
    // in the FIFO in time to be reported as dropped.
    if (!record->alive) return false;
    record->fifo.push_back(std::move(entry));
    record->signal();
    return true;
}

namespace {

// Ends the call of a processer that pop_front() marked, waking a destructor waiting for it.
class Delivering {
public:
    explicit Delivering(ThreadRecord& record) : record_(record) {}
    // Runs on every way out of the handler, an exception included.
    ~Delivering() {
        {
            std::lock_guard<std::mutex> lock(record_.mutex());
            record_.delivering = nullptr;
        }
        record_.waiter->cv.notify_all();
    }

private:
    ThreadRecord& record_;
};

}  // namespace

// Posts, proxies and timers are passed over and keep their order, so a send overtakes them while
// this thread is itself waiting for a reply.
bool take_send(ThreadRecord& self, Entry& out) {
    for (auto it = self.fifo.begin(); it != self.fifo.end(); ++it) {
        if (it->kind == EntryKind::Message && it->reply) {
            out = std::move(*it);
            self.fifo.erase(it);
            return true;
        }
    }
    return false;
}

bool pop_front(ThreadRecord& record, Entry& out) {
    if (record.fifo.empty()) return false;
    out = std::move(record.fifo.front());
    record.fifo.pop_front();
    if (out.kind == EntryKind::Timer) {
        auto timer = record.timers.find(out.timer_id);
        // The timer may have been killed since its expiry was queued. Once the flag is cleared,
        // rearm_timer_fd() takes the timer into account again.
        if (timer != record.timers.end()) timer->second.queued = false;
    }
    record.delivering = out.processer;
    return true;
}

// The entry's own processer comes first, then the record's callback, then the thread object. Call
// it without the record's mutex, which the guard takes. The message points into the entry, so the
// entry must outlive the call.
LRESULT deliver(const RecordPtr& record, Entry& entry, bool* replied) {
    const void* data = entry.extra ? entry.extra->data() : nullptr;
    std::size_t size = entry.extra ? entry.extra->size() : 0;
    msgObject msg(entry.id, entry.wParam, entry.lParam, data, size, entry.reply.get());
    LRESULT result = 0;
    if (entry.processer) {
        Delivering guard(*record);
        result = entry.handler ? (entry.processer->*entry.handler)(msg) : entry.processer->TryThreadMessage(msg);
    } else if (record->callback) {
        result = record->callback(msg);
    } else if (chThreadLocal* object = record->object) {
        // The handled flag doubles as the result, so a sender gets it back when nobody called
        // ReplyMessage.
        int handled = object->TryThreadMessage(msg);
        if (!handled) handled = object->DefaultProcessMessage(msg);
        result = handled;
    }
    if (replied) *replied = msg.IsReplied();
    // ReplyMessage has already answered the channel, which takes one reply at most.
    if (msg.IsReplied()) return msg.GetReply();
    if (entry.reply) entry.reply->reply(result);
    return result;
}

LRESULT wait_local_reply(const std::shared_ptr<LocalReply>& reply, int timeout_ms) {
    int limit = settings().send_wait_limit_ms;
    // With a limit of 500, timeouts of -1 and 2000 become 500 and 200 stays; with a limit of 0, -1
    // waits without end.
    if (timeout_ms < 0 || (limit > 0 && timeout_ms > limit)) timeout_ms = limit > 0 ? limit : -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    RecordPtr self = current();
    std::unique_lock<std::mutex> lock(reply->waiter->mutex);
    while (!reply->done) {
        Entry incoming;
        // Two threads sending to each other would block for ever if neither answered here. The
        // waiter comparison makes sure that the lock held is the one guarding this FIFO. Time
        // spent in the handler can carry the call past its deadline.
        if (self && self->waiter == reply->waiter && take_send(*self, incoming)) {
            lock.unlock();
            deliver(self, incoming);
            lock.lock();
            continue;
        }
        if (timeout_ms < 0) {
            reply->waiter->cv.wait(lock);
        } else if (reply->waiter->cv.wait_until(lock, deadline) == std::cv_status::timeout && !reply->done) {
            reply->abandoned = true;
            return -1;
        }
    }
    // A dropped message also ends here with -1, so a sender cannot tell it from a real reply of
    // -1.
    return reply->value;
}

}  // namespace orv_detail

using namespace orv_detail;

namespace {

Entry make_entry(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data) {
    Entry entry;
    entry.id = id;
    entry.wParam = wParam;
    entry.lParam = lParam;
    // The data is copied, so the caller may reuse its buffer once the call returns.
    if (size > 0 && data) entry.extra = std::make_shared<Extra>(data, static_cast<std::size_t>(size));
    return entry;
}

bool extra_acceptable(int size, const void* data) {
    if (size < 0 || (size > 0 && !data)) {
        trace("extra data with a negative size or without a buffer refused");
        return false;
    }
    if (static_cast<std::size_t>(size) > settings().max_extra) {
        trace("extra data above [orv] max_extra refused");
        return false;
    }
    return true;
}

}  // namespace

int msgPostMsgToThread(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam) {
    return msgPostMsgToThreadEx(target, id, wParam, lParam, 0, nullptr);
}

// A result of 1 for a local queue means queued, not handled. A handle without a live local record
// is turned back into its name and tried in other processes.
int msgPostMsgToThreadEx(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data) {
    if (!target || !extra_acceptable(size, data)) return 0;
    Entry entry = make_entry(id, wParam, lParam, size, data);
    if (RecordPtr record = find(target)) return push(record, std::move(entry)) ? 1 : 0;
    std::string name = name_of(target);
    return name.empty() ? 0 : orv_ipc::post(name, entry);
}

LRESULT msgSendMsgToThread(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam) {
    return msgSendMsgToThreadTimeoutEx(target, id, wParam, lParam, 0, nullptr, -1);
}

LRESULT msgSendMsgToThreadEx(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data) {
    return msgSendMsgToThreadTimeoutEx(target, id, wParam, lParam, size, data, -1);
}

LRESULT msgSendMsgToThreadTimeoutEx(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam, int size,
                                    const void* data, int timeout_ms) {
    if (!target || !extra_acceptable(size, data)) return -1;
    Entry entry = make_entry(id, wParam, lParam, size, data);
    RecordPtr record = find(target);
    if (!record) {
        std::string name = name_of(target);
        return name.empty() ? -1 : orv_ipc::send(name, entry, timeout_ms);
    }
    // A send to oneself runs at once on the caller's stack, ahead of everything queued, and the
    // timeout does not apply.
    if (record == current()) return deliver(record, entry);
    auto reply = make_local_reply();
    // Sender and entry share the reply object, so it is still there for a late answer after the
    // sender has timed out.
    entry.reply = reply;
    if (!push(record, std::move(entry))) return -1;
    return wait_local_reply(reply, timeout_ms);
}

int msgBroadpostThreadMsg(MSGID id, WPARAM wParam, LPARAM lParam) {
    return msgBroadpostThreadMsgEx(id, wParam, lParam, 0, nullptr);
}

int msgBroadpostThreadMsgEx(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data) {
    if (!extra_acceptable(size, data)) return 0;
    Entry entry = make_entry(id, wParam, lParam, size, data);
    int reached = 0;
    // Works on a snapshot, without holding the registry's lock. A queue that ended meanwhile is
    // not counted, the caller's own queue is included, and the copied entries share one block of
    // extra data.
    for (const RecordPtr& record : all_records()) reached += push(record, entry) ? 1 : 0;
    return reached + orv_ipc::broadcast(entry);
}

int msgGetMessageExtraSize(const ORV_MsgQueueHelper::msgObject& msg) { return msg.GetExtraSize(); }

const void* msgGetMessageExtraData(const ORV_MsgQueueHelper::msgObject& msg) { return msg.GetExtraData(); }
