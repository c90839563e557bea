#pragma once
// Fixture of the call logic's tests on the scripted driver: the call logic started on the
// application host with the virtual clock, and routines in the sessions that record what the
// single session and the manager ask of them (test routines of the states 2, 4, 6, 7, 8 and 16).
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "AutoRedialManager.h"
#include "ConnectingRoutine.h"
#include "DialRoutine.h"
#include "FinishedRoutine.h"
#include "ParkNotifyRoutine.h"
#include "RingingRoutine.h"
#include "RoutineFactory.h"
#include "SessionManager.h"
#include "SingleSession.h"
#include "TalkData.h"
#include "TalkFixture.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "VPMMSGHandler.h"
#include "support/talk_driver.h"

namespace talk_test {

// A request of the voice channel to the voice engine "voRerizi", without its extra data.
struct EngineRequest {
    MSGID id;
    intptr_t wparam;
    intptr_t lparam;
    bool operator==(const EngineRequest& other) const {
        return id == other.id && wparam == other.wparam && lparam == other.lparam;
    }
};
inline std::ostream& operator<<(std::ostream& out, const EngineRequest& request) {
    return out << "{0x" << std::hex << request.id << std::dec << ", " << request.wparam << ", " << request.lparam << "}";
}
using EngineRequests = std::vector<EngineRequest>;

// One call of a test routine's operations.
struct RoutineCall {
    std::string what;
    const CBaseRoutine* routine;
    intptr_t first;
    intptr_t second;
};

class RoutineJournal {
public:
    static void add(RoutineCall call) {
        std::lock_guard<std::mutex> lock(mutex());
        calls().push_back(std::move(call));
    }
    static std::vector<RoutineCall> of(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<RoutineCall> found;
        for (const RoutineCall& call : calls())
            if (call.what == what) found.push_back(call);
        return found;
    }
    static void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        calls().clear();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<RoutineCall>& calls() {
        static std::vector<RoutineCall> kept;
        return kept;
    }
};

// What a test routine answers; each test routine has its own.
struct RoutineScript {
    virtual ~RoutineScript() = default;
    TIMER_ID claimedTimer = 0;   // OnTimer takes this id
    bool takeSIP = true;         // OnSIPMsg's answer
    bool takeAction = true;      // OnActionEvent's answer
    bool keepRefresh = true;     // the handlers leave the redraw flag set
    bool passKeyOn = true;       // ProcessFuncKey leaves the pass-on flag
};

template <class Base>
class TestRoutine : public Base, public RoutineScript {
public:
    ~TestRoutine() override { record("destroyed"); }
    void AfterRoutineCreate(void* data) override { record("AfterRoutineCreate", reinterpret_cast<intptr_t>(data)); }
    void BeforeRoutineDestroy(bool replaced) override { record("BeforeRoutineDestroy", replaced ? 1 : 0); }
    bool OnTimer(TIMER_ID id, bool& refresh) override {
        record("OnTimer", static_cast<intptr_t>(id));
        refresh = keepRefresh;
        return id == claimedTimer;
    }
    bool OnSIPMsg(ORV_MsgQueueHelper::msgObject& msg, bool& refresh) override {
        record("OnSIPMsg", msg.message, msg.wParam);
        refresh = keepRefresh;
        return takeSIP;
    }
    bool OnActionEvent(DataUI2Logic* action, bool& refresh) override {
        record("OnActionEvent", action->eAction, action->wParam);
        refresh = keepRefresh;
        return takeAction;
    }
    bool ProcessFuncKey(int key, const std::string&, bool& refresh, bool& passOn) override {
        record("ProcessFuncKey", key);
        refresh = keepRefresh;
        passOn = passKeyOn;
        return true;
    }
    bool ProcessChannelKey(int key, bool&) override {
        record("ProcessChannelKey", key);
        return true;
    }

private:
    void record(const char* what, intptr_t first = 0, intptr_t second = 0) const {
        RoutineJournal::add({what, this, first, second});
    }
};

inline CBaseRoutine* MakeTestRoutine(ROUTINE_STATE state) {
    switch (state) {
        case ROUTINE_DIALING: return new TestRoutine<CDialRoutine>;
        case ROUTINE_CONNECTING: return new TestRoutine<CConnectingRoutine>;
        case ROUTINE_RINGING: return new TestRoutine<CRingingRoutine>;
        case ROUTINE_TALKING: return new TestRoutine<CTalkRoutine>;
        case ROUTINE_FINISHED: return new TestRoutine<CFinishedRoutine>;
        case ROUTINE_PARK_NOTIFY: return new TestRoutine<CParkNotifyRoutine>;
        default: return nullptr;
    }
}

// The script of a session's test routine.
inline RoutineScript* ScriptOf(CBaseSession* session) {
    auto* single = dynamic_cast<CSingleSession*>(session);
    return single != nullptr ? dynamic_cast<RoutineScript*>(single->GetRoutine()) : nullptr;
}

class DriverTest : public TalkTest {
protected:
    void SetUp() override {
        TalkTest::SetUp();
        RoutineJournal::clear();
        GetAutoRedialManagerInstance()->SetStatus(AUTOREDIAL_IDLE);
        driver_ = std::make_unique<support::TalkDriver>(root_);
        talkx_set_routine_maker(MakeTestRoutine);
    }
    void TearDown() override {
        if (driver_) driver_->run([] { release_directory(); });
        driver_.reset();
        GetAutoRedialManagerInstance()->SetStatus(AUTOREDIAL_IDLE);
        RoutineJournal::clear();
        TalkTest::TearDown();
    }

    support::TalkDriver& driver() { return *driver_; }
    static CSessionManager* sessions() { return CSessionManager::GetInstance(); }
    static CTalklogicManager* manager() { return CTalklogicManager::GetInstance(); }
    // The status of the redial series (set and read on the main thread).
    AUTOREDIAL_STATUS RedialStatus() {
        return driver().run([] { return GetAutoRedialManagerInstance()->GetStatus(); });
    }
    void SetRedialStatus(AUTOREDIAL_STATUS status) {
        driver().run([status] { GetAutoRedialManagerInstance()->SetStatus(status); });
    }
    // The call-completion requests (0x4001A) to the account's worker since the last clear, each
    // "subscribe|unsubscribe <call id> <display>|<user>|<server>"; "bad size" for extra data that
    // is not the party record and its one spare byte (301 bytes).
    std::vector<std::string> CompletionRequests(int account = 0) {
        std::vector<std::string> found;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient" + std::to_string(account))) {
            if (msg.id != SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE) continue;
            if (msg.extra.size() != 301) {
                found.push_back("bad size");
                continue;
            }
            const auto field = [&](size_t at) {
                const std::string text = msg.extra.substr(at, 100);
                return text.substr(0, text.find('\0'));
            };
            found.push_back(std::string(msg.lparam == 1 ? "subscribe " : "unsubscribe ") + std::to_string(msg.wparam) +
                            " " + field(0) + "|" + field(100) + "|" + field(200));
        }
        return found;
    }
    // The shared-line requests (0x40016) to the account's worker since the last clear, each
    // "seize|release <call id> <content>"; "no NUL" for content sent without its terminator.
    std::vector<std::string> SeizeRequests(int account = 0) {
        std::vector<std::string> found;
        for (const support::QueueMessage& msg : driver().posted("app_sipClient" + std::to_string(account))) {
            if (msg.id != SIP_MSG_BLA_SEIZE_LINE) continue;
            if (msg.extra.empty() || msg.extra.back() != '\0') {
                found.push_back("no NUL");
                continue;
            }
            found.push_back(std::string(msg.lparam == 1 ? "seize " : "release ") +
                            std::to_string(static_cast<int>(msg.wparam)) + " " +
                            msg.extra.substr(0, msg.extra.size() - 1));
        }
        return found;
    }
    // The server's appearance picture of the account as the SIP program forwards it (0xA0034).
    void Appearances(const std::string& text, int account = 0) {
        driver().post(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, account, 0, text + std::string(1, '\0'));
    }
    // A picture whose first idle appearance is `index`: the ones below it are active.
    void FirstFree(int index, int account = 0) {
        std::string text = "<sip:line@pbx>;appearance-index=" + std::to_string(index) + ";appearance-state=idle";
        for (int busy = 1; busy < index; ++busy)
            text += ",<sip:line@pbx>;appearance-index=" + std::to_string(busy) + ";appearance-state=active";
        Appearances(text, account);
    }
    // The talk-window redraws so far.
    static int redraws() { return support::LogicStubRecorder::count("talkUI_UpdateWnd"); }

    // ---- What the voice channel asked of the voice engine since the last clear ----
    // The requests with their extra data, of one id.
    std::vector<support::QueueMessage> EngineMessages(MSGID id) {
        std::vector<support::QueueMessage> found;
        for (const support::QueueMessage& message : driver().posted(VPM_QUEUE))
            if (message.id == id) found.push_back(message);
        return found;
    }
    // The requests in order, without the volumes (0x70014); of one id.
    EngineRequests Engine() {
        EngineRequests found;
        for (const support::QueueMessage& message : driver().posted(VPM_QUEUE))
            if (message.id != VPM_MSG_VOLUME) found.push_back({message.id, message.wparam, message.lparam});
        return found;
    }
    EngineRequests Engine(MSGID id) {
        EngineRequests found;
        for (const EngineRequest& request : Engine())
            if (request.id == id) found.push_back(request);
        return found;
    }
    // The engine tones played (0x70007 but the stops), as "<engine tone>/<strategy>".
    std::vector<std::string> EngineTones() {
        std::vector<std::string> tones;
        for (const EngineRequest& request : Engine(VPM_MSG_TONE))
            if (request.wparam != 0 || request.lparam != 0)
                tones.push_back(std::to_string(request.wparam) + "/" + std::to_string(request.lparam));
        return tones;
    }
    // The stops of tones (0x70007 with 0, 0).
    int EngineToneStops() {
        int stops = 0;
        for (const EngineRequest& request : Engine(VPM_MSG_TONE)) stops += request.wparam == 0 && request.lparam == 0;
        return stops;
    }
    // The media requests of calls in order: "start <call>", "stop <call>", "hold <call>" (0x70001
    // with 1 or 0, 0x70003; the engine's reset of every call, wParam -2, left out).
    std::vector<std::string> EngineMedia() {
        std::vector<std::string> media;
        for (const std::string& sound : EngineSounds())
            if (sound.compare(0, 5, "tone ") != 0 && sound.compare(0, 5, "ring ") != 0) media.push_back(sound);
        return media;
    }
    // The sounds and media asked for, in order: "tone <engine tone>/<strategy>", "tone stop",
    // "ring <path>", "ring stop", "start <call>", "stop <call>", "hold <call>".
    std::vector<std::string> EngineSounds() {
        std::vector<std::string> sounds;
        for (const support::QueueMessage& message : driver().posted(VPM_QUEUE)) {
            if (message.id == VPM_MSG_TONE)
                sounds.push_back(message.wparam == 0 && message.lparam == 0
                                     ? "tone stop"
                                     : "tone " + std::to_string(message.wparam) + "/" + std::to_string(message.lparam));
            else if (message.id == VPM_MSG_RING)
                sounds.push_back(message.wparam == 1 ? "ring " + std::string(message.extra.c_str()) : "ring stop");
            else if (message.id == VPM_MSG_TALK && message.wparam != -2)
                sounds.push_back((message.lparam == 1 ? "start " : "stop ") + std::to_string(message.wparam));
            else if (message.id == VPM_MSG_HOLD)
                sounds.push_back("hold " + std::to_string(message.wparam));
        }
        return sounds;
    }
    // A tone plays, and whether its timer runs (a tone with a duration).
    bool TonePlays() { return driver().run([] { return CVoiceManager::GetInstance()->IsPlayingTone(); }); }
    bool ToneTimed() { return driver().timer_running(CVoiceManager::GetInstance()->GetToneTimerId()); }
    // The voice channel's current channel.
    CHANNEL_MODE Channel() { return driver().run([] { return voice_GetCurrentChannel(); }); }
    // The voice channel brought into a state on the main thread (TalkTest::ReachVoice).
    void SetVoice(const VoiceSetup& setup) {
        driver().run([&] { ReachVoice(setup); });
    }

    std::unique_ptr<support::TalkDriver> driver_;
};

}  // namespace talk_test
