#pragma once
// The backlight manager: the registered events in order of registration (the "reset" event always
// among them), of which the one with the smallest priority number (the first of equals) decides the
// display's and the key modules' brightness; its time, when it has one, flips the level once. The
// levels come from "ActiveLevel" and "InactiveLevel" (the display takes ten times the level, 0 to
// 100 %), the "reset" event's time 0 from "BacklightTime" (seconds), read at each use. Main thread
// only; the timer expires through the main thread's loop.
#include <list>

#include "BackLightEventParse.h"
#include "orv_thread.h"

class BackLightManager : public ORV_MsgQueueHelper::chMsgProcesser {
public:
    // Created (loading the table and applying "reset") on first use.
    static BackLightManager* GetInstance();
    static void ReleaseInstance();

    // Registers the kind (1 to 7); applied when it outranks the top event, or applied again when
    // it is registered and the top event.
    void AddEvent(BACK_LIGHT_TYPE type);
    // Withdraws the kind (2 to 7); the new top event is applied when it was the top one.
    void EarseEvent(BACK_LIGHT_TYPE type);
    // AddEvent of "reset".
    void Reset();
    // Applies the top event.
    void RefreshEvent();
    void DoEvent(const BackLightEvent& event);
    BackLightEvent GetTopEvent() const;
    int GetTopEventPriority() const;
    // The first registered event of the kind; null when none is.
    const BackLightEvent* FindItemByType(BACK_LIGHT_TYPE type) const;
    // While closed events change no level; opening applies the top event.
    void OpenBackLightEvent(bool open);
    bool IsOpenBackLight() const { return m_bOpen; }
    // SetBacklightLevel while open.
    void MySetBacklightLevel(int level);
    // The display at ten times the level (0 to 100 %), and each key module of the models that
    // take it at its own value of the level.
    void SetBacklightLevel(int level);
    // A key module's value of a level: 0 for 0, (level / 3 + 1) * 20 for 1 to 10; false (out
    // untouched) for other levels.
    static bool GetExpLightValueByLevel(int& out, int level);
    // The expiry of the top event's time: the level flips.
    int OnTimerOut(ORV_MsgQueueHelper::msgObject& msg);
    // Only "reset" registered.
    void ClearData();
    // Logs the registered events.
    void PrintfBackLightInfo() const;

    ~BackLightManager() override;

private:
    BackLightManager();

    BackLightEventParse m_eventParse;
    std::list<BackLightEvent> m_listSaverEvent;
    ORV_MsgQueueHelper::chThreadTimer m_timer;
    bool m_bOpen = true;
    static BackLightManager* m_pOneSelf;
};
