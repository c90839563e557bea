#pragma once
// Named message queues, thread loops and thread timers of the base library.
//
// A queue belongs to one thread and has a name (1 to 31 characters of A-Z a-z 0-9 _ . -); a thread
// has at most one queue. A handle (HTHREAD, 0 = none) is bound to a name for the life of the
// process, so a name registered again is reached through the same handle.
//
// Messages: an id, wParam, lParam and optional extra data that the sending call copies (the
// receiver reads it in place, 16-byte aligned, during its callback). From one sender thread to one
// queue, messages arrive in call order.
//
// Results:
// - msgRegist*Thread: a handle, or 0 (invalid or taken name, or the thread has a queue already).
// - msgGetThreadByName: the handle, 0 when no live queue has the name.
// - posts: 1 queued, 0 failed. Broadcasts: the number of queues reached.
// - sends: the receiver's reply (its first ReplyMessage, else the callback's return value); -1 when
//   the time-out passes, when there is no such queue, or as soon as the message is dropped (the
//   receiver unregisters with it queued). A send to the caller's own queue runs the callback
//   inline. While a thread waits for a reply it keeps answering sends addressed to its own queue
//   (never posts, timers or idle ticks), so two threads may send to each other at the same time;
//   send handlers must be written with that re-entrancy in mind.
//
// The loop (msgDefaultThreadRun) delivers TM_INIT first, then the queued messages one by one, and
// returns after delivering TM_QUIT. TM_IDLE comes when the queue has stayed empty until the idle
// deadline: the reply (ReplyMessage, or a C callback's return value) above 0 is the time in ms to
// the next tick, otherwise [orv] idle_ms (20) applies; a queue that never empties still gets one
// TM_IDLE per [orv] idle_starve_ms (100).
//
// The [orv] settings of platform.ini (idle_ms, idle_starve_ms, launch_wait_ms, send_wait_limit_ms,
// post_block_ms, inline_extra, max_extra) are read once per process.
//
// Between processes (same root): each queue is a datagram socket <root>/run/orv/q/<name> whose name
// is held by a lock on q/<name>.lock; the run directory is owner-only, so only the phone's own user
// can reach the queues. A name held by a live process cannot be registered elsewhere; the socket of
// a dead owner is replaced. Extra data above [orv] max_extra (1 MiB) is refused (post 0, send -1).
// A post to a full receiving socket is retried for up to [orv] post_block_ms (1000), then fails.
//
// Timers act on the calling thread's queue: TM_TIMER with wParam = id at every expiry until killed.
// Setting an id again re-arms it; an expiry already queued is not queued twice; a kill also removes
// a queued TM_TIMER of that id; an interval of 0 or less counts as 1 ms. A thread without a queue
// has no timers (the calls fail with a trace).
#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef uintptr_t HTHREAD;
typedef uint32_t MSGID;
typedef intptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

constexpr MSGID TM_TASK_ACTION_DONE = 0x8000;  // the job system's; no meaning to the loop
constexpr MSGID TM_INIT = 0x8001;
constexpr MSGID TM_QUIT = 0x8002;
constexpr MSGID TM_TIMER = 0x8113;
constexpr MSGID TM_IDLE = 0x8121;

namespace ORV_MsgQueueHelper {

class chMsgProcesser;

// One delivered message. Valid during the callback only.
class msgObject {
public:
    MSGID message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;

    const void* GetExtraData() const { return extra_; }
    int GetExtraSize() const { return static_cast<int>(extra_size_); }
    // Gives a send its result and releases the sender at once; only the first call counts. For
    // TM_IDLE the value is the time to the next tick.
    void ReplyMessage(LRESULT value);
    bool IsReplied() const { return replied_; }
    LRESULT GetReply() const { return reply_; }

    // Internal: set up by the queue layer.
    struct Channel;
    msgObject(MSGID id, WPARAM w, LPARAM l, const void* extra, std::size_t size, Channel* channel)
        : message(id), wParam(w), lParam(l), extra_(extra), extra_size_(size), channel_(channel) {}
    msgObject(const msgObject&) = delete;
    msgObject& operator=(const msgObject&) = delete;

private:
    const void* extra_ = nullptr;
    std::size_t extra_size_ = 0;
    Channel* channel_ = nullptr;
    bool replied_ = false;
    LRESULT reply_ = 0;
};

}  // namespace ORV_MsgQueueHelper

typedef LRESULT (*MsgCallback)(ORV_MsgQueueHelper::msgObject& msg);
typedef void* (*MsgThreadEntry)(void* arg);

HTHREAD msgRegistMainThread(const char* name, MsgCallback callback);
HTHREAD msgRegistWorkThread(const char* name, MsgCallback callback);
// Unregister the queue of `handle` (0: the calling thread's); queued messages are dropped (their
// senders get -1). 1 when a queue was removed, else 0.
int msgUnregistMainThread(HTHREAD handle = 0);
int msgUnregistWorkThread(HTHREAD handle = 0);

// Starts a detached thread running entry(arg) and returns the handle once `name` can be looked up;
// 0 when the entry returns without registering it or after [orv] launch_wait_ms (10000).
HTHREAD msgLaunchWorkThread(MsgThreadEntry entry, const char* name, void* arg);
// Runs the calling thread's loop until TM_QUIT; returns at once (0) without a queue, else 1.
int msgDefaultThreadRun();

HTHREAD msgGetThreadByName(const char* name);
// The handle of the calling thread's queue, 0 without one.
HTHREAD msgGetCurrentThread();

int msgPostMsgToThread(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam);
int msgPostMsgToThreadEx(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data);
LRESULT msgSendMsgToThread(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam);
LRESULT msgSendMsgToThreadEx(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data);
LRESULT msgSendMsgToThreadTimeoutEx(HTHREAD target, MSGID id, WPARAM wParam, LPARAM lParam, int size,
                                    const void* data, int timeout_ms);
// Posts to every queue of every process, the caller's own included.
int msgBroadpostThreadMsg(MSGID id, WPARAM wParam, LPARAM lParam);
int msgBroadpostThreadMsgEx(MSGID id, WPARAM wParam, LPARAM lParam, int size, const void* data);

int msgGetMessageExtraSize(const ORV_MsgQueueHelper::msgObject& msg);
const void* msgGetMessageExtraData(const ORV_MsgQueueHelper::msgObject& msg);

// 1 when set (or re-armed), 0 on a thread without a queue.
int timerSetThreadTimer(uintptr_t id, int interval_ms);
// 1 when a timer was removed, else 0.
int timerKillThreadTimer(uintptr_t id);

// Test hook of the thread timers: while set, timerSetThreadTimer and timerKillThreadTimer offer
// every call to it first, on the calling thread; an answer of 0 or more stands in for the call's
// result (no timer of the base library is set or killed), -1 leaves the call to the base library.
// The timer objects (chThreadTimer, orv_thread.h) offer theirs too, with the object's address as
// the id: a set that the hook answers sets no timer (the handler is not called), and a kill also
// removes a timer that the base library holds. nullptr removes it; the hooks must stay valid until
// then.
struct orvx_timer_hooks {
    int (*set)(uintptr_t id, int interval_ms);
    int (*kill)(uintptr_t id);
};
void orvx_set_timer_hooks(const orvx_timer_hooks* hooks);

// External loop (a GUI event loop instead of msgDefaultThreadRun), on the queue's own thread:
// orvx_thread_fd gives a descriptor that becomes readable when a message or a timer is due, and
// orvx_dispatch_pending delivers at most `max` of them (due timers included) and returns how many.
// No TM_IDLE is generated in this mode. -1 / 0 for a handle that is not a local queue.
int orvx_thread_fd(HTHREAD handle);
int orvx_dispatch_pending(HTHREAD handle, int max);

// Test hook: called for every proxy message or processer timer that is dropped undelivered
// (its processer was destroyed, or its thread unregistered). nullptr removes it.
typedef void (*orvx_drop_hook)(ORV_MsgQueueHelper::chMsgProcesser* processer, MSGID id, WPARAM wParam,
                               LPARAM lParam);
void orvx_set_drop_hook(orvx_drop_hook hook);

// Lists the queues of every process of this root, one line each: name, owner pid, and "live" or
// "stale" (the socket file of a dead owner). For orvctl; the number of live queues.
int orvx_dump(FILE* out);
