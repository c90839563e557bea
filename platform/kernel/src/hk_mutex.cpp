// Kernel mutexes as error-checking host mutexes kept inside the kernel object.
#include <pthread.h>
#include <sched.h>

#include "hk_fault.h"
#include "hk_lock.h"
#include "hk_mutex.h"

namespace {

enum { kUnset = 0, kSettingUp = 1, kReady = 2 };

static_assert(sizeof(pthread_mutex_t) <= sizeof(hk_mutex::storage), "mutex storage too small");

pthread_mutex_t* native(hk_mutex* mutex) { return reinterpret_cast<pthread_mutex_t*>(mutex->storage); }

void set_up(hk_mutex* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(native(mutex), &attr);
    pthread_mutexattr_destroy(&attr);
    __atomic_store_n(&mutex->locked, 0, __ATOMIC_RELAXED);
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
    if (pthread_mutex_lock(ready(mutex)) != 0) {
        hk_fault("mutex_lock of a mutex this thread holds");
        return;
    }
    __atomic_store_n(&mutex->locked, 1, __ATOMIC_RELAXED);
}

extern "C" int hk_mutex_trylock(hk_mutex* mutex) {
    if (pthread_mutex_trylock(ready(mutex)) != 0) return 0;
    __atomic_store_n(&mutex->locked, 1, __ATOMIC_RELAXED);
    return 1;
}

extern "C" void hk_mutex_unlock(hk_mutex* mutex) {
    __atomic_store_n(&mutex->locked, 0, __ATOMIC_RELAXED);
    if (pthread_mutex_unlock(ready(mutex)) != 0) hk_fault("mutex_unlock of a mutex this thread does not hold");
}

extern "C" int hk_mutex_is_locked(hk_mutex* mutex) {
    return __atomic_load_n(&mutex->locked, __ATOMIC_RELAXED);
}
