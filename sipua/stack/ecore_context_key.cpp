// Least form of the stack-context key (see ecore_context_key.h).
#include "stack/ecore_context_key.h"

#include <pthread.h>

namespace {

pthread_key_t g_context_key;
// pthread_key_t has no reserved invalid value, so this flag tells whether the key exists; with it
// a repeated create or delete returns without touching the key.
bool g_context_key_created = false;

}  // namespace

int ecore_context_key_create() {
    if (g_context_key_created) return 0;
    if (pthread_key_create(&g_context_key, nullptr) != 0) return -1;
    g_context_key_created = true;
    return 0;
}

void ecore_context_key_delete() {
    if (!g_context_key_created) return;
    pthread_key_delete(g_context_key);
    g_context_key_created = false;
}
