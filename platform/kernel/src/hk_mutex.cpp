// Kernel mutexes as host mutexes kept inside the kernel object, with the holder checked.
#include <pthread.h>
#include <sched.h>

#include "hk_fault.h"
#include "hk_lock.h"
#include "hk_mutex.h"

namespace {

// Builds each kernel mutex on a pthread mutex stored in the object's own bytes and records which
// thread holds it. Lock, trylock and unlock all go through ready(), so a zeroed object works
// without hk_mutex_init. The owner word then decides whether the call is legal; after setup it
// changes only while the native mutex is held.
enum { kUnset = 0, kSettingUp = 1, kReady = 2 };

static_assert(sizeof(pthread_mutex_t) <= sizeof(hk_mutex::storage), "mutex storage too small");

thread_local char t_token;

// The address of a thread-local is nonzero and differs between live threads, so 0 can mean that
// nobody holds the mutex.
unsigned long self() { return reinterpret_cast<unsigned long>(&t_token); }

// Relaxed order is enough for the holder checks: only a thread itself stores its own token, so it
// cannot read a stale match.
unsigned long owner(hk_mutex* mutex) { return __atomic_load_n(&mutex->owner, __ATOMIC_RELAXED); }

void set_owner(hk_mutex* mutex, unsigned long token) {
    __atomic_store_n(&mutex->owner, token, __ATOMIC_RELAXED);
}

pthread_mutex_t* native(hk_mutex* mutex) { return reinterpret_cast<pthread_mutex_t*>(mutex->storage); }

void set_up(hk_mutex* mutex) {
    pthread_mutex_init(native(mutex), nullptr);
    set_owner(mutex, 0);
}

// A zero mutex is set up by the first thread that uses it; others wait for that.
pthread_mutex_t* ready(hk_mutex* mutex) {
    if (__atomic_load_n(&mutex->state, __ATOMIC_ACQUIRE) == kReady) return native(mutex);
    int expected = kUnset;
    if (__atomic_compare_exchange_n(&mutex->state, &expected, kSettingUp, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        set_up(mutex);
        __atomic_store_n(&mutex->state, kReady, __ATOMIC_RELEASE);
    } else {
        while (__atomic_load_n(&mutex->state, __ATOMIC_ACQUIRE) != kReady) sched_yield();
    }
    return native(mutex);
}

}  // namespace

extern "C" void hk_mutex_init(hk_mutex* mutex) {
    set_up(mutex);
    __atomic_store_n(&mutex->state, kReady, __ATOMIC_RELEASE);
}

extern "C" void hk_mutex_lock(hk_mutex* mutex) {
    hk_might_sleep("mutex_lock");
    pthread_mutex_t* native_mutex = ready(mutex);
    // Checked before the native lock, where a second lock by the holder would block on itself.
    if (owner(mutex) == self()) {
        hk_fault("mutex_lock of a mutex this thread holds");
        return;
    }
    pthread_mutex_lock(native_mutex);
    set_owner(mutex, self());
}

extern "C" int hk_mutex_trylock(hk_mutex* mutex) {
    pthread_mutex_t* native_mutex = ready(mutex);
    if (owner(mutex) == self() || pthread_mutex_trylock(native_mutex) != 0) return 0;
    set_owner(mutex, self());
    return 1;
}

extern "C" void hk_mutex_unlock(hk_mutex* mutex) {
    pthread_mutex_t* native_mutex = ready(mutex);
    if (owner(mutex) != self()) {
        hk_fault("mutex_unlock of a mutex this thread does not hold");
        return;
    }
    // Cleared while the native mutex is still held; clearing it afterwards could wipe the token of
    // the next holder.
    set_owner(mutex, 0);
    pthread_mutex_unlock(native_mutex);
}

extern "C" int hk_mutex_is_locked(hk_mutex* mutex) { return owner(mutex) != 0; }
