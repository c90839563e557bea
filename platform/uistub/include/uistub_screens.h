#pragma once
// The screen libraries' starts, the key panel, the idle screen's pop-ups and keys, and the key
// injection. Main thread only; every call is recorded in the stand-ins' journal (component "uistub"), and all but
// the key lamps and the pop-ups are kept in the state model (uistub_state.h).
#include <string>

void Idle_RegisterDlgClass();
void dsskeyUI_RegisterDlgClass();
void BaseUI_RegisterDlgClass();
void SettingUI_RegisterDlgClass();
void MessageUI_RegisterDlgClass();
void CallLogUI_RegisterDlgClass();
void DM_InitData();
void XmlBrowserUI_Init();
void QuickSetup_RegisterDlgClass();
// Opens the key panel.
void dsskeyUI_Open();
// The key panel's lamp of a key: its colour, its flashing and a further value of the panel's own
// ("dsskeyUI_TurnOnLight", fields "key", "exp", "color", "flush", "value"), or off
// ("dsskeyUI_TurnOffLight", fields "key", "exp"); exp is the expansion module, -1 for the phone's
// own keys.
using DSS_KEY_COLOR_TYPE = int;
using DSS_KEY_FLUSH_TYPE = int;
void dsskeyUI_TurnOnLight(int keyId, DSS_KEY_COLOR_TYPE color, DSS_KEY_FLUSH_TYPE flush, int value, int expIndex);
void dsskeyUI_TurnOffLight(int keyId, int expIndex);
// The light of the page button of a key's page, given the key's identifier (the 32-bit value of
// DSSKEYINFO): on ("dsskeyUI_TurnOnPageBtnLight", fields "id", "color", "flush", "value") or off
// ("dsskeyUI_TurnOffPageBtnLight", field "id").
void dsskeyUI_TurnOnPageBtnLight(int keyInfo, DSS_KEY_COLOR_TYPE color, DSS_KEY_FLUSH_TYPE flush, int value);
void dsskeyUI_TurnOffPageBtnLight(int keyInfo);
// An expansion module stops the flashing of one of its pages ("dsskeyUI_StopEXPPageFlash", fields
// "exp", "page").
void dsskeyUI_StopEXPPageFlash(int expIndex, int page);
// The key panel shows a key's record ("dsskeyUI_RefreshDsskey", fields "key" (key index), "status",
// "type", "module", "exp", "line", "label", "value", "extension", "id" (the key's identifier)).
struct DssKeyLogicData;
void dsskeyUI_RefreshDsskey(const DssKeyLogicData& data);
// The key panel opens the configuration page of a key ("dsskeyUI_EnterDssKeyConfigPage", fields
// "module", "key", "exp").
void dsskeyUI_EnterDssKeyConfigPage(int moduleType, int keyIndex, int expIndex);
// The key panel shows or hides the page tips of the line keys ("dsskey_SwitchPageTip", field "on"
// 1 or 0).
void dsskey_SwitchPageTip(bool on);
// The settings screens dial the voice-mail number of the account index ("SettingUI_VoiceMailCallOut",
// field "account").
void SettingUI_VoiceMailCallOut(int accountId);
// The settings screens show the phone's status screen ("SettingUI_OpenStatus").
void SettingUI_OpenStatus();

// The idle screen's pop-up boxes of the status bar: network trouble, forwarded calls, missed calls,
// voice mail, new text messages, a failed remote phone-book download (each recorded under its name).
void IdleScreenUI_PopupNetWorkMessage();
void IdleScreenUI_PopupCallForward();
void IdleScreenUI_PopupMissCall();
void IdleScreenUI_PopupVoiceMailMessageBox();
void IdleScreenUI_PopupNewMessage();
void IdleScreenUI_PopupRemoteFailedMissionMessage();
// The idle screen asks whether remote control is allowed (recorded under its name; the state
// model's remote_control_asked until answered).
void IdleScreenUI_PopupRemoteControlMessage();

// Enables key injection with its mode (0: keys of the keypad).
void inputHook_EnableHook(int mode);
// Injects a key code into the user interface, pressed or released ("inputHook_SendKey", fields
// "code" and "pressed" 1 or 0).
void inputHook_SendKey(int code, bool pressed);

// The common units' entry for the keys pressed on the idle screen, found at run time among the
// program's libraries (the screens do not link the common units): performs the idle screen's
// programmable key of the key code; the press's result.
//   extern "C" int uistub_idle_key(int keyCode);
constexpr char UISTUB_IDLE_KEY[] = "uistub_idle_key";
typedef int (*uistub_idle_key_fn)(int keyCode);
// The common units' entry for the user's answer to the remote-control pop-up, found the same way.
//   extern "C" void uistub_remote_control_answer(bool allow);
constexpr char UISTUB_REMOTE_CONTROL_ANSWER[] = "uistub_remote_control_answer";
typedef void (*uistub_remote_control_answer_fn)(bool allow);

namespace uistub {

// The control socket's key press on the idle screen: "" with the press's result, else the reason
// why no press was made.
std::string press_idle_key(int keyCode, int& result);
// The control socket's answer to the remote-control pop-up: "" when handed to the common units,
// else the reason why not (the pop-up then stays).
std::string answer_remote_control(bool allow);

}  // namespace uistub
