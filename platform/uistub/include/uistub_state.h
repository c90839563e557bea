#pragma once
// The state model of the user-interface stand-in: what the recorded calls did, as the screens'
// queries answer it and "dump" shows it. Main thread only.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace uistub {

// What the talk window shows: the last record of talkUI_UpdateWnd.
struct TalkRecord {
    int session = -1;  // -1: no call
    std::string dialog;
    std::string number;  // a number-entry screen's number
};

// The talk window's and the idle screen's names as the top window.
inline constexpr const char* kTalkWindow = "talk";
inline constexpr const char* kIdleWindow = "idle";

struct State {
    bool window_manager_started = false;
    bool main_window_set = false;
    bool main_window_shown = false;
    bool key_panel_open = false;
    bool talk_logic_running = false;
    int key_hook = -1;                 // the mode of inputHook_EnableHook; -1 while not enabled
    std::string top_window = "none";   // "idle", "talk", or the class of another top dialog
    std::vector<std::string> screens;  // the screen libraries started, in order
    std::vector<std::string> dialogs;  // classes of the private dialogs created, in order
    // Answers of the talk screens' queries that tests set (uistub_talk.h).
    std::map<std::pair<std::string, int>, std::string> input_chars;  // {input method, key} -> text
    std::map<int, std::string> talk_times;                           // session id -> "hh:mm:ss"
    std::string input_content;                                       // the entry box's text
    TalkRecord talk_record;
    // The screen whose number the entry box took last (the call commands' typing).
    TalkRecord entry_screen;
    bool remote_control_asked = false;  // the remote-control pop-up waits for its answer
    bool sca_menu_open = false;         // the shared-line appearance menu is shown
};

const State& state();
State& mutable_state();

// The state as text, one "<name> <value>" line each, in a fixed order:
//   window_manager started|stopped, main_window none|set|shown, top_window <name>,
//   key_hook <mode>|off, key_panel open|closed, talk_logic running|stopped,
//   screens <names...>, dialogs <classes...>, entry_text <text>, talk_session <id>|-1,
//   talk_dialog <class>, remote_control asked|none, sca_menu open|closed
std::string dump_state();

// Tests: whether UIManager_CreatePrivateDlg creates dialogs (true by default).
void set_private_dialogs(bool create);
bool private_dialogs();

// Tests: the state back to its start; the dialogs made so far are released.
void reset();

}  // namespace uistub
