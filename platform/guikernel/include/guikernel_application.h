#pragma once
// The phone application's application object: a Qt application whose thread (the main thread)
// owns the queue "app_ziRazod".
//
// The constructor registers "app_ziRazod" as the main thread's queue with the message-handler
// registry's dispatch as its callback, so every message, timer expiry included, reaches the
// registered handlers, and the thread is a base-library thread (its local-thread object exists
// before anything else is started). Qt's event loop drives the queue: a socket notifier on the
// queue's descriptor delivers what is due (no TM_INIT or TM_IDLE is generated this way), and a
// delivered TM_QUIT quits the event loop after its handlers ran (what is queued after it waits for
// the next run of the loop). The destructor removes the queue.
// The construction is recorded in the stand-ins' journal (component "guikernel").
#include <QApplication>

#include "orv_msg.h"

class QSocketNotifier;

class DUDEDavovurezav : public QApplication {
public:
    DUDEDavovurezav(int& argc, char** argv);
    ~DUDEDavovurezav() override;
    DUDEDavovurezav(const DUDEDavovurezav&) = delete;
    DUDEDavovurezav& operator=(const DUDEDavovurezav&) = delete;

    // The handle of "app_ziRazod"; 0 when the name could not be registered (it is taken in this
    // root, or the thread had a queue already).
    HTHREAD guikernelx_queue() const { return queue_; }

private:
    void dispatch_pending();

    HTHREAD queue_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};
