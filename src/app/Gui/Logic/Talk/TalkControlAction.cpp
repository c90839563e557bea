// The control socket's screen actions (the user-interface stand-in's "action" command): a talk
// screen's action for the focused session, as the screens post them.
#include <string>

#include "BaseSession.h"
#include "SessionManager.h"
#include "TalkData.h"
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
