// The screen libraries' starts, the key panel and the key injection.
#include "uistub_screens.h"

#include <dlfcn.h>

#include "DssKeyLogicData.h"
#include "uistub_internal.h"
#include "uistub_state.h"

namespace {

// Records the start of a screen library under its short name.
void screen_started(const char* call, const char* screen) {
    // Receives the calls meant for the screens and draws nothing: each is written to the journal,
    // and some also change the shared State. The starts add to its list of screens, and other
    // calls set the key panel, the key hook mode and the pending remote control question. Two
    // functions go the other way and pass a key or an answer into the program through symbols
    // found at run time. They check the State first, so a key needs the idle window on top and an
    // answer needs an earlier question.
    uistub_detail::record(call);
    // Starts are listed in the order they happen, and a library started twice appears twice.
    uistub::mutable_state().screens.push_back(screen);
}

}  // namespace

void Idle_RegisterDlgClass() { screen_started("Idle_RegisterDlgClass", "idle"); }
void dsskeyUI_RegisterDlgClass() { screen_started("dsskeyUI_RegisterDlgClass", "dsskey"); }
void BaseUI_RegisterDlgClass() { screen_started("BaseUI_RegisterDlgClass", "base"); }
void SettingUI_RegisterDlgClass() { screen_started("SettingUI_RegisterDlgClass", "setting"); }
void MessageUI_RegisterDlgClass() { screen_started("MessageUI_RegisterDlgClass", "message"); }
void CallLogUI_RegisterDlgClass() { screen_started("CallLogUI_RegisterDlgClass", "calllog"); }
// The journal keeps the function's full name, while the list of screens gets "directory".
void DM_InitData() { screen_started("DM_InitData", "directory"); }
void XmlBrowserUI_Init() { screen_started("XmlBrowserUI_Init", "xmlbrowser"); }
void QuickSetup_RegisterDlgClass() { screen_started("QuickSetup_RegisterDlgClass", "quicksetup"); }

void dsskeyUI_Open() {
    uistub_detail::record("dsskeyUI_Open");
    uistub::mutable_state().key_panel_open = true;
}

void dsskeyUI_TurnOnLight(int keyId, DSS_KEY_COLOR_TYPE color, DSS_KEY_FLUSH_TYPE flush, int value, int expIndex) {
    // The fields carry names, so their order is free: exp stands second although expIndex is the
    // last parameter.
    uistub_detail::record("dsskeyUI_TurnOnLight",
                          {stubjournal::number("key", keyId), stubjournal::number("exp", expIndex),
                           stubjournal::number("color", color), stubjournal::number("flush", flush),
                           stubjournal::number("value", value)});
}

void dsskeyUI_TurnOffLight(int keyId, int expIndex) {
    uistub_detail::record("dsskeyUI_TurnOffLight",
                          {stubjournal::number("key", keyId), stubjournal::number("exp", expIndex)});
}

void dsskeyUI_TurnOnPageBtnLight(int keyInfo, DSS_KEY_COLOR_TYPE color, DSS_KEY_FLUSH_TYPE flush, int value) {
    // keyInfo is journaled as id, not as key, which a reader of the journal must keep apart from
    // the key lights above.
    uistub_detail::record("dsskeyUI_TurnOnPageBtnLight",
                          {stubjournal::number("id", keyInfo), stubjournal::number("color", color),
                           stubjournal::number("flush", flush), stubjournal::number("value", value)});
}

void dsskeyUI_TurnOffPageBtnLight(int keyInfo) {
    uistub_detail::record("dsskeyUI_TurnOffPageBtnLight", {stubjournal::number("id", keyInfo)});
}

void dsskeyUI_StopEXPPageFlash(int expIndex, int page) {
    uistub_detail::record("dsskeyUI_StopEXPPageFlash",
                          {stubjournal::number("exp", expIndex), stubjournal::number("page", page)});
}

void dsskeyUI_RefreshDsskey(const DssKeyLogicData& data) {
    // The fields are copied out one by one, so one added to DssKeyLogicData reaches the journal
    // only after it is listed here too.
    uistub_detail::record("dsskeyUI_RefreshDsskey",
                          {stubjournal::number("key", data.iKeyIndex), stubjournal::number("status", data.iStatus),
                           stubjournal::number("type", data.eDKType), stubjournal::number("module", data.iModuleType),
                           stubjournal::number("exp", data.iEXPIndex), stubjournal::number("line", data.iLineID),
                           stubjournal::text("label", data.strLabel), stubjournal::text("value", data.strValue),
                           stubjournal::text("extension", data.strExtension),
                           stubjournal::number("id", static_cast<int>(data.dsskeyID))});
}

void dsskeyUI_EnterDssKeyConfigPage(int moduleType, int keyIndex, int expIndex) {
    uistub_detail::record("dsskeyUI_EnterDssKeyConfigPage",
                          {stubjournal::number("module", moduleType), stubjournal::number("key", keyIndex),
                           stubjournal::number("exp", expIndex)});
}

void dsskey_SwitchPageTip(bool on) { uistub_detail::record("dsskey_SwitchPageTip", {stubjournal::number("on", on ? 1 : 0)}); }

void SettingUI_VoiceMailCallOut(int accountId) {
    uistub_detail::record("SettingUI_VoiceMailCallOut", {stubjournal::number("account", accountId)});
}

void SettingUI_OpenStatus() { uistub_detail::record("SettingUI_OpenStatus"); }

// These popups leave a journal entry and change no state, unlike the remote control question
// below.
void IdleScreenUI_PopupNetWorkMessage() { uistub_detail::record("IdleScreenUI_PopupNetWorkMessage"); }
void IdleScreenUI_PopupCallForward() { uistub_detail::record("IdleScreenUI_PopupCallForward"); }
void IdleScreenUI_PopupMissCall() { uistub_detail::record("IdleScreenUI_PopupMissCall"); }
void IdleScreenUI_PopupVoiceMailMessageBox() { uistub_detail::record("IdleScreenUI_PopupVoiceMailMessageBox"); }
void IdleScreenUI_PopupNewMessage() { uistub_detail::record("IdleScreenUI_PopupNewMessage"); }
void IdleScreenUI_PopupRemoteFailedMissionMessage() {
    uistub_detail::record("IdleScreenUI_PopupRemoteFailedMissionMessage");
}

void IdleScreenUI_PopupRemoteControlMessage() {
    uistub_detail::record("IdleScreenUI_PopupRemoteControlMessage");
    // Opens the question that answer_remote_control() needs. Asking again before an answer still
    // leaves a single question pending.
    uistub::mutable_state().remote_control_asked = true;
}

void inputHook_EnableHook(int mode) {
    uistub_detail::record("inputHook_EnableHook", {stubjournal::number("mode", mode)});
    // The latest mode replaces the earlier one; calls are not counted or nested.
    uistub::mutable_state().key_hook = mode;
}

void inputHook_SendKey(int code, bool pressed) {
    // The key is journaled and goes no further: it does not come back as a key press.
    uistub_detail::record("inputHook_SendKey",
                          {stubjournal::number("code", code), stubjournal::number("pressed", pressed ? 1 : 0)});
}

std::string uistub::press_idle_key(int keyCode, int& result) {
    // result is written only after both checks pass, so a caller may use it just when the returned
    // text is empty.
    if (state().top_window != kIdleWindow) return "not on the idle screen";
    auto press = reinterpret_cast<uistub_idle_key_fn>(dlsym(RTLD_DEFAULT, UISTUB_IDLE_KEY));
    if (press == nullptr) return "no common units";
    result = press(keyCode);
    return std::string();
}

std::string uistub::answer_remote_control(bool allow) {
    State& s = mutable_state();
    // One question takes one answer: a second consent without a new question gets "nothing asked".
    if (!s.remote_control_asked) return "nothing asked";
    const auto answer =
        reinterpret_cast<uistub_remote_control_answer_fn>(dlsym(RTLD_DEFAULT, UISTUB_REMOTE_CONTROL_ANSWER));
    // The question stays pending here, so the same answer can be given again once the function can
    // be found.
    if (answer == nullptr) return "no common units";
    // Cleared before the call because the answer could lead straight to a new question; clearing
    // afterwards would wipe that one out.
    s.remote_control_asked = false;
    answer(allow);
    return std::string();
}
