#pragma once
#include <cstddef>


// Account services of the user-agent core that the stack calls. For now no account settings are
// read: the switches come from the setter at the end (both off by default).

struct core_message_t;

// 1 when the message goes to the outbound proxy: never for a response or a message of
// application type 16; always for a request-URI without host; else when the account's
// UseOutboundProxy is on and the phone-wide in-dialog switch is on, the request is a REGISTER
// or it is outside a dialog (app_flag 0).
int sipua_misc_use_outbound_proxy(const core_message_t* message);

// UseOutboundProxy of the account and the phone-wide bUseOutBoundInDialog; tests only, until
// the account configuration is read.
void sipua_misc_set_outbound_proxy_switches(int use_outbound_proxy, int in_dialog);

// Replaces every occurrence of `pattern` in `text` (a buffer of `size` bytes) by
// `replacement`, left to right, without scanning the replacements again. A result longer than
// size - 1 characters is cut there. 0, or -1 for a null argument, a size of 0, or an empty text
// or pattern (the text is left as it was).
int sipua_misc_replace_all(char* text, std::size_t size, const char* pattern, const char* replacement);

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
