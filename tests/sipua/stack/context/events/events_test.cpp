/*
 * Tests the event queue that carries news from the stack thread to the account worker, and the
 * pipes and idle ticks that wake that worker. Events are made by an init or builder function,
 * queued with ecore_event_add and taken out by a wait or a get, after which the receiver frees
 * them. Every thread that adds an event must be bound to the context first, since the queue is
 * found through that binding. Two helper classes play the other threads: one counts the ticks
 * posted to a worker, the other adds an event if a wait does not end by itself.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "context_fixture.h"
#include "orv_msg.h"
#include "msg/message.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_send.h"
#include "support/alloc_hooks.h"
#include "support/phone_root.h"
#include "support/sipua_fakes.h"

namespace {

using contexttest::ContextTest;
using contexttest::request_text;
using contexttest::response_text;

// A context with its event queue and both wake-up pipes.
class EventsTest : public ContextTest {
protected:
    // The base class runs first because it creates the context that the queue and pipes are
    // attached to.
    void SetUp() override {
        ContextTest::SetUp();
        context_->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
        ASSERT_EQ(core_fifo_init(context_->events), 0);
        context_->event_pipe = ecore_pipe_new();
        context_->wakeup_pipe = ecore_pipe_new();
        ASSERT_NE(context_->event_pipe, nullptr);
    }
    // Frees the events still queued, then the queue and the pipes, and only then lets the base
    // class free the context through which they are all reached.
    void TearDown() override {
        while (void* event = core_fifo_tryget(context_->events)) ecore_event_free(static_cast<ecore_event_t*>(event));
        core_fifo_free(context_->events);
        ecore_pipe_free(context_->event_pipe);
        // May be null by now, as after the pipe test at the end; ecore_pipe_free then just returns
        // -2.
        ecore_pipe_free(context_->wakeup_pipe);
        ContextTest::TearDown();
    }

    // The caller owns the event until it is queued successfully.
    ecore_event_t* event_of(int type, int call_id = 0) {
        ecore_event_t* event = nullptr;
        EXPECT_EQ(ecore_event_init(&event, type), 0);
        event->call_id = call_id;
        return event;
    }

    int queued() { return core_fifo_size(context_->events); }
};

TEST_F(EventsTest, FixedTextsOfTheTypes) {
    // A type without a fixed text has an empty string, not a null pointer. The wording is compared
    // exactly, spelling included.
    const struct {
        int type;
        const char* text;
    } cases[] = {
        {ECORE_REGISTRATION_SUCCESS, "User is successfully registred!"},
        {ECORE_CALL_INVITE, "New call received!"},
        {ECORE_CALL_TIMEOUT, "Timeout. Gave up!"},
        {ECORE_CALL_CLOSED, "Bye Received!"},
        {ECORE_SUBSCRIPTION_RELEASED, "Subscription has terminate!"},
        {ECORE_IN_SUBSCRIPTION_RELEASED, "Incoming Subscription has terminate!"},
        {ECORE_REGISTRATION_NEW, ""},
        {ECORE_CALL_MESSAGE_GLOBALFAILURE, ""},
        {ECORE_NOTIFICATION_NOANSWER, ""},
        {ECORE_REGISTRATION_RE_REGISTER, ""},
    };
    for (const auto& c : cases) {
        ecore_event_t* event = event_of(c.type);
        EXPECT_EQ(event->type, c.type);
        EXPECT_STREQ(event->text, c.text) << c.type;
        EXPECT_EQ(event->request, nullptr);
        ecore_event_free(event);
    }
}

TEST_F(EventsTest, FullQueueIsEmptiedAndKeepsTheNewEvent) {
    // The queue holds 500 events. Filling it up to that number must neither drop nor log anything.
    for (int i = 1; i <= 500; ++i) ASSERT_EQ(ecore_event_add(event_of(ECORE_CALL_INVITE, i)), 0);
    EXPECT_EQ(queued(), 500);
    EXPECT_FALSE(support::log_contains("event list is full"));

    // Number 501 finds the queue full: the 500 waiting events are thrown away and the new one is
    // queued alone, so the size falls from 500 to 1 and the call still returns 0.
    ASSERT_EQ(ecore_event_add(event_of(ECORE_CALL_CLOSED, 501)), 0);
    EXPECT_TRUE(support::log_contains("event list is full,clear the list\n"));
    ASSERT_EQ(queued(), 1);
    ecore_event_t* event = ecore_event_wait(0, 0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->call_id, 501);
    ecore_event_free(event);
}

TEST_F(EventsTest, EventsLeaveInOrder) {
    for (int i = 1; i <= 3; ++i) ecore_event_add(event_of(ECORE_CALL_RINGING, i));
    for (int i = 1; i <= 3; ++i) {
        // The arguments of the wait are seconds and milliseconds.
        ecore_event_t* event = ecore_event_wait(0, 50);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->call_id, i);
        ecore_event_free(event);
    }
}

// The two ways in differ in ownership. A refused ecore_event_add leaves the event with the caller,
// who has to free it, while ecore_report_event takes the event over in any case and frees it when
// it cannot be queued.
TEST_F(EventsTest, CountTypeAndNullAreNeverQueued) {
    ecore_event_t* count = event_of(ECORE_EVENT_COUNT);
    EXPECT_EQ(ecore_event_add(count), -2);
    ecore_event_free(count);
    ecore_report_event(event_of(ECORE_EVENT_COUNT));  // freed, not queued
    ecore_report_event(nullptr);
    EXPECT_EQ(ecore_event_add(nullptr), -2);
    EXPECT_EQ(queued(), 0);
}

TEST_F(EventsTest, ZeroWaitOnEmptyQueueRunsTheResendAndReturnsAtOnce) {
    // The counter is compared with its value from before the call, because earlier tests may
    // already have raised it.
    const int passes = ecore_retransmit_unacked_200ok_passes();
    EXPECT_EQ(ecore_event_wait(0, 0), nullptr);
    EXPECT_EQ(ecore_retransmit_unacked_200ok_passes(), passes + 1);
}

TEST_F(EventsTest, WaitTimesOutOrTakesAnEventAddedMeanwhile) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ecore_event_wait(0, 50), nullptr);
    // Asks for 45 ms rather than the full 50 to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    // Another thread (the stack thread) adds an event while the worker waits.
    std::thread producer([context = context_] {
        // A new thread has no context, and without one ecore_event_add could not find the queue.
        ecore_context_set(context);
        // Gives the main thread time to enter its wait. If it is slower than that, the event is
        // already queued and the wait returns it just the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ecore_event_t* event = nullptr;
        ecore_event_init(&event, ECORE_CALL_ANSWERED);
        ecore_event_add(event);
        ecore_context_set(nullptr);
    });
    // The 5 s are an upper limit; the added event ends the wait long before.
    ecore_event_t* event = ecore_event_wait(5, 0);
    producer.join();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, ECORE_CALL_ANSWERED);
    ecore_event_free(event);
}

TEST_F(EventsTest, StoppingInstanceReturnsNullWithoutWaiting) {
    // The flag is set and the wake byte is written before the wait starts, so the wait finds both
    // and does not sit out its 5 s.
    context_->stop_flag = 1;
    ecore_wakeup_event();
    EXPECT_EQ(ecore_event_wait(5, 0), nullptr);
}

// The queue of an account worker that counts its idle ticks: after the loop's first tick the next
// comes only in 100 s, so every further tick is one the stack posted.
class CountingWorker {
public:
    // Registration has to happen on the worker's own thread. The constructor spins until
    // registered_ is set, which happens after handle_ is stored, so the handle is valid once the
    // constructor returns.
    explicit CountingWorker(const char* name) {
        thread_ = std::thread([this, name] {
            handle_ = msgRegistWorkThread(name, on_message);
            registered_.store(true);
            msgDefaultThreadRun();
            msgUnregistWorkThread();
        });
        while (!registered_.load()) std::this_thread::yield();
        posted_ticks(0);  // the loop's own first tick
    }
    // The quit message ends the thread's message loop. The join keeps the members alive until the
    // thread has stopped using them.
    ~CountingWorker() {
        msgPostMsgToThread(handle_, TM_QUIT, 0, 0);
        thread_.join();
    }
    // The ticks after the first, once at least `expected` came (2 s at most) and no other followed
    // within 20 ms.
    int posted_ticks(int expected) const {
        // The loop's own tick is counted too: for one expected tick this waits until the counter
        // reaches 2, or until about 2000 sleeps of 1 ms have passed.
        for (int waited = 0; ticks_.load() < expected + 1 && waited < 2000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Waits a little longer so that a surplus tick is counted and makes the comparison fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ticks_.load() - 1;
    }

private:
    static LRESULT on_message(ORV_MsgQueueHelper::msgObject& msg) {
        if (msg.message != TM_IDLE) return 0;
        ++ticks_;
        return 100000;
    }

    // Static because the message callback gets no pointer to the object. The count is not reset,
    // so the arithmetic above holds for a single worker in the process.
    static std::atomic<int> ticks_;
    std::atomic<bool> registered_{false};
    HTHREAD handle_ = 0;
    std::thread thread_;
};
std::atomic<int> CountingWorker::ticks_{0};

// Adds an event from another thread (as the stack thread does) unless the waiting thread came
// back first: a wait that the due actions did not end takes that event instead of nothing.
class LateProducer {
public:
    explicit LateProducer(ecore_context_t* context)
        : thread_([this, context] {
              std::unique_lock<std::mutex> lock(mutex_);
              // True means that done() was called in time and no event is needed. After 10 s
              // without it the thread goes on and adds one, which a wait that is still running
              // then returns.
              if (done_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
              // The lock is released before the event goes out, so that done() can take it without
              // waiting for the queue.
              lock.unlock();
              ecore_context_set(context);
              ecore_event_t* event = nullptr;
              ecore_event_init(&event, ECORE_CALL_ANSWERED);
              ecore_event_add(event);
              ecore_context_set(nullptr);
          }) {}
    // The waiting thread is back.
    void done() {
        {
            // The flag changes under the mutex, so the change cannot fall between the other
            // thread's check and its sleep and be missed.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_one();
        // This is the only join, so done() has to be called before the object goes away;
        // destroying a thread that is still joinable ends the program.
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    // Declared last because members are initialised in this order: the thread starts running in
    // the constructor and uses the three members above at once.
    std::thread thread_;
};

// Due actions end the worker's wait; outside its drain the worker gets one idle tick posted
// for a burst of wakes, inside it none (the pipe wakes its wait), and a drain that ends while
// something is pending goes on.
TEST_F(EventsTest, DueActionsAndNewEventsWakeTheWorkerAtOnce) {
    support::PhoneRoot root;
    // The index matches the digit at the end of the worker's name below, which is how the posted
    // ticks reach that worker.
    context_->account_index = 3;
    CountingWorker worker("app_sipClient3");

    // Two wakes in a row count as one burst, so a single tick is posted.
    ecore_wakeup_actions();
    ecore_wakeup_actions();
    EXPECT_EQ(worker.posted_ticks(1), 1);
    LateProducer producer(context_);
    // The actions are already due, so this returns null at once. If they failed to end the wait,
    // the producer's event would arrive after 10 s and be returned instead, which keeps the test
    // from hanging for 60 s.
    ecore_event_t* taken = ecore_event_wait(60, 0);
    producer.done();
    EXPECT_EQ(taken, nullptr) << "the due actions ended the wait before an event came";
    ecore_event_free(taken);
    // Taking the mark also clears it, so the second call returns false.
    EXPECT_TRUE(ecore_take_actions_due());
    EXPECT_FALSE(ecore_take_actions_due());

    // During a drain the worker is awake already, so the new event posts no tick. The end of the
    // drain returns true because that event is still queued, which tells the worker to go on.
    ecore_worker_drain_begin();
    ASSERT_EQ(ecore_event_add(event_of(ECORE_CALL_ANSWERED)), 0);
    EXPECT_TRUE(ecore_worker_drain_end());
    // With the queue empty again, the next end of the drain returns false and the worker may stop.
    ecore_event_free(ecore_event_wait(0, 0));
    EXPECT_FALSE(ecore_worker_drain_end());
    // Still the one tick from the burst at the start; the event added during the drain caused
    // none.
    EXPECT_EQ(worker.posted_ticks(1), 1);

    // The drain is over, so an event has to post a tick again, which makes two in all.
    ASSERT_EQ(ecore_event_add(event_of(ECORE_CALL_ANSWERED)), 0);
    EXPECT_EQ(worker.posted_ticks(2), 2);
}

TEST_F(EventsTest, BlockingGetTakesTheQueuedEvent) {
    ecore_event_add(event_of(ECORE_MESSAGE_NEW, 7));
    // Has no time limit, so the event is queued beforehand to keep the test from blocking.
    ecore_event_t* event = ecore_event_get();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->call_id, 7);
    ecore_event_free(event);
    // This is the descriptor to poll for new events: the read end of the event pipe, not of the
    // wake-up pipe.
    EXPECT_EQ(ecore_event_get_fd(), context_->event_pipe->read_fd);
}

TEST_F(EventsTest, CallEventWithoutDialogOrTransaction) {
    ecore_call_t call{};
    call.id = 103;
    // Any non-null pointer will do. It is only compared with the copy in the event and is not used
    // as an object of that type.
    call.application = reinterpret_cast<sipua_call_ext_t*>(&call);
    ecore_event_t* event = ecore_event_init_for_call(ECORE_CALL_INVITE, &call, nullptr, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->call_id, 103);
    EXPECT_EQ(event->dialog_id, 0);
    EXPECT_EQ(event->transaction_id, 0);
    EXPECT_EQ(event->application, call.application);
    EXPECT_EQ(event->request, nullptr);
    EXPECT_EQ(event->response, nullptr);
    EXPECT_EQ(event->ack, nullptr);
    ecore_event_free(event);
    // Without a call no event is built, whereas a missing dialog or transaction only leaves its id
    // at 0 and its messages null.
    EXPECT_EQ(ecore_event_init_for_call(ECORE_CALL_INVITE, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(EventsTest, BuildersCopyIdsStatesAndMessages) {
    core_transaction_t* tr = transaction(NICT, request_text("SUBSCRIBE"));
    ASSERT_NE(tr, nullptr);
    // The transaction frees its response.
    const std::string answer = response_text(200, "SUBSCRIBE");
    // Set directly on the transaction to stand for an answer that has arrived, so the builder has
    // a response to copy.
    core_message_init(&tr->last_response);
    ASSERT_EQ(core_message_parse(tr->last_response, answer.c_str(), answer.size()), 0);
    ecore_dialog_t dialog{};
    dialog.id = 12;

    ecore_subscribe_t subscription{};
    subscription.id = 5;
    subscription.state = 2;
    subscription.reason = 3;
    ecore_event_t* event = ecore_event_init_for_subscribe(ECORE_SUBSCRIPTION_ANSWERED, &subscription, &dialog, tr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->subscription_id, 5);
    EXPECT_EQ(event->dialog_id, 12);
    EXPECT_EQ(event->transaction_id, tr->transactionid);
    EXPECT_EQ(event->subscription_state, 2);
    EXPECT_EQ(event->reason, 3);
    ASSERT_NE(event->request, nullptr);
    ASSERT_NE(event->response, nullptr);
    // The event and the transaction each free their own message; a shared pointer would be freed
    // twice.
    EXPECT_NE(event->response, tr->last_response);  // a copy
    EXPECT_EQ(core_message_get_status_code(event->response), 200);
    EXPECT_EQ(event->ack, nullptr);
    ecore_event_free(event);

    ecore_notify_t notification{};
    notification.id = 6;
    notification.state = 1;
    // The dialog may be null while a transaction is given.
    event = ecore_event_init_for_notify(ECORE_IN_SUBSCRIPTION_NEW, &notification, nullptr, tr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->notification_id, 6);
    EXPECT_EQ(event->subscription_state, 1);
    ecore_event_free(event);

    ecore_reg_t registration{};
    registration.id = 9;
    event = ecore_event_init_for_reg(ECORE_REGISTRATION_SUCCESS, &registration, tr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->registration_id, 9);
    // A registration event leaves the transaction id at 0 although a transaction was passed, but
    // still carries a copy of its request.
    EXPECT_EQ(event->transaction_id, 0);
    EXPECT_NE(event->request, nullptr);
    ecore_event_free(event);

    event = ecore_event_init_for_message(ECORE_MESSAGE_ANSWERED, tr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->transaction_id, tr->transactionid);
    ecore_event_free(event);
    // Freeing a null event is allowed and returns 0, so the result of a wait can be freed without
    // a check.
    EXPECT_EQ(ecore_event_free(nullptr), 0);
}

TEST_F(EventsTest, FailedCopyIsLoggedAndTheEventStillGoes) {
    core_transaction_t* tr = transaction(NICT, request_text("OPTIONS"));
    ASSERT_NE(tr, nullptr);
    // The hooks stay in place for the one builder call only; queueing and cleanup below run with
    // normal memory.
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    support::alloc_reset(2);  // the event record first, then the request copy fails
    ecore_event_t* event = ecore_event_init_for_message(ECORE_MESSAGE_NEW, tr);
    core_util_set_allocators(nullptr, nullptr, nullptr);
    ASSERT_NE(event, nullptr);
    // The event goes out without its request, so a receiver has to expect a null request even when
    // there was a transaction.
    EXPECT_EQ(event->request, nullptr);
    EXPECT_TRUE(support::log_contains("failed to clone request for event\n"));
    EXPECT_EQ(ecore_event_add(event), 0);
    EXPECT_EQ(queued(), 1);
}

TEST_F(EventsTest, ReportCallEventQueuesIt) {
    ecore_call_t call{};
    call.id = 104;
    // Returns nothing, so the result is read back from the queue.
    ecore_report_call_event(ECORE_CALL_CLOSED, &call, nullptr, nullptr);
    ecore_event_t* event = ecore_event_wait(0, 0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->call_id, 104);
    ecore_event_free(event);
}

TEST_F(EventsTest, PipesNeverBlockTheWriter) {
    ecore_pipe_t* pipe = ecore_pipe_new();
    ASSERT_NE(pipe, nullptr);
    // Only the write end is non-blocking. The stack must not get stuck on a full pipe, while a
    // reader may sleep until a byte arrives.
    EXPECT_NE(fcntl(pipe->write_fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(pipe->read_fd, F_GETFL) & O_NONBLOCK, 0);
    // Linux reports the size of the pipe buffer here, so the test can fill it exactly without
    // knowing the number.
    const int capacity = fcntl(pipe->write_fd, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    std::vector<char> bytes(static_cast<size_t>(capacity) + 1, 'w');
    EXPECT_EQ(ecore_pipe_write(pipe, bytes.data(), capacity), capacity);
    // On a blocking descriptor this write would never return, because nobody reads from the pipe.
    EXPECT_EQ(ecore_pipe_write(pipe, "w", 1), -1);  // full: refused at once
    char buffer[16];
    EXPECT_EQ(ecore_pipe_read(pipe, buffer, sizeof buffer), 16);
    EXPECT_GE(ecore_pipe_get_read_fd(pipe), 0);
    EXPECT_EQ(ecore_pipe_free(pipe), 0);

    // Each pipe function returns -2 for a null pipe, which differs from the -1 of a refused write.
    EXPECT_EQ(ecore_pipe_free(nullptr), -2);
    EXPECT_EQ(ecore_pipe_write(nullptr, "w", 1), -2);
    EXPECT_EQ(ecore_pipe_read(nullptr, buffer, 1), -2);
    EXPECT_EQ(ecore_pipe_get_read_fd(nullptr), -2);

    ecore_pipe_free(context_->wakeup_pipe);
    // Cleared after the free, so that neither the wake-up below nor TearDown touches the freed
    // pipe.
    context_->wakeup_pipe = nullptr;
    EXPECT_EQ(ecore_wakeup(), -2);
}

}  // namespace
