#pragma once
// Fixture of the ringing and recall routines on the scripted call-logic driver: account 0, incoming
// calls entered with a caller record, and probes that show the routines' state to the tests.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AccountManager.h"
#include "CallInfo.h"
#include "DriverFixture.h"
#include "RecallRoutine.h"
#include "RingingRoutine.h"
#include "support/logic_stub_recorder.h"
#include "ua/core/sipua_records.h"

namespace talk_test {

// A routine of state 6 or 14 whose state the tests read (on the main thread).
template <class Base>
class RingingProbe : public Base {
public:
    using Base::m_bAnswered;
    using Base::m_bInFWD;
    using Base::m_bRemoteAnswer;
    using Base::m_bWaitRingFile;
    using Base::m_eAnswerChannel;
    using Base::m_eCallWaitingTone;
    using Base::m_iAnswerTimer;
    using Base::m_iAutoAnswerTimer;
    using Base::m_iAutoRefuseTimer;
    using Base::m_iFWDTimer;
    using Base::m_iIntercomToneTimer;
    using Base::m_iRefuseCallTimer;
    using Base::m_pPicAction;
    using Base::m_pRingFileAction;
    using Base::m_strRingPath;
};
using RingingUnderTest = RingingProbe<CRingingRoutine>;

inline CBaseRoutine* MakeRingingProbe(ROUTINE_STATE state) {
    if (state == ROUTINE_RINGING) return new RingingProbe<CRingingRoutine>;
    if (state == ROUTINE_RECALL) return new RingingProbe<CRecallRoutine>;
    return nullptr;
}

// A caller record from "200" at "pbx".
inline sipua_ext_user_info_t Caller(const char* user = "200") {
    sipua_ext_user_info_t info{};
    std::strcpy(info.caller.user, user);
    std::strcpy(info.caller.host, "pbx");
    return info;
}

inline std::string RecordBytes(const sipua_ext_user_info_t& info) {
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

class RingingTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        talkx_set_routine_maker(MakeRingingProbe);
        driver().add_account(0);
    }

    // On the main thread: a new session entering `state` with a record of the call on account 0
    // (tweaked first) and the caller record; `then` runs in the same step.
    CSingleSession* Ring(int callId, const sipua_ext_user_info_t* info,
                         const std::function<void(CCallInfo&)>& tweak = {},
                         const std::function<void(CSingleSession*)>& then = {}, ROUTINE_STATE state = ROUTINE_RINGING) {
        return driver().run([&]() -> CSingleSession* {
            auto* session = new CSingleSession;
            if (!sessions()->AddSession(session, nullptr)) return nullptr;
            auto* callInfo = new CCallInfo;
            callInfo->m_iCallId = callId;
            callInfo->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(0);
            callInfo->m_iCallType = CT_RECEIVED;
            if (info != nullptr) callInfo->SetRemoteInfo(&info->caller, false);
            if (tweak) tweak(*callInfo);
            sipua_ext_user_info_t copy{};
            if (info != nullptr) copy = *info;
            session->EnterRoutine(state, callInfo, info != nullptr ? &copy : nullptr, false);
            if (then) then(session);
            return session;
        });
    }
    // A talking call of account 0.
    CSingleSession* Talk(int callId) { return driver().start_session(ROUTINE_TALKING, callId, 0); }

    static RingingUnderTest* Probe(CSingleSession* session) {
        return dynamic_cast<RingingUnderTest*>(session->GetRoutine());
    }
    static bool Listed(const CBaseSession* session) {
        for (CBaseSession* listed : sessions()->GetSessionList())
            if (listed == session) return true;
        return false;
    }
    bool IsListed(const CBaseSession* session) {
        return driver().run([&] { return Listed(session); });
    }
    ROUTINE_STATE StateOf(CSingleSession* session) {
        return driver().run([&] { return session->GetRoutine()->GetRoutineState(); });
    }
    template <class Fn>
    auto OnProbe(CSingleSession* session, Fn fn) {
        return driver().run([&] { return fn(*Probe(session)); });
    }

    // The messages of an id posted to the account's worker.
    std::vector<support::QueueMessage> SipPosts(MSGID id) {
        std::vector<support::QueueMessage> found;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient0"))
            if (msg.id == id) found.push_back(msg);
        return found;
    }
    static int Count(const char* name) { return support::LogicStubRecorder::count(name); }
    static std::vector<intptr_t> Firsts(const char* name) {
        std::vector<intptr_t> firsts;
        for (const auto& call : support::LogicStubRecorder::calls(name)) firsts.push_back(call.first);
        return firsts;
    }
    // The ring files the voice engine was asked to play since the last clear.
    std::vector<std::string> RingsPlayed() {
        std::vector<std::string> rings;
        for (const support::QueueMessage& ring : EngineMessages(VPM_MSG_RING))
            if (ring.wparam == 1) rings.push_back(ring.extra.c_str());
        return rings;
    }
    // The requests that open an audio path since the last clear.
    EngineRequests Opened() {
        EngineRequests opened;
        for (const EngineRequest& request : Engine())
            if (request.id == VPM_MSG_OPEN_HANDSET || request.id == VPM_MSG_OPEN_HANDFREE ||
                request.id == VPM_MSG_OPEN_HEADSET || request.id == VPM_MSG_OPEN_GROUP ||
                request.id == VPM_MSG_OPEN_HANDFREE2 || request.id == VPM_MSG_OPEN_BT_HEADSET)
                opened.push_back(request);
        return opened;
    }
    static std::vector<int> ActionUrls() {
        std::vector<int> events;
        for (const auto& sent : support::LogicStubRecorder::sent_action_urls()) events.push_back(sent.event);
        return events;
    }
    static void SetAccountKey(const char* key, int value) {
        configParser_SetConfigInt(configParser_GetAccountConfigName(key, 0), value);
    }
};

}  // namespace talk_test
