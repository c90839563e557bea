// Recording double of the call logic's own placeholders (see talk_stub_recorder.h).
#include "support/talk_stub_recorder.h"

#include "TalkStubs.h"

namespace support {
namespace {

struct State {
    std::vector<StubCall> calls;
    std::map<std::string, std::string> names;
    std::map<int, CSingleSession*> sessions;
    std::map<CBaseSession*, int> durations;
};

State g_state;

std::string name_from_contact(const char* number, bool searchRemote) {
    const std::string asked = number ? number : "";
    g_state.calls.push_back({"CTalklogicManager::GetNameFromContact", asked, searchRemote ? 1 : 0, 0});
    const auto found = g_state.names.find(asked);
    return found != g_state.names.end() ? found->second : std::string();
}

bool search_from_ldap(CSingleSession* session) {
    g_state.calls.push_back({"CTalklogicManager::SearchFromLDAP", "", reinterpret_cast<intptr_t>(session), 0});
    return session != nullptr;
}

CSingleSession* single_session(int callId) {
    const auto found = g_state.sessions.find(callId);
    return found != g_state.sessions.end() ? found->second : nullptr;
}

int talk_duration(CBaseSession* session) {
    const auto found = g_state.durations.find(session);
    return found != g_state.durations.end() ? found->second : 0;
}

}  // namespace

void TalkStubRecorder::install() {
    g_state = State();
    *talk_stub_hooks() = {name_from_contact, search_from_ldap, single_session, talk_duration};
}

void TalkStubRecorder::uninstall() { talk_stub_reset_hooks(); }

std::vector<StubCall> TalkStubRecorder::calls(const std::string& name) {
    std::vector<StubCall> found;
    for (const StubCall& call : g_state.calls)
        if (call.name == name) found.push_back(call);
    return found;
}

int TalkStubRecorder::count(const std::string& name) { return static_cast<int>(calls(name).size()); }

void TalkStubRecorder::set_contact_name(const std::string& number, const std::string& name) {
    g_state.names[number] = name;
}

void TalkStubRecorder::set_single_session(int callId, CSingleSession* session) { g_state.sessions[callId] = session; }

void TalkStubRecorder::set_talk_duration(CBaseSession* session, int seconds) { g_state.durations[session] = seconds; }

}  // namespace support
