#pragma once
// Fixture of the XML browser's tests: a root per test, the real call logic on the scripted driver as
// the phone application's main thread with the XML browser's handlers registered there, the
// placeholders and the screens' journal in one ordered recorder (support::LogicStubRecorder, where
// the screen objects' seam records what the loads hand on), and every module's log lines kept.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/logic_stub_recorder.h"
#include "support/phone_root.h"
#include "support/talk_driver.h"

namespace xmlbrowser_test {

class XmlBrowserTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    support::TalkDriver& driver() { return *driver_; }

    // The names of the recorded calls among `names`, in order; with the tip ("tip 6 3000") of
    // XmlBrowserUI_ShowMessage and the option ("option 3") of CElementManager::OnLoadFile.
    static std::vector<std::string> calls_of(std::initializer_list<const char*> names);
    // The screens' and the seam's calls: XmlBrowserUI_*, UIManager_ReturnToIdle, CElementManager::*.
    static std::vector<std::string> screen_calls();
    // The display levels (percent) the backlight set since the log was cleared.
    static std::vector<std::string> backlight_levels();

    // Waits (bounded, in real time) until CElementManager::OnLoadFile was called `count` times,
    // screen_calls() holds `count` calls, or a line of the text was logged.
    static bool wait_loads(int count);
    static bool wait_screen_calls(size_t count);
    static bool wait_logged(const std::string& text);
    // The lines of the XML browser (module 39) as formatted, and of every module.
    static std::vector<std::string> log_lines();
    static std::vector<std::string> all_log_lines();
    static bool logged(const std::string& text);
    // Forgets the log lines and the board's journal.
    static void clear_log();
    // The load file taken last since the log was cleared (from its "GetFileName" line).
    static std::string last_load_file();

    // The content of a fixture object (objects/<name>).
    static std::string object(const std::string& name);

    support::PhoneRoot root_;

private:
    std::unique_ptr<support::TalkDriver> driver_;
};

}  // namespace xmlbrowser_test
