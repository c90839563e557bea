#pragma once
// A temporary phone root per test, the call logic's log lines collected, and the dial rules
// unloaded again at the end (with nothing left kept by the matching library).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "DialRuleController.h"
#include "logsink.h"
#include "patmatch.h"
#include "support/phone_root.h"

namespace dialrule_test {

constexpr char kDialPlan[] = "/config/data/DialPlan.xml";
constexpr char kDialNow[] = "/config/data/DialNow.xml";
constexpr char kDialBlock[] = "/config/data/DialBlock.xml";

class DialRuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        clear_log();
        logsinkx_set_capture(&keep_line);
    }
    void TearDown() override {
        rules().UnLoadDialRule(DIAL_RULE_ALL);
        EXPECT_EQ(regExpx_KeptCount(), 0u);
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    static CDialRuleController& rules() { return *CDialRuleController::GetControllerInstance(); }

    // Writes a rule file (root element and body) and loads its kind.
    void load(DIAL_RULE kind, const char* path, const std::string& document) {
        root_.write(path, document);
        ASSERT_TRUE(rules().LoadDialRule(kind));
    }

    // The call logic's lines (module 3) so far, each with its newline.
    static std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    static int logged(const std::string& line) {
        int count = 0;
        for (const std::string& text : log()) count += text == line;
        return count;
    }
    static int logged_with(const std::string& fragment) {
        int count = 0;
        for (const std::string& text : log()) count += text.find(fragment) != std::string::npos;
        return count;
    }
    static void clear_log() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }

    support::PhoneRoot root_;

private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> instance;
        return instance;
    }
    static void keep_line(int module, int, const char* text) {
        if (module != 3) return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(text);
    }
};

}  // namespace dialrule_test
