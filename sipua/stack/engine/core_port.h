#pragma once
// Port layer of the transaction engine and the stack: bounded fifo, mutexes, counting
// semaphores, condition variables, threads and the engine clock with its time arithmetic.
// The engine and the stack reach the operating system's threads, locks and clock only here.
// Objects are allocated through the message library's allocation hooks.
#include <cstdint>

#include "msg/list.h"

struct core_mutex_t;
struct core_sem_t;
struct core_cond_t;
struct core_thread_t;

// ---- Bounded fifo --------------------------------------------------------------------------

enum core_fifo_state_t {
    CORE_FIFO_OK = 0,     // holds items, below its bound
    CORE_FIFO_FULL = 1,   // the bound was reached: further adds are refused
    CORE_FIFO_EMPTY = 2,  // holds nothing
};

// Bounds of core_fifo_add (transaction queues) and core_fifo_add_event (stack event queue).
constexpr int CORE_FIFO_MAX_ITEMS = 1000;
constexpr int CORE_FIFO_MAX_EVENTS = 500;

// The record comes from core_util_malloc and core_fifo_free releases it. The fifo does not own
// its items: whoever takes an item frees it. Free a fifo only once drained.
struct core_fifo_t {
    core_mutex_t* lock;
    core_sem_t* available;  // counts the items a consumer may still take
    core_list_t items;      // oldest first
    int state;              // core_fifo_state_t
};

// Creates the lock and the semaphore, empties the list; 0, -2 for NULL, -4 when either fails.
int core_fifo_init(core_fifo_t* fifo);
// Appends at the tail; 0, -1 when full (logged; the item stays the caller's), -2 for a missing
// fifo or item, -4 when the list node cannot be allocated.
int core_fifo_add(core_fifo_t* fifo, void* item);
int core_fifo_add_event(core_fifo_t* fifo, void* item);
// Number of items; -2 for NULL.
int core_fifo_size(core_fifo_t* fifo);
// Oldest item, waiting until one is there; NULL when the wait fails or the fifo is out of step.
void* core_fifo_get(core_fifo_t* fifo);
// Oldest item, or NULL at once when there is none.
void* core_fifo_tryget(core_fifo_t* fifo);
// Destroys lock and semaphore and frees the record (items must already be taken); 0.
int core_fifo_free(core_fifo_t* fifo);

// ---- Mutexes, semaphores, condition variables, threads -------------------------------------

// Missing objects give -2 (destroy functions 0, except core_cond_destroy -2); other results are
// the operating system's.
core_mutex_t* core_mutex_init();
int core_mutex_destroy(core_mutex_t* mutex);
int core_mutex_lock(core_mutex_t* mutex);
int core_mutex_unlock(core_mutex_t* mutex);

core_sem_t* core_sem_init(unsigned int value);
int core_sem_destroy(core_sem_t* sem);
int core_sem_post(core_sem_t* sem);
int core_sem_wait(core_sem_t* sem);
// Nonzero when the count is 0.
int core_sem_trywait(core_sem_t* sem);

core_cond_t* core_cond_init();
int core_cond_destroy(core_cond_t* cond);
int core_cond_signal(core_cond_t* cond);

using core_thread_fn = void* (*)(void* arg);
// Starts func(arg) on a new thread; the stack size is ignored. NULL on failure (logged).
core_thread_t* core_thread_create(int stack_size, core_thread_fn func, void* arg);
// Waits for the thread's end and releases the handle; -2 for NULL.
int core_thread_join(core_thread_t* thread);
[[noreturn]] void core_thread_exit();

// ---- Engine clock and time values ----------------------------------------------------------

// Seconds and microseconds (0..999999). As a timer deadline, seconds -1 means not running.
struct core_timeval_t {
    int32_t tv_sec;
    int32_t tv_usec;
};

// Monotonic milliseconds of the engine clock; it starts at 300 s (the raw reading plus 300000).
int64_t core_getsystemtime_ms();
// The engine clock as a time value; always 0.
int core_gettimeofday(core_timeval_t* now);
// Whole seconds of the engine clock, also stored through seconds when given.
int core_getsystemtime(int* seconds);
// Moves the time value forward by ms milliseconds; from 1000000 ms on only whole seconds count
// and the microseconds become 0.
void core_add_gettimeofday(core_timeval_t* time, int ms);
// Lowers the bound to the deadline when the deadline runs and is strictly earlier.
void core_timer_min(core_timeval_t* lower, const core_timeval_t* deadline);
// True when a is strictly earlier than b.
bool core_time_before(const core_timeval_t* a, const core_timeval_t* b);

// Raw monotonic milliseconds; the engine clock adds its 300 s origin to them.
using core_clock_source_fn = int64_t (*)();
// Replaces the clock's source (tests only); NULL restores the system's monotonic clock.
void core_clock_set_source(core_clock_source_fn source);
