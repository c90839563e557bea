#pragma once
// The headless application host: the phone application's main thread without a GUI, for tests and
// for a phone process run without one. The host's thread owns "app_ziRazod", whose messages (timer
// expiries included) go through the handler registry (orvmsghandler.h). Its thread object is the
// base library's current local thread there, as for every queue thread.
//
// Two ways to run it, both ending after TM_QUIT has been delivered:
// - the thread loop (msgDefaultThreadRun), which also delivers TM_INIT and TM_IDLE;
// - the external loop over orvx_thread_fd, as a GUI event loop drives it, which delivers neither
//   TM_INIT nor TM_IDLE: nothing may rely on them on the main thread.
// Every call acts on the calling thread, the host's.
#include "orv_msg.h"

// Registers "app_ziRazod" on the calling thread with the registry's dispatch as its callback; the
// handle, or 0 when the name is taken or the thread has a queue already.
HTHREAD orvx_apphost_open();
// Runs the thread loop until TM_QUIT; 1, or 0 when the thread is not the host's.
int orvx_apphost_run();
// Runs the external loop (poll on orvx_thread_fd) until TM_QUIT, or until the queue is gone; 1, or 0
// when the thread is not the host's.
int orvx_apphost_run_external();
// One turn of an external loop that watches orvx_thread_fd: delivers at most `max` due messages
// and timers, one by one, and none after TM_QUIT. The number delivered; -1 once TM_QUIT has been
// delivered (the loop should end then); 0 when the thread is not the host's.
int orvx_apphost_dispatch_pending(int max);
// Unregisters "app_ziRazod"; messages still queued are dropped (their senders get -1). 1 when the
// queue was removed.
int orvx_apphost_close();
