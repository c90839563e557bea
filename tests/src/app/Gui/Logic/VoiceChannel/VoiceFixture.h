#pragma once
// Fixture of the voice channel's tests: the voice channel manager on the phone application's main
// thread of the scripted call-logic driver (the real call logic, the voice engine a test-side
// "voRerizi", thread timers on the virtual clock, offered to the manager by the handler that its
// Init registers), the keypad a fake
// device on "/dev/keypad0" with the handset on the hook, the placeholders and stand-ins recorded,
// the manager's log lines and the warning traces collected. Every test starts a new manager.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "CommonUnitsInterface.h"
#include "TalklogicManager.h"
#include "VPMMSGHandler.h"
#include "VoiceLog.h"
#include "VoiceManager.h"
#include "knobstore.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "support/fake_device.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "support/report_capture.h"
#include "support/talk_driver.h"

namespace voice_test {

constexpr int kHookKey = 89;

// A request to the voice engine without its extra data.
struct Sent {
    MSGID id;
    intptr_t wparam;
    intptr_t lparam;
    bool operator==(const Sent& other) const {
        return id == other.id && wparam == other.wparam && lparam == other.lparam;
    }
};
inline std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    return out << "{0x" << std::hex << sent.id << std::dec << ", " << sent.wparam << ", " << sent.lparam << "}";
}
using SentList = std::vector<Sent>;

class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        run_cmd_log_record detail{1, 0, reinterpret_cast<intptr_t>("38=7"), 0};  // the manager's detail lines too
        run_cmd_log_apply(&detail);
        logsinkx_set_capture(&keep_line);
        clear_log();
        driver_ = std::make_unique<support::TalkDriver>(root_);
        on_main([] {
            voicex_reset();
            CommonUnits_RemoveStatus(VOICE_HEADSET_STATUS);
        });
        clear();
    }
    void TearDown() override {
        on_main([] { voicex_reset(); });
        driver_.reset();
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    support::TalkDriver& driver() { return *driver_; }
    static CVoiceManager* manager() { return CVoiceManager::GetInstance(); }
    // Init on the main thread (the idle handset path open), then clear().
    void start() {
        on_main([] { manager()->Init(); });
        clear();
    }
    // A call of account 0 in the state (its own requests from the placeholders then cleared).
    void call(ROUTINE_STATE state, int callId) {
        driver_->add_account(0);
        ASSERT_NE(driver_->start_session(state, callId, 0), nullptr);
        clear();
    }
    // Runs fn on the main thread (then the timers that fell due) and returns its result.
    template <class Fn>
    auto on_main(Fn fn) -> decltype(fn()) {
        return driver_->run(fn);
    }

    // The voice engine's requests since the last clear(), with their extra data.
    std::vector<support::QueueMessage> requests() { return driver_->posted(VPM_QUEUE); }
    // The same without the extra data; the volume requests (0x70014) only when asked for.
    SentList sent(bool volumes = false) {
        SentList list;
        for (const support::QueueMessage& message : requests())
            if (volumes || message.id != VPM_MSG_VOLUME) list.push_back({message.id, message.wparam, message.lparam});
        return list;
    }
    // The requests of one id, without their extra data.
    SentList sent_of(MSGID id) {
        SentList list;
        for (const Sent& one : sent(true))
            if (one.id == id) list.push_back(one);
        return list;
    }
    // Forgets the requests, the recorded calls, the log lines and the warnings.
    void clear() {
        driver_->clear();
        clear_log();
        reports_.clear();
    }

    // The keypad's hook switch: the bit of key 89 set while the handset rests on the hook.
    void set_hook(bool onHook) { driver_->set_hook(onHook); }
    support::FakeDevice& keypad() { return driver_->keypad(); }

    static void set(const char* key, int value) { configParser_SetConfigInt(key, value); }
    static void set(const char* key, const char* value) { configParser_SetConfigString(key, value); }

    // The recorded calls of a placeholder or stand-in, by name.
    static std::vector<support::StubCall> calls(const std::string& name) {
        return support::LogicStubRecorder::calls(name);
    }
    int warnings(const char* text) const { return reports_.warning_count(VOICE_TRACE_SOURCE, text); }
    // The status bar shows the headset (status 17).
    bool HeadsetStatusShown() {
        return on_main([] {
            TopPhoneStateList list;
            list.iWantedCount = TopPhoneStateList::kMaxEntries;
            if (!CommonUnits_GetTopStateList(&list)) return false;
            for (const PhoneStateData& entry : list.aStateData)
                if (entry.iStateId == VOICE_HEADSET_STATUS) return true;
            return false;
        });
    }

    // The manager's log lines (their own newline included), in order.
    static std::vector<std::string> log_lines() {
        std::lock_guard<std::mutex> lock(log_mutex());
        return lines();
    }
    static bool logged(const std::string& text) {
        const std::vector<std::string> all = log_lines();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    static void clear_log() {
        std::lock_guard<std::mutex> lock(log_mutex());
        lines().clear();
    }

    support::PhoneRoot root_;
    support::ReportCapture reports_;

private:
    static std::mutex& log_mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static void keep_line(int module, int, const char* text) {
        if (module != VOICE_LOG_MODULE) return;
        std::lock_guard<std::mutex> lock(log_mutex());
        lines().push_back(text);
    }

    std::unique_ptr<support::TalkDriver> driver_;
};

}  // namespace voice_test
