/*
 * Plays a program's message queue in a test: a thread registers under the given name, logs the
 * messages it receives apart from the loop's own, and answers them from scripts or with -1. A test
 * sets the answers, lets the code under test send, then inspects or awaits the log. One mutex
 * guards the log, the scripts and the registration state; one condition variable signals both
 * registration and arrivals.
 */
#include "support/queue_stub.h"

#include <stdexcept>

#include "rootfs.h"
#include "support/phone_root.h"

namespace support {

namespace {

// The static message handler gets no object, so each stub thread stores its own here before
// registering. Several stubs can therefore live at once.
thread_local QueueStub* t_stub = nullptr;

bool is_loop_message(MSGID id) { return id == TM_INIT || id == TM_IDLE || id == TM_TIMER || id == TM_QUIT; }

}  // namespace

MessageMatch any_message() {
    return [](const QueueMessage&) { return true; };
}

MessageMatch with_lparam(LPARAM lparam) {
    return [lparam](const QueueMessage& m) { return m.lparam == lparam; };
}

MessageMatch with_params(WPARAM wparam, LPARAM lparam) {
    return [wparam, lparam](const QueueMessage& m) { return m.wparam == wparam && m.lparam == lparam; };
}

QueueStub::QueueStub(const PhoneRoot& root, std::string name) : name_(std::move(name)) {
    // Registration passes a name and no root, so the root given here has to be the one in force.
    if (root.dir() != rootfs_root()) {
        throw std::logic_error("QueueStub: " + root.dir() + " is not the current root " + rootfs_root());
    }
    thread_ = std::thread([this] {
        t_stub = this;
        // Registered on the same thread that runs the loop. Handle 0 means failure; the loop is
        // then skipped and the thread ends.
        const HTHREAD handle = msgRegistWorkThread(name_.c_str(), &QueueStub::on_message);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handle_ = handle;
            registered_ = true;
        }
        arrived_.notify_all();
        if (handle != 0) {
            msgDefaultThreadRun();
            msgUnregistWorkThread(0);
        }
    });
    std::unique_lock<std::mutex> lock(mutex_);
    // The constructor returns after registration, so a sender can look the queue up straight away.
    arrived_.wait(lock, [this] { return registered_; });
    if (handle_ == 0) {
        lock.unlock();
        // Joined before the throw, since destroying a joinable std::thread terminates the program.
        thread_.join();
        throw std::runtime_error("QueueStub: cannot register \"" + name_ + "\"");
    }
}

QueueStub::~QueueStub() {
    // The quit message ends the loop, and the join keeps the members alive until the thread has
    // finished with them.
    msgPostMsgToThread(handle_, TM_QUIT, 0, 0);
    thread_.join();
}

void QueueStub::answer(MSGID id, LRESULT value) {
    answer(id, [value](const QueueMessage&, int) { return value; });
}

void QueueStub::answer(MSGID id, Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[id] = std::move(script);
}

std::vector<QueueMessage> QueueStub::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

int QueueStub::count(MSGID id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const QueueMessage& m : messages_) n += m.id == id;
    return n;
}

std::optional<QueueMessage> QueueStub::wait_for(MSGID id, const MessageMatch& match,
                                                std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<QueueMessage> found;
    // The log is searched before the first wait, so a message that came before the call counts;
    // the earliest match wins. match runs with the mutex held and must not call the stub.
    arrived_.wait_for(lock, timeout, [&] {
        for (const QueueMessage& m : messages_) {
            if (m.id == id && match(m)) {
                found = m;
                return true;
            }
        }
        return false;
    });
    return found;
}

LRESULT QueueStub::on_message(ORV_MsgQueueHelper::msgObject& msg) {
    QueueStub* self = t_stub;
    if (is_loop_message(msg.message)) return -1;
    const char* extra = static_cast<const char*>(msg.GetExtraData());
    QueueMessage message{msg.message, msg.wParam, msg.lParam,
                         extra != nullptr ? std::string(extra, static_cast<size_t>(msg.GetExtraSize())) : ""};
    Script script;
    int nth = 1;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // Counted before the message is logged: two earlier ones with this id make nth 3.
        for (const QueueMessage& m : self->messages_) nth += m.id == message.id;
        const auto found = self->scripts_.find(message.id);
        // Copied, so answer can replace the entry while this script runs.
        if (found != self->scripts_.end()) script = found->second;
        // Logged before the script runs, so wait_for may return before the sender has its answer.
        self->messages_.push_back(message);
    }
    self->arrived_.notify_all();
    // The script runs outside the lock, so it may use the stub (and the test may wait meanwhile).
    return script ? script(message, nth) : -1;
}

}  // namespace support
