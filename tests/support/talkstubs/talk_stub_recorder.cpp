// Recording double of the call logic's own placeholders (see talk_stub_recorder.h).
#include "support/talk_stub_recorder.h"

#include <mutex>

#include "TalkRoutineStubs.h"
#include "TalkStubs.h"
#include "TalklogicManager.h"

namespace support {
namespace {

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

void set_search_call_info(CCallInfo* callInfo, LDAPSearchInfo* info) {
    record("CHelperLDAPInTalk::SetSearchCallInfo", info->strNumber, address(callInfo), info->iSessionID);
    delete info;
}

bool call_page_out(const std::string& name, const std::string& address_, CDssKeyBindSession* key) {
    record("CMulticastPage::CallPageOut", name + "|" + address_, address(key), 0);
    return answers().page_out_answer;
}

// The talk routine's operations of later features: the routine as first.
void routine_call(const char* name, const void* routine, intptr_t second = 0, const std::string& text = "") {
    record(name, text, address(routine), second);
}

void install_talk_routine_hooks() {
    talk_routine_stub_hooks_t* hooks = talk_routine_stub_hooks();
    hooks->no_bind_dsskey = [](CTalkRoutine* r, CDssKey* key, bool&) {
        routine_call("CTalkRoutine::ProcessNoBindDsskey", r, address(key));
        return false;
    };
    hooks->focus_session_dsskey = [](CTalkRoutine* r, CDssKeyBindSession* key, bool&) {
        routine_call("CTalkRoutine::ProcessFocusSessionInDsskey", r, address(key));
        return false;
    };
    hooks->unfocus_session_dsskey = [](CTalkRoutine* r, CDssKeyBindSession* key, bool&) {
        routine_call("CTalkRoutine::ProcessUnFocusSessionInDsskey", r, address(key));
        return false;
    };
    hooks->func_key = [](CTalkRoutine* r, int key, const std::string& text, bool&, bool&) {
        routine_call("CTalkRoutine::ProcessFuncKey", r, key, text);
        return false;
    };
    hooks->text_change = [](CTalkRoutine* r, const char* text) {
        routine_call("CTalkRoutine::OnTextChange", r, 0, text != nullptr ? text : "");
        return false;
    };
    hooks->establish_park = [](CTalkRoutine* r) { routine_call("CTalkRoutine::EstablishPark", r); };
    hooks->park_to_number = [](CTalkRoutine* r, const std::string& text) {
        routine_call("CTalkRoutine::ParkToNumber", r, 0, text);
    };
    hooks->exit_pre_park = [](CTalkRoutine* r) { routine_call("CTalkRoutine::ExitPrePark", r); };
    hooks->park_failed = [](CTalkRoutine* r, const std::string& text) {
        routine_call("CTalkRoutine::ParkFailed", r, 0, text);
    };
    hooks->exit_park_failed = [](CTalkRoutine* r) { routine_call("CTalkRoutine::ExitParkFailed", r); };
    hooks->group_call_park = [](CTalkRoutine* r) { routine_call("CTalkRoutine::GroupCallPark", r); };
    hooks->send_auto_dtmf = [](CTalkRoutine* r) { routine_call("CTalkRoutine::SendAutoDTMF", r); };
    hooks->set_record = [](CTalkRoutine* r, int keyIndex, DssKey_Type) {
        routine_call("CTalkRoutine::SetRecord", r, keyIndex);
        return false;
    };
    hooks->process_url_record = [](CTalkRoutine* r, bool succeeded, const char* text, bool) {
        routine_call("CTalkRoutine::ProcessURLRecord", r, succeeded ? 1 : 0, text != nullptr ? text : "");
        return false;
    };
    hooks->update_record_status = [](CTalkRoutine* r, bool on) {
        routine_call("CTalkRoutine::UpdateRecordStatus", r, on ? 1 : 0);
    };
    hooks->reseize_video = [](CTalkRoutine* r, ORV_BaseHelper::chRect, ORV_BaseHelper::chRect) {
        routine_call("CTalkRoutine::ReseizeVideo", r);
        return false;
    };
    hooks->control_local_video = [](CTalkRoutine* r, bool on) {
        routine_call("CTalkRoutine::ControlLocalVideo", r, on ? 1 : 0);
        return false;
    };
    hooks->mobotix_control = [](CTalkRoutine* r, int control) {
        routine_call("CTalkRoutine::SetMobotixControl", r, control);
    };
    hooks->open_door = [](CTalkRoutine* r) { routine_call("CTalkRoutine::OpenDoor", r); };
}

}  // namespace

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
    hooks->set_search_call_info = set_search_call_info;
    hooks->call_page_out = call_page_out;
    install_talk_routine_hooks();
}

void TalkStubRecorder::uninstall() {
    talk_stub_reset_hooks();
    talk_routine_stub_reset_hooks();
}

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

void TalkStubRecorder::set_page_out_answer(bool sent) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.page_out_answer = sent;
}

}  // namespace support
