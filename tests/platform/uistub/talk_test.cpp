// The talk screens: the call logic found at run time, started once, stopped at the loop's end; the
// answers to its queries.
#include <dlfcn.h>

#include <mutex>

#include "logsink.h"
#include "orvmsghandler.h"
#include "stubjournal.h"
#include "support/gui_application.h"
#include "uistub_state.h"
#include "uistub_control.h"
#include "uistub_talk.h"
#include "uistub_window.h"
#include "TalkData.h"

namespace uistub_test {
namespace {

using namespace std::chrono_literals;

// Follows the call logic through its life: talkUI_Init looks for it, starts it if it is there, and
// the end of the Qt loop stops it. The log lines of the first attempt are collected in g_lines
// under g_mutex, so a line logged on another thread cannot disturb the list. The later tests drive
// the talk functions directly and check the result in their answers, the state model and the
// journal.
std::mutex g_mutex;
std::vector<std::string> g_lines;

void capture(int, int, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back(text);
}

std::vector<std::string> captured() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

int counter(void* library, const char* name) {
    auto count = reinterpret_cast<int (*)()>(dlsym(library, name));
    // -1 tells a missing function apart from a count of zero.
    return count ? count() : -1;
}

bool run_until_quit() {
    // The message is posted before the loop starts and waits in the queue, so the loop finds it
    // and ends.
    msgPostMsgToThread(support::gui_application().guikernelx_queue(), TM_QUIT, 0, 0);
    return support::exec_returns_within(5000ms);
}

// One test: once the call logic is loaded, it stays in the process.
TEST(TalkTest, CallLogicStartsOnceWhenPresentAndStopsWhenTheLoopEnds) {
    support::gui_application();
    uistub::reset();
    logsinkx_set_capture(&capture);
    talkUI_Init();
    logsinkx_set_capture(nullptr);
    EXPECT_EQ(captured(), (std::vector<std::string>{"talkUI_Init: no call logic in this program, not started\n"}));
    EXPECT_FALSE(uistub::state().talk_logic_running);
    // The loop must also end properly when there is no call logic to stop.
    ASSERT_TRUE(run_until_quit());

    // RTLD_GLOBAL makes the start and stop functions visible to the look-up. The earlier miss must
    // not be remembered, or the next talkUI_Init would start nothing.
    void* library = dlopen(TALK_LOGIC_DOUBLE, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(library, nullptr) << dlerror();
    talkUI_Init();
    // The second call finds the call logic running and must not start it again.
    talkUI_Init();
    EXPECT_EQ(counter(library, "talk_logic_double_inits"), 1);
    EXPECT_EQ(counter(library, "talk_logic_double_uninits"), 0);
    EXPECT_EQ(uistub::dump_state().find("talk_logic running") != std::string::npos, true);

    ASSERT_TRUE(run_until_quit());
    EXPECT_EQ(counter(library, "talk_logic_double_uninits"), 1);
    EXPECT_FALSE(uistub::state().talk_logic_running);
    // Another run of the loop has nothing left to stop, so both counts stay at 1.
    ASSERT_TRUE(run_until_quit());
    EXPECT_EQ(counter(library, "talk_logic_double_inits"), 1);
    EXPECT_EQ(counter(library, "talk_logic_double_uninits"), 1);
    // Each of the three talkUI_Init calls is noted, even the one without call logic and the
    // repeated one.
    EXPECT_EQ(uistub::state().screens, (std::vector<std::string>{"talk", "talk", "talk"}));
}

TEST(TalkTest, QueriesOfTheCallLogicAnswerWhatTheTestSet) {
    uistub::reset();
    // With no answer set, a key that is a character gives itself and any other key gives an empty
    // text.
    EXPECT_EQ(talkUI_GetInputChar("123", '5'), "5");
    EXPECT_EQ(talkUI_GetInputChar("123", 0x1000039), "");
    uistub::set_input_char("abc", '2', "a");
    EXPECT_EQ(talkUI_GetInputChar("abc", '2'), "a");
    // The answer set for "abc" must not change the same key under "123".
    EXPECT_EQ(talkUI_GetInputChar("123", '2'), "2");

    EXPECT_EQ(talkUI_GetTalkTimeBySessionId(3), "");
    uistub::set_talk_time(3, "01:02:03");
    EXPECT_EQ(talkUI_GetTalkTimeBySessionId(3), "01:02:03");
    EXPECT_EQ(talkUI_GetTalkTimeBySessionId(4), "");

    stubjournal::clear();
    talkUI_ChangeUI(3);
    talkUI_DestroyUI(3);
    const std::vector<stubjournal::Entry> entries = stubjournal::entries("uistub");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].call, "talkUI_ChangeUI");
    EXPECT_EQ(entries[1].call, "talkUI_DestroyUI");
    EXPECT_EQ(entries[1].field("session"), "3");
    // A reset also forgets the talk times a test has set.
    uistub::reset();
    EXPECT_EQ(talkUI_GetTalkTimeBySessionId(3), "");
}

TEST(TalkTest, TheTalkWindowIsOnTopWhileItShowsACall) {
    support::gui_application();
    uistub::reset();
    UIManager_Init();
    CBaseDialog* idle = UIManager_CreatePrivateDlg("CDlgIdleScreen", "");
    UIManager_UpdateWnd(idle);
    EXPECT_FALSE(UIManager_IsInTalk());
    DataLogic2UI call;
    call.iSessionID = 2;
    call.strDlgName = "CDlgTalkingUI";
    talkUI_UpdateWnd(call);
    EXPECT_TRUE(UIManager_IsInTalk());
    EXPECT_EQ(uistub::state().top_window, "talk");
    // The call is still there, but the menu now covers the talk window, and being in talk depends
    // on the top window.
    UIManager_UpdateWnd(UIManager_CreatePrivateDlg("CDlgMenu", "menu"));  // another module on top
    EXPECT_FALSE(UIManager_IsInTalk());
    DataLogic2UI none;
    // A DataLogic2UI left as constructed stands for no call. It leads back to idle only when the
    // talk window is on top, so the menu stays here and the idle screen comes after the next pair
    // of updates.
    talkUI_UpdateWnd(none);  // no call: the other window stays
    EXPECT_EQ(uistub::state().top_window, "CDlgMenu");
    talkUI_UpdateWnd(call);
    talkUI_UpdateWnd(none);  // the last call has gone: back to idle
    EXPECT_EQ(uistub::state().top_window, "idle");
    // There is no fixture in this file to close the socket, so the test does it itself.
    uistub::close_control_socket();
}

TEST(TalkTest, TheSharedLineMenuOpensAndClosesInTheStateModel) {
    uistub::reset();
    stubjournal::clear();
    EXPECT_FALSE(talkUI_IsExistSCAMenu());
    talkUI_EnterSCAMenu(nullptr);
    EXPECT_TRUE(talkUI_IsExistSCAMenu());
    EXPECT_NE(uistub::dump_state().find("sca_menu open\n"), std::string::npos);
    talkUI_ExitSCAMenu();
    EXPECT_FALSE(talkUI_IsExistSCAMenu());
    EXPECT_NE(uistub::dump_state().find("sca_menu closed\n"), std::string::npos);
    std::vector<std::string> calls;
    // Only the opening and the closing are journalled. The queries in between leave no entry, so
    // exactly two calls are expected.
    for (const stubjournal::Entry& entry : stubjournal::entries("uistub")) calls.push_back(entry.call);
    EXPECT_EQ(calls, (std::vector<std::string>{"talkUI_EnterSCAMenu", "talkUI_ExitSCAMenu"}));
}

}  // namespace
}  // namespace uistub_test
