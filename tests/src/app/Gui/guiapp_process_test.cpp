// The guiapp program in a temporary root: it owns "app_ziRazod", phonectl reads its screens'
// state, its status bar follows the board simulator's network, its backlight a call, and TM_QUIT ends
// it with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

// phonectl's output once it got an answer (the window manager opens the socket during the
// start-up); empty when none came.
std::string dump_when_answered(support::ProcessGroup& group) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "phonectl" + std::to_string(attempt);
        support::ChildProcess& child = group.start(name, PHONECTL, {"dump"});
        const auto status = child.wait(10000ms);
        if (status && status->exited() && status->code() == 0) return group.output(name);
        std::this_thread::sleep_for(100ms);
    }
    return "";
}

TEST(GuiappProcessTest, RunsHeadlessAnswersPhonectlAndEndsOnQuit) {
    support::PhoneRoot root;
    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, kOffscreen);
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");

    const std::string dump = dump_when_answered(group);
    for (const char* line : {"window_manager started\n", "main_window shown\n", "top_window idle\n", "key_hook 0\n",
                             "key_panel open\n", "dialogs CDlgIdleScreen\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << " in:\n" << dump;
    EXPECT_NE(dump.find("screens idle dsskey talk base setting message calllog directory xmlbrowser quicksetup\n"),
              std::string::npos)
        << dump;

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    const auto& status = group.process("guiapp").status();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited());
    EXPECT_EQ(status->code(), 0) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
    EXPECT_FALSE(root.exists("/run/ui/control.sock"));
}

// phonectl's exit status and output.
std::pair<int, std::string> phonectl(support::ProcessGroup& group, const std::vector<std::string>& args) {
    static int run = 0;
    const std::string name = "phonectl_call" + std::to_string(++run);
    support::ChildProcess& child = group.start(name, PHONECTL, args);
    const auto status = child.wait(10000ms);
    return {status && status->exited() ? status->code() : -1, group.output(name)};
}

TEST(GuiappProcessTest, PhonectlPlaysTheUserThroughTheCallLogic) {
    support::PhoneRoot root;
    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, kOffscreen);
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    ASSERT_NE(dump_when_answered(group), "");

    // No account here: the call ends on its finished screen, which the hang-up closes.
    EXPECT_EQ(phonectl(group, {"dial", "1234"}).first, 0);
    const std::string during = phonectl(group, {"dump"}).second;
    EXPECT_NE(during.find("talk_dialog CDlgFinishedUI\n"), std::string::npos) << during;
    EXPECT_EQ(during.find("talk_session -1\n"), std::string::npos) << during;
    EXPECT_EQ(phonectl(group, {"hangup"}).first, 0);
    const std::string after = phonectl(group, {"dump"}).second;
    EXPECT_NE(after.find("talk_session -1\n"), std::string::npos) << after;
    EXPECT_EQ(phonectl(group, {"hangup"}), std::make_pair(1, std::string("phonectl: no call\n")));
    EXPECT_EQ(phonectl(group, {"answer"}), std::make_pair(1, std::string("phonectl: no incoming call\n")));

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
}

// A call requested by another program, as the web pages' contacts do (PHONE_MSG_MAKE_CALL with the
// number), waits for the user's consent on the idle screen; the answer "allow" places it, and from
// then on requests go ahead at once.
TEST(GuiappProcessTest, ARemoteCallWaitsForTheUsersConsent) {
    support::PhoneRoot root;
    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, kOffscreen);
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    ASSERT_NE(dump_when_answered(group), "");
    EXPECT_EQ(phonectl(group, {"consent", "allow"}), std::make_pair(1, std::string("phonectl: nothing asked\n")));

    const auto make_call = [&](const std::string& name) {
        support::ChildProcess& sender = group.start(name, ORVCTL, {"send", "app_ziRazod", "0xA0002", "0", "0", "1234"});
        const auto status = sender.wait(10000ms);
        return status && status->exited() && status->code() == 0 ? group.output(name) : std::string("failed");
    };
    EXPECT_EQ(make_call("request1"), "1\n");  // held
    std::string dump = phonectl(group, {"dump"}).second;
    EXPECT_NE(dump.find("remote_control asked\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("talk_session -1\n"), std::string::npos) << dump;  // no call yet
    EXPECT_EQ(make_call("request2"), "1\n");  // dropped while the first waits

    // Allowed: the held request places its call (no account here: its finished screen).
    EXPECT_EQ(phonectl(group, {"consent", "allow"}).first, 0);
    EXPECT_TRUE(support::wait_until(
        [&] {
            dump = phonectl(group, {"dump"}).second;
            return dump.find("talk_dialog CDlgFinishedUI\n") != std::string::npos;
        },
        10000ms))
        << dump;
    EXPECT_NE(dump.find("remote_control none\n"), std::string::npos) << dump;
    EXPECT_EQ(phonectl(group, {"hangup"}).first, 0);
    EXPECT_EQ(phonectl(group, {"hangup"}).first, 1);  // one call only
    EXPECT_EQ(make_call("request3"), "1\n");  // consented for good: placed at once
    dump = phonectl(group, {"dump"}).second;
    EXPECT_NE(dump.find("talk_dialog CDlgFinishedUI\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("remote_control none\n"), std::string::npos) << dump;

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
}

// The display's levels that the program set, in order, from the board's journal.
std::vector<std::string> backlight_levels(const support::PhoneRoot& root) {
    std::vector<std::string> levels;
    if (!root.exists("/run/journal/boardctl.jsonl")) return levels;
    const std::string journal = root.read("/run/journal/boardctl.jsonl");
    const std::string call = "{\"call\":\"dev_set_backlight_level\",\"percent\":";
    for (size_t at = journal.find(call); at != std::string::npos; at = journal.find(call, at + 1)) {
        const size_t from = at + call.size();
        levels.push_back(journal.substr(from, journal.find('}', from) - from));
    }
    return levels;
}

// The backlight follows the phone's events: the start lights the display and "reset" dims it after
// "BacklightTime"; a call keeps it bright and its end lets "reset" dim it again.
TEST(GuiappProcessTest, TheBacklightFollowsACall) {
    support::PhoneRoot root;
    // The demo root's event table: "talk" 1, "reset" 3 (time 0: "BacklightTime"), "account" 4.
    root.write("/phone/resource/device-res/backLight/backLight.xml", support::read_file(DEMO_BACKLIGHT).value_or(""));
    root.write("/config/user/user.ini", "[Backlight]\nActiveLevel=6\nInactiveLevel=2\nnBacklightTime=1\n");
    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen", "PHONE_LOG_JOURNAL=1"});
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    ASSERT_NE(dump_when_answered(group), "");
    using Levels = std::vector<std::string>;
    const auto levels_become = [&](const Levels& expected) {
        return support::wait_until([&] { return backlight_levels(root).size() >= expected.size(); }, 10000ms) &&
               backlight_levels(root) == expected;
    };
    EXPECT_TRUE(levels_become({"60", "20"})) << testing::PrintToString(backlight_levels(root));

    // No account here: the call ends on its finished screen, a session all the same.
    ASSERT_EQ(phonectl(group, {"dial", "1234"}).first, 0);
    EXPECT_TRUE(levels_become({"60", "20", "60"})) << testing::PrintToString(backlight_levels(root));
    ASSERT_EQ(phonectl(group, {"hangup"}).first, 0);
    EXPECT_TRUE(levels_become({"60", "20", "60", "60", "20"})) << testing::PrintToString(backlight_levels(root));

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
}

// The status manager follows the network as the board simulator reports it: status 10 and the
// network lamp while the network is down, withdrawn once it is back.
TEST(GuiappProcessTest, TheStatusBarFollowsTheBoardsNetwork) {
    support::PhoneRoot root;
    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen", "PHONE_LOG_JOURNAL=1"});
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    ASSERT_NE(dump_when_answered(group), "");

    const auto lamp = [&](int on) {
        const std::string line = "{\"call\":\"ledlamp_PostEvent\",\"event\":7,\"on\":" + std::to_string(on) + "}";
        return support::wait_until(
            [&] {
                return root.exists("/run/journal/glowctl.jsonl") &&
                       root.read("/run/journal/glowctl.jsonl").find(line) != std::string::npos;
            },
            10000ms);
    };
    const auto boardsim = [&](const std::string& ready) {
        support::ChildProcess& child = group.start("boardsim" + ready, BOARDSIM, {"network", ready});
        const auto status = child.wait(10000ms);
        return status && status->exited() && status->code() == 0;
    };
    ASSERT_TRUE(boardsim("0")) << group.output("boardsim0");
    EXPECT_TRUE(lamp(1)) << group.output("guiapp");
    EXPECT_NE(group.output("guiapp").find("CStatusManager: add 10, Network Unavailable"), std::string::npos);
    ASSERT_TRUE(boardsim("1")) << group.output("boardsim1");
    EXPECT_TRUE(lamp(0)) << group.output("guiapp");
    EXPECT_NE(group.output("guiapp").find("CStatusManager: remove 10"), std::string::npos);

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
}

}  // namespace
