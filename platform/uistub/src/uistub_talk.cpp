// The talk screens: their start with the run-time link to the call logic, and their answers to it.
#include "uistub_talk.h"

#include <dlfcn.h>

#include <QCoreApplication>

#include "TalkData.h"
#include "logsink.h"
#include "uistub_internal.h"
#include "uistub_state.h"

namespace {

uistub_talk_logic_fn find(const char* name) {
    return reinterpret_cast<uistub_talk_logic_fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void talkUI_Init() {
    uistub_detail::record("talkUI_Init");
    uistub::mutable_state().screens.push_back("talk");
    if (uistub::state().talk_logic_running) return;
    const uistub_talk_logic_fn init = find(UISTUB_TALK_LOGIC_INIT);
    const uistub_talk_logic_fn uninit = find(UISTUB_TALK_LOGIC_UNINIT);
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
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(application, &QCoreApplication::aboutToQuit, [uninit, connection] {
        QObject::disconnect(*connection);
        uninit();
        uistub::mutable_state().talk_logic_running = false;
    });
}

std::string talkUI_GetInputChar(const std::string& imeName, int key) {
    const auto& answers = uistub::state().input_chars;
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

std::string talkUI_GetTalkTimeBySessionId(int sessionId) {
    const auto& answers = uistub::state().talk_times;
    const auto found = answers.find(sessionId);
    return found != answers.end() ? found->second : std::string();
}

void talkUI_UpdateWnd(const DataLogic2UI& data) {
    uistub_detail::record("talkUI_UpdateWnd",
                          {stubjournal::number("session", data.iSessionID), stubjournal::text("dialog", data.strDlgName),
                           stubjournal::number("reason", data.iUpdateReason),
                           stubjournal::number("data", static_cast<long long>(reinterpret_cast<intptr_t>(data.pData)))});
    uistub::TalkRecord& last = uistub::mutable_state().talk_record;
    last.session = data.iSessionID;
    last.dialog = data.strDlgName;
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

}  // namespace uistub
