// The control socket's screen actions (the user-interface stand-in's "action" command): a talk
// screen's action for the focused session, as the screens post them.
#include <string>

#include "BaseSession.h"
#include "DialRoutine.h"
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
