// The backlight's flat functions (see BackLightInterface.h).
#include "BackLightInterface.h"

#include "BackLightLog.h"
#include "BackLightManager.h"
#include "orvmsghandler.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

// Passes free-function calls on to the single BackLightManager and ties it to the
// configuration-change message. backlight_Init creates the manager before it registers the
// handler. The other calls reach it through GetInstance, which makes a new one when none exists,
// so a call after backlight_UnInit brings a manager back.
constexpr WPARAM ST_BACKLIGHT = 85;

}  // namespace

void backlight_Init() {
    BackLightManager::GetInstance();
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, OnBacklightMessage);
}

void backlight_UnInit() {
    BackLightManager::ReleaseInstance();
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, OnBacklightMessage);
}

void backlight_RegisterEvent(BACK_LIGHT_TYPE type, bool on) {
    BACKLIGHT_LOG(BACKLIGHT_LOG_NORMAL, "backlight_RegisterEvent eType(%d) Register(%d)\n", type, on ? 1 : 0);
    if (on)
        BackLightManager::GetInstance()->AddEvent(type);
    else
        BackLightManager::GetInstance()->EarseEvent(type);
}

void backlight_Reset() { BackLightManager::GetInstance()->Reset(); }

void backlight_RefreshEvent() { BackLightManager::GetInstance()->RefreshEvent(); }

void backlight_OpenBacklightEvent(bool open) { BackLightManager::GetInstance()->OpenBackLightEvent(open); }

void backlight_SetBacklightLevel(int level) {
    BackLightManager* manager = BackLightManager::GetInstance();
    // While events are open the level is dropped, so the top event stays the one source of
    // brightness. A caller closes them with backlight_OpenBacklightEvent(false) first.
    if (!manager->IsOpenBackLight()) manager->SetBacklightLevel(level);
}

int OnBacklightMessage(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.message == BROAD_MSG_CONFIG_CHANGE && msg.wParam == ST_BACKLIGHT)
        BackLightManager::GetInstance()->RefreshEvent();
    return 0;
}
