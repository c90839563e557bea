// The backlight manager (see BackLightManager.h).
#include "BackLightManager.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "BackLightLog.h"
#include "BackLightSeam.h"
#include "boardctl.h"
#include "knobstore.h"

namespace {

// Holds the registered events and drives the display and the key modules from the top one. Adding,
// erasing, refreshing and opening lead to DoEvent, which stops the running timer, sets the event's
// first level and, if the event has a time, starts the timer again; OnTimerOut then sets the
// opposite level. m_bOpen gates the level writes of both, but not the timer. The constructor
// registers the reset event and EarseEvent refuses to remove it, so there is an event to fall back
// on.
constexpr MSGID DEV_MSG_SET_LIGHT_LEVEL = 0x6001;
constexpr WPARAM kExpBacklightCommand = 47;
constexpr char kExpDrawThread[] = "exp_draw_thead";

bool KnownType(BACK_LIGHT_TYPE type) { return type >= BACK_LIGHT_RESET && type <= BACK_LIGHT_FORWARDCALL; }

// The expansion-module models whose backlight follows the phone's (Lyra and Vela).
constexpr int kExpLyra = 39;
constexpr int kExpVela = 40;

// Works in long long so that products such as level * 10 or seconds * 1000 are limited before they
// are narrowed to int.
int Clamp(long long value, long long low, long long high) { return static_cast<int>(std::clamp(value, low, high)); }

}  // namespace

BackLightManager* BackLightManager::m_pOneSelf = nullptr;

BackLightManager* BackLightManager::GetInstance() {
    if (m_pOneSelf == nullptr) m_pOneSelf = new BackLightManager;
    return m_pOneSelf;
}

void BackLightManager::ReleaseInstance() {
    delete m_pOneSelf;
    m_pOneSelf = nullptr;
}

BackLightManager::BackLightManager() {
    const BackLightEvent reset = m_eventParse.GetEventDataByType(BACK_LIGHT_RESET);
    // Reset goes in first, so it wins against later events of equal priority.
    m_listSaverEvent.push_back(reset);
    DoEvent(reset);
}

// The timer was given this object as its target, so it must be stopped before the object goes.
BackLightManager::~BackLightManager() { m_timer.KillTimer(); }

void BackLightManager::AddEvent(BACK_LIGHT_TYPE type) {
    if (!KnownType(type)) {
        BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "BackLightManager::AddEvent type error!");
        return;
    }
    // A new kind is compared with the top before it is inserted; afterwards it could be compared
    // with itself. With a top priority of 3, a new event of 2 is applied at once, while one of 3
    // is only stored, which agrees with GetTopEvent keeping the earliest of equals.
    if (FindItemByType(type) == nullptr) {
        const BackLightEvent event = m_eventParse.GetEventDataByType(type);
        if (event.priority < GetTopEventPriority()) DoEvent(event);
        m_listSaverEvent.push_back(event);
        return;
    }
    const BackLightEvent top = GetTopEvent();
    // Registering the top kind again restarts its level and its time, which is what Reset relies
    // on. A registered kind below the top changes nothing.
    if (top.eType == type) DoEvent(top);
}

void BackLightManager::EarseEvent(BACK_LIGHT_TYPE type) {
    if (type == BACK_LIGHT_RESET) {
        BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "BackLightManager::EarseEvent can not earse default type!");
        return;
    }
    if (!KnownType(type)) {
        BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "BackLightManager::EarseEvent type error!");
        return;
    }
    BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "BackLight Earse Event(%d)\n", type);
    const auto found = std::find_if(m_listSaverEvent.begin(), m_listSaverEvent.end(),
                                    [type](const BackLightEvent& event) { return event.eType == type; });
    if (found == m_listSaverEvent.end()) return;
    // Must be read before the erase, while the event is still in the list; afterwards GetTopEvent
    // would name its successor.
    const bool wasTop = GetTopEvent().eType == type;
    m_listSaverEvent.erase(found);
    if (wasTop) DoEvent(GetTopEvent());
}

void BackLightManager::Reset() { AddEvent(BACK_LIGHT_RESET); }

void BackLightManager::RefreshEvent() { DoEvent(GetTopEvent()); }

void BackLightManager::DoEvent(const BackLightEvent& event) {
    // The previous event's time must not run on, or its expiry would flip the level of the event
    // that begins here.
    if (m_timer.IsTimerRuning()) m_timer.KillTimer();
    int level = 0;
    if (event.initLight == 1) {
        level = configParser_GetConfigInt("ActiveLevel");
        BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "DoEvent ActiveLevel[%d]\n", level);
    } else {
        level = configParser_GetConfigInt("InactiveLevel");
    }
    MySetBacklightLevel(level);
    // A time of -1 keeps the first level with no timer, for the reset event too.
    if (event.brightTimer == -1) return;
    long long time = event.brightTimer;
    // Only a reset event with time 0 takes its time from the configuration: a BacklightTime of 30
    // gives 30000 ms. The cast comes before the multiplication, so a large setting cannot overflow
    // int.
    if (event.eType == BACK_LIGHT_RESET && event.brightTimer == 0)
        time = static_cast<long long>(configParser_GetConfigInt("BacklightTime")) * 1000;
    // No time, no flip: the level stays.
    if (time <= 0) return;
    m_timer.SetTimer(Clamp(time, 1, INT_MAX), nullptr, this,
                     static_cast<ORV_MsgQueueHelper::MsgHandler>(&BackLightManager::OnTimerOut));
}

BackLightEvent BackLightManager::GetTopEvent() const {
    if (m_listSaverEvent.empty()) {
        BACKLIGHT_LOG(BACKLIGHT_LOG_WARNING, "m_listSaverEvent is Null!");
        return m_eventParse.GetEventDataByType(BACK_LIGHT_RESET);
    }
    auto top = m_listSaverEvent.begin();
    // The list is in order of registration, so all of it is scanned. Priorities 5, 2, 2 give the
    // second entry. The result is a copy, which stays usable when the caller then changes the
    // list.
    for (auto it = m_listSaverEvent.begin(); it != m_listSaverEvent.end(); ++it)
        if (it->priority < top->priority) top = it;
    return *top;
}

int BackLightManager::GetTopEventPriority() const { return GetTopEvent().priority; }

const BackLightEvent* BackLightManager::FindItemByType(BACK_LIGHT_TYPE type) const {
    for (const BackLightEvent& event : m_listSaverEvent)
        if (event.eType == type) return &event;
    return nullptr;
}

void BackLightManager::OpenBackLightEvent(bool open) {
    if (open == m_bOpen) return;
    // Set before DoEvent, whose level write would otherwise still find the events closed. Closing
    // leaves the level and a running timer alone; an expiry while closed writes nothing.
    m_bOpen = open;
    if (open) DoEvent(GetTopEvent());
}

void BackLightManager::MySetBacklightLevel(int level) {
    if (m_bOpen) SetBacklightLevel(level);
}

void BackLightManager::SetBacklightLevel(int level) {
    // Level 7 gives 70, level 12 is held at 100 and a negative level at 0. The modules below get
    // the level itself, not this percentage.
    const int percent = Clamp(static_cast<long long>(level) * 10, 0, 100);
    BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "BackLight Set light(%d)\n", percent);
    dev_set_backlight_level(percent);
    const backlightx_keys_t* keys = backlight_keys();
    // The display is already set here, so this return and the two after it skip only the modules.
    if (keys == nullptr) return;
    const int model = keys->exp_type();
    if (model != kExpLyra && model != kExpVela) return;
    const HTHREAD drawer = msgGetThreadByName(kExpDrawThread);
    if (drawer == 0) return;
    const int modules = keys->exp_num();
    for (int32_t index = 0; index < modules; ++index) {
        int value = 0;
        if (!GetExpLightValueByLevel(value, level)) continue;
        // The module's zero-based index comes first, its value second; each module gets its own
        // message.
        const int32_t data[2] = {index, static_cast<int32_t>(value)};
        msgPostMsgToThreadEx(drawer, DEV_MSG_SET_LIGHT_LEVEL, kExpBacklightCommand, 0, sizeof data, data);
    }
}

bool BackLightManager::GetExpLightValueByLevel(int& out, int level) {
    if (level < 0 || level > 10) return false;
    // The integer division makes steps: 1 and 2 give 20, 3 to 5 give 40, 6 to 8 give 60, 9 and 10
    // give 80. Level 0 is a case of its own because the formula would give 20.
    out = level == 0 ? 0 : (level / 3 + 1) * 20;
    return true;
}

int BackLightManager::OnTimerOut(ORV_MsgQueueHelper::msgObject&) {
    m_timer.KillTimer();
    const BackLightEvent top = GetTopEvent();
    // The expiry names no event, so the top one is read again and the reverse of DoEvent's choice
    // is applied.
    if (top.initLight == 1) {
        const int level = configParser_GetConfigInt("InactiveLevel");
        BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "OnTimerOut InactiveLevel[%d]\n", level);
        MySetBacklightLevel(level);
    } else {
        const int level = configParser_GetConfigInt("ActiveLevel");
        BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "OnTimerOut ActiveLevel[%d]\n", level);
        MySetBacklightLevel(level);
    }
    return 1;
}

void BackLightManager::ClearData() {
    // Changes the list only; the level and a running timer stay as they are until the next
    // DoEvent.
    m_listSaverEvent.clear();
    m_listSaverEvent.push_back(m_eventParse.GetEventDataByType(BACK_LIGHT_RESET));
}

void BackLightManager::PrintfBackLightInfo() const {
    BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "******PrintfBackLightInfo******\n");
    for (const BackLightEvent& event : m_listSaverEvent)
        BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "eType[%d], initLight[%d], priority[%d], brightTimer[%d]\n", event.eType,
                      event.initLight, event.priority, event.brightTimer);
    BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "******PrintfBackLightInfo******\n");
}
