// Recording double of the logic libraries' placeholders (see logic_stub_recorder.h).
#include "support/logic_stub_recorder.h"

#include <mutex>

#include "ActionURStubs.h"
#include "BackLightStubs.h"
#include "CallCenterStubs.h"
#include "FWD_DNDStubs.h"
#include "logic_stub_recorder_internal.h"

namespace support {
namespace {

struct Answers {
    bool hoteling_on = false;
    int hoteling_status = -1;
    int hoteling_account = -1;
    std::string hoteling_name;
    bool url_sent = false;
};

std::mutex g_mutex;
std::vector<StubCall> g_calls;
Answers g_answers;

using logic_stubs::record;

Answers answers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_answers;
}

void register_event(BACK_LIGHT_TYPE type, bool on) { record("backlight_RegisterEvent", "", type, on ? 1 : 0); }

int dnd_reset(int line) {
    record("dnd_ResetSyncStatus", "", line, 0);
    return 1;
}

int fwd_reset(int line) {
    record("fwd_ResetSyncStatus", "", line, 0);
    return 0;
}

int acd_sync_on() {
    record("ACD_Sync_On", "", 0, 0);
    return 0;
}

bool hoteling_on() { return answers().hoteling_on; }
int hoteling_status() { return answers().hoteling_status; }
int hoteling_account() { return answers().hoteling_account; }
void hoteling_name(std::string& name) { name = answers().hoteling_name; }

bool send_url(int event, const ActionUrlData& data) {
    record("ActionUR_SendUrlAndData", data.strActiveUrl + "|" + data.strActiveUser + "|" + data.strActiveHost, event,
           0);
    return answers().url_sent;
}

}  // namespace

void logic_stubs::record(const char* name, const std::string& text, intptr_t first, intptr_t second) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({name, text, first, second});
}

void LogicStubRecorder::install() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.clear();
        g_answers = Answers();
    }
    backlight_stub_hooks()->register_event = register_event;
    *fwd_dnd_stub_hooks() = {dnd_reset, fwd_reset};
    *callcenter_stub_hooks() = {acd_sync_on, hoteling_on, hoteling_status, hoteling_account, hoteling_name};
    actionur_stub_hooks()->send_url_and_data = send_url;
    logic_stubs::install_startup_hooks();
}

void LogicStubRecorder::uninstall() {
    backlight_stub_reset_hooks();
    fwd_dnd_stub_reset_hooks();
    callcenter_stub_reset_hooks();
    actionur_stub_reset_hooks();
    logic_stubs::uninstall_startup_hooks();
}

std::vector<StubCall> LogicStubRecorder::calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

std::vector<StubCall> LogicStubRecorder::calls(const std::string& name) {
    std::vector<StubCall> found;
    for (const StubCall& call : calls())
        if (call.name == name) found.push_back(call);
    return found;
}

int LogicStubRecorder::count(const std::string& name) { return static_cast<int>(calls(name).size()); }

void LogicStubRecorder::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

void LogicStubRecorder::set_hoteling(bool on, int status, int account, const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.hoteling_on = on;
    g_answers.hoteling_status = status;
    g_answers.hoteling_account = account;
    g_answers.hoteling_name = name;
}

void LogicStubRecorder::set_action_url_sent(bool sent) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.url_sent = sent;
}

}  // namespace support
