#pragma once
// The phone application's message-handler registry.
//
// Every message of the main thread's queue "app_ziRazod" (the thread that registered it) is offered
// to every handler registered for its id, in registration order, whatever the others return. The
// walk goes over the entries as they were when it began: an entry removed during it is not offered
// the message any more, an entry added during it first sees the next message. No lock is held while
// a handler runs, so handlers may register, unregister and notify.
//
// A synchronous sender's result is the first ReplyMessage value any handler gives (it releases the
// sender at once; later replies are dropped), or -1 when no handler replied.
//
// Registration may be called from any thread; the phone's libraries call it on the main thread.
#include <vector>

#include "orv_msg.h"

// The queue of the phone application's main thread.
constexpr char ORVX_APP_QUEUE[] = "app_ziRazod";

// A handler returns nonzero when it handled the message.
typedef int (*OrvMsgHandleFunc)(ORV_MsgQueueHelper::msgObject& msg);

// Adds the entry {first, last, handler} (ids first to last inclusive) after the others. A handler
// may hold several entries and is then offered a message once per matching entry. False for a null
// handler or first above last.
bool OrvMsgHandler_RegisterMsgHandle(MSGID first, MSGID last, OrvMsgHandleFunc handler);
// Removes the earliest entry with exactly these three values; false when there is none.
bool OrvMsgHandler_UnregisterMsgHandle(MSGID first, MSGID last, OrvMsgHandleFunc handler);

// Delivers a message to the handlers on the main thread; the extra data is copied.
// - sync: on the main thread the handlers run at once and the call returns after all of them ran;
//   on another thread it is a send that waits for the main thread's dispatch. The result is the
//   first reply, -1 when none replied.
// - not sync: posted to "app_ziRazod"; 1 queued, 0 failed.
// Without a queue "app_ziRazod" in this process: -1 (sync) or 0, with a trace.
LRESULT OrvMsgHandler_NotifyApp(bool sync, MSGID id, WPARAM wParam, LPARAM lParam);
LRESULT OrvMsgHandler_NotifyAppEx(bool sync, MSGID id, WPARAM wParam, LPARAM lParam, int size,
                                  const void* data);

// Tests: the entries registered now, in registration order.
struct OrvxHandlerEntry {
    MSGID first;
    MSGID last;
    OrvMsgHandleFunc handler;
    bool operator==(const OrvxHandlerEntry& other) const {
        return first == other.first && last == other.last && handler == other.handler;
    }
};
std::vector<OrvxHandlerEntry> orvx_msghandler_entries();

// The queue callback of "app_ziRazod": offers the message to the handlers as above and returns -1,
// which a sender receives when no handler replied. The headless host (orvmsghandler_host.h) and the GUI application
// object install it.
LRESULT orvx_msghandler_dispatch(ORV_MsgQueueHelper::msgObject& msg);
