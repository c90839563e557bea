// Notifications inside the phone application: sends and posts to the main thread's queue.
#include "orv_thread.h"
#include "orv_trace.h"
#include "orvmsghandler.h"

namespace {

// The handle of "app_ziRazod" when this process has it, else 0: a queue of that name in another
// process is never the target.
HTHREAD local_application_queue() {
    if (!ORV_MsgQueueHelper::chProcessLocal::GetLocalThreadByName(ORVX_APP_QUEUE)) return 0;
    return msgGetThreadByName(ORVX_APP_QUEUE);
}

}  // namespace

LRESULT OrvMsgHandler_NotifyApp(bool sync, MSGID id, WPARAM wParam, LPARAM lParam) {
    return OrvMsgHandler_NotifyAppEx(sync, id, wParam, lParam, 0, nullptr);
}

LRESULT OrvMsgHandler_NotifyAppEx(bool sync, MSGID id, WPARAM wParam, LPARAM lParam, int size,
                                  const void* data) {
    HTHREAD target = local_application_queue();
    if (!target) {
        orvWarningMessage("orvmsghandler", "notification without the application queue in this process");
        return sync ? -1 : 0;
    }
    // A send to the caller's own queue runs the dispatch inline.
    if (sync) return msgSendMsgToThreadEx(target, id, wParam, lParam, size, data);
    return msgPostMsgToThreadEx(target, id, wParam, lParam, size, data);
}
