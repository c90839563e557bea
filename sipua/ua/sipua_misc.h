#pragma once
// Account services of the user-agent core: the outbound proxy, the server flavour, text
// replacement and the line context's life with the stack instance. The registration refresh
// rule and the outbound-proxy rule are declared with what the stack asks of the user agent.
#include <cstddef>

#include "stack/ecore_ua_services.h"

struct ecore_event_t;

// After a registration time-out: exchanges primary and backup outbound proxy (when the account
// uses one and has a backup) and gives the stack the new next hop.
void sipua_misc_swap_outbound_proxies();
// Server type from a 200 answer to REGISTER: 0x4000 when Server holds "innovaphone", 82 when
// User-Agent begins with "kovarin" (either case).
void sipua_misc_detect_server_type(const ecore_event_t* event);

// Replaces every occurrence of `pattern` in `text` (a buffer of `size` bytes) by
// `replacement`, left to right, without scanning the replacements again. A result longer than
// size - 1 characters is cut there. 0, or -1 for a null argument, a size of 0, or an empty text
// or pattern (the text is left as it was).
int sipua_misc_replace_all(char* text, std::size_t size, const char* pattern, const char* replacement);

// Initialises the thread's stack instance, creates the line context and stores it in the
// stack context (when it holds none); 0.
int sipua_misc_line_context_create(int index);
// Stops the stack instance (with its stack thread), then frees the line context.
void sipua_misc_line_context_destroy();
