#pragma once
// The screen libraries' starts and the key injection. Main thread only; every call is recorded
// in the stand-ins' journal (component "uistub") and kept in the state model (uistub_state.h).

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
// The settings screens dial the voice-mail number of the account index ("SettingUI_VoiceMailCallOut",
// field "account").
void SettingUI_VoiceMailCallOut(int accountId);

// Enables key injection with its mode (0: keys of the keypad).
void inputHook_EnableHook(int mode);
