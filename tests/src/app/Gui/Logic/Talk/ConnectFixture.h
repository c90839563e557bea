#pragma once
// Fixture of the outgoing-call routines on the scripted call-logic driver: the real connecting,
// ringback, shared-line, finished and auto-redial routines; the talking and dialling states are
// test routines that record their entry.
#include <string>
#include <vector>

#include "TalkRoutineFixture.h"

namespace talk_test {

inline CBaseRoutine* MakeConnectRoutine(ROUTINE_STATE state) {
    switch (state) {
        case ROUTINE_TALKING:
        case ROUTINE_DIALING:
        case ROUTINE_RINGING: return MakeTestRoutine(state);
        default: return nullptr;  // the real routine
    }
}

inline std::vector<char> Extra(const std::string& bytes) { return std::vector<char>(bytes.begin(), bytes.end()); }
inline std::vector<char> Extra(const VOICE_PARAM& param) { return Extra(Bytes(param)); }
inline std::vector<char> Party(const char* name, const char* user, const char* host) {
    sipua_user_info_t party{};
    std::strncpy(party.display_name, name, sizeof party.display_name - 1);
    std::strncpy(party.user, user, sizeof party.user - 1);
    std::strncpy(party.host, host, sizeof party.host - 1);
    return Extra(std::string(reinterpret_cast<const char*>(&party), sizeof party));
}

class ConnectTest : public TalkRoutineTest {
protected:
    void SetUp() override {
        TalkRoutineTest::SetUp();
        talkx_set_routine_maker(MakeConnectRoutine);
    }

    // A call placed to "300" in the state, its media not started.
    CSingleSession* Outgoing(int callId, ROUTINE_STATE state = ROUTINE_CONNECTING,
                             const std::function<void(CCallInfo&)>& tweak = {}) {
        return Call(
            callId,
            [&](CCallInfo& info) {
                info.m_bTalkStarted = false;
                info.m_tRemoteInfo.strNumber = "300";
                info.m_tRemoteInfo.strDisplayName = "300";
                if (tweak) tweak(info);
            },
            state);
    }
    ROUTINE_STATE StateOf(CSingleSession* session) {
        return driver().run([&] { return session->GetRoutine()->GetRoutineState(); });
    }
    // The tones played: "<engine tone>/<strategy>".
    std::vector<std::string> Tones() { return EngineTones(); }
    // The finished screen's record of a session in state 8 or 13.
    DataCallFinished Finished(CSingleSession* session) {
        return driver().run([&] { return *static_cast<DataCallFinished*>(session->GetRoutine()->GetDataToUI()); });
    }
};

}  // namespace talk_test
