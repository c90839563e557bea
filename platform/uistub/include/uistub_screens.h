#pragma once
// The screen libraries' starts, the key panel, the idle screen's pop-ups and the key injection. Main
// thread only; every call is recorded in the stand-ins' journal (component "uistub"), and all but
// the key lamps and the pop-ups are kept in the state model (uistub_state.h).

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
// The key panel shows a key's record ("dsskeyUI_RefreshDsskey", fields "key" (key index), "status",
// "type", "module", "exp", "line", "label", "value", "extension").
struct DssKeyLogicData;
void dsskeyUI_RefreshDsskey(const DssKeyLogicData& data);
// The key panel opens the configuration page of a key ("dsskeyUI_EnterDssKeyConfigPage", fields
// "module", "key", "exp").
void dsskeyUI_EnterDssKeyConfigPage(int moduleType, int keyIndex, int expIndex);
// The settings screens dial the voice-mail number of the account index ("SettingUI_VoiceMailCallOut",
// field "account").
void SettingUI_VoiceMailCallOut(int accountId);

// The idle screen's pop-up boxes of the status bar: network trouble, forwarded calls, missed calls,
// voice mail, new text messages, a failed remote phone-book download (each recorded under its name).
void IdleScreenUI_PopupNetWorkMessage();
void IdleScreenUI_PopupCallForward();
void IdleScreenUI_PopupMissCall();
void IdleScreenUI_PopupVoiceMailMessageBox();
void IdleScreenUI_PopupNewMessage();
void IdleScreenUI_PopupRemoteFailedMissionMessage();
// The idle screen asks whether remote control is allowed (recorded under its name; the state
// model's remote_control_asked until answered). The answer (the control socket's "consent") goes
// to the common units' entry, exported by them and found at run time:
//   extern "C" void uistub_remote_control_answer(bool allow);
void IdleScreenUI_PopupRemoteControlMessage();
constexpr char UISTUB_REMOTE_CONTROL_ANSWER[] = "uistub_remote_control_answer";
typedef void (*uistub_remote_control_answer_fn)(bool allow);

// Enables key injection with its mode (0: keys of the keypad).
void inputHook_EnableHook(int mode);
