// Recording double of the call logic's own placeholders (see talk_stub_recorder.h).
#include "support/talk_stub_recorder.h"

#include <mutex>

#include "TalkStubs.h"
#include "TalklogicManager.h"

namespace support {
namespace {

// Free functions stand in for the placeholders: install() points the hooks at them, their calls
// land in one process-wide state guarded by a single mutex, and tests read copies of it. install()
// has to run before the code under test, and an answer has to be set after it, because it resets
// the whole state.
struct State {
    std::vector<StubCall> calls;
    bool page_out_answer = false;
};

std::mutex g_mutex;
State g_state;

intptr_t address(const void* pointer) { return reinterpret_cast<intptr_t>(pointer); }

void record(const char* name, const std::string& text, intptr_t first, intptr_t second) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.calls.push_back({name, text, first, second});
}

// Returns a copy, so the caller reads the answer with the mutex already released.
State answers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state;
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

// Takes the mutex twice in turn, in record() and then in answers(). It is not recursive, so
// neither may be called while it is held. Name "bob" and address "101" are recorded as "bob|101".
bool call_page_out(const std::string& name, const std::string& address_, CDssKeyBindSession* key) {
    record("CMulticastPage::CallPageOut", name + "|" + address_, address(key), 0);
    return answers().page_out_answer;
}

}  // namespace

// The state is reset before the hooks are set, so a call that arrives through the new hooks is not
// wiped.
void TalkStubRecorder::install() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state = State();
    }
    talk_stub_hooks_t* hooks = talk_stub_hooks();
    hooks->init_paging = init_paging;
    hooks->restart_wait_page = restart_wait_page;
    hooks->start_paging_talk = start_paging_talk;
    hooks->paging_talk_switch = paging_talk_switch;
    hooks->call_page_out = call_page_out;
}

// Leaves the state alone, so the recorded calls can still be read afterwards.
void TalkStubRecorder::uninstall() { talk_stub_reset_hooks(); }

std::vector<StubCall> TalkStubRecorder::calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.calls;
}

// Filters a snapshot from calls(), which does the locking; taking the mutex here as well would
// deadlock.
std::vector<StubCall> TalkStubRecorder::calls(const std::string& name) {
    std::vector<StubCall> found;
    for (const StubCall& call : calls())
        if (call.name == name) found.push_back(call);
    return found;
}

int TalkStubRecorder::count(const std::string& name) { return static_cast<int>(calls(name).size()); }

// Drops the calls only; the page-out answer stays as set.
void TalkStubRecorder::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.calls.clear();
}

void TalkStubRecorder::set_page_out_answer(bool sent) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.page_out_answer = sent;
}

}  // namespace support
