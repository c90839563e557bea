#pragma once
// Per-thread stack context.

// Account index of the calling thread's stack context; -1 when the thread has none.
int ecore_context_line_index();
