#pragma once
// Process-wide memory bounds of the SIP program: the stack size of every thread it starts and the
// number of malloc arenas its threads share, applied once, first thing in main, before any other
// thread exists; and giving free memory back once the calls are over.

// Stack of each thread started afterwards (account workers, stack threads, the base library's):
// a worker or stack thread was seen using at most about 20 KB (16 accounts registering, release
// build), so 256 KB leaves a wide margin for deeper paths (TLS handshakes, name look-ups);
// sanitizer builds, whose frames are several times larger, get 1 MB.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned long SIPUA_THREAD_STACK_BYTES = 1024UL * 1024UL;
#else
constexpr unsigned long SIPUA_THREAD_STACK_BYTES = 256UL * 1024UL;
#endif
// Malloc arenas: two threads per account would otherwise get an arena each.
constexpr int SIPUA_MALLOC_ARENAS = 1;

// Sets both bounds; a bound the system refuses is logged and left at its default.
void sipua_memory_apply_limits();

// Gives memory that is free again back to the system: the message arena's free pages and the
// free pages of malloc's heap. Called when an account has released its last call, so that what a
// busy spell of calls used does not stay resident. Any thread.
void sipua_memory_give_back();
