// Recording double of the call logic's own placeholders (see talk_stub_recorder.h).
#include "support/talk_stub_recorder.h"

#include <map>
#include <mutex>

#include "DssKeyInterface.h"
#include "TalkStubs.h"

namespace support {
namespace {

struct Binding {
    CDssKeyBindSession* line = nullptr;
    CDssKeyBindSession* other = nullptr;
};

struct State {
    std::vector<StubCall> calls;
    std::map<std::string, std::string> names;
    std::map<CBaseSession*, Binding> bindings;
};

std::mutex g_mutex;
State g_state;

intptr_t address(const void* pointer) { return reinterpret_cast<intptr_t>(pointer); }

void record(const char* name, const std::string& text, intptr_t first, intptr_t second) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.calls.push_back({name, text, first, second});
}

std::string name_from_contact(const char* number, bool searchRemote) {
    const std::string asked = number ? number : "";
    record("CTalklogicManager::GetNameFromContact", asked, searchRemote ? 1 : 0, 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_state.names.find(asked);
    return found != g_state.names.end() ? found->second : std::string();
}

bool search_from_ldap(CSingleSession* session) {
    record("CTalklogicManager::SearchFromLDAP", "", address(session), 0);
    return session != nullptr;
}

void set_light(CBaseSession* session) { record("CTalklogicManager::SetLight", "", address(session), 0); }
void show_info(int code) { record("CTalklogicManager::ShowInfo", "", code, 0); }
void update_wnd(int reason) { record("CTalklogicManager::UpdateWnd", "", reason, 0); }

bool add_binder(CBaseSession* session, CDssKeyBindSession* key, bool asLineKey) {
    record("CDsskeyBindManager::AddBinder", asLineKey ? "line" : "other", address(session), address(key));
    if (session == nullptr || key == nullptr) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    CDssKeyBindSession*& slot = asLineKey ? g_state.bindings[session].line : g_state.bindings[session].other;
    if (slot != nullptr) return false;
    slot = key;
    return true;
}

bool add_binder_by_account(CBaseSession* session, CAccount* account) {
    record("CDsskeyBindManager::AddBinder", "account", address(session), address(account));
    return false;
}

CDssKey* dsskey_by_session(CBaseSession* session, bool lineKey) { return TalkStubRecorder::bound_key(session, lineKey); }

bool delete_bind_by_session(CBaseSession* session) {
    record("CDsskeyBindManager::DeleteBindBySession", "", address(session), 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.bindings.erase(session) > 0;
}

bool modify_session(CBaseSession* from, CBaseSession* to) {
    record("CDsskeyBindManager::ModifySession", "", address(from), address(to));
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_state.bindings.find(from);
    if (from == nullptr || to == nullptr || found == g_state.bindings.end()) return false;
    const Binding moved = found->second;
    g_state.bindings.erase(found);
    g_state.bindings[to] = moved;
    return true;
}

void process_after_bind(CBaseSession* session) {
    record("CDsskeyBindManager::ProcessAfterBind", "", address(session), 0);
}

void restart_wait_page() { record("CMulticastPage::RestartWaitPage", "", 0, 0); }

bool start_paging_talk(PAGING_PARAM_T* page) {
    record("CMulticastPage::StartPagingTalk", "", address(page), 0);
    return false;
}

void stop_talk(CCallInfo* callInfo, bool holdOnly) {
    record("CBaseRoutine::StopTalk", "", address(callInfo), holdOnly ? 1 : 0);
}

}  // namespace

void TalkStubRecorder::install() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state = State();
    }
    *talk_stub_hooks() = {name_from_contact,  search_from_ldap,  set_light,          show_info,
                          update_wnd,         add_binder,        add_binder_by_account, dsskey_by_session,
                          delete_bind_by_session, modify_session, process_after_bind, restart_wait_page,
                          start_paging_talk,  stop_talk};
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

void TalkStubRecorder::set_contact_name(const std::string& number, const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.names[number] = name;
}

void TalkStubRecorder::set_bound_key(CBaseSession* session, CDssKeyBindSession* key, bool lineKey) {
    std::lock_guard<std::mutex> lock(g_mutex);
    (lineKey ? g_state.bindings[session].line : g_state.bindings[session].other) = key;
}

CDssKeyBindSession* TalkStubRecorder::bound_key(CBaseSession* session, bool lineKey) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_state.bindings.find(session);
    if (found == g_state.bindings.end()) return nullptr;
    return lineKey ? found->second.line : found->second.other;
}

}  // namespace support
