// The window manager, the screen starts and the state model.
#include "guikernel_dialog.h"
#include "stubjournal.h"
#include "support/gui_application.h"
#include "uistub_screens.h"
#include "uistub_state.h"
#include "uistub_window.h"

namespace uistub_test {
namespace {

// Each test begins with a reset stub state. The journal is cleared last, so whatever the steps
// before it recorded is gone and a test can compare the complete list of calls.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        support::gui_application();
        uistub::reset();
        stubjournal::clear();
    }
};

// Keeps just the call names, in journal order and without their arguments. A test that cares about
// arguments reads the entries' json() instead.
std::vector<std::string> calls() {
    std::vector<std::string> names;
    for (const stubjournal::Entry& entry : stubjournal::entries("uistub")) names.push_back(entry.call);
    return names;
}

TEST_F(WindowTest, StateModelFollowsTheStartOfTheScreens) {
    EXPECT_EQ(uistub::dump_state(),
              "window_manager stopped\nmain_window none\ntop_window none\nkey_hook off\nkey_panel closed\n"
              "talk_logic stopped\nscreens\ndialogs\nentry_text \ntalk_session -1\ntalk_dialog \n"
              "remote_control none\nsca_menu closed\n");
    inputHook_EnableHook(0);
    Idle_RegisterDlgClass();
    DM_InitData();
    UIManager_Init();
    UIManager_SetMainWnd(GetMainWndInstance());
    UIManager_ShowMainWnd();
    // Creating the dialog adds CDlgIdleScreen to the dialogs line. It is passed to
    // UIManager_UpdateWnd further down, and the dump then names idle as the top window.
    CBaseDialog* idle = UIManager_CreatePrivateDlg("CDlgIdleScreen", "");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->GetDlgClassName(), "CDlgIdleScreen");
    dsskeyUI_Open();
    UIManager_UpdateWnd(idle);
    EXPECT_TRUE(GetMainWndInstance()->isVisible());
    // The hook line goes from "off" to "0", the value passed to inputHook_EnableHook, so a hook
    // set with 0 differs from one never set.
    EXPECT_EQ(uistub::dump_state(),
              "window_manager started\nmain_window shown\ntop_window idle\nkey_hook 0\nkey_panel open\n"
              "talk_logic stopped\nscreens idle directory\ndialogs CDlgIdleScreen\nentry_text \ntalk_session -1\n"
              "talk_dialog \nremote_control none\nsca_menu closed\n");
    // The list must match exactly: GetMainWndInstance and dump_state were called as well but leave
    // no entry.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"inputHook_EnableHook", "Idle_RegisterDlgClass", "DM_InitData",
                                        "UIManager_Init", "UIManager_SetMainWnd", "UIManager_ShowMainWnd",
                                        "UIManager_CreatePrivateDlg", "dsskeyUI_Open", "UIManager_UpdateWnd"}));
}

TEST_F(WindowTest, WithoutPrivateDialogsTheTopWindowStaysAndTheUpdateIsStillRecorded) {
    uistub::set_private_dialogs(false);
    EXPECT_EQ(UIManager_CreatePrivateDlg("CDlgIdleScreen", ""), nullptr);
    UIManager_UpdateWnd(nullptr);
    EXPECT_EQ(uistub::state().top_window, "none");
    EXPECT_TRUE(uistub::state().dialogs.empty());
    // Refused and empty calls are journalled too: the creation with created 0, the update with an
    // empty class for the null dialog.
    const auto entries = stubjournal::entries("uistub");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].json(),
              "{\"call\":\"UIManager_CreatePrivateDlg\",\"class\":\"CDlgIdleScreen\",\"name\":\"\",\"created\":0}");
    EXPECT_EQ(entries[1].json(), "{\"call\":\"UIManager_UpdateWnd\",\"class\":\"\"}");
}

TEST_F(WindowTest, TheMainWindowIsShownOnlyOnceItIsSet) {
    // Showing before a window is set leaves the flag false, so the test shows it again after
    // setting it.
    UIManager_ShowMainWnd();
    EXPECT_EQ(uistub::state().main_window_shown, false);
    UIManager_SetMainWnd(GetMainWndInstance());
    UIManager_ShowMainWnd();
    EXPECT_EQ(uistub::state().main_window_shown, true);
}

}  // namespace
}  // namespace uistub_test
