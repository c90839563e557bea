// The guiapp program in a temporary root: it owns "app_ziRazod", phonectl reads its screens'
// state, its status bar follows the board simulator's network, its watchdog thread feeds until the
// board simulator closes the watchdog, its idle screen's keys reach the common units, a remote call
// waits for the user's consent, its backlight follows a call, and TM_QUIT ends it with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
        levels.push_back(journal.substr(from, journal.find_first_of(",}", from) - from));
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

// The board stand-in's journal lines of the watchdog: feed or close, the interval fed (-1 for a
// close) and the monotonic time.
struct WatchdogCall {
    bool feed;
    int interval;
    long long at_ms;
};
// The number after "<name>": in a journal line; -1 without it.
long long journal_number(const std::string& line, const std::string& name) {
    const std::size_t at = line.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + name.size() + 3));
}
std::vector<WatchdogCall> watchdog_calls(const support::PhoneRoot& root) {
    std::vector<WatchdogCall> calls;
    if (!root.exists("/run/journal/boardctl.jsonl")) return calls;
    const std::string journal = root.read("/run/journal/boardctl.jsonl");
    std::size_t begin = 0;
    for (std::size_t end; (end = journal.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = journal.substr(begin, end - begin);
        const bool feed = line.rfind("{\"call\":\"feed_watch_dog\",", 0) == 0;
        if (feed || line.rfind("{\"call\":\"close_watch_dog\",", 0) == 0)
            calls.push_back({feed, static_cast<int>(journal_number(line, "interval")), journal_number(line, "mono_ms")});
    }
    return calls;
}

// The watchdog thread of the real program feeds with the configured number until the board's
// close message; the program still ends cleanly, the thread joined.
TEST(GuiappProcessTest, TheWatchdogIsFedFromItsThreadUntilItIsClosed) {
    support::PhoneRoot root({{"/config/system/system.ini", "[WatchDog]\nEnableWatchDog=1\nWatchDogTime=2\n"}});
    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen", "PHONE_LOG_JOURNAL=1"});
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    ASSERT_TRUE(support::wait_until([&] { return watchdog_calls(root).size() >= 4; }, 20000ms)) << group.output("guiapp");
    std::string periods;
    long long last = -1;
    for (const WatchdogCall& call : watchdog_calls(root)) {
        EXPECT_TRUE(call.feed);
        EXPECT_EQ(call.interval, 2) << "the configured number";
        if (last >= 0) periods += " " + std::to_string(call.at_ms - last);
        last = call.at_ms;
    }
    std::printf("guiapp feeding periods with WatchDogTime 2 (ms, 600 configured):%s\n", periods.c_str());

    support::ChildProcess& close = group.start("boardsim", BOARDSIM, {"watchdog-close"});
    const auto closed = close.wait(10000ms);
    ASSERT_TRUE(closed && closed->exited() && closed->code() == 0) << group.output("boardsim");
    EXPECT_EQ(group.output("boardsim"), "1\n") << "one queue reached";
    const auto close_seen = [&] {
        for (const WatchdogCall& call : watchdog_calls(root))
            if (!call.feed) return true;
        return false;
    };
    ASSERT_TRUE(support::wait_until(close_seen, 10000ms)) << group.output("guiapp");
    std::this_thread::sleep_for(1500ms);  // more than two periods
    const std::vector<WatchdogCall> calls = watchdog_calls(root);
    ASSERT_FALSE(calls.empty());
    EXPECT_FALSE(calls.back().feed) << "no feed after the close";
    EXPECT_NE(group.output("guiapp").find("Close WatchDog!"), std::string::npos);

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    const auto& status = group.process("guiapp").status();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited());
    EXPECT_EQ(status->code(), 0) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
}

// The idle screen hands its keys to the real common units, which read the key file at the start.
TEST(GuiappProcessTest, TheIdleScreensKeysDoTheirWork) {
    support::PhoneRoot root({{"/config/data/programkey.xml",
                              "<programkey><item type=\"33\"><itemdata/></item>"
                              "<item type=\"38\"><itemdata/></item></programkey>"}});
    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen", "PHONE_LOG_JOURNAL=1"});
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    ASSERT_NE(dump_when_answered(group), "");

    EXPECT_EQ(phonectl(group, {"idlekey", "0x01000030"}), std::make_pair(0, std::string("result 1\n")));
    EXPECT_NE(root.read("/run/journal/uistub.jsonl").find("{\"call\":\"SettingUI_OpenStatus\"}"), std::string::npos)
        << "the status key opens the status screen";
    EXPECT_EQ(phonectl(group, {"idlekey", "0x01000031"}), std::make_pair(0, std::string("result 0\n")))
        << "an LDAP key without LDAP";
    EXPECT_EQ(phonectl(group, {"idlekey", "0x01000038"}), std::make_pair(0, std::string("result 0\n"))) << "no key";

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
}

}  // namespace
