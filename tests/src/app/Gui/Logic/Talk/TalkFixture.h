#pragma once
// Fixture of the call logic's tests: a temporary phone root per test, the placeholders of the
// other logic libraries routed to their recorder, the base library's check reports and the call
// logic's log lines collected.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CallParkLog.h"
#include "ContactBroadSoftModel.h"
#include "ContactGeneralModel.h"
#include "TalkLog.h"
#include "VoiceChannelInterface.h"
#include "VoiceLog.h"
#include "VoiceManager.h"
#include "knobstore.h"
#include "logsink.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "support/report_capture.h"

namespace talk_test {

// A state of the voice channel, reached through its own inputs.
// One contact of the local contact file a test writes.
struct FixtureContact {
    FixtureContact(std::string n, std::string num, int g = 0, std::string r = "", std::string p = "")
        : name(std::move(n)), number(std::move(num)), group(g), ring(std::move(r)), photo(std::move(p)) {}
    std::string name;
    std::string number;  // the mobile number
    int group;           // 1: the blacklist
    std::string ring;
    std::string photo;
};

struct VoiceSetup {
    CHANNEL_MODE channel = CHANNEL_IDLE;
    bool handset_off_hook = false;  // the handset's channel key, lifted
    bool call_center_mode = false;  // "HeadsetTrainingSwitch"
};

class TalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        clear_log();
        logsinkx_set_capture(&keep_line);
        support::LogicStubRecorder::install();
    }
    void TearDown() override {
        release_directory();
        voicex_reset();
        support::LogicStubRecorder::uninstall();
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    // A new voice channel started (voice_Init), call-centre mode set, the handset lifted (its channel
    // key) and the channel asked for (voice_SwitchChannel), as a test's set-up. On the main thread of
    // a driver, or on the test's thread without one.
    static void ReachVoice(const VoiceSetup& setup) {
        voicex_reset();
        voice_Init();
        configParser_SetConfigInt("HeadsetTrainingSwitch", setup.call_center_mode ? 1 : 0);
        if (setup.handset_off_hook) voice_OnChannelKeyPress(VOICE_KEY_OFF_HOOK);
        voice_SwitchChannel(setup.channel);
    }

    // The local contact file, read by the contacts model when it is next created (the first look-up
    // after release_directory).
    void write_contacts(const std::vector<FixtureContact>& contacts) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_contact>\n";
        for (const FixtureContact& c : contacts)
            xml += "<contact display_name=\"" + c.name + "\" mobile_number=\"" + c.number + "\" group_id_name=\"" +
                   std::to_string(c.group) + "\" ring=\"" + c.ring + "\" default_photo=\"" + c.photo + "\"/>\n";
        root_.write("/config/data/contact_list.xml", xml + "</root_contact>\n");
    }
    // Ends the directory's models (on the thread they serve); the next look-up reads the files again.
    static void release_directory() {
        NS_DIRECTORY::CContactGeneralModel::ReleaseInstance();
        NS_DIRECTORY::CContactBroadSoftModel::ReleaseInstance();
    }

    static void set(const char* key, int value) { configParser_SetConfigInt(key, value); }
    static void set(const char* key, const char* value) { configParser_SetConfigString(key, value); }

    // The call logic's log lines so far, as formatted (their own newline included), in order.
    static std::vector<std::string> log_lines() {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<std::string> texts;
        for (const Line& line : lines()) texts.push_back(line.text);
        return texts;
    }
    // Whether a line with exactly the text was logged at the level.
    static bool logged_at(int level, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        for (const Line& line : lines())
            if (line.level == level && line.text == text) return true;
        return false;
    }
    static bool logged(const std::string& text) {
        const std::vector<std::string> all = log_lines();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // The voice channel's log lines (module 38), in order.
    static std::vector<std::string> voice_log_lines() {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<std::string> texts;
        for (const Line& line : voice_lines()) texts.push_back(line.text);
        return texts;
    }
    // Whether the voice channel (module 38) logged a line with exactly the text.
    static bool logged_voice(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        for (const Line& line : voice_lines())
            if (line.text == text) return true;
        return false;
    }
    // Call park's operations as its log lines tell them, in order: "park", "group park",
    // "retrieve <extension>@<account>".
    static std::vector<std::string> park_requests() {
        static const std::string kRetrieve = "CRetrieveParkCmdHelper Do Retrieve Park Extension=";
        std::vector<std::string> texts;
        {
            std::lock_guard<std::mutex> lock(mutex());
            texts = park_lines();
        }
        std::vector<std::string> out;
        for (const std::string& line : texts) {
            if (line == "CCallParkCmdHelper::DoCallPark\n") out.push_back("park");
            if (line == "CGroupCallParkCmdHelper::DoGroupCallPark\n") out.push_back("group park");
            if (line.rfind(kRetrieve, 0) != 0) continue;
            const std::string rest = line.substr(kRetrieve.size());
            const std::size_t comma = rest.find(", AccountID=");
            if (comma == std::string::npos) continue;
            out.push_back("retrieve " + rest.substr(0, comma) + "@" +
                          rest.substr(comma + 12, rest.size() - comma - 13));
        }
        return out;
    }
    static void clear_log() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        voice_lines().clear();
        park_lines().clear();
    }

    support::PhoneRoot root_;
    support::ReportCapture reports_;

private:
    struct Line {
        int level;
        std::string text;
    };
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Line>& lines() {
        static std::vector<Line> kept;
        return kept;
    }
    static std::vector<Line>& voice_lines() {
        static std::vector<Line> kept;
        return kept;
    }
    // The lines of call park (module 19), kept apart.
    static std::vector<std::string>& park_lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static void keep_line(int module, int level, const char* text) {
        if (module == CALLPARK_LOG_MODULE) {
            std::lock_guard<std::mutex> lock(mutex());
            park_lines().push_back(text);
            return;
        }
        if (module != TALK_LOG_MODULE && module != VOICE_LOG_MODULE) return;
        std::lock_guard<std::mutex> lock(mutex());
        (module == TALK_LOG_MODULE ? lines() : voice_lines()).push_back({level, text});
    }
};

}  // namespace talk_test
