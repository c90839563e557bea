// The application object: the main thread's queue inside Qt's event loop.
#include "guikernel_application.h"

#include <QSocketNotifier>

#include "logsink.h"
#include "orvmsghandler.h"
#include "stubjournal.h"

namespace {

constexpr int kBatch = 64;  // messages per turn of the event loop, so that Qt's own events keep flowing

bool g_quit_delivered = false;  // set by TM_QUIT: what follows it waits for the next event loop

int quit_event_loop(ORV_MsgQueueHelper::msgObject&) {
    g_quit_delivered = true;
    QCoreApplication::quit();
    return 0;
}

}  // namespace

DUDEDavovurezav::DUDEDavovurezav(int& argc, char** argv) : QApplication(argc, argv) {
    stubjournal::record("guikernel", "DUDEDavovurezav");
    queue_ = msgRegistMainThread(ORVX_APP_QUEUE, &orvx_msghandler_dispatch);
    if (!queue_) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_ERROR, "guikernel: the queue %s cannot be registered\n",
                ORVX_APP_QUEUE);
        return;
    }
    OrvMsgHandler_RegisterMsgHandle(TM_QUIT, TM_QUIT, &quit_event_loop);
    notifier_ = new QSocketNotifier(orvx_thread_fd(queue_), QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatch_pending(); });
}

DUDEDavovurezav::~DUDEDavovurezav() {
    if (!queue_) return;
    delete notifier_;
    OrvMsgHandler_UnregisterMsgHandle(TM_QUIT, TM_QUIT, &quit_event_loop);
    msgUnregistMainThread(queue_);
}

void DUDEDavovurezav::dispatch_pending() {
    g_quit_delivered = false;
    for (int delivered = 0; delivered < kBatch && !g_quit_delivered; ++delivered)
        if (orvx_dispatch_pending(queue_, 1) != 1) break;
}
