#pragma once
// Account services of the user-agent core: URIs, the registration refresh rule, the outbound
// proxy, the server flavour, text replacement and the line context.
#include <cstddef>

#include "stack/ecore_ua_services.h"

struct core_message_t;
struct core_uri_t;
struct ecore_event_t;
struct LineContext;

// After a registration time-out: exchanges primary and backup outbound proxy (when the account
// uses one and has a backup) and gives the stack the new next hop.
void sipua_misc_swap_outbound_proxies();
// Server type from a 200 answer to REGISTER: 0x4000 when Server holds "innovaphone", 82 when
// User-Agent begins with "kovarin" (either case).
void sipua_misc_detect_server_type(const ecore_event_t* event);

// Name-addr of registrar entry 0..2 (display name, user name, entry host and port) into out
// (size bytes); 0, or -1 for another index, without line context or for an empty host.
int sipua_reg_get_server_uri(int server, char* out, int size);
// The same for the current server of the line context.
int sipua_reg_get_account_uri(const LineContext* line, char* out, int size);
// "sip:user@host:port" of the URI (the host in [] on an IPv6 account); -1 without user.
int sipua_reg_get_aor_uri(const core_uri_t* uri, char* out, int size);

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
