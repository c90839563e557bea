#pragma once
// The talk screens: their start, which also starts the call logic, and what the call logic asks of
// them. Main thread only; the calls that act are recorded in the stand-ins' journal (component
// "uistub"), the queries answer from the state model (uistub_state.h).
//
// The call logic is found at run time, among the libraries of the program, by two exported C
// functions (so that the talk screens do not link the call logic, which links them):
//   extern "C" void uistub_talk_logic_init(void);    starts the call logic
//   extern "C" void uistub_talk_logic_uninit(void);  stops it
// talkUI_Init runs the start once (a second call while it runs changes nothing) and the stop
// when Qt's event loop ends (QCoreApplication::aboutToQuit), before the program's own shutdown.
// Without both functions it logs one line and starts nothing.
//
// The control socket's call commands (uistub_protocol.h) reach the call logic through a table of
// entries that it exports the same way, looked up at each command:
//   extern "C" const uistub_talk_control_t* uistub_talk_control(void);
#include <string>

// The call logic's records for the talk screens (its TalkData.h).
struct DataLogic2UI;
struct Error_Info;

constexpr char UISTUB_TALK_LOGIC_INIT[] = "uistub_talk_logic_init";
constexpr char UISTUB_TALK_LOGIC_UNINIT[] = "uistub_talk_logic_uninit";
typedef void (*uistub_talk_logic_fn)(void);

// The call logic's entries for the call commands; each runs on the main thread.
struct uistub_talk_control_t {
    // A key press: for the focused session, else outside the talk window; whether it was taken.
    bool (*key)(int code);
    // The focused screen's entry box now holds the text.
    void (*text_changed)(const char* text);
    // A call to the number on the account (-1: the phone chooses); whether it was started.
    bool (*dial)(const char* number, int account);
    // Answers the focused ringing call; whether one was answered.
    bool (*answer)(void);
    // Ends the focused session; whether there was one.
    bool (*hangup)(void);
};
constexpr char UISTUB_TALK_CONTROL[] = "uistub_talk_control";
typedef const uistub_talk_control_t* (*uistub_talk_control_fn)(void);

// The call logic's entry for the control socket's screen actions, exported the same way: the talk
// screens' action `type` with its parameters for the focused session, its data built from the
// text (null: none) as the focused screen takes it for that action. One of the results below.
//   extern "C" int uistub_talk_action(int type, unsigned wParam, int lParam, const char* text);
constexpr char UISTUB_TALK_ACTION[] = "uistub_talk_action";
typedef int (*uistub_talk_action_fn)(int type, unsigned wParam, int lParam, const char* text);
constexpr int UISTUB_TALK_ACTION_DONE = 1;
constexpr int UISTUB_TALK_ACTION_NO_CALL = 0;       // no focused session
constexpr int UISTUB_TALK_ACTION_NO_TEXT = -1;      // a text for an action that takes no data
constexpr int UISTUB_TALK_ACTION_NOT_A_TEXT = -2;   // a text for data that no text gives

// The programmable keys' entry for the control socket's key presses, found at run time the same way:
// the key of the absolute index is pressed; 1 when the press was taken, 0 when not, -1 when no key
// has the index.
//   extern "C" int dsskeyx_press_key(int index);
constexpr char DSSKEYX_PRESS_KEY[] = "dsskeyx_press_key";
typedef int (*dsskeyx_press_key_fn)(int index);

void talkUI_Init();

// The text the entry box takes for a key under the input method `imeName`: what a test set for the
// pair (uistub::set_input_char), else the key's character for a printable ASCII key code, else "".
std::string talkUI_GetInputChar(const std::string& imeName, int key);
// The text of the focused screen's entry box: what a test set (uistub::set_input_content), else "".
std::string talkUI_GetInputContent();

// The screen of a session goes ("talkUI_DestroyUI", field "session"); the session's dialog changes
// ("talkUI_ChangeUI", field "session").
void talkUI_DestroyUI(int sessionId);
void talkUI_ChangeUI(int sessionId);
// The audio channel changed: the talk screens redraw its icon ("talkUI_UpdateChannelIcon").
void talkUI_UpdateChannelIcon();
// The talk time the screen of the session shows ("hh:mm:ss"): what a test set
// (uistub::set_talk_time), else "" (no talk timer runs).
std::string talkUI_GetTalkTimeBySessionId(int sessionId);

// The talk window shows the record ("talkUI_UpdateWnd", fields "session", "dialog", "reason" and
// "data", the data pointer as a number; session -1 means no call to show); it is kept as the last
// talk record of the state model, and the talk window is the top window while it shows a call.
void talkUI_UpdateWnd(const DataLogic2UI& data);
// The talk screens show an error notice ("talkUI_UpdateErrorInfo", fields "code" and "text").
void talkUI_UpdateErrorInfo(const Error_Info& info);

namespace uistub {

void set_input_char(const std::string& imeName, int key, const std::string& text);
void set_talk_time(int sessionId, const std::string& text);
void set_input_content(const std::string& text);

// The call commands of the control socket; each answers "" when done, else the reason of its
// error. A key that the call logic does not take goes into the entry box of a dialling screen
// (a printable key), which tells the call logic the new text.
std::string press_key(int code);
std::string dial(const std::string& number, int account);
std::string answer_call();
std::string hang_up();
// A screen action for the focused session (text null: none).
std::string screen_action(int type, unsigned wParam, int lParam, const std::string* text);
// A press of the programmable key of the absolute index.
std::string press_dsskey(int index);

}  // namespace uistub
