// The user-interface stand-in's state model and its text form.
#include "uistub_state.h"

#include "uistub_internal.h"

namespace uistub {
namespace {

State g_state;
bool g_create_dialogs = true;

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // The space goes before each name, so two "talk" entries give "screens talk talk" and an empty
    // list leaves the bare word "screens".
    for (const std::string& name : names) text += " " + name;
    return text;
}

}  // namespace

const State& state() { return g_state; }
State& mutable_state() { return g_state; }

std::string dump_state() {
    const State& s = g_state;
    std::string text;
    text += std::string("window_manager ") + (s.window_manager_started ? "started" : "stopped") + "\n";
    // Shown is tested before set, since a window that is shown has been set as well.
    text += std::string("main_window ") + (s.main_window_shown ? "shown" : s.main_window_set ? "set" : "none") + "\n";
    text += "top_window " + s.top_window + "\n";
    // Below zero means no hook; 0 is a real value and prints as "key_hook 0".
    text += "key_hook " + (s.key_hook < 0 ? std::string("off") : std::to_string(s.key_hook)) + "\n";
    text += std::string("key_panel ") + (s.key_panel_open ? "open" : "closed") + "\n";
    text += std::string("talk_logic ") + (s.talk_logic_running ? "running" : "stopped") + "\n";
    text += "screens" + joined(s.screens) + "\n";
    text += "dialogs" + joined(s.dialogs) + "\n";
    text += "entry_text " + s.input_content + "\n";
    text += "talk_session " + std::to_string(s.talk_record.session) + "\n";
    text += "talk_dialog " + s.talk_record.dialog + "\n";
    text += std::string("remote_control ") + (s.remote_control_asked ? "asked" : "none") + "\n";
    text += std::string("sca_menu ") + (s.sca_menu_open ? "open" : "closed") + "\n";
    return text;
}

void set_private_dialogs(bool create) { g_create_dialogs = create; }
bool private_dialogs() { return g_create_dialogs; }

void reset() {
    g_state = State();
    g_create_dialogs = true;
    // Destroys the dialogs, so pointers handed out by UIManager_CreatePrivateDlg are dead after
    // this.
    uistub_detail::dialogs().clear();
}

}  // namespace uistub

namespace uistub_detail {

std::vector<std::unique_ptr<CBaseDialog>>& dialogs() {
    static std::vector<std::unique_ptr<CBaseDialog>> made;
    return made;
}

}  // namespace uistub_detail
