// Process-wide memory bounds: the default thread stack size and the malloc arena count.
#include "ua/sipua_memory.h"

#include <malloc.h>
#include <pthread.h>

#include "slog/slog.h"

void sipua_memory_apply_limits() {
    if (mallopt(M_ARENA_MAX, SIPUA_MALLOC_ARENAS) != 1)
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_WARNING, "[SIP] malloc arenas not bounded\n");
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (pthread_attr_setstacksize(&attributes, SIPUA_THREAD_STACK_BYTES) != 0 ||
        pthread_setattr_default_np(&attributes) != 0)
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_WARNING, "[SIP] thread stack size not set\n");
    pthread_attr_destroy(&attributes);
}
