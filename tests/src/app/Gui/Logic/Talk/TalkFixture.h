#pragma once
// Fixture of the call logic's tests: a temporary phone root per test, the placeholders of the
// other logic libraries routed to their recorder, the base library's check reports and the call
// logic's log lines collected.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "CallParkLog.h"
#include "TalkLog.h"
#include "knobstore.h"
#include "logsink.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "support/report_capture.h"

namespace talk_test {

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
        support::LogicStubRecorder::uninstall();
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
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
        if (module != TALK_LOG_MODULE) return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back({level, text});
    }
};

}  // namespace talk_test
