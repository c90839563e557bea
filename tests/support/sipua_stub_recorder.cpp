/*
 * Stands in for the user agent's shared-line, transfer and conference services, noting most calls
 * by name with up to two numbers and a text. install() clears earlier state and hands the
 * functions to the two hook tables; uninstall() resets those tables. The functions are free
 * functions, so the calls and the answers a test chooses live in file-wide variables. One mutex
 * guards them, which allows the hooks and the test to use different threads.
 */
#include "support/sipua_stub_recorder.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "msg/media_type.h"
#include "msg/records.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "ua/sipua_records.h"
#include "ua/sipua_stubs.h"

namespace support {
namespace {

// Not recursive: a hook that records and then reads a setting must let record() return before it
// takes the lock itself.
std::mutex g_mutex;
std::vector<StubCall> g_calls;
bool g_bla_account = false;
std::string g_call_info;
std::string g_retrieve_replaces;
std::string g_retrieve_target;
bool g_private_hold = false;

void record(const char* name, const char* text, intptr_t first, intptr_t second) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Text is copied, so entries outlive the message it came from; a null text is stored as an
    // empty string.
    g_calls.push_back({name, text != nullptr ? text : "", first, second});
}

// Pure query that leaves no entry in the calls, as does sca_private_hold.
int bla_account() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_bla_account ? 1 : 0;
}
void set_seize_state(int state) { record("bla_set_seize_state", nullptr, state, 0); }
int bla_notify_all(int notify_dialog_id, int call_dialog_id, int, int) {
    record("bla_notify_all", nullptr, notify_dialog_id, call_dialog_id);
    return 0;
}

int copy_call_info(ecore_call_t* call, ecore_dialog_t*, core_message_t* message) {
    record("sca_copy_call_info", message != nullptr ? message->method : nullptr, call != nullptr ? call->id : 0, 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The call is already recorded here, so a test sees the attempt even when no Call-Info value
    // is set and -1 is returned.
    if (g_call_info.empty() || message == nullptr) return -1;
    return core_message_set_call_info(message, g_call_info.c_str());
}
// The REFER placeholders: the call id and the request's method.
void refer_work(const char* name, const ecore_event_t* event) {
    // A null event is recorded with call id 0, and a missing request with an empty method.
    record(name, event != nullptr && event->request != nullptr ? event->request->method : nullptr,
           event != nullptr ? event->call_id : 0, 0);
}
void transfer_on_refer(ecore_event_t* event) { refer_work("transfer_on_refer", event); }
void transfer_on_refer_out_of_call(ecore_event_t* event) { refer_work("transfer_on_refer_out_of_call", event); }
void transfer_refer_failed(ecore_event_t* event) { refer_work("transfer_refer_failed", event); }
void conf_send_next_refer(ecore_event_t* event) { refer_work("conf_send_next_refer", event); }
int invite_replaces(ecore_event_t* event) {
    record("transfer_on_invite_replaces", nullptr, event != nullptr ? event->call_id : 0, 0);
    // The result is fixed; there is no setter for it.
    return -2;
}
void transfer_progress(const ecore_event_t* event) {
    // The second number is the response's status code, or 0 when the event has no response.
    record("transfer_notify_progress", nullptr, event != nullptr ? event->call_id : 0,
           event != nullptr && event->response != nullptr ? event->response->status_code : 0);
}
void conf_answered(const ecore_event_t* event) {
    record("conf_on_answered", nullptr, event != nullptr ? event->call_id : 0, 0);
}
void conf_end_related(int call_id) { record("conf_end_related", nullptr, call_id, 0); }
void conf_take_contacts(int call_id, const core_message_t*) { record("conf_take_contacts", nullptr, call_id, 0); }
int bla_retrieve(char* replaces, int replaces_size, char* target, int target_size) {
    record("bla_get_retrieve", nullptr, 0, 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The target alone decides success: with a target but an empty replaces value the call returns
    // 0 and writes an empty replaces string.
    if (g_retrieve_target.empty()) return -1;
    // snprintf cuts a value that is too long and still terminates it: size 4 keeps "abc" of
    // "abcdef".
    std::snprintf(replaces, replaces_size, "%s", g_retrieve_replaces.c_str());
    std::snprintf(target, target_size, "%s", g_retrieve_target.c_str());
    return 0;
}
int sca_add_call_info(core_message_t* message, const char* parameter) {
    record("sca_add_call_info", parameter, 0, 0);
    return message != nullptr ? 0 : -1;
}
int sca_private_hold() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_private_hold ? 1 : 0;
}

}  // namespace

// The state is reset before the hooks go in, so nothing from an earlier test leaks into the first
// recorded call. The tables are filled by position, so the order of the functions must match the
// order of the struct members.
void SipuaStubRecorder::install() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.clear();
        g_bla_account = false;
        g_call_info.clear();
        g_retrieve_replaces.clear();
        g_retrieve_target.clear();
        g_private_hold = false;
    }
    *sipua_stub_hooks() = sipua_stub_hooks_t{bla_account, set_seize_state, bla_notify_all};
    *sipua_call_stub_hooks() = sipua_call_stub_hooks_t{
        copy_call_info,    invite_replaces,   transfer_progress,       conf_answered,
        conf_end_related,  conf_take_contacts, bla_retrieve,           sca_add_call_info,
        sca_private_hold,  transfer_on_refer, transfer_on_refer_out_of_call, transfer_refer_failed,
        conf_send_next_refer};
}

void SipuaStubRecorder::uninstall() {
    // The recorded calls and settings are kept, so calls() can still be read after this.
    sipua_stub_reset_hooks();
    sipua_call_stub_reset_hooks();
}

std::vector<StubCall> SipuaStubRecorder::calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy made under the lock, so the caller can walk it while hooks go on recording.
    return g_calls;
}

std::vector<StubCall> SipuaStubRecorder::calls(const std::string& name) {
    std::vector<StubCall> found;
    // Filters the copy from calls(), so the lock is not held during the comparison and the order
    // of arrival is kept.
    for (const StubCall& call : calls())
        if (call.name == name) found.push_back(call);
    return found;
}

int SipuaStubRecorder::count(const std::string& name) { return static_cast<int>(calls(name).size()); }

void SipuaStubRecorder::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Drops the calls but keeps the chosen answers, unlike install(), which resets both.
    g_calls.clear();
}

void SipuaStubRecorder::set_bla_account(bool on) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_bla_account = on;
}

void SipuaStubRecorder::set_call_info(const std::string& value) {
    // An empty value makes sca_copy_call_info fail again.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_call_info = value;
}

void SipuaStubRecorder::set_bla_retrieve(const std::string& replaces, const std::string& target) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_retrieve_replaces = replaces;
    g_retrieve_target = target;
}

void SipuaStubRecorder::set_private_hold(bool on) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_private_hold = on;
}

}  // namespace support
