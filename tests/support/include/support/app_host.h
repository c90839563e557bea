#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "orv_msg.h"

namespace ORV_MsgQueueHelper {
class chThreadLocal;
}

namespace support {

class PhoneRoot;

// The phone application's main thread for a test: a thread of the test program that runs the
// headless application host ("app_ziRazod", every message through the handler registry) on the
// thread loop or on the external loop. It lives in the test's root, which must be the test
// process's current one. `QueueStub` stays the recording "app_ziRazod" of tests that only need a
// receiver.
//
// Handlers are process-wide: a test unregisters what it registered before the host ends.
class AppHost {
public:
    enum class Loop { Thread, External };

    // Throws when "app_ziRazod" cannot be registered, or `root` is not the current root.
    explicit AppHost(const PhoneRoot& root, Loop loop = Loop::Thread);
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    HTHREAD handle() const { return handle_; }
    std::thread::id thread_id() const { return thread_id_; }

    // Runs `fn` on the main thread after everything queued there before it and waits for it to
    // return; an exception it throws is thrown here. On the main thread itself it runs at once.
    // Throws when the loop has ended before `fn` could run. Not to be called during stop().
    void run(const std::function<void()>& fn);

    // The same, returning what `fn` returns.
    template <class Fn>
    auto call(Fn fn) -> decltype(fn()) {
        using Result = decltype(fn());
        if constexpr (std::is_void_v<Result>) {
            run(fn);
        } else {
            std::optional<Result> result;
            run([&] { result.emplace(fn()); });
            return std::move(*result);
        }
    }

    // True once the loop has returned (after TM_QUIT), waiting at most `timeout` for it.
    bool wait_ended(std::chrono::milliseconds timeout);

    // Ends the loop with TM_QUIT (unless it has ended), waits for the thread and unregisters the
    // queue. Once; the destructor calls it.
    void stop();

private:
    struct Task;
    class Runner;

    void serve(Loop loop);

    HTHREAD handle_ = 0;
    std::thread::id thread_id_;
    ORV_MsgQueueHelper::chThreadLocal* main_ = nullptr;  // the main thread's object, for proxies
    std::unique_ptr<Runner> runner_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool opened_ = false;
    bool ended_ = false;
    bool released_ = false;
};

}  // namespace support
