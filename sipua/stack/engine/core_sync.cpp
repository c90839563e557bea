// Mutexes, counting semaphores, condition variables and threads over POSIX.
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <new>

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_port.h"

// Wraps the POSIX objects in records that the port header declares but does not define, so its
// users handle pointers only. Each init function allocates a record through the library's hooks
// and sets up the handle in it; the matching destroy or join function undoes both. The operations
// in between reject a missing object and otherwise pass on the result of the system call.
struct core_mutex_t {
    pthread_mutex_t handle;
};

struct core_sem_t {
    sem_t handle;
};

struct core_cond_t {
    pthread_cond_t handle;
};

struct core_thread_t {
    pthread_t handle;
};

namespace {

// Placement new clears the record inside a block from core_util_malloc, so it must go back through
// core_util_free and never through delete.
template <typename T>
T* allocate_object() {
    void* block = core_util_malloc(sizeof(T));
    return block ? new (block) T{} : nullptr;
}

}  // namespace

core_mutex_t* core_mutex_init() {
    core_mutex_t* mutex = allocate_object<core_mutex_t>();
    if (mutex == nullptr) return nullptr;
    // Default attributes: a thread must not lock a mutex it already holds. On failure only the
    // memory is released, since there is no mutex to destroy.
    if (pthread_mutex_init(&mutex->handle, nullptr) != 0) {
        core_util_free(mutex);
        return nullptr;
    }
    return mutex;
}

int core_mutex_destroy(core_mutex_t* mutex) {
    if (mutex == nullptr) return 0;
    int rc = pthread_mutex_destroy(&mutex->handle);
    // The record is freed even when the destroy call reports an error, so the pointer is invalid
    // afterwards whatever the result.
    core_util_free(mutex);
    return rc;
}

int core_mutex_lock(core_mutex_t* mutex) {
    if (mutex == nullptr) return CORE_BAD_PARAMETER;
    return pthread_mutex_lock(&mutex->handle);
}

int core_mutex_unlock(core_mutex_t* mutex) {
    if (mutex == nullptr) return CORE_BAD_PARAMETER;
    return pthread_mutex_unlock(&mutex->handle);
}

core_sem_t* core_sem_init(unsigned int value) {
    core_sem_t* sem = allocate_object<core_sem_t>();
    if (sem == nullptr) return nullptr;
    // The 0 makes the semaphore shared among the threads of this process, not between processes.
    if (sem_init(&sem->handle, 0, value) != 0) {
        core_util_free(sem);
        return nullptr;
    }
    return sem;
}

int core_sem_destroy(core_sem_t* sem) {
    if (sem == nullptr) return 0;
    int rc = sem_destroy(&sem->handle);
    core_util_free(sem);
    return rc;
}

int core_sem_post(core_sem_t* sem) {
    if (sem == nullptr) return CORE_BAD_PARAMETER;
    return sem_post(&sem->handle);
}

int core_sem_wait(core_sem_t* sem) {
    if (sem == nullptr) return CORE_BAD_PARAMETER;
    int rc;
    // A signal that interrupts the wait is not a failure: wait again.
    do {
        // sem_wait returns -1 and puts the reason in errno, so errno must be read right after the
        // call.
        rc = sem_wait(&sem->handle);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int core_sem_trywait(core_sem_t* sem) {
    if (sem == nullptr) return CORE_BAD_PARAMETER;
    // Does not wait: a count of 0 gives -1 with errno EAGAIN, so a nonzero result need not be a
    // fault.
    return sem_trywait(&sem->handle);
}

core_cond_t* core_cond_init() {
    core_cond_t* cond = allocate_object<core_cond_t>();
    if (cond == nullptr) return nullptr;
    if (pthread_cond_init(&cond->handle, nullptr) != 0) {
        core_util_free(cond);
        return nullptr;
    }
    return cond;
}

int core_cond_destroy(core_cond_t* cond) {
    if (cond == nullptr) return CORE_BAD_PARAMETER;
    int rc = pthread_cond_destroy(&cond->handle);
    core_util_free(cond);
    return rc;
}

int core_cond_signal(core_cond_t* cond) {
    if (cond == nullptr) return CORE_BAD_PARAMETER;
    // The signal is not remembered: if no thread is waiting at this moment, it has no effect.
    return pthread_cond_signal(&cond->handle);
}

core_thread_t* core_thread_create(int /*stack_size*/, core_thread_fn func, void* arg) {
    // A missing function skips the allocation and ends in the same logged failure as a refused
    // thread.
    core_thread_t* thread = func ? allocate_object<core_thread_t>() : nullptr;
    // On success the record belongs to the caller, who gives it back through core_thread_join.
    if (thread != nullptr && pthread_create(&thread->handle, nullptr, func, arg) == 0) return thread;
    if (thread != nullptr) core_util_free(thread);
    SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "Error while creating a new thread\n");
    return nullptr;
}

int core_thread_join(core_thread_t* thread) {
    if (thread == nullptr) return CORE_BAD_PARAMETER;
    // Blocks until the thread has ended and discards its return value. The record is then freed
    // whatever the result, so a thread may be joined only once.
    int rc = pthread_join(thread->handle, nullptr);
    core_util_free(thread);
    return rc;
}

// Ends the calling thread only. Its handle stays allocated until another thread joins it.
void core_thread_exit() { pthread_exit(nullptr); }
