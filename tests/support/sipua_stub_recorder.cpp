#include "support/sipua_stub_recorder.h"

#include <cstring>
#include <mutex>

#include "msg/records.h"
#include "orv_msg.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "ua/sipua_records.h"
#include "ua/sipua_stubs.h"

namespace support {
namespace {

std::mutex g_mutex;
std::vector<StubCall> g_calls;

void record(const char* name, const char* text, intptr_t first, intptr_t second) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({name, text != nullptr ? text : "", first, second});
}

void on_call_state(uint32_t id, intptr_t call_id) { record("blf_in_on_call_state", nullptr, id, call_id); }

void blf_in_terminate_all() { record("blf_in_terminate_all", nullptr, 0, 0); }

}  // namespace

void SipuaStubRecorder::install() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.clear();
    }
    *sipua_stub_hooks() = sipua_stub_hooks_t{on_call_state};
    *sipua_reg_stub_hooks() = sipua_reg_stub_hooks_t{blf_in_terminate_all};
}

void SipuaStubRecorder::uninstall() {
    sipua_stub_reset_hooks();
    sipua_reg_stub_reset_hooks();
}

std::vector<StubCall> SipuaStubRecorder::calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

std::vector<StubCall> SipuaStubRecorder::calls(const std::string& name) {
    std::vector<StubCall> found;
    for (const StubCall& call : calls())
        if (call.name == name) found.push_back(call);
    return found;
}

int SipuaStubRecorder::count(const std::string& name) { return static_cast<int>(calls(name).size()); }

void SipuaStubRecorder::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

}  // namespace support
