#pragma once
// Fixture of the dialling routine on the scripted call-logic driver: the real dialling, finished
// and shared-line routines; connecting and talking are test routines that record their entry.
// Dialling screens are opened with a record prepared by the test, typed into through the screen
// actions, and their placed calls read from the INVITE requests the accounts' workers got.
#include <functional>
#include <string>
#include <vector>

#include "ConnectFixture.h"
#include "DialRoutine.h"
#include "DialRuleController.h"
#include "uistub_talk.h"

namespace talk_test {

// A dialling routine whose state the tests read and set (on the main thread).
class DialProbe : public CDialRoutine {
public:
    using CBaseRoutine::m_eRoutineState;
    using CDialRoutine::m_bDirectedPickup;
    using CDialRoutine::m_bSeizeLineFirst;
    using CDialRoutine::m_iAutoDialTimer;
    using CDialRoutine::m_iAutoQuitTimer;
    using CDialRoutine::m_iHotlineTimer;
    using CDialRoutine::m_iMsgToneTimer;
    using CDialRoutine::m_strDialedNumber;
};

inline CBaseRoutine* MakeDialProbe(ROUTINE_STATE state) {
    switch (state) {
        case ROUTINE_DIALING: return new DialProbe;
        case ROUTINE_CONNECTING:
        case ROUTINE_TALKING: return MakeTestRoutine(state);
        default: return nullptr;  // the real routine
    }
}

class DialTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        talkx_set_routine_maker(MakeDialProbe);
    }
    void TearDown() override {
        driver().run([] { uistub::set_input_content(""); });
        ConnectTest::TearDown();
    }

    // On the main thread: a new focused session entering the dialling state with a record on the
    // account (tweaked first), pre-filled with the number when given; `before` runs once the
    // session is listed, before the state is entered.
    CSingleSession* Dial(const char* number = nullptr, const std::function<void(CCallInfo&)>& tweak = {},
                         int account = 0, const std::function<void(CSingleSession*)>& before = {}) {
        return driver().run([&]() -> CSingleSession* {
            auto* session = new CSingleSession;
            if (!sessions()->AddSession(session, nullptr)) return nullptr;
            auto* callInfo = new CCallInfo;
            callInfo->m_pAccount = CAccountManager::GetInstance()->GetAccountByAccountId(account);
            if (tweak) tweak(*callInfo);
            if (before) before(session);
            session->EnterRoutine(ROUTINE_DIALING, callInfo, const_cast<char*>(number), false);
            sessions()->SetFocusSession(session);
            return session;
        });
    }
    static DialProbe* Probe(CSingleSession* session) { return dynamic_cast<DialProbe*>(session->GetRoutine()); }
    // Runs fn with the session's dialling routine on the main thread.
    template <class Fn>
    auto OnProbe(CSingleSession* session, Fn fn) {
        return driver().run([&] { return fn(*Probe(session)); });
    }
    DataDial Screen(CSingleSession* session) {
        return OnProbe(session, [](DialProbe& probe) { return *static_cast<DataDial*>(probe.GetDataToUI()); });
    }
    // The entry box's text changes: the talk screens' text action, the box holding the text.
    Outcome Type(CSingleSession* session, std::string text) {
        driver().run([&] { uistub::set_input_content(text); });
        return Act(session, 2, 0, &text);
    }
    void Box(const std::string& text) {
        driver().run([&] { uistub::set_input_content(text); });
    }
    // The targets of the INVITE requests posted to the account's worker.
    std::vector<std::string> Targets(int account = 0) {
        std::vector<std::string> targets;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient" + std::to_string(account)))
            if (msg.id == SIP_MSG_CALL_INVITE) targets.push_back(msg.extra.substr(0, msg.extra.find('\0')));
        return targets;
    }
    static std::vector<std::string> Called(std::initializer_list<const char*> users, int account = 0) {
        std::vector<std::string> targets;
        for (const char* user : users) targets.push_back("sip:" + std::string(user) + "@pbx" + std::to_string(account));
        return targets;
    }
    // Runs fn with the focused session's record (null without one) on the main thread.
    template <class Fn>
    auto OnFocusedRecord(Fn fn) {
        return driver().run([&] {
            auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
            return fn(single != nullptr ? single->GetCallInfo() : nullptr);
        });
    }
    // The focused dialling screen's entry ("" without one).
    std::string FocusedEntry() {
        return driver().run([] {
            auto* single = dynamic_cast<CSingleSession*>(sessions()->GetFocusedSession());
            auto* dial = single != nullptr ? dynamic_cast<CDialRoutine*>(single->GetRoutine()) : nullptr;
            return dial != nullptr ? static_cast<DataDial*>(dial->GetDataToUI())->strNumber : std::string();
        });
    }
    // The engine tones played (the stops left out); the engine's numbers of the tones.
    std::vector<intptr_t> PlayedTones() {
        std::vector<intptr_t> tones;
        for (const EngineRequest& request : Engine(VPM_MSG_TONE))
            if (request.wparam != 0 || request.lparam != 0) tones.push_back(request.wparam);
        return tones;
    }
    static std::vector<intptr_t> EngineTonesOf(std::initializer_list<int> tones) {
        std::vector<intptr_t> mapped;
        for (int tone : tones) mapped.push_back(CVPMMSGHandlerSIP::MapToneType(tone));
        return mapped;
    }
    void LoadRules(DIAL_RULE kind, const char* path, const std::string& document) {
        root_.write(path, document);
        driver().run([kind] { CDialRuleController::GetControllerInstance()->LoadDialRule(kind); });
    }
    void Leave(CSingleSession* session) {
        driver().run([&] {
            if (Listed(session)) session->ExitSession(false, true);
        });
    }
};

}  // namespace talk_test
