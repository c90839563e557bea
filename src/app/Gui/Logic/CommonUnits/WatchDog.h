#pragma once
// The feeder of the board's hardware watchdog: a thread of its own, "app_WatchDog", so that a main
// thread that hangs does not stop the feeding. While "EnableWatchDog" is set it feeds the watchdog
// with the interval number "WatchDogTime" (clamped to 0..15, 0 meaning off) every number × 300 ms;
// otherwise, and on WATCHDOG_MSG_CLOSE, it closes the watchdog. A change of the [WatchDog] section
// of /config/system/system.ini, whoever writes it, reaches the thread through the section monitor.
// The main thread only creates and destroys the thread; everything else runs on it.
#include "orv_msg.h"
#include "orv_registry_monitor.h"
#include "orv_thread.h"

// Sent to "app_WatchDog" from outside the phone application: stop feeding and close the watchdog.
constexpr MSGID WATCHDOG_MSG_CLOSE = 0x2001A;

class CWatchDog : public ORV_MsgQueueHelper::chThreadLocal {
public:
    // Creates and launches the thread; nothing when it exists.
    static void CreateWatchDogThread();
    // Stops and joins the thread and deletes it (the watchdog is left as it is: fed no more).
    static void DestoryWatchDogThread();

    int TryThreadMessage(ORV_MsgQueueHelper::msgObject& msg) override;
    ~CWatchDog() override;
    // On the new thread: watches the section, then Update. 1.
    int AfterThreadLaunched() override;

    // Reads the settings again and starts or stops feeding.
    void Update();
    // The section monitor's handler: Update. 1.
    int OnConfigChange(ORV_MsgQueueHelper::msgObject& msg);
    // The feed timer's handler: feeds with the interval number while enabled. 1.
    int OnTimerOut(ORV_MsgQueueHelper::msgObject& msg);
    // Stops feeding and closes the watchdog. 1.
    int CloseWatchDog(ORV_MsgQueueHelper::msgObject& msg);
    // Replies the time to the next idle tick: interval × 250 ms, 1000 ms while the interval is 0. 1.
    int OnIdle(ORV_MsgQueueHelper::msgObject& msg);

private:
    CWatchDog();
    void StopFeeding();

    ORV_RegistryHelper::chRegistryMonitor m_monitor;
    ORV_MsgQueueHelper::chThreadTimer m_timer;
    bool m_bEnabled = false;
    int m_nInterval = 3;

    static CWatchDog* s_pWatchDog;
};
