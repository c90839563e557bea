#pragma once
// Fixture of the talk routine on the scripted call-logic driver: account 0 (and 1), answered calls
// entered with a record prepared by the test, probes that show the routine's state, and direct
// calls of its event handlers that give their result and redraw flag.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AccountManager.h"
#include "ActionURInterface.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "DriverFixture.h"
#include "NetworkConfRoutine.h"
#include "TalkRoutine.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"
#include "ua/core/sipua_records.h"

namespace talk_test {

// A talk routine whose state the tests read and set (on the main thread).
class TalkProbe : public CTalkRoutine {
public:
    using CTalkRoutine::m_bPrePark;
    using CTalkRoutine::m_bTransferRequested;
    using CTalkRoutine::m_iBlindTranTimer;
    using CTalkRoutine::m_iHoldAlertTimer;
    using CTalkRoutine::m_iHoldGuardTimer;
    using CTalkRoutine::m_iPreDTMFDelayTimer;
    using CTalkRoutine::m_iRecordTipTimer;
    using CTalkRoutine::m_iTranFailedAlertTimer;
    using CTalkRoutine::m_strParkNumber;
};

// State 7 is the probe, state 11 the network conference routine, the others the test routines.
inline CBaseRoutine* MakeTalkProbe(ROUTINE_STATE state) {
    if (state == ROUTINE_TALKING) return new TalkProbe;
    if (state == ROUTINE_NETWORKCONF) return new CNetworkConfRoutine;
    return MakeTestRoutine(state);
}

// A media record of voice on the port (and video when given).
inline VOICE_PARAM Media(int audioPort, int videoPort = 0) {
    VOICE_PARAM param{};
    std::strcpy(param.szLocalIP, "10.0.0.1");
    std::strcpy(param.szAudioEncCodecName, "PCMU");
    param.iAudioLocalPort = audioPort;
    param.iAudioRemotePort = audioPort + 2;
    param.iVideoRemotePort = videoPort;
    return param;
}

inline std::string Bytes(const VOICE_PARAM& param) {
    return std::string(reinterpret_cast<const char*>(&param), sizeof param);
}

// A handler's answer and what it left of the redraw flag.
struct Outcome {
    bool result;
    bool refresh;
};

class TalkRoutineTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        talkx_set_routine_maker(MakeTalkProbe);
        driver().add_account(0);
        driver().add_account(1);
    }

    // On the main thread: a new session entering `state` with a record of the call on the account
    // (tweaked first); by default the media runs (port 4000 + 10 x call id) and the session has the focus.
    CSingleSession* Call(int callId, const std::function<void(CCallInfo&)>& tweak = {},
                         ROUTINE_STATE state = ROUTINE_TALKING, int account = 0) {
        return driver().run([&]() -> CSingleSession* {
            auto* session = new CSingleSession;
            if (!sessions()->AddSession(session, nullptr)) return nullptr;
            auto* callInfo = new CCallInfo;
            callInfo->m_iCallId = callId;
            callInfo->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(account);
            callInfo->m_tVPMParam = Media(4000 + callId * 10);
            callInfo->SetVPMParam();  // as the talk start prepared it
            callInfo->m_bTalkStarted = true;
            if (tweak) tweak(*callInfo);
            session->EnterRoutine(state, callInfo, nullptr, false);
            sessions()->SetFocusSession(session);
            return session;
        });
    }

    static TalkProbe* Probe(CSingleSession* session) { return dynamic_cast<TalkProbe*>(session->GetRoutine()); }
    static CTalkRoutine* Talk(CSingleSession* session) {
        return dynamic_cast<CTalkRoutine*>(session->GetRoutine());
    }
    // A look at the call record on the main thread.
    template <class Fn>
    auto OnRecord(CSingleSession* session, Fn fn) {
        return driver().run([&] { return fn(*session->GetCallInfo()); });
    }

    // The routine's OnSIPMsg for the call (wParam its call id) with the extra data as given.
    Outcome Sip(CSingleSession* session, MSGID id, LPARAM lparam, const std::vector<char>& extra = {}) {
        return driver().run([&] {
            CBaseRoutine* routine = session->GetRoutine();
            ORV_MsgQueueHelper::msgObject msg(id, static_cast<WPARAM>(routine->GetCallInfo()->m_iCallId), lparam,
                                              extra.empty() ? nullptr : extra.data(), extra.size(), nullptr);
            Outcome outcome{false, true};
            outcome.result = routine->OnSIPMsg(msg, outcome.refresh);
            return outcome;
        });
    }
    // The routine's OnActionEvent with the action record.
    Outcome Act(CSingleSession* session, int code, uint32_t wparam = 0, void* data = nullptr) {
        return driver().run([&] {
            DataUI2Logic action;
            action.eAction = code;
            action.wParam = wparam;
            action.pData = data;
            Outcome outcome{false, true};
            outcome.result = session->GetRoutine()->OnActionEvent(&action, outcome.refresh);
            return outcome;
        });
    }
    Outcome Key(CSingleSession* session, int key) {
        return driver().run([&] {
            Outcome outcome{false, true};
            outcome.result = session->GetRoutine()->ProcessChannelKey(key, outcome.refresh);
            return outcome;
        });
    }
    bool Hold(CSingleSession* session, bool hold, HOLD_TYPE type = HOLD_ORDINARY, bool inConf = false) {
        return driver().run([&] { return Talk(session)->HoldRoutine(hold, type, inConf); });
    }

    static bool Listed(const CBaseSession* session) {
        for (CBaseSession* listed : sessions()->GetSessionList())
            if (listed == session) return true;
        return false;
    }
    bool IsListed(const CBaseSession* session) {
        return driver().run([&] { return Listed(session); });
    }
    // The messages of an id posted to account 0's worker.
    std::vector<support::QueueMessage> SipPosts(MSGID id) {
        std::vector<support::QueueMessage> found;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient0"))
            if (msg.id == id) found.push_back(msg);
        return found;
    }
    // The (call id, lParam) pairs of the posts of an id.
    std::vector<std::pair<intptr_t, intptr_t>> SipPairs(MSGID id) {
        std::vector<std::pair<intptr_t, intptr_t>> pairs;
        for (const support::QueueMessage& msg : SipPosts(id))
            pairs.emplace_back(static_cast<intptr_t>(msg.wparam), static_cast<intptr_t>(msg.lparam));
        return pairs;
    }
    static int Count(const char* name) { return support::LogicStubRecorder::count(name); }
    static std::vector<intptr_t> Firsts(const char* name) {
        std::vector<intptr_t> firsts;
        for (const auto& call : support::LogicStubRecorder::calls(name)) firsts.push_back(call.first);
        return firsts;
    }
    static std::vector<intptr_t> Seconds(const char* name) {
        std::vector<intptr_t> seconds;
        for (const auto& call : support::LogicStubRecorder::calls(name)) seconds.push_back(call.second);
        return seconds;
    }
    // The calls' media requests to the voice engine in order ("stop 7", "start 7", "hold 7").
    std::vector<std::string> MediaCalls() { return EngineMedia(); }
    static std::vector<int> ActionUrls() {
        std::vector<int> events;
        for (const auto& sent : support::LogicStubRecorder::sent_action_urls()) events.push_back(sent.event);
        return events;
    }
    static void SetAccountKey(const char* key, int value, int account = 0) {
        configParser_SetConfigInt(configParser_GetAccountConfigName(key, account), value);
    }
    static void SetAccountText(const char* key, const char* value, int account = 0) {
        configParser_SetConfigString(configParser_GetAccountConfigName(key, account), value);
    }
};

}  // namespace talk_test
