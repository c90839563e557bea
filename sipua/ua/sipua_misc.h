#pragma once
// The account's line context: creation with the settings handed to the stack instance, and
// destruction; the calling thread's line context and its line id and state.
struct LineContext;

// Initialises the thread's stack instance, creates the line context and stores it in the
// stack context (when it holds none); 0.
int sipua_misc_line_context_create(int index);
// Stops the stack instance (with its stack thread), then frees the line context.
void sipua_misc_line_context_destroy();

// Creates or refreshes the record and hands its settings to the stack instance; 0.
int sipua_reg_line_context_create(int index, LineContext** line);
// Frees the codec entries and the record and clears the pointer.
void sipua_reg_line_context_free(LineContext** line);
// The calling thread's line context; NULL (logged) when it has none.
LineContext* sipua_reg_line_context_get();
int sipua_reg_get_line_id();
int sipua_reg_get_line_state();
