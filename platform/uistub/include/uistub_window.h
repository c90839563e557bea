#pragma once
// The window manager and the main window. Main thread only; every call is recorded in the
// stand-ins' journal (component "uistub") and kept in the state model (uistub_state.h).
#include <string>

#include <QWidget>

class CBaseDialog;

// The phone's main window, which holds the screens.
class CMainWnd : public QWidget {
public:
    CMainWnd();
};

// The main window, created at the first call.
CMainWnd* GetMainWndInstance();

// Starts the window manager, and with it the control socket (uistub_control.h).
void UIManager_Init();
void UIManager_SetMainWnd(CMainWnd* window);
void UIManager_ShowMainWnd();
// A dialog of the class, kept by the window manager until the process ends; nullptr when a test
// made creation fail (uistub::set_private_dialogs).
CBaseDialog* UIManager_CreatePrivateDlg(const std::string& className, const std::string& name);
// Redraws the dialog and makes it the top window; nullptr redraws the top window.
void UIManager_UpdateWnd(CBaseDialog* dialog);
// Closes the other modules' screens back to the idle screen ("UIManager_ReturnToIdle", field
// "flag").
void UIManager_ReturnToIdle(bool flag);
// The talk window is the top window.
bool UIManager_IsInTalk();
// The idle screen is the top window.
bool LogicUIManager_IsTopWndIdle();
// The idle screen is the top window (tests set it through the state model's top_window).
bool UIManager_IsInIdle();
