// Recording double of the call logic's own placeholders (see talk_stub_recorder.h).
#include "support/talk_stub_recorder.h"

#include <mutex>

#include "TalkStubs.h"
#include "TalklogicManager.h"
#include "orvmsghandler_extra.h"

namespace support {
namespace {

struct State {
    std::vector<StubCall> calls;
    int make_call_answer = 0;
    bool accept_incoming_call = false;
};

std::mutex g_mutex;
State g_state;

intptr_t address(const void* pointer) { return reinterpret_cast<intptr_t>(pointer); }

void record(const char* name, const std::string& text, intptr_t first, intptr_t second) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.calls.push_back({name, text, first, second});
}

State answers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state;
}

int make_call(ORV_MsgQueueHelper::msgObject& msg) {
    record("CTalklogicManager::ProcessMakeCallMessage", orvx_msg_extra_text(msg), msg.wParam, msg.lParam);
    return answers().make_call_answer;
}

bool call_out(const std::string& number, const std::string& name, int accountId, CallOut_Param* param) {
    record("talkLogic_CallOut", number + "|" + name, accountId, address(param));
    return true;
}

bool accept_incoming_call() {
    record("talkLogic_AcceptIncomingCall", "", 0, 0);
    return answers().accept_incoming_call;
}

}  // namespace

void TalkStubRecorder::install() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state = State();
    }
    talk_stub_hooks_t* hooks = talk_stub_hooks();
    hooks->process_make_call_message = make_call;
    hooks->call_out = call_out;
    hooks->accept_incoming_call = accept_incoming_call;
}

void TalkStubRecorder::uninstall() { talk_stub_reset_hooks(); }

std::vector<StubCall> TalkStubRecorder::calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.calls;
}

std::vector<StubCall> TalkStubRecorder::calls(const std::string& name) {
    std::vector<StubCall> found;
    for (const StubCall& call : calls())
        if (call.name == name) found.push_back(call);
    return found;
}

int TalkStubRecorder::count(const std::string& name) { return static_cast<int>(calls(name).size()); }

void TalkStubRecorder::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.calls.clear();
}

void TalkStubRecorder::set_make_call_answer(int reply) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.make_call_answer = reply;
}

void TalkStubRecorder::set_accept_incoming_call(bool answered) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.accept_incoming_call = answered;
}

}  // namespace support
