// The headless application host: "app_ziRazod" on the calling thread, dispatched by the registry.
#include <poll.h>

#include <cerrno>

#include "orvmsghandler.h"
#include "orvmsghandler_host.h"

namespace {

thread_local HTHREAD t_host = 0;          // the queue this thread opened
thread_local bool t_quit_delivered = false;

// Marks the end of the external loop; registered for TM_QUIT while the host is open.
int note_quit(ORV_MsgQueueHelper::msgObject&) {
    t_quit_delivered = true;
    return 0;
}

// The host's queue when the calling thread still owns it, else 0.
HTHREAD own_host() { return t_host != 0 && msgGetCurrentThread() == t_host ? t_host : 0; }

constexpr int kBatch = 64;  // per turn of the external loop, so that polling stays fair

}  // namespace

HTHREAD orvx_apphost_open() {
    HTHREAD handle = msgRegistMainThread(ORVX_APP_QUEUE, &orvx_msghandler_dispatch);
    if (!handle) return 0;
    t_host = handle;
    t_quit_delivered = false;
    OrvMsgHandler_RegisterMsgHandle(TM_QUIT, TM_QUIT, &note_quit);
    return handle;
}

int orvx_apphost_run() {
    if (!own_host()) return 0;
    msgDefaultThreadRun();
    return 1;
}

int orvx_apphost_dispatch_pending(int max) {
    HTHREAD host = own_host();
    if (!host) return 0;
    int delivered = 0;
    while (!t_quit_delivered && delivered < max && orvx_dispatch_pending(host, 1) == 1) ++delivered;
    return t_quit_delivered ? -1 : delivered;
}

int orvx_apphost_run_external() {
    HTHREAD host = own_host();
    if (!host) return 0;
    pollfd wait{orvx_thread_fd(host), POLLIN, 0};
    while (orvx_apphost_dispatch_pending(kBatch) >= 0 && own_host()) {
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) break;
        if (wait.revents & (POLLERR | POLLNVAL)) break;
    }
    return 1;
}

int orvx_apphost_close() {
    HTHREAD host = t_host;
    if (!host) return 0;
    OrvMsgHandler_UnregisterMsgHandle(TM_QUIT, TM_QUIT, &note_quit);
    t_host = 0;
    return msgUnregistMainThread(host);
}
