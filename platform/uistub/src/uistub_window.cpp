// The window manager and the main window.
#include "uistub_window.h"

#include "uistub_control.h"
#include "uistub_internal.h"
#include "uistub_state.h"

namespace {

// The top-window name of a dialog class.
std::string window_name(const std::string& dialog_class) {
    // The idle screen's class maps to the same "idle" that UIManager_ReturnToIdle sets, so both
    // ways leave the same top window.
    return dialog_class == "CDlgIdleScreen" ? "idle" : dialog_class;
}

}  // namespace

CMainWnd::CMainWnd() { setObjectName("CMainWnd"); }

CMainWnd* GetMainWndInstance() {
    static CMainWnd* window = new CMainWnd;  // lives as long as the application object
    return window;
}

void UIManager_Init() {
    uistub_detail::record("UIManager_Init");
    uistub::mutable_state().window_manager_started = true;
    uistub::open_control_socket();
}

void UIManager_SetMainWnd(CMainWnd* window) {
    uistub_detail::record("UIManager_SetMainWnd", {stubjournal::number("window", window != nullptr)});
    // Only whether a window was given is kept; UIManager_ShowMainWnd shows the one from
    // GetMainWndInstance, whichever pointer came in here.
    uistub::mutable_state().main_window_set = window != nullptr;
}

void UIManager_ShowMainWnd() {
    uistub_detail::record("UIManager_ShowMainWnd");
    // The call is already in the journal here, so showing without a window set leaves a record but
    // changes no state.
    if (!uistub::state().main_window_set) return;
    GetMainWndInstance()->show();
    uistub::mutable_state().main_window_shown = true;
}

CBaseDialog* UIManager_CreatePrivateDlg(const std::string& className, const std::string& name) {
    const bool create = uistub::private_dialogs();
    uistub_detail::record("UIManager_CreatePrivateDlg",
                          {stubjournal::text("class", className), stubjournal::text("name", name),
                           stubjournal::number("created", create)});
    // With creation switched off the caller gets null, and the journal shows the request with
    // created 0.
    if (!create) return nullptr;
    // The list owns the dialog. The returned pointer survives growth of the list, because only the
    // owning pointers move, and stays valid until uistub::reset.
    uistub_detail::dialogs().push_back(std::make_unique<CBaseDialog>(className, name));
    uistub::mutable_state().dialogs.push_back(className);
    return uistub_detail::dialogs().back().get();
}

void UIManager_ReturnToIdle(bool flag) {
    uistub_detail::record("UIManager_ReturnToIdle", {stubjournal::number("flag", flag)});
    uistub::mutable_state().top_window = "idle";
}

void UIManager_UpdateWnd(CBaseDialog* dialog) {
    uistub_detail::record("UIManager_UpdateWnd", {stubjournal::text("class", dialog ? dialog->GetDlgClassName() : "")});
    // A null dialog is recorded with an empty class and leaves the top window as it was.
    if (dialog) uistub::mutable_state().top_window = window_name(dialog->GetDlgClassName());
}

// True from a talkUI_UpdateWnd with a session other than -1 until something else takes the top
// window.
bool UIManager_IsInTalk() { return uistub::state().top_window == uistub::kTalkWindow; }

bool LogicUIManager_IsTopWndIdle() { return uistub::state().top_window == uistub::kIdleWindow; }
bool UIManager_IsInIdle() { return uistub::state().top_window == uistub::kIdleWindow; }
