// The application host fixture: the phone application's main thread on a thread of the test.
#include "support/app_host.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "orv_thread.h"
#include "orvmsghandler.h"
#include "orvmsghandler_host.h"
#include "rootfs.h"
#include "support/phone_root.h"

namespace support {

using ORV_MsgQueueHelper::chMsgProcesser;
using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::msgObject;

// A function handed to the main thread; it lives on the stack of `run`, which waits for it.
struct AppHost::Task {
    const std::function<void()>& fn;
    bool done = false;
    std::exception_ptr error;
};

// Runs tasks as proxy messages of the main thread, so they bypass the handler registry and keep
// their place among the queued messages.
class AppHost::Runner : public chMsgProcesser {
public:
    explicit Runner(AppHost& host) : host_(host) {}

    int run_task(msgObject& msg) {
        Task& task = *reinterpret_cast<Task*>(msg.lParam);
        try {
            task.fn();
        } catch (...) {
            task.error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(host_.mutex_);
            task.done = true;
        }
        host_.changed_.notify_all();
        return 1;
    }

private:
    AppHost& host_;
};

AppHost::AppHost(const PhoneRoot& root, Loop loop) : runner_(std::make_unique<Runner>(*this)) {
    if (root.dir() != rootfs_root()) {
        throw std::logic_error("AppHost: " + root.dir() + " is not the current root " + rootfs_root());
    }
    thread_ = std::thread([this, loop] { serve(loop); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return opened_; });
    if (handle_ == 0) {
        lock.unlock();
        thread_.join();
        throw std::runtime_error(std::string("AppHost: cannot register \"") + ORVX_APP_QUEUE + "\"");
    }
}

AppHost::~AppHost() { stop(); }

void AppHost::serve(Loop loop) {
    const HTHREAD handle = orvx_apphost_open();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle_ = handle;
        thread_id_ = std::this_thread::get_id();
        main_ = handle != 0 ? chProcessLocal::GetCurrentLocalThread() : nullptr;
        opened_ = true;
    }
    changed_.notify_all();
    if (handle == 0) return;
    if (loop == Loop::External) {
        orvx_apphost_run_external();
    } else {
        orvx_apphost_run();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    // The queue stays registered until stop(), so that its TM_QUIT always reaches this process.
    changed_.wait(lock, [this] { return released_; });
    lock.unlock();
    orvx_apphost_close();
}

void AppHost::run(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == thread_id_) {
        fn();
        return;
    }
    Task task{fn, false, nullptr};
    if (!main_ || !main_->SendProxyMessage(0, 0, reinterpret_cast<LPARAM>(&task), runner_.get(),
                                 static_cast<ORV_MsgQueueHelper::MsgHandler>(&Runner::run_task))) {
        throw std::logic_error("AppHost: the main thread's queue is gone");
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return task.done || ended_; });
    if (!task.done) {
        // Queued behind TM_QUIT, it never runs; its entry goes with the queue, unread.
        throw std::logic_error("AppHost: the loop ended before the function ran");
    }
    lock.unlock();
    if (task.error) std::rethrow_exception(task.error);
}

bool AppHost::wait_ended(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

void AppHost::stop() {
    if (!thread_.joinable()) return;
    msgPostMsgToThread(handle_, TM_QUIT, 0, 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    thread_.join();
    main_ = nullptr;  // went with the queue
}

}  // namespace support
