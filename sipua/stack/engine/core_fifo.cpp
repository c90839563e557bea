// Bounded fifo: a list guarded by a mutex, with a semaphore counting the items to take.
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_port.h"

namespace {

// Passes pointers between threads through a list, with one semaphore unit for each queued item. An
// add checks the state, appends, recomputes the state and posts the semaphore; a get first takes a
// unit from the semaphore and then removes the head under the lock. The two public adds differ
// only in the bound at which the fifo turns full, and the full state one of them sets also stops
// the other. core_fifo_init must succeed before the fifo is used, since it creates the lock and
// the semaphore.
int fifo_add_bounded(core_fifo_t* fifo, void* item, int bound) {
    if (fifo == nullptr || item == nullptr) return CORE_BAD_PARAMETER;
    core_mutex_lock(fifo->lock);
    if (fifo->state == CORE_FIFO_FULL) {
        SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_WARNING, "too much traffic in fifo.\n");
        core_mutex_unlock(fifo->lock);
        return CORE_UNDEFINED_ERROR;
    }
    int count = core_list_add(&fifo->items, item, -1);
    // A failed append leaves the state and the semaphore as they were, so no getter is woken for
    // an item that is not there.
    if (count < 0) {
        core_mutex_unlock(fifo->lock);
        return count;
    }
    // The item that reaches the bound is still accepted: with a bound of 3 the third add succeeds
    // and sets the full state, and the fourth is refused.
    fifo->state = count >= bound ? CORE_FIFO_FULL : CORE_FIFO_OK;
    core_sem_post(fifo->available);
    core_mutex_unlock(fifo->lock);
    return 0;
}

// Takes the head item once the semaphore granted one; NULL when the fifo is out of step.
void* fifo_take(core_fifo_t* fifo, bool blocking) {
    core_mutex_lock(fifo->lock);
    void* item = nullptr;
    if (fifo->state == CORE_FIFO_EMPTY) {
        if (blocking) SLOG_LINE(SLOG_MODULE_STR, SLOG_LEVEL_ERROR, "no element in fifo.\n");
    } else {
        item = core_list_get(&fifo->items, 0);
        core_list_remove(&fifo->items, 0);
        // One removal ends the full state, whichever bound had set it.
        fifo->state = core_list_size(&fifo->items) == 0 ? CORE_FIFO_EMPTY : CORE_FIFO_OK;
    }
    core_mutex_unlock(fifo->lock);
    return item;
}

}  // namespace

int core_fifo_init(core_fifo_t* fifo) {
    if (fifo == nullptr) return CORE_BAD_PARAMETER;
    fifo->lock = core_mutex_init();
    fifo->available = core_sem_init(0);
    core_list_init(&fifo->items);
    fifo->state = CORE_FIFO_EMPTY;
    if (fifo->lock == nullptr || fifo->available == nullptr) {
        core_mutex_destroy(fifo->lock);
        core_sem_destroy(fifo->available);
        fifo->lock = nullptr;
        fifo->available = nullptr;
        return CORE_NO_MEMORY;
    }
    return 0;
}

int core_fifo_add(core_fifo_t* fifo, void* item) { return fifo_add_bounded(fifo, item, CORE_FIFO_MAX_ITEMS); }

int core_fifo_add_event(core_fifo_t* fifo, void* item) {
    return fifo_add_bounded(fifo, item, CORE_FIFO_MAX_EVENTS);
}

int core_fifo_size(core_fifo_t* fifo) {
    if (fifo == nullptr) return CORE_BAD_PARAMETER;
    core_mutex_lock(fifo->lock);
    int size = core_list_size(&fifo->items);
    core_mutex_unlock(fifo->lock);
    return size;
}

void* core_fifo_get(core_fifo_t* fifo) {
    if (fifo == nullptr || core_sem_wait(fifo->available) != 0) return nullptr;
    return fifo_take(fifo, true);
}

void* core_fifo_tryget(core_fifo_t* fifo) {
    if (fifo == nullptr || core_sem_trywait(fifo->available) != 0) return nullptr;
    return fifo_take(fifo, false);
}

// No thread may still use the fifo or wait on it, and the struct itself is freed too.
int core_fifo_free(core_fifo_t* fifo) {
    if (fifo == nullptr) return 0;
    core_mutex_destroy(fifo->lock);
    core_sem_destroy(fifo->available);
    core_list_free_items(&fifo->items, nullptr);
    core_util_free(fifo);
    return 0;
}
