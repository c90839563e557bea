// The watchdog feeder (see WatchDog.h).
#include "WatchDog.h"

#include <algorithm>

#include "CommonUnitsLog.h"
#include "boardctl.h"
#include "knobstore.h"

using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::MsgHandler;
using ORV_MsgQueueHelper::msgObject;

namespace {

// Feeds the hardware watchdog from a thread of its own, at a pace taken from the configuration.
// Once launched, the thread watches the settings section and calls Update, which starts the timer
// or stops feeding; each timer message then feeds once. A close message stops the feeding as well.
constexpr char kThreadName[] = "app_WatchDog";
constexpr char kSettingsFile[] = "/config/system/system.ini";
constexpr char kSettingsSection[] = "WatchDog";
constexpr int kMaxInterval = 15;
constexpr int kFeedMsPerInterval = 300;
constexpr int kIdleMsPerInterval = 250;
constexpr int kIdleMsWhileClosed = 1000;

}  // namespace

CWatchDog* CWatchDog::s_pWatchDog = nullptr;

CWatchDog::CWatchDog() : chThreadLocal(kThreadName) {}

CWatchDog::~CWatchDog() {
    if (m_timer.IsTimerRuning()) m_timer.KillTimer();
}

void CWatchDog::CreateWatchDogThread() {
    if (s_pWatchDog != nullptr) return;
    s_pWatchDog = new CWatchDog;
    chProcessLocal::LaunchLocalThread(s_pWatchDog);
}

void CWatchDog::DestoryWatchDogThread() {
    if (s_pWatchDog == nullptr) return;
    // The thread is shut down before its object is deleted, since its handlers run on that object.
    chProcessLocal::ShutdownLocalThread(s_pWatchDog);
    delete s_pWatchDog;
    s_pWatchDog = nullptr;
}

int CWatchDog::AfterThreadLaunched() {
    m_monitor.MonitorSection(kSettingsFile, kSettingsSection, this,
                             static_cast<MsgHandler>(&CWatchDog::OnConfigChange));
    Update();
    return 1;
}

// Runs at launch and after each settings change. A configured time of 20 is cut to 15, which gives
// a timer of 4500 ms; a time of 0 or less, or a disabled watchdog, gives 0 and stops the feeding.
void CWatchDog::Update() {
    m_bEnabled = configParser_GetConfigInt("EnableWatchDog") != 0;
    const int time = configParser_GetConfigInt("WatchDogTime");
    m_nInterval = m_bEnabled ? std::clamp(time, 0, kMaxInterval) : 0;
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Update WatchDog Interval(%d).\n", m_nInterval);
    if (m_nInterval > 0)
        m_timer.SetTimer(m_nInterval * kFeedMsPerInterval, nullptr, this,
                         static_cast<MsgHandler>(&CWatchDog::OnTimerOut));
    else
        StopFeeding();
}

int CWatchDog::OnConfigChange(msgObject&) {
    Update();
    return 1;
}

int CWatchDog::OnTimerOut(msgObject&) {
    // The flag keeps a timer message that arrives after StopFeeding from feeding the closed
    // watchdog.
    if (m_bEnabled) feed_watch_dog(m_nInterval);
    return 1;
}

int CWatchDog::CloseWatchDog(msgObject&) {
    StopFeeding();
    return 1;
}

void CWatchDog::StopFeeding() {
    COMMONUNITS_LOG(LOGSINK_NORMAL, "Close WatchDog!\n");
    m_bEnabled = false;
    close_watch_dog();
    m_timer.KillTimer();
}

int CWatchDog::OnIdle(msgObject& msg) {
    // An interval of 10 gives 2500, below the 3000 ms between two feeds; an interval of 0 gives
    // 1000.
    msg.ReplyMessage(m_nInterval > 0 ? m_nInterval * kIdleMsPerInterval : kIdleMsWhileClosed);
    return 1;
}

int CWatchDog::TryThreadMessage(msgObject& msg) {
    switch (msg.message) {
        case WATCHDOG_MSG_CLOSE: return CloseWatchDog(msg);
        case TM_IDLE: return OnIdle(msg);
        default: return chThreadLocal::TryThreadMessage(msg);
    }
}
