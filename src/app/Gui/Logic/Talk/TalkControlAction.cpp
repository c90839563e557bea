// The control socket's screen actions and programmable-key presses (the user-interface stand-in's
// "action" and "dsskey" commands): a talk screen's action for the focused session, as the screens
// post them, and a key press handed to the call logic as the key library hands it over.
#include <string>

#include "BaseSession.h"
#include "DssKeyInterface.h"
#include "SessionManager.h"
#include "TalkData.h"
#include "TalkInterface.h"
#include "TalklogicManager.h"

extern "C" __attribute__((visibility("default"))) bool uistub_talk_action(int type, unsigned wParam, int lParam,
                                                                            const char* text) {
    CBaseSession* focused = CSessionManager::GetInstance()->GetFocusedSession();
    if (focused == nullptr) return false;
    std::string words = text != nullptr ? text : "";
    DataUI2Logic action;
    action.eAction = type;
    action.wParam = wParam;
    action.lParam = lParam;
    action.pData = text != nullptr ? &words : nullptr;
    CTalklogicManager::GetInstance()->ProcessAction(focused->GetSessionID(), &action);
    return true;
}

// 1 when the press was taken, 0 when not, -1 when no key has the index. Record keys toggle the
// focused call's recording; a pick-up key without a value opens a dialling screen on the key
// while no call is focused, else calls through the key; any other key is offered to the focused
// session as a key bound to no call.
extern "C" __attribute__((visibility("default"))) int uistub_talk_dsskey(int index) {
    CDssKey* key = CDssKeyManager::GetInstance()->GetDsskeyInfoByKeyIndex(index);
    if (key == nullptr) return -1;
    CBaseSession* focused = CSessionManager::GetInstance()->GetFocusedSession();
    const DssKey_Type type = key->GetDsskeyType();
    if (type == DT_RECORD || type == DT_URL_RECORD) {
        if (focused == nullptr || (type == DT_URL_RECORD && key->GetValue().empty())) return 0;
        focused->SetRecord(index, type);
        return 1;
    }
    auto* bound = dynamic_cast<CDssKeyBindSession*>(key);
    if (type == DT_PICKUP && bound != nullptr) {
        if (focused != nullptr || !key->GetValue().empty()) return talkLogic_CallOut(bound) ? 1 : 0;
        talkLogic_EnterDialUI(bound);
        return 1;
    }
    bool refresh = true;
    if (focused == nullptr || !focused->ProcessNoBindDsskey(key, refresh)) return 0;
    if (refresh) CTalklogicManager::GetInstance()->UpdateWnd(0);
    return 1;
}
