// The control socket's screen actions and programmable-key presses (the user-interface stand-in's
// "action" and "dsskey" commands): a talk screen's action for the focused session, as the screens
// post them, and a key press handed to the call logic as the key library hands it over.
#include <string>

#include "BaseSession.h"
#include "DialRoutine.h"
#include "DssKeyInterface.h"
#include "LocalConfSession.h"
#include "PreRetrieveParkRoutine.h"
#include "PretranRoutine.h"
#include "RingingRoutine.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkData.h"
#include "TalkInterface.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "uistub_talk.h"

namespace {

// What an action's data is, for the screen it is meant for.
enum class ActionData {
    None,
    Text,       // a std::string
    Entry,      // two std::string: a number, then a name
    NotAText,   // a record no text can give (the video windows' rectangles)
};

template <class Routine>
bool Shows(CBaseSession* session) {
    auto* single = dynamic_cast<CSingleSession*>(session);
    return single != nullptr && dynamic_cast<Routine*>(single->GetRoutine()) != nullptr;
}
bool AnyScreen(CBaseSession*) { return true; }
bool IsLocalConference(CBaseSession* session) { return dynamic_cast<CLocalConfSession*>(session) != nullptr; }

struct ActionDataRule {
    bool (*screen)(CBaseSession* focused);
    int action;
    ActionData data;
};
// The first rule of the focused screen and the action counts; other actions take no data.
constexpr ActionDataRule kActionData[] = {
    {AnyScreen, 1, ActionData::Text},  // a key, with the entry box's text
    {Shows<CPreRetrieveParkRoutine>, 44, ActionData::Entry},
    {Shows<CPreTranRoutine>, 16, ActionData::Text},
    {Shows<CDialRoutine>, 2, ActionData::Text},
    {Shows<CDialRoutine>, 3, ActionData::Entry},
    {Shows<CDialRoutine>, 4, ActionData::Entry},
    {Shows<CDialRoutine>, 17, ActionData::Entry},
    {Shows<CTalkRoutine>, 2, ActionData::Text},
    {Shows<CTalkRoutine>, 3, ActionData::Text},
    {Shows<CTalkRoutine>, 42, ActionData::Text},
    {Shows<CTalkRoutine>, 19, ActionData::NotAText},
    {Shows<CRingingRoutine>, 2, ActionData::Text},
    {Shows<CRingingRoutine>, 3, ActionData::Text},
    {IsLocalConference, 19, ActionData::NotAText},
};

ActionData DataOf(CBaseSession* focused, int type) {
    for (const ActionDataRule& rule : kActionData)
        if (rule.action == type && rule.screen(focused)) return rule.data;
    return ActionData::None;
}

}  // namespace

// The action's data is built from the text as the focused screen takes it for the action: the text
// itself, or an entry's number (its first word) and name (the rest).
extern "C" __attribute__((visibility("default"))) int uistub_talk_action(int type, unsigned wParam, int lParam,
                                                                           const char* text) {
    CBaseSession* focused = CSessionManager::GetInstance()->GetFocusedSession();
    if (focused == nullptr) return UISTUB_TALK_ACTION_NO_CALL;
    const ActionData kind = DataOf(focused, type);
    if (text != nullptr && kind == ActionData::None) return UISTUB_TALK_ACTION_NO_TEXT;
    if (text != nullptr && kind == ActionData::NotAText) return UISTUB_TALK_ACTION_NOT_A_TEXT;
    std::string words = text != nullptr ? text : "";
    std::string entry[2];
    const std::size_t blank = words.find(' ');
    entry[0] = words.substr(0, blank);
    if (blank != std::string::npos) entry[1] = words.substr(blank + 1);
    DataUI2Logic action;
    action.eAction = type;
    action.wParam = wParam;
    action.lParam = lParam;
    if (text != nullptr) action.pData = kind == ActionData::Entry ? static_cast<void*>(entry) : static_cast<void*>(&words);
    CTalklogicManager::GetInstance()->ProcessAction(focused->GetSessionID(), &action);
    return UISTUB_TALK_ACTION_DONE;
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
