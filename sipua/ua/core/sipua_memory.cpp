// Process-wide memory bounds: the default thread stack size and the malloc arena count; free
// memory given back.
#include "ua/core/sipua_memory.h"

#include <malloc.h>
#include <pthread.h>

#include "msg/arena.h"
#include "slog/slog.h"

// Caps the malloc arenas and the default stack of threads created later, and on request returns
// free pages, the message arena's first and then malloc's.
void sipua_memory_apply_limits() {
    if (mallopt(M_ARENA_MAX, SIPUA_MALLOC_ARENAS) != 1)
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_WARNING, "[SIP] malloc arenas not bounded\n");
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (pthread_attr_setstacksize(&attributes, SIPUA_THREAD_STACK_BYTES) != 0 ||
        pthread_setattr_default_np(&attributes) != 0)
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_WARNING, "[SIP] thread stack size not set\n");
    // The new default has been taken over from this object by now, so it can go; threads already
    // running keep their stacks.
    pthread_attr_destroy(&attributes);
}

void sipua_memory_give_back() {
    const size_t arena = msg_arena_release_free_pages();
    malloc_trim(0);
    SLOG_LINE(SLOG_MODULE_SIP, SLOG_LEVEL_INFO, "memory given back (message arena %zu KB)\n", arena / 1024);
}
