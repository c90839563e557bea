#pragma once
// Process control of the phone's programs, for the code that stops them (the firmware upgrade).
// With the root "/" (the phone itself) a request is the system's kill. Under any other root
// nothing outside the phone's own programs may be touched: each request is recorded in the
// board's journal ("boardx_signal_process" with "pid" and "signal") and a signal is sent only
// to a pid that the phone's supervisor registered by the file <root>/run/supervised/<pid>.
#include <sys/types.h>

extern "C" {

// 0 when the signal was sent or recorded only; -1 with errno when kill failed.
int boardx_signal_process(pid_t pid, int signal);

}  // extern "C"
