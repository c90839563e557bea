#pragma once
// The backlight event kinds and their properties, read once from
// "/phone/resource/device-res/backLight/backLight.xml":
//   <backlight>
//     <event eventname="reset" priority="3" initlight="1" time="0"/> ...
//   </backlight>
// Reading starts at the first "event" element under "backlight" and takes every element after it
// as an event; attributes read as integers, 0 when absent or not a number. An event is kept when
// its name is known, its time is not -2, its initlight not -1 and its priority not -1; of a kind
// given twice the first counts.
#include <list>
#include <string>

#include "BackLightInterface.h"

// One kind's properties: the smaller the priority number the higher the priority; initLight 1
// starts at the active level, anything else at the inactive one; brightTimer is the time in ms
// after which the level flips, -1 never.
struct BackLightEvent {
    BACK_LIGHT_TYPE eType = BACK_LIGHT_NONE;
    int initLight = 1;
    int priority = 0;
    int brightTimer = -1;
};

class BackLightEventParse {
public:
    // Loads the table.
    BackLightEventParse();

    void LoadEventData();
    // The kind named; 0 (with a warning) for any other name.
    static BACK_LIGHT_TYPE StringToType(const std::string& name);
    // Whether a read event is kept.
    static bool CheckParseResult(const BackLightEvent& event);
    // The table's event of the kind; without one a default event of that kind (bright, priority
    // 0, no time), with a warning.
    BackLightEvent GetEventDataByType(BACK_LIGHT_TYPE type) const;

private:
    std::list<BackLightEvent> m_listEvent;
};
