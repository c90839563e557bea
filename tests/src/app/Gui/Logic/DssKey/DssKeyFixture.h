#pragma once
// Fixture of the programmable keys' tests: a temporary phone root, the placeholders of the other
// logic libraries routed to their recorder, the keys' log lines and the key panel's journal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "AccountManager.h"
#include "DssKeyLog.h"
#include "knobstore.h"
#include "logsink.h"
#include "stubjournal.h"
#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "support/test_keys.h"

namespace dsskey_test {

class DssKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        clear_log();
        keep_module(-1);
        logsinkx_set_capture(&keep_line);
        support::LogicStubRecorder::install();
        stubjournal::clear();
    }
    void TearDown() override {
        CAccountManager::GetInstance()->EraseAllAccount();
        support::LogicStubRecorder::uninstall();
        logsinkx_set_capture(nullptr);
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    // Writes account `id` (enabled) with its shared-line kind and loads the account list again.
    void LoadAccount(int id, int blaType) {
        root_.write("/config/user/voip/sipAccount" + std::to_string(id) + ".cfg",
                    "[account]\nenable=1\nUserName=user" + std::to_string(id) + "\nShareLine=" +
                        std::to_string(blaType) + "\n");
        CAccountManager::GetInstance()->LoadAllLineAccount();
    }

    // The key panel's calls so far: "off <key> <exp>", "on <key> <exp> <colour> <flash> <value>",
    // "show <key> <status> <type> <label>|<value>", "config <module> <key> <exp>".
    static std::vector<std::string> Panel() {
        std::vector<std::string> calls;
        for (const stubjournal::Entry& e : stubjournal::entries("uistub")) {
            if (e.call == "dsskeyUI_TurnOffLight")
                calls.push_back("off " + e.field("key") + " " + e.field("exp"));
            else if (e.call == "dsskeyUI_TurnOnLight")
                calls.push_back("on " + e.field("key") + " " + e.field("exp") + " " + e.field("color") + " " +
                                e.field("flush") + " " + e.field("value"));
            else if (e.call == "dsskeyUI_RefreshDsskey")
                calls.push_back("show " + e.field("key") + " " + e.field("status") + " " + e.field("type") + " " +
                                e.field("label") + "|" + e.field("value"));
            else if (e.call == "dsskeyUI_EnterDssKeyConfigPage")
                calls.push_back("config " + e.field("module") + " " + e.field("key") + " " + e.field("exp"));
        }
        return calls;
    }

    static bool logged(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        return std::find(lines().begin(), lines().end(), text) != lines().end();
    }
    static int logged_count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        return static_cast<int>(std::count(lines().begin(), lines().end(), text));
    }
    // Keeps the lines of one more module as well (until the next test).
    static void keep_module(int module) { also_kept() = module; }
    static void clear_log() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }

    support::PhoneRoot root_;

private:
    static std::atomic<int>& also_kept() {
        static std::atomic<int> module{-1};
        return module;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static void keep_line(int module, int, const char* text) {
        if (module != DSSKEY_LOG_MODULE && module != also_kept()) return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
    }
};

}  // namespace dsskey_test
