#pragma once
// Least form of the process-wide key that will hold each worker's stack context: the key is
// created and deleted, no context is bound to it yet (ecore_context_line_index stays -1).

// Creates the key; called once by the main thread before any worker starts. 0 on success.
int ecore_context_key_create();
// Deletes the key; called by the main thread after its loop.
void ecore_context_key_delete();
