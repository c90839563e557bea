// The talk screens: their start with the run-time link to the call logic, and their answers to it.
#include "uistub_talk.h"

#include <dlfcn.h>

#include <QCoreApplication>

#include "TalkData.h"
#include "logsink.h"
#include "uistub_internal.h"
#include "uistub_state.h"

namespace {

// The dialog of the number-entry screens, whose record is a DataDial.
constexpr char kDialingDialog[] = "CDlgDialingUI";

// Looks the name up among the symbols loaded at run time, so this library links without the call
// logic; null when nothing exports it.
uistub_talk_logic_fn find(const char* name) {
    return reinterpret_cast<uistub_talk_logic_fn>(dlsym(RTLD_DEFAULT, name));
}

// The call logic's entries for the call commands; null when the program has none.
const uistub_talk_control_t* control() {
    // The exported symbol is a function that hands out the table, and it is looked up anew on each
    // call, so callers have to test the result each time.
    auto entries = reinterpret_cast<uistub_talk_control_fn>(dlsym(RTLD_DEFAULT, UISTUB_TALK_CONTROL));
    return entries != nullptr ? entries() : nullptr;
}

constexpr char kNoCallLogic[] = "no call logic";
constexpr char kNoKeys[] = "no key library";

// The entry box takes the number of a screen that the talk window shows anew, or whose number the
// call logic changed.
void follow_talk_window() {
    uistub::State& s = uistub::mutable_state();
    const uistub::TalkRecord& shown = s.talk_record;
    // An unchanged screen returns early and so keeps what was typed. With "12" typed over a record
    // whose number is still empty, the box stays "12"; once the call logic sets the number to
    // "123", the box becomes "123".
    if (shown.session == s.entry_screen.session && shown.dialog == s.entry_screen.dialog &&
        shown.number == s.entry_screen.number)
        return;
    s.entry_screen = shown;
    s.input_content = shown.number;
}

}  // namespace

void talkUI_Init() {
    uistub_detail::record("talkUI_Init");
    uistub::mutable_state().screens.push_back("talk");
    // The screen entry above is added on every call, but the call logic is started only once while
    // it runs.
    if (uistub::state().talk_logic_running) return;
    const uistub_talk_logic_fn init = find(UISTUB_TALK_LOGIC_INIT);
    const uistub_talk_logic_fn uninit = find(UISTUB_TALK_LOGIC_UNINIT);
    // Both entries are required before either is used, so that logic which could not be stopped
    // again is not started.
    if (!init || !uninit) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING, "talkUI_Init: no call logic in this program, not started\n");
        return;
    }
    init();
    uistub::mutable_state().talk_logic_running = true;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        app_log(LOGSINK_MODULE_PLATFORM, LOGSINK_WARNING,
                "talkUI_Init: no application object, the call logic is not stopped\n");
        return;
    }
    // The handler needs its own connection handle, which exists only once connect has returned.
    // The shared pointer lets the lambda capture the place first and find the handle there later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(application, &QCoreApplication::aboutToQuit, [uninit, connection] {
        // Disconnecting first makes the stop happen once per start, even if the signal comes
        // again. With the flag cleared afterwards, a later talkUI_Init can start the logic anew.
        QObject::disconnect(*connection);
        uninit();
        uistub::mutable_state().talk_logic_running = false;
    });
}

std::string talkUI_GetInputChar(const std::string& imeName, int key) {
    const auto& answers = uistub::state().input_chars;
    // A scripted answer wins, even an empty one. Without one, printable ASCII stands for itself:
    // key 0x41 gives "A", while 0x7F gives an empty text.
    const auto found = answers.find({imeName, key});
    if (found != answers.end()) return found->second;
    if (key >= 0x20 && key < 0x7F) return std::string(1, static_cast<char>(key));
    return std::string();
}

std::string talkUI_GetInputContent() { return uistub::state().input_content; }

void talkUI_DestroyUI(int sessionId) {
    uistub_detail::record("talkUI_DestroyUI", {stubjournal::number("session", sessionId)});
}

void talkUI_ChangeUI(int sessionId) {
    uistub_detail::record("talkUI_ChangeUI", {stubjournal::number("session", sessionId)});
}

void talkUI_UpdateChannelIcon() { uistub_detail::record("talkUI_UpdateChannelIcon"); }

std::string talkUI_GetTalkTimeBySessionId(int sessionId) {
    const auto& answers = uistub::state().talk_times;
    // A session without a scripted time gives an empty text.
    const auto found = answers.find(sessionId);
    return found != answers.end() ? found->second : std::string();
}

void talkUI_UpdateWnd(const DataLogic2UI& data) {
    uistub_detail::record("talkUI_UpdateWnd",
                          {stubjournal::number("session", data.iSessionID), stubjournal::text("dialog", data.strDlgName),
                           stubjournal::number("reason", data.iUpdateReason),
                           stubjournal::number("data", static_cast<long long>(reinterpret_cast<intptr_t>(data.pData)))});
    uistub::State& s = uistub::mutable_state();
    s.talk_record.session = data.iSessionID;
    s.talk_record.dialog = data.strDlgName;
    // The data pointer is untyped, so the dialog name decides whether it may be read as a
    // DataDial; for other dialogs the number is left empty.
    const bool entry = data.strDlgName == kDialingDialog && data.pData != nullptr;
    s.talk_record.number = entry ? static_cast<const DataDial*>(data.pData)->strNumber : std::string();
    // Session -1 means that no talk screen is left. The top window then falls back to "idle" only
    // if the talk window was on top, so another dialog that has come up meanwhile stays there.
    if (data.iSessionID != -1)
        s.top_window = uistub::kTalkWindow;
    else if (s.top_window == uistub::kTalkWindow)
        s.top_window = "idle";
}

void talkUI_UpdateErrorInfo(const Error_Info& info) {
    uistub_detail::record("talkUI_UpdateErrorInfo",
                          {stubjournal::number("code", info.iErrorCode), stubjournal::text("text", info.strErrorInfo)});
}

namespace uistub {

void set_input_char(const std::string& imeName, int key, const std::string& text) {
    mutable_state().input_chars[{imeName, key}] = text;
}

void set_talk_time(int sessionId, const std::string& text) { mutable_state().talk_times[sessionId] = text; }

void set_input_content(const std::string& text) { mutable_state().input_content = text; }

std::string press_key(int code) {
    const uistub_talk_control_t* logic = control();
    if (logic == nullptr) return kNoCallLogic;
    // Takes in what the call logic changed since the last press, so that the comparison after the
    // key sees only the effect of this key.
    follow_talk_window();
    const bool taken = logic->key(code);
    // Has to be read before the second follow, which copies the session into entry_screen and
    // would make the two equal.
    const bool shown = state().talk_record.session != state().entry_screen.session;
    follow_talk_window();
    // A key types only if the logic left it alone and it did not bring up another session. With
    // "12" in the box of the dialing dialog, an untaken 0x35 makes "125" and reports it through
    // text_changed; if the same key opened a new session, its number is left as the logic set it.
    const bool typing = !taken && !shown && state().talk_record.dialog == kDialingDialog && code >= 0x20 && code < 0x7F;
    if (typing) {
        mutable_state().input_content += static_cast<char>(code);
        logic->text_changed(state().input_content.c_str());
    }
    return std::string();
}

std::string dial(const std::string& number, int account) {
    const uistub_talk_control_t* logic = control();
    if (logic == nullptr) return kNoCallLogic;
    // As in the other commands here, an empty text means success and any other text is the reason
    // for the failure.
    return logic->dial(number.c_str(), account) ? std::string() : "not placed";
}

std::string answer_call() {
    const uistub_talk_control_t* logic = control();
    if (logic == nullptr) return kNoCallLogic;
    return logic->answer() ? std::string() : "no incoming call";
}

std::string hang_up() {
    const uistub_talk_control_t* logic = control();
    if (logic == nullptr) return kNoCallLogic;
    return logic->hangup() ? std::string() : "no call";
}

std::string screen_action(int type, unsigned wParam, int lParam, const std::string* text) {
    auto action = reinterpret_cast<uistub_talk_action_fn>(dlsym(RTLD_DEFAULT, UISTUB_TALK_ACTION));
    if (action == nullptr) return kNoCallLogic;
    // A missing text goes on as null and not as "", so the action can tell no text from an empty
    // one. Results without a case of their own are reported as "no call".
    switch (action(type, wParam, lParam, text != nullptr ? text->c_str() : nullptr)) {
        case UISTUB_TALK_ACTION_DONE: return std::string();
        case UISTUB_TALK_ACTION_NO_TEXT: return "the action takes no text";
        case UISTUB_TALK_ACTION_NOT_A_TEXT: return "the action's data is no text";
        default: return "no call";
    }
}

std::string press_dsskey(int index) {
    auto press = reinterpret_cast<dsskeyx_press_key_fn>(dlsym(RTLD_DEFAULT, DSSKEYX_PRESS_KEY));
    if (press == nullptr) return kNoKeys;
    const int taken = press(index);
    // The sign carries the answer: above zero the key was taken, below zero there is no such key,
    // and zero means that it exists but was not taken.
    return taken > 0 ? std::string() : taken < 0 ? "no key" : "not taken";
}

}  // namespace uistub
