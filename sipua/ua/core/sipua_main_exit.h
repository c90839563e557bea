#pragma once
// The program's end. In the sanitizer build LeakSanitizer checks the heap before the program
// ends, at its exit message and on SIGTERM, so that a leak of the running phone is reported.

// Ends the program at once with the status (after the leak check in the sanitizer build).
[[noreturn]] void sipua_main_exit(int status);

// Sanitizer build: SIGTERM runs the leak check before its default action; the test switch
// SIPUA_TEST_LEAK=1 in the environment leaks one allocation, for tests of the check. Elsewhere
// nothing changes. Called once at start, before other threads.
void sipua_main_watch_exit();
