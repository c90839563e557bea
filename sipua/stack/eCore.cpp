#include "stack/eCore.h"

int ecore_context_line_index() {
    // No thread has a stack context yet.
    return -1;
}
