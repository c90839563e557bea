#pragma once
// Thread, handler and timer classes over the message queues of orv_msg.h.
//
// - chMsgProcesser: a handler object. Proxy messages and chThreadTimer expiries are delivered to
//   it on the target thread; its destructor removes its pending proxy messages and timers from
//   every thread of the process (the drop hook runs for each) and waits while another thread is
//   inside one of its handlers.
// - chThreadLocal: a thread with its own queue. LaunchLocalThread registers its name on a new
//   thread, runs AfterThreadLaunched there before the first message, then the loop; every message
//   goes to TryThreadMessage (the base calls the C callback given at construction, else reports
//   unhandled), an unhandled one to DefaultProcessMessage. A send's result is the ReplyMessage
//   value, else the handler's return value. Threads registered with msgRegist* get an implicit
//   object of this class, so GetCurrentLocalThread() finds them too.
// - chProcessLocal: the process-local registry. ShutdownLocalThread posts TM_QUIT, runs
//   BeforeThreadShutdown on the thread after the loop, and joins it.
// - chThreadTimer: a periodic timer of the setting thread whose expiry calls
//   (processer->*handler)(msg) there, msg being TM_TIMER with wParam = the timer's id and
//   lParam = the pointer given to SetTimer.
// - chThreadRemote: a queue reached by name, possibly in another process.
// - chCriticalSection: a recursive mutex. chCreateThread: a plain detached thread.
#include <mutex>
#include <string>

#include "orv_msg.h"

namespace ORV_MsgQueueHelper {

class msgObject;

class chMsgProcesser {
public:
    chMsgProcesser() = default;
    chMsgProcesser(const chMsgProcesser&) = delete;
    chMsgProcesser& operator=(const chMsgProcesser&) = delete;
    virtual int TryThreadMessage(msgObject& msg);
    virtual ~chMsgProcesser();
};

// A handler member of a processer: returns nonzero when it handled the message.
typedef int (chMsgProcesser::*MsgHandler)(msgObject& msg);

class chThreadLocal : public chMsgProcesser {
public:
    explicit chThreadLocal(const char* name = nullptr, MsgCallback callback = nullptr);
    ~chThreadLocal() override;

    int TryThreadMessage(msgObject& msg) override;
    virtual int AfterThreadLaunched();
    virtual void BeforeThreadShutdown();
    virtual int DefaultProcessMessage(msgObject& msg);

    const char* GetThreadName() const { return name_.c_str(); }
    void SetThreadName(const char* name) { name_ = name ? name : ""; }
    // The handle of the thread's queue while it is registered (for the msg* calls), else 0.
    HTHREAD GetThreadHandle() const;

    // Queues a process-local message for this thread: delivery calls (processer->*handler)(msg),
    // or processer->TryThreadMessage(msg) when handler is null. A post; true when queued.
    bool SendProxyMessage(MSGID id, WPARAM wParam, LPARAM lParam, chMsgProcesser* processer,
                          MsgHandler handler = nullptr);

    // Internal: bound by the queue layer while the thread is registered.
    void BindHandle(HTHREAD handle) { handle_ = handle; }

private:
    std::string name_;
    MsgCallback callback_;
    HTHREAD handle_ = 0;
};

class chProcessLocal {
public:
    // Starts the thread of `thread`; true once its name is registered.
    static bool LaunchLocalThread(chThreadLocal* thread);
    // Ends the loop of a launched thread and waits for it; true when it was running.
    static bool ShutdownLocalThread(chThreadLocal* thread);
    static chThreadLocal* GetLocalThreadByName(const char* name);
    // The thread object of the calling thread; null on a thread without a queue.
    static chThreadLocal* GetCurrentLocalThread();
};

class chThreadTimer {
public:
    chThreadTimer() = default;
    ~chThreadTimer();
    chThreadTimer(const chThreadTimer&) = delete;
    chThreadTimer& operator=(const chThreadTimer&) = delete;

    // (Re)starts the timer on the calling thread; false on a thread without a queue.
    bool SetTimer(int interval_ms, void* pointer, chMsgProcesser* processer, MsgHandler handler);
    void KillTimer();
    bool IsTimerRuning() const;

private:
    HTHREAD thread_ = 0;
};

class chThreadRemote {
public:
    // Binds to the queue `name`; false when no live queue has it.
    bool CreateRemoteThread(const char* name);
    void DestroyRemoteThread() { handle_ = 0; }
    HTHREAD GetThreadHandle() const { return handle_; }
    bool PostThreadMsg(MSGID id, WPARAM wParam, LPARAM lParam);
    bool PostThreadMsgEx(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data);
    LRESULT SendThreadMsg(MSGID id, WPARAM wParam, LPARAM lParam);
    LRESULT SendThreadMsgEx(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data,
                            int timeout_ms = -1);

private:
    HTHREAD handle_ = 0;
};

class chCriticalSection {
public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace ORV_MsgQueueHelper

// Starts fn(arg) on a detached thread (the stack size -1 keeps the default); true when started.
bool chCreateThread(void* (*fn)(void*), void* arg, int stack_size = -1);
