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
    bool page_out_answer = false;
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

void init_paging() { record("CMulticastPage::InitInfo", "", 0, 0); }
void restart_wait_page() { record("CMulticastPage::RestartWaitPage", "", 0, 0); }
bool start_paging_talk(PAGING_PARAM_T* page) {
    record("CMulticastPage::StartPagingTalk", "", address(page), 0);
    return false;
}

bool paging_talk_switch(int callId, bool start) {
    record("CMulticastPage::PagingTalkSwitch", "", callId, start ? 1 : 0);
    return false;
}

bool call_page_out(const std::string& name, const std::string& address_, CDssKeyBindSession* key) {
    record("CMulticastPage::CallPageOut", name + "|" + address_, address(key), 0);
    return answers().page_out_answer;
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
    hooks->init_paging = init_paging;
    hooks->restart_wait_page = restart_wait_page;
    hooks->start_paging_talk = start_paging_talk;
    hooks->paging_talk_switch = paging_talk_switch;
    hooks->call_page_out = call_page_out;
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

void TalkStubRecorder::set_page_out_answer(bool sent) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.page_out_answer = sent;
}

}  // namespace support
